// Element-wise loops of the per-channel layers, built for AVX-512 and AVX2
// as well as the baseline and chosen at load time, so the layers around the
// convolutions do not run at a quarter of the vector width.
#ifndef QL_NN_VEC_OPS_H
#define QL_NN_VEC_OPS_H

#include <cstddef>

namespace ncnn {
namespace vec {

void scale_bias(float* p, size_t n, float a, float b);  // p = p * a + b
void scale(float* p, size_t n, float a);                // p = p * a
void add(float* p, size_t n, float b);                  // p = p + b
void relu(float* p, size_t n);                          // max(p, 0)
void leaky(float* p, size_t n, float s);                // p < 0 ? p * s : p

}  // namespace vec
}  // namespace ncnn

#endif  // QL_NN_VEC_OPS_H
