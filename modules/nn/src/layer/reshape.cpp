// Reshape: the same values (c, h, w order) in another shape.  Params 0 w,
// 1 h, 2 c; an unset h gives a 1-D blob, an unset c a 2-D blob.  0 keeps
// the input's size on that axis, -1 takes what is left.  Param 3 (an old
// permute flag) is ignored.
#include "layer.h"
#include "layer/layer_declare.h"
#include "layer/layer_util.h"

namespace ncnn {

class Reshape : public Layer {
public:
    int load_param(const ParamDict& pd) override {
        w_ = pd.get(0, -233);
        h_ = pd.get(1, -233);
        c_ = pd.get(2, -233);
        dims_ = h_ == -233 ? 1 : (c_ == -233 ? 2 : 3);
        int rest = 0;
        for (int v : {w_, h_, c_}) {
            if (v == -1) ++rest;
            else if (v < 0 && v != -233) {
                error = "sizes must be positive, 0 or -1";
                return -1;
            }
        }
        if (rest > 1) {
            error = "at most one size may be -1";
            return -1;
        }
        return 0;
    }
    int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option&) const override {
        const Mat& in = bottoms[0];
        if (in.empty()) return fail("empty input blob");
        const long total = static_cast<long>(element_count(in));
        long s[3] = {w_, dims_ >= 2 ? h_ : 1, dims_ == 3 ? c_ : 1};
        const long keep[3] = {in.w, in.h, in.c};
        long known = 1;
        int rest = -1;
        bool wraps = false;  // three sizes up to INT_MAX multiply beyond 64 bits
        for (int i = 0; i < 3; ++i) {
            if (s[i] == 0) s[i] = keep[i];
            if (s[i] == -1) rest = i;
            else wraps |= __builtin_mul_overflow(known, s[i], &known);
        }
        if (!wraps && known <= 0) return fail("zero-sized target shape");
        if (rest >= 0 && !wraps) {
            if (total % known != 0) return fail("cannot infer the -1 size from %ld values", total);
            s[rest] = total / known;
        }
        if (wraps || s[0] * s[1] * s[2] != total)
            return fail("target shape (%ld,%ld,%ld) does not hold %ld values", s[0], s[1], s[2], total);
        Mat out;
        if (dims_ == 1) out = in.reshape(static_cast<int>(s[0]));
        else if (dims_ == 2) out = in.reshape(static_cast<int>(s[0]), static_cast<int>(s[1]));
        else out = in.reshape(static_cast<int>(s[0]), static_cast<int>(s[1]), static_cast<int>(s[2]));
        if (out.empty()) return fail("reshape failed");
        tops[0] = out;
        return 0;
    }

private:
    int w_ = -233, h_ = -233, c_ = -233;
    int dims_ = 1;
};

QL_NN_DEFINE_LAYER(Reshape)

}  // namespace ncnn
