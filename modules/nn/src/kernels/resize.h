// Row loops of the nearest and bilinear resize (the Interp layer) with
// AVX-512, chosen at run time like the convolution kernels.
#ifndef QL_NN_KERNELS_RESIZE_H
#define QL_NN_KERNELS_RESIZE_H

namespace ncnn {
namespace kernels {

// dst[i] = src[x0[i]] * (1 - frac[i]) + src[x1[i]] * frac[i] for i < n.
// Only call when cpu_has_avx512().
void bilinear_row_x_avx512(const float* src, const int* x0, const int* x1, const float* frac, float* dst, int n);

// dst[i] = src[x[i]] for i < n (nearest).  Only call when cpu_has_avx512().
void nearest_row_avx512(const float* src, const int* x, float* dst, int n);

// dst[i] = r0[i] * b0 + r1[i] * b1 for i < n.  Only call when cpu_has_avx512().
void bilinear_row_y_avx512(const float* r0, const float* r1, float b0, float b1, float* dst, int n);

}  // namespace kernels
}  // namespace ncnn

#endif  // QL_NN_KERNELS_RESIZE_H
