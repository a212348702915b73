#include "layer/vec_ops.h"

#include <algorithm>

namespace ncnn {
namespace vec {

// Products and sums stay separate roundings in every build (no fused
// multiply-add, which the AVX-512 build could otherwise use), so results do
// not depend on the CPU.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QL_NN_CLONES __attribute__((target_clones("avx512f", "avx2", "default"), optimize("fp-contract=off")))
#else
#define QL_NN_CLONES
#endif

QL_NN_CLONES void scale_bias(float* p, size_t n, float a, float b) {
    for (size_t i = 0; i < n; ++i) p[i] = p[i] * a + b;
}

QL_NN_CLONES void scale(float* p, size_t n, float a) {
    for (size_t i = 0; i < n; ++i) p[i] *= a;
}

QL_NN_CLONES void add(float* p, size_t n, float b) {
    for (size_t i = 0; i < n; ++i) p[i] += b;
}

QL_NN_CLONES void relu(float* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = std::max(p[i], 0.f);
}

// max + min * s: no branch and no conditional multiply, so it vectorises
// (a select around p[i] * s does not, since the multiply may not be
// speculated under the default floating-point rules).
QL_NN_CLONES void leaky(float* p, size_t n, float s) {
    for (size_t i = 0; i < n; ++i) p[i] = std::max(p[i], 0.f) + std::min(p[i], 0.f) * s;
}

}  // namespace vec
}  // namespace ncnn
