// Eltwise: element-wise product (param 0 = 0), sum (1, optionally weighted
// by the coefficients in param 1) or maximum (2) of blobs of one shape.
#include <algorithm>
#include <vector>

#include "layer.h"
#include "layer/layer_declare.h"
#include "layer/layer_util.h"
#include "parallel.h"

namespace ncnn {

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
        parallel_for(c, worth_threads(plane * c * bottoms.size()) ? opt.num_threads : 1, [&](int q) {
            float* o = static_cast<float*>(out.data) + out.cstep * q;
            const float* p0 = static_cast<const float*>(bottoms[0].data) + bottoms[0].cstep * q;
            const float c0 = weighted ? coeffs_[0] : 1.f;
            for (size_t i = 0; i < plane; ++i) o[i] = p0[i] * c0;
            for (size_t b = 1; b < bottoms.size(); ++b) {
                const float* p = static_cast<const float*>(bottoms[b].data) + bottoms[b].cstep * q;
                if (op_ == 0) {
                    for (size_t i = 0; i < plane; ++i) o[i] *= p[i];
                } else if (op_ == 2) {
                    for (size_t i = 0; i < plane; ++i) o[i] = std::max(o[i], p[i]);
                } else if (weighted) {
                    const float cb = coeffs_[b];
                    for (size_t i = 0; i < plane; ++i) o[i] += p[i] * cb;
                } else {
                    for (size_t i = 0; i < plane; ++i) o[i] += p[i];
                }
            }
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
