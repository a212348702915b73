// Shape and operands of one convolution-family call, passed between the
// dispatcher and the kernels that implement it.
#ifndef QL_NN_KERNELS_CONV_ARGS_H
#define QL_NN_KERNELS_CONV_ARGS_H

#include <cstddef>
#include <vector>

#include "activation.h"

namespace ncnn {
namespace kernels {

struct ConvArgs {
    const float* in;
    int w, h, inch;
    size_t in_cstep;
    float* out;
    int out_w, out_h, outch;
    size_t out_cstep;
    const float* weight;
    const float* bias;
    int kernel_w, kernel_h, stride_w, stride_h, dilation_w, dilation_h;
    int group;
    ActParams act;
    int num_threads;
    // Implicit border: when set, `in` is the unpadded input of src_w x src_h
    // and w x h is the padded extent, the input placed at (pad_left,
    // pad_top) with pad_value around it.  Kernels that cannot read through
    // a border get a materialised copy instead (see convolution.cpp).
    bool border = false;
    int src_w = 0, src_h = 0, pad_left = 0, pad_top = 0;
    float pad_value = 0.f;
    // The weights as pack_convolution_weights reorders them, or null.
    const PackedWeights* packed = nullptr;
    // Added to the output after the activation (see Activation), or null.
    const float* residual = nullptr;
    size_t residual_cstep = 0;
};

// r[m * ldr + i] added to c[m * ldc + i] for m < M, i < N: the residual
// of a block of output channels the kernel has just written.
void add_residual(float* c, size_t ldc, const float* r, size_t ldr, int M, int N);

// Writes the w x h padded plane of one channel: src (src_w x src_h, rows
// contiguous) placed at (pad_left, pad_top), value elsewhere.
void pad_plane(const float* src, int src_w, int src_h, int pad_left, int pad_top, float value, float* dst, int w,
               int h);

// im2col + GEMM (1x1 stride-1 straight as GEMM), plain and grouped.
void conv_gemm(const ConvArgs& a);

// One filter per channel (group == inch == outch).
void conv_depthwise(const ConvArgs& a);

// Depthwise 3x3 of one channel, stride 1 or 2, AVX2 + FMA.  Only call when
// cpu_has_avx2_fma().  Writes out_h rows of out_w floats with bias and
// activation applied.
void dw3x3_channel_avx2(const float* in, int w, float* out, int out_w, int out_h,
                        const float* k, float bias, const ActParams& act, int stride);

// One channel plane seen through an implicit border: data is w x h (rows
// contiguous), placed at (pad_left, pad_top) of the padded plane, with
// pad_value around it.
struct DwPlane {
    const float* data;
    int w, h, pad_left, pad_top;
    float pad_value;
};

// True when dw_square_channel_avx512 takes a kernel of this size and stride
// (dilation 1): 3, 5 or 7 taps square, stride 1 or 2.
bool dw_square_avx512_fits(int kernel, int stride);
// What every channel of one such layer shares (the lane masks of the
// border and a row of pad values), made by the calling thread before the
// parallel loop, in its kScratchShared buffer.  `in` gives the plane's
// extent and border, not its data.
const float* dw_square_prepare_avx512(const DwPlane& in, int out_w, int kernel, int stride);
// Depthwise of one channel, a square kernel that dw_square_avx512_fits
// takes, with AVX-512 (only call when cpu_has_avx512()): writes out_h rows
// of out_w floats with bias and activation applied, reading through the
// border of `in`.  shared is what dw_square_prepare_avx512 returned.
void dw_square_channel_avx512(const DwPlane& in, const float* shared, float* out, int out_w, int out_h,
                              const float* k, int kernel, int stride, float bias, const ActParams& act);

// The same for the layers of dw_s1_channel_avx512: kw kernel columns
// dil_w apart.
const float* dw_s1_prepare_avx512(const DwPlane& in, int out_w, int kw, int dil_w);
// Depthwise of one channel, any kernel size and dilation, stride 1, with
// AVX-512, reading through the border of `in` (only call when
// cpu_has_avx512()).  shared is what dw_s1_prepare_avx512 returned.
void dw_s1_channel_avx512(const DwPlane& in, const float* shared, float* out, int out_w, int out_h, const float* k,
                          int kw, int kh, int dil_w, int dil_h, float bias, const ActParams& act);

// Depthwise of one channel, any kernel and dilation, stride 1 or 2
// (stride_w == stride_h), AVX2 + FMA.  in is the (padded) channel plane.
void dw_channel_avx2(const ConvArgs& a, const float* in, float* out, const float* k, float bias);

// The h rows of one channel (w floats each) in this thread's scratch
// (kScratchColumns), each after `before` zeros and followed by zeros up to
// the row stride pw: the depthwise deconvolution kernels' shifted loads then
// need no bounds checks.
float* padded_rows(const float* in, int w, int h, int before, int pw);

// One channel of a depthwise deconvolution with stride_w 2 and dilation_w 1
// (any vertical stride and dilation), full output with bias and activation,
// AVX2 + FMA.
void deconv_dw_channel_s2_avx2(const ConvArgs& a, const float* in, float* out, const float* k, float bias);
// The same with AVX-512 (only call when cpu_has_avx512()).
void deconv_dw_channel_s2_avx512(const ConvArgs& a, const float* in, float* out, const float* k, float bias);

// Dot product of a kernel_h x kernel_w kernel with the window at in (row
// stride w), AVX2 + FMA: depthwise layers with a single output pixel.
float dw_window_dot_avx2(const float* in, int w, const float* k, int kernel_w, int kernel_h,
                         int dilation_w, int dilation_h);

// Direct 3x3 convolution, stride 1 or 2, dilation 1, for few input channels
// per group (im2col would dominate), AVX2 + FMA.
void conv3x3_direct_avx2(const ConvArgs& a);
// The same with AVX-512 (only call when cpu_has_avx512()); reads through an
// implicit border itself.
void conv3x3_direct_avx512(const ConvArgs& a);

// Output channels [p0, p0 + NOC) of group g, output rows [y0, y1), of a
// direct 3x3 convolution, for NOC 8, 4 and 1.
using Conv3x3Block = void (*)(const ConvArgs& a, int g, int p0, int y0, int y1);
// Runs a direct 3x3 convolution as blocks over the threads.
void conv3x3_direct_tasks(const ConvArgs& a, Conv3x3Block block8, Conv3x3Block block4, Conv3x3Block block1);

// C[M][N] = act(A[M][K] x B[K][N] + bias[m]), row-major, single-threaded,
// AVX2 + FMA.  bias may be null.  Each output is the same sum in the same
// order whatever block of rows and columns of C the call covers.
void sgemm_avx2(int M, int N, int K, const float* A, int lda, const float* B, size_t ldb, float* C, size_t ldc,
                const float* bias, const ActParams& act);

// The same with AVX-512 (only call when cpu_has_avx512()).  Apacked, when
// given, holds A's whole blocks of eight rows as [M/8][K][8] (see
// pack_a_avx512); otherwise they are packed here, per call.  R, when given,
// is added after the activation: C[m][n] = act(...) + R[m * ldr + n].
void sgemm_avx512(int M, int N, int K, const float* A, int lda, const float* B, size_t ldb, float* C, size_t ldc,
                  const float* bias, const ActParams& act, const float* Apacked = nullptr,
                  const float* R = nullptr, size_t ldr = 0);

// Packs the whole blocks of eight rows of A[M][K] as [M/8][K][8] into dst.
void pack_a_avx512(int M, int K, const float* A, int lda, float* dst);

// A convolution's weights [outch][k] packed group by group for the AVX-512
// GEMM (see PackedWeights); only call when cpu_has_avx512().
void pack_gemm_rows(const float* weight, int outch, int k, int group, float* packed);

// y[m * ystride] = A[m][K] . x for m < M, single-threaded, AVX-512 (only
// call when cpu_has_avx512()).
void sgemv_avx512(int M, int K, const float* A, size_t lda, const float* x, float* y, size_t ystride);
// The same with AVX2 + FMA (only call when cpu_has_avx2_fma()).  In both,
// y[m] depends on row m alone, not on which rows one call covers.
void sgemv_avx2(int M, int K, const float* A, size_t lda, const float* x, float* y, size_t ystride);

// 3x3 stride-1 dilation-1 convolution, one group, by Winograd F(4x4, 3x3),
// AVX2 + FMA.
void conv3x3_winograd_avx2(const ConvArgs& a);

// The Winograd input transform of tiles [t0, t1) for channels [0, q_end)
// (a multiple of 16) with AVX-512 (only call when cpu_has_avx512()): px is
// the pixel grid [..][wp][inch8], v the chunk's 36 planes of t1 - t0 tiles.
void winograd_input_avx512(const float* px, int wp, int inch8, int tiles_x, float* v, int t0, int t1, int q_end);

// The Winograd kernel's transformed kernels of 3x3 weights [outch][inch][3][3].
std::vector<float> winograd_transformed_kernels(const float* weight, int outch, int inch);

}  // namespace kernels
}  // namespace ncnn

#endif  // QL_NN_KERNELS_CONV_ARGS_H
