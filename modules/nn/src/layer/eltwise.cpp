// Eltwise: element-wise product (param 0 = 0), sum (1, optionally weighted
// by the coefficients in param 1) or maximum (2) of blobs of one shape.
#include <algorithm>
#include <vector>

#include "layer.h"
#include "layer/layer_declare.h"
#include "layer/layer_util.h"
#include "layer/vec_ops.h"
#include "parallel.h"

namespace ncnn {

namespace {

// Channel q: o = sum / product / maximum of the count inputs' planes
// (input b's plane at base[b] + cstep[b] * q), each weighted by coeffs[b]
// when coeffs is given (sum only).  Built for AVX-512 and AVX2 as well and
// chosen at load time; products and sums stay separate roundings (no fused
// multiply-add), as in the baseline build.
QL_NN_CLONES
void eltwise_plane(int op, const float* const* base, const size_t* cstep, size_t count, size_t q,
                   const float* coeffs, float* o, size_t n) {
    const float c0 = coeffs ? coeffs[0] : 1.f;
    const float* p0 = base[0] + cstep[0] * q;
    for (size_t i = 0; i < n; ++i) o[i] = p0[i] * c0;
    for (size_t b = 1; b < count; ++b) {
        const float* p = base[b] + cstep[b] * q;
        if (op == 0) {
            for (size_t i = 0; i < n; ++i) o[i] *= p[i];
        } else if (op == 2) {
            for (size_t i = 0; i < n; ++i) o[i] = std::max(o[i], p[i]);
        } else if (coeffs) {
            const float cb = coeffs[b];
            for (size_t i = 0; i < n; ++i) o[i] += p[i] * cb;
        } else {
            for (size_t i = 0; i < n; ++i) o[i] += p[i];
        }
    }
}

}  // namespace

class Eltwise : public Layer {
public:
    Eltwise() { one_blob_only = false; }
    int load_param(const ParamDict& pd) override {
        op_ = pd.get(0, 0);
        coeffs_ = pd.get_floats(1);
        if (op_ < 0 || op_ > 2) {
            error = "op_type must be 0 (prod), 1 (sum) or 2 (max)";
            return -1;
        }
        return 0;
    }
    bool plain_sum() const override { return op_ == 1 && coeffs_.empty() && bottoms.size() == 2; }
    int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
        if (bottoms.empty() || tops.size() != 1) return fail("needs bottom blobs and one top blob");
        const Mat& a = bottoms[0];
        if (a.empty()) return fail("empty input blob");
        for (const Mat& b : bottoms)
            if (!same_shape(a, b)) return fail("inputs differ in shape");
        if (!coeffs_.empty() && coeffs_.size() < bottoms.size()) return fail("fewer coefficients than inputs");
        Mat out = like(a);
        if (out.empty()) return fail("cannot allocate the output");
        const size_t plane = static_cast<size_t>(a.w) * a.h;
        const int c = a.dims == 3 ? a.c : 1;
        const bool weighted = op_ == 1 && !coeffs_.empty();
        const float* coeffs = weighted ? coeffs_.data() : nullptr;
        std::vector<const float*> base(bottoms.size());
        std::vector<size_t> cstep(bottoms.size());
        for (size_t b = 0; b < bottoms.size(); ++b) {
            base[b] = static_cast<const float*>(bottoms[b].data);
            cstep[b] = bottoms[b].cstep;
        }
        parallel_for(c, worth_threads(plane * c * bottoms.size()) ? opt.num_threads : 1, [&](int q) {
            eltwise_plane(op_, base.data(), cstep.data(), bottoms.size(), static_cast<size_t>(q), coeffs,
                          static_cast<float*>(out.data) + out.cstep * q, plane);
        });
        tops[0] = out;
        return 0;
    }

private:
    int op_ = 0;
    std::vector<float> coeffs_;
};

QL_NN_DEFINE_LAYER(Eltwise)

}  // namespace ncnn
