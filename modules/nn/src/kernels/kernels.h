// Compute kernels of the convolution family.
//
// The layers own parameter parsing, padding and cropping; these functions do
// the arithmetic on already-padded float32 tensors.  Tensors are channel-major:
// channel q of a tensor starts at data + q*cstep (cstep counted in floats,
// cstep >= w*h), rows of a channel are contiguous with stride w.
//
// Implementations are chosen per call from the shape and the CPU (checked
// at run time): depthwise 3x3, 5x5 and 7x7 at stride 1 or 2 (AVX-512,
// else AVX2 for 3x3), depthwise of other shapes (AVX-512 at stride 1, else
// AVX2), Winograd F(4x4,3x3) for 3x3 stride-1 layers with 8+ channels,
// direct 3x3 for layers with at most 4 input channels per group, and
// im2col + GEMM (1x1 stride 1 without im2col) for the rest, the GEMM on our
// own AVX-512 or AVX2 kernel, else OpenBLAS; a single output pixel is a
// matrix-vector product (AVX-512, AVX2, else OpenBLAS).
//
// Threading: work is split with parallel_for (the process's worker pool)
// over at most num_threads threads.
// OpenBLAS is switched to one thread process-wide on the first call that
// uses it (openblas_set_num_threads(1)); every GEMM runs inside our own
// split, so the total parallelism never exceeds num_threads.
// With AVX2 (and FMA) or AVX-512 the output is the same, bit for bit, at
// every thread count: each kernel computes an output the same way
// whichever piece of the split it lands in.  On a CPU with neither, the
// products are the BLAS's, whose rounding follows the shape of each call,
// and the last bits may change with the thread count.
//
// Scratch memory (im2col columns, packed panels, Winograd tiles, padded
// planes) is thread-local and reused between calls, growing to the largest
// layer seen; nothing is allocated inside per-pixel loops.  The layers
// reorder their weights once, at load, for the kernel their shape picks
// (pack_convolution_weights); called without them, Winograd keeps the
// transformed kernels of recently used weights (checked against a copy of
// the weights on every call, at most 64 MB) and the GEMM packs per call.
#ifndef QL_NN_KERNELS_KERNELS_H
#define QL_NN_KERNELS_KERNELS_H

#include <cstddef>
#include <vector>

