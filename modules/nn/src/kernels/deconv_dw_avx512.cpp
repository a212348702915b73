// One channel of a depthwise deconvolution with horizontal stride 2 and
// dilation 1 with AVX-512: the kernel of conv_dw_generic_avx2.cpp with
// sixteen column pairs (32 output columns) per step.  Output column 2X + p
// (p = 0, 1) receives in[X - j] * k[2j + p] for every tap pair j; each
// output row sums the kernel rows whose input row lands on it, in the same
// order as the AVX2 kernel, and is written once with bias and activation.
#include <immintrin.h>

#include "avx512_util.h"
#include "conv_args.h"
#include "scratch.h"

namespace ncnn {
namespace kernels {

QL_AVX512 void deconv_dw_channel_s2_avx512(const ConvArgs& a, const float* in, float* out, const float* k,
                                           float bias) {
    const int w = a.w, h = a.h, kw = a.kernel_w, kh = a.kernel_h;
    const int pairs = (kw + 1) / 2;
    const int pw = w + 2 * pairs + 16;  // see the read bound below
    const float* buf = padded_rows(in, w, h, pairs, pw);
    const __m512i lo_idx = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i hi_idx = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    const __m512 vb = _mm512_set1_ps(bias);
    const int half = (a.out_w + 1) / 2;  // output column pairs
    // Blocks start at X <= half - 1 = w - 2 + pairs and read buf up to
    // pairs + X + 15 <= w + 2*pairs + 13 < pw.
    // The kernel rows landing on each output row and their input rows, in
    // kernel row order, listed without a division per output row (which
    // cost more than the row's arithmetic).
    int* count = reinterpret_cast<int*>(scratch(kScratchWeights, (size_t)a.out_h * (1 + 2 * kh)));
    int* list = count + a.out_h;  // [out_h][kh][2]: ky, y
    for (int oy = 0; oy < a.out_h; ++oy) count[oy] = 0;
    for (int ky = 0; ky < kh; ++ky)
        for (int y = 0; y < h; ++y) {
            const int oy = y * a.stride_h + ky * a.dilation_h;
            int* e = list + ((size_t)oy * kh + count[oy]++) * 2;
            e[0] = ky;
            e[1] = y;
        }
    for (int oy = 0; oy < a.out_h; ++oy) {
        float* orow = out + (size_t)oy * a.out_w;
        const int n = count[oy];
        const int* entries = list + (size_t)oy * kh * 2;
        for (int X = 0; X < half; X += 16) {
            __m512 e = _mm512_setzero_ps(), o = _mm512_setzero_ps();
            for (int i = 0; i < n; ++i) {
                const float* r = buf + (size_t)entries[2 * i + 1] * pw + pairs + X;
                const float* kr = k + entries[2 * i] * kw;
                for (int j = 0; j < pairs; ++j) {
                    const __m512 v = _mm512_loadu_ps(r - j);
                    e = _mm512_fmadd_ps(v, _mm512_set1_ps(kr[2 * j]), e);
                    if (2 * j + 1 < kw) o = _mm512_fmadd_ps(v, _mm512_set1_ps(kr[2 * j + 1]), o);
                }
            }
            const __m512 c0 = act16(_mm512_add_ps(_mm512_permutex2var_ps(e, lo_idx, o), vb), a.act);
            const __m512 c1 = act16(_mm512_add_ps(_mm512_permutex2var_ps(e, hi_idx, o), vb), a.act);
            const int col = 2 * X, left = a.out_w - col;
            _mm512_mask_storeu_ps(orow + col, mask_n(left), c0);
            if (left > 16) _mm512_mask_storeu_ps(orow + col + 16, mask_n(left - 16), c1);
        }
    }
    if (a.act.type == 4) bias_activate(out, (size_t)a.out_w * a.out_h, 0.f, a.act);
}

}  // namespace kernels
}  // namespace ncnn
