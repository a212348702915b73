// Concat: joins blobs of the same rank along one axis (param 0; for 3-D
// blobs 0 = c, 1 = h, 2 = w; for 2-D 0 = h, 1 = w; negative counts from the
// last).  The other sizes must agree.
#include <cstring>

#include "layer.h"
#include "layer/layer_declare.h"
#include "layer/layer_util.h"
#include "parallel.h"

namespace ncnn {

class Concat : public Layer {
public:
    Concat() { one_blob_only = false; }
    int load_param(const ParamDict& pd) override {
        axis_ = pd.get(0, 0);
        return 0;
    }
    int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
        if (bottoms.empty() || tops.size() != 1) return fail("needs bottom blobs and one top blob");
        const int dims = bottoms[0].dims;
        const int axis = axis_ < 0 ? axis_ + dims : axis_;
        if (dims < 1 || axis < 0 || axis >= dims) return fail("axis %d out of range", axis_);
        // Sizes as (outer axis first): 3-D (c, h, w), 2-D (h, w), 1-D (w).
        auto size_of = [&](const Mat& m, int ax) {
            if (dims == 3) return ax == 0 ? m.c : (ax == 1 ? m.h : m.w);
            if (dims == 2) return ax == 0 ? m.h : m.w;
            return m.w;
        };
        int total = 0;
        for (const Mat& m : bottoms) {
            if (m.empty() || m.dims != dims) return fail("inputs differ in rank or are empty");
            for (int ax = 0; ax < dims; ++ax)
                if (ax != axis && size_of(m, ax) != size_of(bottoms[0], ax)) return fail("inputs differ in shape");
            total += size_of(m, axis);
        }
        const Mat& f = bottoms[0];
        Mat out;
        if (dims == 1) out.create(total);
        else if (dims == 2) out.create(axis == 1 ? total : f.w, axis == 0 ? total : f.h);
        else out.create(axis == 2 ? total : f.w, axis == 1 ? total : f.h, axis == 0 ? total : f.c);
        if (out.empty()) return fail("cannot allocate the output");

        if (dims == 3 && axis == 0) {
            // Channel by channel, spread over the threads: the inputs were
            // written by the threads of the layers before, and one thread
            // copying everything would fetch it all from their caches alone.
            for_each_channel(out, opt.num_threads, [&](float* o, size_t plane, int q) {
                for (const Mat& m : bottoms) {
                    if (q < m.c) {
                        std::memcpy(o, static_cast<const float*>(m.data) + m.cstep * q, plane * sizeof(float));
                        return;
                    }
                    q -= m.c;
                }
            });
        } else {
            // Rows of length `run` from each input, interleaved: a row is a
            // contiguous piece below the concatenation axis.
            const int channels = dims == 3 ? out.c : 1;
            parallel_for(channels, worth_threads(element_count(out)) ? opt.num_threads : 1, [&](int q) {
                float* o = static_cast<float*>(out.data) + out.cstep * q;
                if (axis == dims - 1) {
                    // along w: for each row, the inputs' rows side by side
                    const int rows = dims == 1 ? 1 : out.h;
                    for (int y = 0; y < rows; ++y) {
                        for (const Mat& m : bottoms) {
                            const float* s = static_cast<const float*>(m.data) + m.cstep * q + static_cast<size_t>(m.w) * y;
                            std::memcpy(o, s, m.w * sizeof(float));
                            o += m.w;
                        }
                    }
                } else {
                    // along h: whole planes one after another
                    for (const Mat& m : bottoms) {
                        const size_t n = static_cast<size_t>(m.w) * m.h;
                        std::memcpy(o, static_cast<const float*>(m.data) + m.cstep * q, n * sizeof(float));
                        o += n;
                    }
                }
            });
        }
        tops[0] = out;
        return 0;
    }

private:
    int axis_ = 0;
};

QL_NN_DEFINE_LAYER(Concat)

}  // namespace ncnn
