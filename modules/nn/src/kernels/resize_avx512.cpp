// Bilinear resize rows with AVX-512: sixteen outputs per step, the two
// source taps of a horizontal pass gathered by index.  The arithmetic is the
// portable loop's (two products, then their sum), so the result does not
// depend on the CPU: the compiler must not fuse them into one multiply-add.
#include "resize.h"

#include <immintrin.h>

#include "avx512_util.h"

#define QL_NO_FMA __attribute__((optimize("fp-contract=off")))

namespace ncnn {
namespace kernels {

QL_AVX512 QL_NO_FMA void bilinear_row_x_avx512(const float* src, const int* x0, const int* x1, const float* frac, float* dst,
                                     int n) {
    const __m512 one = _mm512_set1_ps(1.f);
    for (int i = 0; i < n; i += 16) {
        const __mmask16 m = mask_n(n - i);
        const __m512i i0 = _mm512_maskz_loadu_epi32(m, x0 + i), i1 = _mm512_maskz_loadu_epi32(m, x1 + i);
        const __m512 a1 = _mm512_maskz_loadu_ps(m, frac + i);
        const __m512 v0 = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), m, i0, src, 4);
        const __m512 v1 = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), m, i1, src, 4);
        const __m512 r = _mm512_add_ps(_mm512_mul_ps(v0, _mm512_sub_ps(one, a1)), _mm512_mul_ps(v1, a1));
        _mm512_mask_storeu_ps(dst + i, m, r);
    }
}

QL_AVX512 void nearest_row_avx512(const float* src, const int* x, float* dst, int n) {
    for (int i = 0; i < n; i += 16) {
        const __mmask16 m = mask_n(n - i);
        const __m512i idx = _mm512_maskz_loadu_epi32(m, x + i);
        _mm512_mask_storeu_ps(dst + i, m, _mm512_mask_i32gather_ps(_mm512_setzero_ps(), m, idx, src, 4));
    }
}

QL_AVX512 QL_NO_FMA void bilinear_row_y_avx512(const float* r0, const float* r1, float b0, float b1, float* dst, int n) {
    const __m512 v0 = _mm512_set1_ps(b0), v1 = _mm512_set1_ps(b1);
    for (int i = 0; i < n; i += 16) {
        const __mmask16 m = mask_n(n - i);
        const __m512 r = _mm512_add_ps(_mm512_mul_ps(_mm512_maskz_loadu_ps(m, r0 + i), v0),
                                       _mm512_mul_ps(_mm512_maskz_loadu_ps(m, r1 + i), v1));
        _mm512_mask_storeu_ps(dst + i, m, r);
    }
}

}  // namespace kernels
}  // namespace ncnn
