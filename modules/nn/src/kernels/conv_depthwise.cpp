// Depthwise convolution: one kernel per channel, so there is no reduction
// over channels and GEMM would be all overhead.  Channels are independent
// and are split across threads; each channel is computed row by row.
//
// With AVX-512, square 3x3, 5x5 and 7x7 kernels at stride 1 or 2 (the
// MobileNet shapes) have their own kernels (conv_dw_avx512.cpp), every
// other kernel at stride 1 a general one; both read through the border.
// Otherwise 3x3 at stride 1 or 2 has an AVX2 + FMA kernel, other sizes a
// general AVX2 one at stride 1 or 2 (these pad each plane in scratch
// first); everything else goes through the portable loop below, written
// so the compiler vectorises the stride-1 inner loop.  A single output
// pixel (global depthwise, as in face recognisers' last stage) is one dot
// product per channel.
#include <algorithm>

#include "conv_args.h"
#include "parallel.h"
#include "scratch.h"

namespace ncnn {
namespace kernels {

namespace {

void dw_channel_generic(const ConvArgs& a, const float* ic, float* oc, const float* k, float bias) {
    const int kw = a.kernel_w, kh = a.kernel_h, sw = a.stride_w;
    const int ow = a.out_w;
    for (int oy = 0; oy < a.out_h; ++oy) {
        float* orow = oc + (size_t)oy * ow;
        std::fill(orow, orow + ow, 0.f);
        for (int ky = 0; ky < kh; ++ky) {
            const float* irow = ic + (size_t)(oy * a.stride_h + ky * a.dilation_h) * a.w;
            for (int kx = 0; kx < kw; ++kx) {
                const float wv = k[ky * kw + kx];
                const float* ip = irow + kx * a.dilation_w;
                if (sw == 1) {
                    for (int ox = 0; ox < ow; ++ox) orow[ox] += wv * ip[ox];
                } else {
                    for (int ox = 0; ox < ow; ++ox) orow[ox] += wv * ip[(size_t)ox * sw];
                }
            }
        }
        bias_activate(orow, ow, bias, a.act);
    }
}

}  // namespace

void conv_depthwise(const ConvArgs& a) {
    const int kk = a.kernel_w * a.kernel_h;
    const bool fast3x3 = a.kernel_w == 3 && a.kernel_h == 3 && a.dilation_w == 1 && a.dilation_h == 1 &&
                         a.stride_w == a.stride_h && (a.stride_w == 1 || a.stride_w == 2) &&
                         cpu_has_avx2_fma();
    const bool single = a.out_w == 1 && a.out_h == 1;
    const bool avx2 = cpu_has_avx2_fma();
    const bool avx512 = cpu_has_avx512() && !single;
    const bool generic_avx2 = avx2 && a.stride_w == a.stride_h && (a.stride_w == 1 || a.stride_w == 2);
    // The AVX-512 kernels read through the border: the plane as stored.
    const DwPlane shape{nullptr, a.border ? a.src_w : a.w, a.border ? a.src_h : a.h, a.border ? a.pad_left : 0,
                        a.border ? a.pad_top : 0, a.border ? a.pad_value : 0.f};
    const bool square = avx512 && a.kernel_w == a.kernel_h && a.dilation_w == 1 && a.dilation_h == 1 &&
                        a.stride_w == a.stride_h && dw_square_avx512_fits(a.kernel_w, a.stride_w);
    const bool any_s1 = avx512 && !square && a.stride_w == 1 && a.stride_h == 1;
    const float* shared = square   ? dw_square_prepare_avx512(shape, a.out_w, a.kernel_w, a.stride_w)
                          : any_s1 ? dw_s1_prepare_avx512(shape, a.out_w, a.kernel_w, a.dilation_w)
                                   : nullptr;
    const int nt = a.num_threads;
    parallel_for(a.outch, nt, [&](int c) {
        const float* ic = a.in + (size_t)c * a.in_cstep;
        float* oc = a.out + (size_t)c * a.out_cstep;
        const float* k = a.weight + (size_t)c * kk;
        const float bias = a.bias ? a.bias[c] : 0.f;
        if (square || any_s1) {
            DwPlane p = shape;
            p.data = ic;
            const ActParams act = channel_act(a.act, c);  // its own slope when a PReLU is fused
            if (square)
                dw_square_channel_avx512(p, shared, oc, a.out_w, a.out_h, k, a.kernel_w, a.stride_w, bias, act);
            else
                dw_s1_channel_avx512(p, shared, oc, a.out_w, a.out_h, k, a.kernel_w, a.kernel_h, a.dilation_w,
                                     a.dilation_h, bias, act);
            return;
        }
        // This channel's activation (its own slope when a PReLU is fused).
        ConvArgs own;
        const ConvArgs& ca = a.act.slope ? (own = a, own.act = channel_act(a.act, c), own) : a;
        if (a.border) {
            // One padded plane at a time, in this thread's scratch (cache-hot).
            float* plane = scratch(kScratchColumns, (size_t)a.w * a.h);
            pad_plane(ic, a.src_w, a.src_h, a.pad_left, a.pad_top, a.pad_value, plane, a.w, a.h);
            ic = plane;
        }
        if (single && avx2) {
            oc[0] = activate(dw_window_dot_avx2(ic, a.w, k, a.kernel_w, a.kernel_h, a.dilation_w, a.dilation_h) + bias,
                             ca.act);
        } else if (fast3x3)
            dw3x3_channel_avx2(ic, a.w, oc, a.out_w, a.out_h, k, bias, ca.act, a.stride_w);
        else if (generic_avx2)
            dw_channel_avx2(ca, ic, oc, k, bias);
        else
            dw_channel_generic(ca, ic, oc, k, bias);
    });
}

}  // namespace kernels
}  // namespace ncnn
