// Transposed convolution.
//
// General case, per group: col[outch_g*kk][pixels] = Wt x in, where Wt is
// the weight rearranged to rows (p, ky, kx) and columns q, then col2im adds
// each row into its shifted place of output channel p.  Depthwise is direct:
// every input pixel scatters its kernel into the output.
#include <cblas.h>

#include <algorithm>
#include <cstring>

#include "conv_args.h"
#include "kernels.h"
#include "parallel.h"
#include "scratch.h"

namespace ncnn {
namespace kernels {

namespace {

// Adds the kernel_h*kernel_w column rows of one output channel into it.
void col2im_channel(const ConvArgs& a, const float* col, float* oc) {
    const int N = a.w * a.h;
    for (int ky = 0; ky < a.kernel_h; ++ky) {
        for (int kx = 0; kx < a.kernel_w; ++kx) {
            const float* src = col + (size_t)(ky * a.kernel_w + kx) * N;
            for (int y = 0; y < a.h; ++y) {
                float* orow = oc + (size_t)(y * a.stride_h + ky * a.dilation_h) * a.out_w + kx * a.dilation_w;
                const float* srow = src + (size_t)y * a.w;
                if (a.stride_w == 1) {
                    for (int x = 0; x < a.w; ++x) orow[x] += srow[x];
                } else {
                    const int s = a.stride_w;
                    for (int x = 0; x < a.w; ++x) orow[(size_t)x * s] += srow[x];
                }
            }
        }
    }
}

void deconv_depthwise(const ConvArgs& a) {
    const int kk = a.kernel_w * a.kernel_h;
    const size_t plane = (size_t)a.out_w * a.out_h;
    const int nt = a.num_threads;
    // Stride 2 along rows without dilation: the output-row kernels.
    const bool row_s2 = a.stride_w == 2 && a.dilation_w == 1 && cpu_has_avx2_fma();
    const bool avx512 = cpu_has_avx512();
    parallel_for(a.outch, nt, [&](int c) {
        const float* ic = a.in + (size_t)c * a.in_cstep;
        float* oc = a.out + (size_t)c * a.out_cstep;
        const float* k = a.weight + (size_t)c * kk;
        if (row_s2) {
            if (avx512)
                deconv_dw_channel_s2_avx512(a, ic, oc, k, a.bias ? a.bias[c] : 0.f);
            else
                deconv_dw_channel_s2_avx2(a, ic, oc, k, a.bias ? a.bias[c] : 0.f);
            return;
        }
        std::fill(oc, oc + plane, 0.f);
        for (int ky = 0; ky < a.kernel_h; ++ky) {
            for (int kx = 0; kx < a.kernel_w; ++kx) {
                const float wv = k[ky * a.kernel_w + kx];
                for (int y = 0; y < a.h; ++y) {
                    float* orow = oc + (size_t)(y * a.stride_h + ky * a.dilation_h) * a.out_w + kx * a.dilation_w;
                    const float* irow = ic + (size_t)y * a.w;
                    if (a.stride_w == 1) {
                        for (int x = 0; x < a.w; ++x) orow[x] += wv * irow[x];
                    } else {
                        const int s = a.stride_w;
                        for (int x = 0; x < a.w; ++x) orow[(size_t)x * s] += wv * irow[x];
                    }
                }
            }
        }
        bias_activate(oc, plane, a.bias ? a.bias[c] : 0.f, a.act);
    });
}

// Slices that share the columns of one group among the threads: as many
// as the largest thread count the analysis modules use, so that 1, 2, 4
// and 8 threads all get whole slices.
constexpr int kDeconvSlices = 8;

// Width of a column slice of N columns: a multiple of 16, or N when that is
// smaller.  More, narrower slices cost a single thread more than they
// balance (each product packs the weights again).
int deconv_slice_width(int N) {
    return std::min(N, std::max(16, ((N + kDeconvSlices - 1) / kDeconvSlices + 15) / 16 * 16));
}

void deconv_gemm(const ConvArgs& a) {
    blas_single_thread();
    const int group = a.group;
    const int inch_g = a.inch / group;
    const int outch_g = a.outch / group;
    const int kk = a.kernel_w * a.kernel_h;
    const int N = a.w * a.h;
    const int M = outch_g * kk;
    const size_t plane = (size_t)a.out_w * a.out_h;
    const int nt = a.num_threads;

    float* wt = scratch(kScratchWeights, (size_t)M * inch_g);
    float* col = scratch(kScratchShared, (size_t)M * N);
    for (int g = 0; g < group; ++g) {
        const float* wg = a.weight + (size_t)g * outch_g * inch_g * kk;
        // wt[(p*kk + k)][q] = w[p][q][k]
        for (int p = 0; p < outch_g; ++p)
            for (int q = 0; q < inch_g; ++q)
                for (int k = 0; k < kk; ++k)
                    wt[((size_t)p * kk + k) * inch_g + q] = wg[((size_t)p * inch_g + q) * kk + k];

        const float* in_g = a.in + (size_t)g * inch_g * a.in_cstep;
        // Column slices, each its own single-threaded product.  A product's
        // rounding depends on its width (the BLAS takes edge columns through
        // other code), so the slices are cut from the shape alone, never
        // from the thread count: the output is the same at any count.
        const int nb = deconv_slice_width(N);
        const int nblocks = (N + nb - 1) / nb;
        parallel_for(nblocks, nt, [&](int bi) {
            const int n0 = bi * nb, nlen = std::min(N, n0 + nb) - n0;
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, M, nlen, inch_g, 1.f, wt, inch_g, in_g + n0,
                        (int)a.in_cstep, 0.f, col + n0, N);
        });
        parallel_for(outch_g, nt, [&](int p) {
            const int oc_i = g * outch_g + p;
            float* oc = a.out + (size_t)oc_i * a.out_cstep;
            std::fill(oc, oc + plane, 0.f);
            col2im_channel(a, col + (size_t)p * kk * N, oc);
            bias_activate(oc, plane, a.bias ? a.bias[oc_i] : 0.f, a.act);
        });
    }
}

}  // namespace

float* padded_rows(const float* in, int w, int h, int before, int pw) {
    float* buf = scratch(kScratchColumns, (size_t)pw * h);
    for (int y = 0; y < h; ++y) {
        float* r = buf + (size_t)y * pw;
        std::fill(r, r + before, 0.f);
        std::memcpy(r + before, in + (size_t)y * w, (size_t)w * sizeof(float));
        std::fill(r + before + w, r + pw, 0.f);
    }
    return buf;
}

void deconvolution(const float* in, int w, int h, int inch, size_t in_cstep,
                   float* out, int out_w, int out_h, int outch, size_t out_cstep,
                   const float* weight, const float* bias,
                   int kernel_w, int kernel_h, int stride_w, int stride_h,
                   int dilation_w, int dilation_h,
                   int group, Activation act, int num_threads) {
    if (out_w <= 0 || out_h <= 0 || outch <= 0 || inch <= 0 || w <= 0 || h <= 0) return;
    if (group < 1) group = 1;
    ConvArgs a{in, w, h, inch, in_cstep, out, out_w, out_h, outch, out_cstep,
               weight, bias, kernel_w, kernel_h, stride_w, stride_h,
               dilation_w, dilation_h, group, resolve(act),
               num_threads < 1 ? 1 : num_threads};
    if (group == inch && group == outch)
        deconv_depthwise(a);
    else
        deconv_gemm(a);
}

}  // namespace kernels
}  // namespace ncnn
