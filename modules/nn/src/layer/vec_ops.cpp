#include "layer/vec_ops.h"

#include <algorithm>

namespace ncnn {
namespace vec {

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
