// Dot products of feature vectors, the inner loop of every search.
//
// Each kernel has a portable form, an AVX2/FMA form and an AVX-512 form; the
// best set the CPU supports is chosen on first use.  The packed 16-bit
// form sums the products in a wrapping 32-bit integer, so every form gives
// bit-identical results whatever order it adds in.  The float forms differ
// from each other in the last bits (each adds in its own order), but within
// one set the row form scores each row exactly as the single form does, so
// a search and a one-to-one comparison agree to the bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quillane {
namespace Kernels {

using DotFloatFn = float (*)(const float* a, const float* b, size_t n);
using DotInt16Fn = int32_t (*)(const int16_t* a, const int16_t* b, size_t n);
// The same for `count` rows of n elements each, stored back to back: one
// result per row.  A scan calls these on a block of rows at a time, so the
// call, the loop set-up and the reading ahead are paid per block instead of
// per record.
using DotFloatRowsFn = void (*)(const float* probe, const float* rows, size_t n, size_t count, float* scores);
using DotInt16RowsFn = void (*)(const int16_t* probe, const int16_t* rows, size_t n, size_t count, int32_t* sums);
// The 16-bit row form in consecutive blocks of each row: block k covers the
// elements from ends[k - 1] (0 for the first) to ends[k], and rows are
// ends[blocks - 1] elements long.  sums[r * blocks + k] is block k of row r.
using DotInt16BlocksFn = void (*)(const int16_t* probe, const int16_t* rows, const size_t* ends, size_t blocks,
                                  size_t count, int32_t* sums);

struct DotKernels {
    DotFloatFn dotFloat;              // n floats
    DotInt16Fn dotInt16;              // n 16-bit values
    DotFloatRowsFn dotFloatRows;      // rows of n floats
    DotInt16RowsFn dotInt16Rows;      // rows of n 16-bit values
    DotInt16BlocksFn dotInt16Blocks;  // rows of 16-bit values, in blocks
    const char* name;                 // "avx512", "avx2" or "portable"
};

// The kernels for this CPU: the first of supportedDotKernels() unless
// chooseDotKernels() said otherwise.
const DotKernels& dotKernels();
// The portable kernels, whatever the CPU (for tests comparing both forms).
const DotKernels& portableDotKernels();
// Every set this CPU can run, the chosen one first and the portable one
// last (for tests comparing all forms).
std::vector<const DotKernels*> supportedDotKernels();
// Makes `kernels` (one of supportedDotKernels()) the process's kernels from
// the next search on, for benchmarks comparing the sets.
void chooseDotKernels(const DotKernels& kernels);

// How far ahead of the row being scored the row forms ask for memory, in
// bytes.  The processor's own prefetcher does not keep enough cache lines
// in flight for one core to read at the memory's pace; the vector forms
// request each line this far ahead themselves.
constexpr size_t kReadAheadBytes = 1024;

// Quantised scores are the integer sum scaled by 2^-30.
constexpr float kQuantisedScale = 0x1p-30f;

inline float quantisedScore(int32_t sum) { return static_cast<float>(sum) * kQuantisedScale; }

}  // namespace Kernels
}  // namespace Quillane
