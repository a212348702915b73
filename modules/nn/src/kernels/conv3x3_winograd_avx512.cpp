// The Winograd input transform of conv3x3_winograd_avx2.cpp with AVX-512:
// sixteen channels per vector instead of eight, the very same operations
// lane by lane, so the transformed tiles are the same.
#include <immintrin.h>

#include "avx512_util.h"
#include "conv_args.h"

namespace ncnn {
namespace kernels {

namespace {

// B^T z (z: six values) -> r (six values), as bt6 of the AVX2 file.
QL_AVX512 inline void bt6(const __m512 z[6], __m512 r[6]) {
    const __m512 four = _mm512_set1_ps(4.f), five = _mm512_set1_ps(5.f), two = _mm512_set1_ps(2.f);
    r[0] = _mm512_fmadd_ps(four, z[0], _mm512_fnmadd_ps(five, z[2], z[4]));
    const __m512 a = _mm512_fnmadd_ps(four, z[2], z[4]);  // z4 - 4 z2
    const __m512 b = _mm512_fnmadd_ps(four, z[1], z[3]);  // z3 - 4 z1
    r[1] = _mm512_add_ps(a, b);
    r[2] = _mm512_sub_ps(a, b);
    const __m512 c = _mm512_sub_ps(z[4], z[2]);
    const __m512 d = _mm512_mul_ps(two, _mm512_sub_ps(z[3], z[1]));
    r[3] = _mm512_add_ps(c, d);
    r[4] = _mm512_sub_ps(c, d);
    r[5] = _mm512_fmadd_ps(four, z[1], _mm512_fnmadd_ps(five, z[3], z[5]));
}

}  // namespace

QL_AVX512 void winograd_input_avx512(const float* px, int wp, int inch8, int tiles_x, float* v, int t0, int t1,
                                     int q_end) {
    const size_t istride = (size_t)(t1 - t0) * inch8;  // between the 36 planes of V
    for (int t = t0; t < t1; ++t) {
        const int ty = t / tiles_x, tx = t % tiles_x;
        const float* base = px + ((size_t)(ty * 4) * wp + tx * 4) * inch8;
        for (int q = 0; q < q_end; q += 16) {
            __m512 rows[6][6];
            for (int r = 0; r < 6; ++r) {
                __m512 z[6];
                const float* p = base + (size_t)r * wp * inch8 + q;
                for (int c = 0; c < 6; ++c) z[c] = _mm512_loadu_ps(p + (size_t)c * inch8);
                bt6(z, rows[r]);  // rows[r][c] = (d B)[r][c]
            }
            float* out = v + (size_t)(t - t0) * inch8 + q;
            for (int c = 0; c < 6; ++c) {
                __m512 z[6], r6[6];
                for (int r = 0; r < 6; ++r) z[r] = rows[r][c];
                bt6(z, r6);  // (B^T d B)[r][c]
                for (int r = 0; r < 6; ++r) _mm512_storeu_ps(out + (size_t)(r * 6 + c) * istride, r6[r]);
            }
        }
    }
}

}  // namespace kernels
}  // namespace ncnn
