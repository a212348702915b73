// Element-wise loops of the per-channel layers, built for AVX-512 and AVX2
// as well as the baseline and chosen at load time, so the layers around the
// convolutions do not run at a quarter of the vector width.
#ifndef QL_NN_VEC_OPS_H
#define QL_NN_VEC_OPS_H

#include <cstddef>

// Marks a loop built for AVX-512 and AVX2 as well as the baseline, the
// version chosen at load time.  Products and sums stay separate roundings in every build (no fused
// multiply-add, which the AVX-512 build could otherwise use), so results do
// not depend on the CPU.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QL_NN_CLONES __attribute__((target_clones("avx512f", "avx2", "default"), optimize("fp-contract=off")))
#else
#define QL_NN_CLONES
#endif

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
