// Small AVX-512 helpers shared by the AVX-512 kernels.  Everything here is
// static and carries the target attribute, so each including file gets its
// own copy and no AVX-512 code leaks into baseline callers.
#ifndef QL_NN_KERNELS_AVX512_UTIL_H
#define QL_NN_KERNELS_AVX512_UTIL_H

#include <immintrin.h>

#include "conv_args.h"

#define QL_AVX512 __attribute__((target("avx512f")))

// GCC 12's _mm512_max_ps/_mm512_min_ps pass an undefined vector as the
// merge source, which -Wmaybe-uninitialized (or -Wuninitialized, where
// they are inlined into straight-line code) reports in every caller.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace ncnn {
namespace kernels {

QL_AVX512 static inline __m512 act16(__m512 v, const ActParams& a) {
    switch (a.type) {
    case 1: return _mm512_max_ps(v, _mm512_setzero_ps());
    case 2: {
        const __m512 z = _mm512_setzero_ps();
        return _mm512_add_ps(_mm512_max_ps(v, z), _mm512_mul_ps(_mm512_min_ps(v, z), _mm512_set1_ps(a.a)));
    }
    case 3: return _mm512_min_ps(_mm512_max_ps(v, _mm512_set1_ps(a.a)), _mm512_set1_ps(a.b));
    default: return v;  // sigmoid: scalar pass afterwards
    }
}

static inline __mmask16 mask_n(int n) {
    return n >= 16 ? (__mmask16)0xFFFF : (n <= 0 ? (__mmask16)0 : (__mmask16)((1u << n) - 1));
}

// Columns col0 .. col0+15 of one input row as seen through the border:
// row is the unpadded row (null above or below the input), w its width;
// columns outside 0..w-1 read as the pad value.  The right edge is a masked
// load; the left edge an expanding load that starts at the first valid
// column, so no address outside the row is formed.
QL_AVX512 static inline __m512 load16(const float* row, int col0, int w, __m512 vpad) {
    if (!row) return vpad;
    if (col0 >= 0) {
        if (col0 + 16 <= w) return _mm512_loadu_ps(row + col0);
        return _mm512_mask_loadu_ps(vpad, mask_n(w - col0), row + col0);
    }
    // Left edge: expand from the first valid column.
    const int lo = -col0, hi = w - col0 < 16 ? w - col0 : 16;
    if (hi <= lo) return vpad;
    const __mmask16 m = (__mmask16)(mask_n(hi) & ~mask_n(lo));
    return _mm512_mask_expandloadu_ps(vpad, m, row);
}

// Input row y (unpadded coordinates) or null outside the input.
static inline const float* row_at(const DwPlane& p, int y) {
    return y >= 0 && y < p.h ? p.data + (size_t)y * p.w : nullptr;
}

}  // namespace kernels
}  // namespace ncnn

#endif  // QL_NN_KERNELS_AVX512_UTIL_H
