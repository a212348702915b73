// Entry point of the convolution kernels: picks the implementation for the
// shape at hand.
#include "kernels.h"

#include <algorithm>
#include <cstring>

#include "conv_args.h"
#include "parallel.h"
#include "scratch.h"

namespace ncnn {
namespace kernels {

namespace {

// 3x3, stride 1 or 2, dilation 1, at most 4 input channels per group.
// With AVX-512 and 48 or more output channels per group the GEMM is the
// faster of the two (a first layer of 3 to 64 channels at 112 x 112,
// stride 2: 126 against 179 microseconds; at 32 channels they are even).
bool direct3x3(const ConvArgs& a) {
    return a.kernel_w == 3 && a.kernel_h == 3 && a.dilation_w == 1 && a.dilation_h == 1 &&
           a.stride_w == a.stride_h && (a.stride_w == 1 || a.stride_w == 2) && a.inch / a.group <= 4 &&
           !(a.outch / a.group >= 48 && cpu_has_avx512());
}

// One group per channel.
bool depthwise(const ConvArgs& a) { return a.group == a.inch && a.group == a.outch && a.group > 1; }

// Dense 3x3 stride 1 with enough channels for Winograd (AVX2 + FMA).
bool winograd3x3(const ConvArgs& a) {
    return a.kernel_w == 3 && a.kernel_h == 3 && a.dilation_w == 1 && a.dilation_h == 1 && a.stride_w == 1 &&
           a.stride_h == 1 && a.group == 1 && a.inch >= 8 && a.outch >= 8 && cpu_has_avx2_fma();
}

void dispatch_kernel(const ConvArgs& a) {
    if (depthwise(a)) {
        conv_depthwise(a);
        return;
    }
    if (direct3x3(a) && cpu_has_avx512()) {
        conv3x3_direct_avx512(a);
        return;
    }
    if (direct3x3(a) && cpu_has_avx2_fma()) {
        conv3x3_direct_avx2(a);
        return;
    }
    if (winograd3x3(a)) {
        conv3x3_winograd_avx2(a);
        return;
    }
    conv_gemm(a);
}

// Whether dispatch_kernel() picks the GEMM.
bool gemm(const ConvArgs& a) { return !depthwise(a) && !(direct3x3(a) && cpu_has_avx2_fma()) && !winograd3x3(a); }

// The kernel dispatch_kernel() picks applies per-channel slopes itself when
// it is depthwise or the GEMM, and adds a residual itself when it is the
// GEMM; for the others each is a pass over every output channel after the
// convolution.
void dispatch(const ConvArgs& a) {
    const bool slopes_after = a.act.slope && !depthwise(a) && !gemm(a);
    const bool residual_after = a.residual && !gemm(a);
    if (!slopes_after && !residual_after) {
        dispatch_kernel(a);
        return;
    }
    ConvArgs plain = a;
    if (slopes_after) plain.act = ActParams();
    if (residual_after) plain.residual = nullptr;
    dispatch_kernel(plain);
    const size_t plane = (size_t)a.out_w * a.out_h;
    parallel_for(a.outch, a.num_threads, [&](int q) {
        float* o = a.out + (size_t)q * a.out_cstep;
        if (slopes_after) bias_activate(o, plane, 0.f, channel_act(a.act, q));
        if (residual_after) add_residual(o, 0, a.residual + (size_t)q * a.residual_cstep, 0, 1, (int)plane);
    });
}

// Whether the kernel dispatch() picks reads through an implicit border
// itself: Winograd builds its own channel-interleaved copy anyway, depthwise
// reads through it (AVX-512) or pads one channel at a time in thread-local
// scratch, and the AVX-512 direct 3x3 reads through it.
bool reads_border(const ConvArgs& a) {
    return depthwise(a) || (direct3x3(a) && cpu_has_avx512()) || winograd3x3(a);
}

// The shape of a call without its operands: all that the choice of kernel
// reads.
ConvArgs shape_of(int inch, int outch, int kernel_w, int kernel_h, int stride_w, int stride_h, int dilation_w,
                  int dilation_h, int group) {
    ConvArgs a{};
    a.inch = inch;
    a.outch = outch;
    a.kernel_w = kernel_w;
    a.kernel_h = kernel_h;
    a.stride_w = stride_w;
    a.stride_h = stride_h;
    a.dilation_w = dilation_w;
    a.dilation_h = dilation_h;
    a.group = group;
    return a;
}

}  // namespace

void add_residual(float* c, size_t ldc, const float* r, size_t ldr, int M, int N) {
    for (int m = 0; m < M; ++m) {
        float* cm = c + (size_t)m * ldc;
        const float* rm = r + (size_t)m * ldr;
        for (int i = 0; i < N; ++i) cm[i] += rm[i];
    }
}

void pad_plane(const float* src, int src_w, int src_h, int pad_left, int pad_top, float value, float* dst, int w,
               int h) {
    const int right = w - pad_left - src_w;
    for (int y = 0; y < h; ++y) {
        float* d = dst + (size_t)y * w;
        const int sy = y - pad_top;
        if (sy < 0 || sy >= src_h) {
            std::fill(d, d + w, value);
            continue;
        }
        std::fill(d, d + pad_left, value);
        std::memcpy(d + pad_left, src + (size_t)sy * src_w, src_w * sizeof(float));
        std::fill(d + pad_left + src_w, d + pad_left + src_w + right, value);
    }
}

void convolution(const float* in, int w, int h, int inch, size_t in_cstep,
                 float* out, int out_w, int out_h, int outch, size_t out_cstep,
                 const float* weight, const float* bias,
                 int kernel_w, int kernel_h, int stride_w, int stride_h,
                 int dilation_w, int dilation_h,
                 int group, Activation act, int num_threads) {
    convolution(in, w, h, inch, in_cstep, Padding(), out, out_w, out_h, outch, out_cstep, weight, bias, kernel_w,
                kernel_h, stride_w, stride_h, dilation_w, dilation_h, group, act, num_threads);
}

void convolution(const float* in, int w, int h, int inch, size_t in_cstep, Padding pad,
                 float* out, int out_w, int out_h, int outch, size_t out_cstep,
                 const float* weight, const float* bias,
                 int kernel_w, int kernel_h, int stride_w, int stride_h,
                 int dilation_w, int dilation_h,
                 int group, Activation act, int num_threads, const PackedWeights* packed) {
    if (out_w <= 0 || out_h <= 0 || outch <= 0 || inch <= 0 || w <= 0 || h <= 0) return;
    if (group < 1) group = 1;
    const int nt = num_threads < 1 ? 1 : num_threads;
    const int pw = w + pad.left + pad.right, ph = h + pad.top + pad.bottom;
    ConvArgs a{in, pw, ph, inch, in_cstep, out, out_w, out_h, outch, out_cstep,
               weight, bias, kernel_w, kernel_h, stride_w, stride_h,
               dilation_w, dilation_h, group, resolve(act), nt};
    a.packed = packed;
    a.residual = act.residual;
    a.residual_cstep = act.residual_cstep;
    if (pad.left == 0 && pad.top == 0 && pad.right == 0 && pad.bottom == 0) {
        dispatch(a);
        return;
    }
    a.border = true;
    a.src_w = w;
    a.src_h = h;
    a.pad_left = pad.left;
    a.pad_top = pad.top;
    a.pad_value = pad.value;
    if (reads_border(a)) {
        dispatch(a);
        return;
    }
    // Everything else reads a padded copy, built in reused scratch.
    const size_t cstep = ((size_t)pw * ph + 15) / 16 * 16;
    float* padded = scratch(kScratchBordered, cstep * inch);
    parallel_for(inch, nt, [&](int q) {
        pad_plane(in + (size_t)q * in_cstep, w, h, pad.left, pad.top, pad.value, padded + q * cstep, pw, ph);
    });
    a.border = false;
    a.in = padded;
    a.in_cstep = cstep;
    dispatch(a);
}

bool rows_computed_alike(int inch, int outch, int kernel_w, int kernel_h, int stride_w, int stride_h,
                         int dilation_w, int dilation_h, int group, int out_w) {
    if (!cpu_has_avx512() || out_w < 2 || group < 1 || inch % group != 0 || outch % group != 0) return false;
    return !winograd3x3(shape_of(inch, outch, kernel_w, kernel_h, stride_w, stride_h, dilation_w, dilation_h, group));
}

PackedWeights pack_convolution_weights(const float* weight, int outch, int inch, int kernel_w, int kernel_h,
                                       int stride_w, int stride_h, int dilation_w, int dilation_h, int group) {
    PackedWeights p;
    if (group < 1 || outch % group != 0 || inch % group != 0) return p;
    const ConvArgs a = shape_of(inch, outch, kernel_w, kernel_h, stride_w, stride_h, dilation_w, dilation_h, group);
    if (depthwise(a) || (direct3x3(a) && cpu_has_avx2_fma())) return p;
    if (winograd3x3(a)) {
        p.form = PackedWeights::kWinograd;
        p.data = winograd_transformed_kernels(weight, outch, inch);
    } else if (cpu_has_avx512()) {
        const int k = inch / group * kernel_w * kernel_h;
        p.form = PackedWeights::kGemmRows;
        p.data.resize((size_t)outch * k);
        pack_gemm_rows(weight, outch, k, group, p.data.data());
    }
    return p;
}

}  // namespace kernels
}  // namespace ncnn
