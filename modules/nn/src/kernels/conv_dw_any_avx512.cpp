// Depthwise convolution of one channel with AVX-512 for the shapes the
// square-kernel kernels (conv_dw_avx512.cpp) leave: any kernel size and
// dilation at stride 1, sixteen output columns per vector, masked at the
// row ends, reading the input through its implicit border.
#include <immintrin.h>

#include "avx512_util.h"
#include "conv_args.h"

namespace ncnn {
namespace kernels {

QL_AVX512 void dw_s1_channel_avx512(const DwPlane& in, const float* shared, float* out, int out_w, int out_h,
                                    const float* k, int kw, int kh, int dil_w, int dil_h, float bias,
                                    const ActParams& act) {
    const __m512 vb = _mm512_set1_ps(bias), vpad = _mm512_set1_ps(in.pad_value);
    // The layer's pad row and, per vector of output columns and kernel
    // column, the lanes whose input column lies inside the row.
    const int vectors = (out_w + 15) / 16;
    const float* pad_row = shared;
    const __mmask16* lanes = reinterpret_cast<const __mmask16*>(shared + in.w + 16);
    // Four output rows at a time: each output's sum runs tap by tap in
    // order, a chain of dependent multiply-adds, so four of them in flight
    // keep the vector unit busy.  Rows past the end read the pad row and
    // are not stored.
    constexpr int R = 4;
    for (int oy = 0; oy < out_h; oy += R) {
        for (int v = 0; v < vectors; ++v) {
            const int ox = v * 16;
            const __mmask16* l = lanes + v * kw;
            __m512 acc[R];
            for (int j = 0; j < R; ++j) acc[j] = vb;
            for (int ky = 0; ky < kh; ++ky) {
                const float* r[R];
                for (int j = 0; j < R; ++j) {
                    const float* row = oy + j < out_h ? row_at(in, oy + j - in.pad_top + ky * dil_h) : nullptr;
                    r[j] = (row ? row : pad_row) - in.pad_left + ox;
                }
                for (int kx = 0; kx < kw; ++kx) {
                    const __m512 kv = _mm512_set1_ps(k[ky * kw + kx]);
                    for (int j = 0; j < R; ++j)
                        acc[j] = _mm512_fmadd_ps(_mm512_mask_loadu_ps(vpad, l[kx], r[j] + kx * dil_w), kv, acc[j]);
                }
            }
            for (int j = 0; j < R && oy + j < out_h; ++j)
                _mm512_mask_storeu_ps(out + (size_t)(oy + j) * out_w + ox, mask_n(out_w - ox), act16(acc[j], act));
        }
    }
    if (act.type == 4) bias_activate(out, (size_t)out_w * out_h, 0.f, act);
}

}  // namespace kernels
}  // namespace ncnn
