// Softmax along one axis (param 0).  For a 3-D blob axis 0 runs across
// channels, 1 along h, 2 along w; for 2-D 0 along h, 1 along w; negative
// axes count from the last.  A non-zero axis needs param 1 (fixbug0) = 1:
// old files carried a wrong meaning for it, so they are refused.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "layer.h"
#include "layer/layer_declare.h"
#include "layer/layer_util.h"
#include "parallel.h"

namespace ncnn {

class Softmax : public Layer {
public:
    Softmax() { support_inplace = true; }
    int load_param(const ParamDict& pd) override {
        axis_ = pd.get(0, 0);
        if (axis_ != 0 && pd.get(1, 0) != 1) {
            error = "softmax on a non-zero axis needs param 1=1 (the old axis meaning is not supported)";
            return -1;
        }
        return 0;
    }
    int forward_inplace(Mat& m, const Option& opt) const override {
        int axis = axis_ < 0 ? axis_ + m.dims : axis_;
        if (axis < 0 || axis >= m.dims) return fail("axis %d out of range for a %d-D blob", axis_, m.dims);
        // Express the blob as outer x n x inner with the softmax along n;
        // the channel stride replaces the plane size for 3-D blobs.
        const int w = m.w, h = m.h, c = m.c;
        float* base = m;
        if (m.dims == 1) {
            run(base, w, 1);
        } else if (m.dims == 2) {
            if (axis == 0) {
                // each column along h
                parallel_for(w, worth_threads(static_cast<size_t>(w) * h) ? opt.num_threads : 1,
                             [&](int x) { run(base + x, h, static_cast<size_t>(w)); });
            } else {
                parallel_for(h, worth_threads(static_cast<size_t>(w) * h) ? opt.num_threads : 1,
                             [&](int y) { run(base + static_cast<size_t>(w) * y, w, 1); });
            }
        } else if (axis == 0) {
            const size_t plane = static_cast<size_t>(w) * h;
            across_channels(base, plane, c, m.cstep);
        } else if (axis == 1) {
            parallel_for(c, worth_threads(static_cast<size_t>(w) * h * c) ? opt.num_threads : 1, [&](int q) {
                for (int x = 0; x < w; ++x) run(base + m.cstep * q + x, h, static_cast<size_t>(w));
            });
        } else {
            parallel_for(c, worth_threads(static_cast<size_t>(w) * h * c) ? opt.num_threads : 1, [&](int q) {
                for (int y = 0; y < h; ++y) run(base + m.cstep * q + static_cast<size_t>(w) * y, w, 1);
            });
        }
        return 0;
    }

private:
    static void run(float* p, int n, size_t stride) {
        float mx = -FLT_MAX;
        for (int i = 0; i < n; ++i) mx = std::max(mx, p[i * stride]);
        float sum = 0.f;
        for (int i = 0; i < n; ++i) {
            const float e = std::exp(p[i * stride] - mx);
            p[i * stride] = e;
            sum += e;
        }
        for (int i = 0; i < n; ++i) p[i * stride] /= sum;
    }
    // Element-wise over the plane, vectorisable along it.
    static void across_channels(float* base, size_t plane, int c, size_t cstep) {
        std::vector<float> mx(plane, -FLT_MAX), sum(plane, 0.f);
        for (int q = 0; q < c; ++q) {
            const float* p = base + cstep * q;
            for (size_t i = 0; i < plane; ++i) mx[i] = std::max(mx[i], p[i]);
        }
        for (int q = 0; q < c; ++q) {
            float* p = base + cstep * q;
            for (size_t i = 0; i < plane; ++i) {
                p[i] = std::exp(p[i] - mx[i]);
                sum[i] += p[i];
            }
        }
        for (int q = 0; q < c; ++q) {
            float* p = base + cstep * q;
            for (size_t i = 0; i < plane; ++i) p[i] /= sum[i];
        }
    }

    int axis_ = 0;
};

QL_NN_DEFINE_LAYER(Softmax)

}  // namespace ncnn
