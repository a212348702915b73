// The vector kernel sets, each compiled for its own instruction set through
// per-function target attributes, so no file needs special compile flags
// and nothing of them runs before the CPU has been asked (see
// similarity_kernels.cpp).
#pragma once

#include "similarity_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#define QL_KERNELS_X86 1

#include <immintrin.h>

#include <cstdint>

namespace Quillane {
namespace Kernels {

// Only to be used where the CPU has AVX2 and FMA.
const DotKernels& avx2DotKernels();
// Only to be used where the CPU has AVX-512 F and BW (and AVX2 and FMA).
const DotKernels& avx512DotKernels();

// Asks for the cache lines of the `bytes` from address `at`, for the row
// forms' reading ahead.  A prefetch never faults, so reading ahead past the
// end of the rows is harmless; the address is kept as an integer because
// it may lie past them.
inline void readAhead(uintptr_t at, size_t bytes) {
    for (size_t offset = 0; offset < bytes; offset += 64)
        _mm_prefetch(reinterpret_cast<const char*>(at + offset), _MM_HINT_T0);
}

}  // namespace Kernels
}  // namespace Quillane

#else
#define QL_KERNELS_X86 0
#endif
