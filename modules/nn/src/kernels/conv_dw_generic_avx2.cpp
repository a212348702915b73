// Depthwise convolution of any kernel size and dilation, stride 1 or 2,
// with AVX2 + FMA (the 5x5 and 7x7 depthwise layers of detectors): eight
// output pixels per step, one fused multiply-add per kernel tap; stride 2
// picks the even lanes of 16 loaded floats.  Tails go through masks.
#include <immintrin.h>

#include "avx2_util.h"
#include "conv_args.h"
#include "scratch.h"

namespace ncnn {
namespace kernels {

QL_AVX2 void dw_channel_avx2(const ConvArgs& a, const float* in, float* out, const float* k, float bias) {
    const int kw = a.kernel_w, kh = a.kernel_h, s = a.stride_w, dw = a.dilation_w;
    const int ow = a.out_w, w = a.w;
    const int full = ow / 8 * 8;
    const __m256i tail = tail_mask(ow - full);
    for (int oy = 0; oy < a.out_h; ++oy) {
        float* orow = out + (size_t)oy * ow;
        for (int ox = 0; ox < ow; ox += 8) {
            const bool part = ox == full;
            __m256 acc = _mm256_set1_ps(bias);
            for (int ky = 0; ky < kh; ++ky) {
                const float* irow = in + (size_t)(oy * a.stride_h + ky * a.dilation_h) * w;
                const float* kr = k + ky * kw;
                for (int kx = 0; kx < kw; ++kx) {
                    const float* p = irow + (size_t)ox * s + kx * dw;
                    __m256 x;
                    if (s == 1) {
                        x = part ? _mm256_maskload_ps(p, tail) : _mm256_loadu_ps(p);
                    } else {
                        __m256 odd;
                        deinterleave16(p, w - (ox * s + kx * dw), x, odd);
                    }
                    acc = _mm256_fmadd_ps(x, _mm256_broadcast_ss(kr + kx), acc);
                }
            }
            store8(orow + ox, act8(acc, a.act), part, tail);
        }
    }
}

// One channel of a depthwise deconvolution with horizontal stride 2 and
// dilation 1, computed output row by output row.  Output column 2X + p
// (p = 0, 1) receives in[X - j] * k[2j + p] for every tap pair j, so sixteen
// output columns are two 8-lane accumulators (even and odd columns)
// interleaved.  Each output row sums the kernel rows whose input row lands
// on it, so every output value is written once, with bias and activation,
// and nothing is read back.  Input rows are first copied into a zero-padded
// scratch plane so the shifted loads need no bounds checks.
QL_AVX2 void deconv_dw_channel_s2_avx2(const ConvArgs& a, const float* in, float* out, const float* k,
                                       float bias) {
    const int w = a.w, h = a.h, kw = a.kernel_w, kh = a.kernel_h;
    const int pairs = (kw + 1) / 2;
    const int pw = w + 2 * pairs + 8;  // see the read bound below
    const float* buf = padded_rows(in, w, h, pairs, pw);
    const int half = (a.out_w + 1) / 2;  // output column pairs
    // Blocks start at X <= half - 1 = w - 2 + pairs and read buf up to
    // pairs + X + 7 <= w + 2*pairs + 5 < pw.
    for (int oy = 0; oy < a.out_h; ++oy) {
        float* orow = out + (size_t)oy * a.out_w;
        for (int X = 0; X < half; X += 8) {
            __m256 e = _mm256_setzero_ps(), o = _mm256_setzero_ps();
            for (int ky = 0; ky < kh; ++ky) {
                const int t = oy - ky * a.dilation_h;
                if (t < 0 || t % a.stride_h != 0) continue;
                const int y = t / a.stride_h;
                if (y >= h) continue;
                const float* r = buf + (size_t)y * pw + pairs + X;
                const float* kr = k + ky * kw;
                for (int j = 0; j < pairs; ++j) {
                    const __m256 v = _mm256_loadu_ps(r - j);
                    e = _mm256_fmadd_ps(v, _mm256_broadcast_ss(kr + 2 * j), e);
                    if (2 * j + 1 < kw) o = _mm256_fmadd_ps(v, _mm256_broadcast_ss(kr + 2 * j + 1), o);
                }
            }
            const __m256 lo = _mm256_unpacklo_ps(e, o), hi = _mm256_unpackhi_ps(e, o);
            const __m256 vb = _mm256_set1_ps(bias);
            const __m256 c0 = act8(_mm256_add_ps(_mm256_permute2f128_ps(lo, hi, 0x20), vb), a.act);
            const __m256 c1 = act8(_mm256_add_ps(_mm256_permute2f128_ps(lo, hi, 0x31), vb), a.act);
            const int col = 2 * X, left = a.out_w - col;
            store8(orow + col, c0, left < 8, tail_mask(left));
            if (left > 8) store8(orow + col + 8, c1, left < 16, tail_mask(left - 8));
        }
    }
}

}  // namespace kernels
}  // namespace ncnn