namespace ncnn {
namespace kernels {

// Activation fused into the output pass.
//   type 0 none, 1 ReLU, 2 leaky ReLU (p[0] = slope), 3 clip (p[0] = min,
//   p[1] = max), 4 sigmoid.  p may be null when the type needs no parameter;
//   leaky ReLU with null p uses slope 0, clip with null p leaves values as is.
// slopes (convolution only): leaky ReLU with slope slopes[q] for output
// channel q, whatever type and p say: a PReLU that follows the layer,
// applied while its output is in cache.
// residual (convolution only): a tensor of the output's shape, channel q at
// residual + q * residual_cstep, added to each output value after the
// activation: the sum with a shortcut that follows the layer.
struct Activation {
    int type = 0;
    const float* p = nullptr;
    const float* slopes = nullptr;
    const float* residual = nullptr;
    size_t residual_cstep = 0;
};

// Convolution (plain, grouped and depthwise).
//
// The input is already padded; the output size must be
//   out_w = (w - dilation_w*(kernel_w-1) - 1)/stride_w + 1   (same for h).
// Weights as stored in the weight file (float32):
//   [outch][inch/group][kernel_h][kernel_w]
// which, read group by group, is [group][outch/group][inch/group][kh][kw].
// Depthwise is group == inch == outch.  bias (outch floats) may be null.
void convolution(const float* in, int w, int h, int inch, size_t in_cstep,
                 float* out, int out_w, int out_h, int outch, size_t out_cstep,
                 const float* weight, const float* bias,
                 int kernel_w, int kernel_h, int stride_w, int stride_h,
                 int dilation_w, int dilation_h,
                 int group, Activation act, int num_threads);

// Border implied around an unpadded input (see the convolution overload
// below): pixels of `value` on each side.
struct Padding {
    int left = 0, top = 0, right = 0, bottom = 0;
    float value = 0.f;
};

// Convolution of an unpadded input w x h with the border `pad` implied
// around it: same result as padding the input first and calling the
// function above, without the caller building the bordered copy (the
// kernels read through the border, or pad in their own reused scratch as
// part of a copy they make anyway).  Here
//   out_w = (w + pad.left + pad.right - dilation_w*(kernel_w-1) - 1)/stride_w + 1.
//
// packed, when given, is what pack_convolution_weights made of the same
// weights for the same shape: the kernel then skips reordering them.
struct PackedWeights;
void convolution(const float* in, int w, int h, int inch, size_t in_cstep, Padding pad,
                 float* out, int out_w, int out_h, int outch, size_t out_cstep,
                 const float* weight, const float* bias,
                 int kernel_w, int kernel_h, int stride_w, int stride_h,
                 int dilation_w, int dilation_h,
                 int group, Activation act, int num_threads, const PackedWeights* packed = nullptr);

// A convolution's weights reordered once, at load, for the kernel its shape
// picks on this CPU: for the AVX-512 GEMM, within each group every whole
// block of eight output channels as [k][8] (k over inch/group * kernel_h *
// kernel_w) and the rest as they are; for the Winograd kernel, the
// transformed kernels.  Kernels that read the weights as they are (and a
// kernel chosen differently at run time, under a lowered ISA limit) find a
// form that is not theirs and ignore it.
struct PackedWeights {
    enum Form { kNone, kGemmRows, kWinograd };
    Form form = kNone;
    std::vector<float> data;
};
PackedWeights pack_convolution_weights(const float* weight, int outch, int inch, int kernel_w, int kernel_h,
                                       int stride_w, int stride_h, int dilation_w, int dilation_h, int group);

// Whether the kernel this shape picks computes each output pixel with the
// same arithmetic whatever rows of the output one call asks for, so that a
// layer run by bands of rows gives the very bits of one whole call: true
// for the AVX-512 kernels where out_w >= 2 (a call of one output pixel is
// a dot product of its own), except Winograd, whose tiles start at the
// call's first row.
bool rows_computed_alike(int inch, int outch, int kernel_w, int kernel_h, int stride_w, int stride_h,
                         int dilation_w, int dilation_h, int group, int out_w);

// Deconvolution (transposed convolution, plain, grouped and depthwise).
//
// Produces the full output before the caller's crop:
//   out_w = (w-1)*stride_w + dilation_w*(kernel_w-1) + 1   (same for h);
// output padding and pad cropping are the caller's.  Input pixel (x, y) of
// input channel q adds in*weight[p][q][ky][kx] to output pixel
// (x*stride_w + kx*dilation_w, y*stride_h + ky*dilation_h) of output channel
// p: the kernel is not flipped.
// Weights as stored in the weight file for Deconvolution and
// DeconvolutionDepthWise (float32):
//   [group][outch/group][inch/group][kernel_h][kernel_w]
// i.e. for group 1 it is [outch][inch][kh][kw], the same order as a
// convolution's.  bias (outch floats) may be null.  The activation applies
// to the full output including the part the caller later crops, which gives
// the same values on the kept part.
void deconvolution(const float* in, int w, int h, int inch, size_t in_cstep,
                   float* out, int out_w, int out_h, int outch, size_t out_cstep,
                   const float* weight, const float* bias,
                   int kernel_w, int kernel_h, int stride_w, int stride_h,
                   int dilation_w, int dilation_h,
                   int group, Activation act, int num_threads);

// y[m] = A[m][0..K) . x for m < M, single-threaded (InnerProduct): our own
// AVX-512 or AVX2 loop where the CPU has it, where each y[m] depends on row
// m alone (so on no thread split), else the BLAS.
void gemv(int M, int K, const float* A, size_t lda, const float* x, float* y);

}  // namespace kernels
}  // namespace ncnn

#endif  // QL_NN_KERNELS_KERNELS_H
