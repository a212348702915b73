// Permute: reorders the axes of a 2-D or 3-D blob.  Param 0 order_type,
// listing the new axes fastest first: for 3-D 0 (w,h,c) unchanged,
// 1 (h,w,c), 2 (w,c,h), 3 (c,w,h), 4 (h,c,w), 5 (c,h,w); for 2-D 0 (w,h),
// 1 (h,w).
#include "layer.h"
#include "layer/layer_declare.h"
#include "layer/layer_util.h"
#include "parallel.h"

namespace ncnn {

class Permute : public Layer {
public:
    int load_param(const ParamDict& pd) override {
        order_ = pd.get(0, 0);
        if (order_ < 0 || order_ > 5) {
            error = "order_type must be 0..5";
            return -1;
        }
        return 0;
    }
    int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
        const Mat& in = bottoms[0];
        if (in.empty()) return fail("empty input blob");
        if (in.dims == 1 || order_ == 0) {
            tops[0] = in;
            return 0;
        }
        if (in.dims == 2) {
            if (order_ != 1) return fail("order_type %d needs a 3-D blob", order_);
            Mat out(in.h, in.w);
            if (out.empty()) return fail("cannot allocate the output");
            for (int y = 0; y < in.h; ++y)
                for (int x = 0; x < in.w; ++x) out.row(x)[y] = in.row(y)[x];
            tops[0] = out;
            return 0;
        }
        // Input axes: 0 = w, 1 = h, 2 = c.  src[k] = input axis of output axis k.
        static const int kOrders[6][3] = {{0, 1, 2}, {1, 0, 2}, {0, 2, 1}, {2, 0, 1}, {1, 2, 0}, {2, 1, 0}};
        const int* src = kOrders[order_];
        const int size[3] = {in.w, in.h, in.c};
        const size_t stride[3] = {1, static_cast<size_t>(in.w), in.cstep};
        const int ow = size[src[0]], oh = size[src[1]], oc = size[src[2]];
        const size_t sx = stride[src[0]], sy = stride[src[1]], sq = stride[src[2]];
        Mat out(ow, oh, oc);
        if (out.empty()) return fail("cannot allocate the output");
        const float* s = in;
        parallel_for(oc, worth_threads(element_count(out)) ? opt.num_threads : 1, [&](int q) {
            float* d = static_cast<float*>(out.data) + out.cstep * q;
            for (int y = 0; y < oh; ++y)
                for (int x = 0; x < ow; ++x) d[static_cast<size_t>(y) * ow + x] = s[sq * q + sy * y + sx * x];
        });
        tops[0] = out;
        return 0;
    }

private:
    int order_ = 0;
};

QL_NN_DEFINE_LAYER(Permute)

}  // namespace ncnn
