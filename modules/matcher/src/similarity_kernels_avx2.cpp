// The AVX2/FMA kernel set.  The row forms score each row with the same
// inlined code as the single forms, so a row's score never depends on
// which form computed it.
#include "similarity_kernels_x86.h"

#if QL_KERNELS_X86
#include <immintrin.h>

#include <cstring>

// The target attribute lets these functions use AVX2 and FMA instructions while the rest of the
// build targets the baseline CPU. They may only run where the CPU has both.
#define QL_AVX2 __attribute__((target("avx2,fma")))

namespace Quillane {
namespace Kernels {
namespace {

// Folds the high 128 bits onto the low, then the upper pair onto the lower, then the last two
// lanes. The float addition order is therefore the same on every call.
QL_AVX2 inline float sum256(__m256 v) {
    __m128 lo = _mm256_castps256_ps128(v);
    __m128 hi = _mm256_extractf128_ps(v, 1);
    lo = _mm_add_ps(lo, hi);
    lo = _mm_add_ps(lo, _mm_movehl_ps(lo, lo));
    lo = _mm_add_ss(lo, _mm_movehdup_ps(lo));
    return _mm_cvtss_f32(lo);
}

// Four accumulators take 32 floats a step. For example, n = 50 runs one 32-step, then two 8-steps
// up to 48, then adds elements 48 and 49 one at a time after the vector sum.
QL_AVX2 inline float dotFloatRow(const float* a, const float* b, size_t n) {
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    __m256 acc2 = _mm256_setzero_ps(), acc3 = _mm256_setzero_ps();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
        acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), acc1);
        acc2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), acc2);
        acc3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), acc3);
    }
    for (; i + 8 <= n; i += 8) acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
    float s = sum256(_mm256_add_ps(_mm256_add_ps(acc0, acc1), _mm256_add_ps(acc2, acc3)));
    // Fewer than eight elements remain here. They are added after the reduction, in the same order
    // for the single and row forms, since both call this function.
    for (; i < n; ++i) s += a[i] * b[i];
    return s;
}

inline int32_t load16(const int16_t* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The lane sums wrap in 32 bits, so grouping the products into 32-wide, 16-wide, one 8-wide and
// then scalar steps does not change the result.
QL_AVX2 inline int32_t dotInt16Row(const int16_t* a, const int16_t* b, size_t n) {
    // madd widens each pair of 16-bit products into one 32-bit lane.
    __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 16));
        __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 16));
        acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(a0, b0));
        acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(a1, b1));
    }
    for (; i + 16 <= n; i += 16) {
        __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(a0, b0));
    }
    __m256i acc = _mm256_add_epi32(acc0, acc1);
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    // After the 16-wide loop at most 15 elements remain, so at most one 8-element step fits, and a
    // single 128-bit madd covers it.
    if (i + 8 <= n) {
        __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        s = _mm_add_epi32(s, _mm_madd_epi16(a0, b0));
        i += 8;
    }
    // Two shuffles add the four 32-bit lanes together, leaving the total in lane 0.
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    uint32_t total = static_cast<uint32_t>(_mm_cvtsi128_si32(s));
    // Unsigned arithmetic makes the scalar tail wrap exactly like the vector lanes.
    for (; i < n; ++i) total += static_cast<uint32_t>(load16(a + i) * load16(b + i));
    return static_cast<int32_t>(total);
}

QL_AVX2 float dotFloat(const float* a, const float* b, size_t n) { return dotFloatRow(a, b, n); }

QL_AVX2 int32_t dotInt16(const int16_t* a, const int16_t* b, size_t n) { return dotInt16Row(a, b, n); }

// The row form of `row`: each row scored by the same inlined code, with
// its lines asked for kReadAheadBytes before they are read.
template <typename T, typename R, R (*row)(const T*, const T*, size_t)>
QL_AVX2 void dotRows(const T* probe, const T* rows, size_t n, size_t count, R* out) {
    // `ahead` starts kReadAheadBytes past the first row and advances one row per iteration, so
    // each row's prefetch covers a row's worth of bytes that far ahead of that row's start.
    // Addresses beyond the last row are only prefetched, never read.
    const size_t rowBytes = n * sizeof(T);
    uintptr_t ahead = reinterpret_cast<uintptr_t>(rows) + kReadAheadBytes;
    for (size_t r = 0; r < count; ++r, ahead += rowBytes) {
        readAhead(ahead, rowBytes);
        out[r] = row(probe, rows + r * n, n);
    }
}

// Each row's blocks are scored in turn by dotInt16Row, with `begin` carrying the previous block's
// end. For example, ends {64, 96} gives blocks [0, 64) and [64, 96) of 96-element rows.
QL_AVX2 void dotInt16Blocks(const int16_t* probe, const int16_t* rows, const size_t* ends, size_t blocks, size_t count,
                            int32_t* sums) {
    const size_t n = ends[blocks - 1];
    const size_t rowBytes = n * sizeof(int16_t);
    uintptr_t ahead = reinterpret_cast<uintptr_t>(rows) + kReadAheadBytes;
    for (size_t r = 0; r < count; ++r, ahead += rowBytes, sums += blocks) {
        readAhead(ahead, rowBytes);
        for (size_t k = 0, begin = 0; k < blocks; begin = ends[k++])
            sums[k] = dotInt16Row(probe + begin, rows + r * n + begin, ends[k] - begin);
    }
}

// The initialiser order must follow the fields of DotKernels: single forms, row forms, block form,
// then the name.
const DotKernels kAvx2{dotFloat, dotInt16, dotRows<float, float, dotFloatRow>,
                        dotRows<int16_t, int32_t, dotInt16Row>, dotInt16Blocks, "avx2"};

}  // namespace

const DotKernels& avx2DotKernels() { return kAvx2; }

}  // namespace Kernels
}  // namespace Quillane
#endif
