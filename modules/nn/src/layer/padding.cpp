// Padding: adds a border.  Params 0 top, 1 bottom, 2 left, 3 right,
// 4 type (0 constant, 1 replicate, 2 reflect), 5 value, 7 front and
// 8 behind (channels before and after, 3-D blobs).  The type applies to the
// channel axis as to the sides: added channels hold the value, or copies of
// the (bordered) edge channels, or their mirror images.
#include "layer.h"
#include "layer/border.h"
#include "layer/layer_declare.h"
#include "layer/layer_util.h"

namespace ncnn {

class Padding : public Layer {
public:
    int load_param(const ParamDict& pd) override {
        top_ = pd.get(0, 0);
        bottom_ = pd.get(1, 0);
        left_ = pd.get(2, 0);
        right_ = pd.get(3, 0);
        type_ = pd.get(4, 0);
        value_ = pd.get(5, 0.f);
        if (pd.get(6, 0) != 0) {
            error = "per-channel pad values are not supported";
            return -1;
        }
        front_ = pd.get(7, 0);
        behind_ = pd.get(8, 0);
        if (top_ < 0 || bottom_ < 0 || left_ < 0 || right_ < 0 || front_ < 0 || behind_ < 0 || type_ < 0 ||
            type_ > 2) {
            error = "pads must be non-negative and type 0..2";
            return -1;
        }
        return 0;
    }
    int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
        const Mat& in = bottoms[0];
        if (in.empty() || in.dims < 2) return fail("needs a 2-D or 3-D input blob");
        if ((front_ || behind_) && in.dims != 3) return fail("channel padding needs a 3-D blob");
        if (type_ == 2 && (top_ >= in.h || bottom_ >= in.h || left_ >= in.w || right_ >= in.w ||
                           (in.dims == 3 && (front_ >= in.c || behind_ >= in.c))))
            return fail("reflect padding larger than the blob");
        // Sides and channel count in 64 bits: pads up to INT_MAX each would
        // wrap an int sum around to a small, wrong blob.
        const int64_t ow = static_cast<int64_t>(in.w) + left_ + right_;
        const int64_t oh = static_cast<int64_t>(in.h) + top_ + bottom_;
        const int64_t oc = static_cast<int64_t>(in.dims == 3 ? in.c : 1) + front_ + behind_;
        if (ow > kMaxSide || oh > kMaxSide || oc > kMaxSide)
            return fail("padded blob %lldx%lldx%lld is too large", static_cast<long long>(ow),
                        static_cast<long long>(oh), static_cast<long long>(oc));
        Mat spatial;
        make_border(in, spatial, top_, bottom_, left_, right_, type_, value_, opt.num_threads);
        if (spatial.empty()) return fail("cannot allocate the output");
        if (front_ == 0 && behind_ == 0) {
            tops[0] = spatial;
            return 0;
        }
        Mat out(spatial.w, spatial.h, spatial.c + front_ + behind_);
        if (out.empty()) return fail("cannot allocate the output");
        const size_t plane = static_cast<size_t>(spatial.w) * spatial.h;
        for (int q = 0; q < out.c; ++q) {
            float* d = static_cast<float*>(out.data) + out.cstep * q;
            const int sq = border_source(q, spatial.c, front_, type_);
            if (sq < 0) {
                for (size_t i = 0; i < plane; ++i) d[i] = value_;
                continue;
            }
            const float* s = static_cast<const float*>(spatial.data) + spatial.cstep * sq;
            for (size_t i = 0; i < plane; ++i) d[i] = s[i];
        }
        tops[0] = out;
        return 0;
    }

private:
    int top_ = 0, bottom_ = 0, left_ = 0, right_ = 0, type_ = 0, front_ = 0, behind_ = 0;
    float value_ = 0.f;
};

QL_NN_DEFINE_LAYER(Padding)

}  // namespace ncnn
