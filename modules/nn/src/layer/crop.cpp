// Crop: cuts a box out of a blob.
//
// Params: 0 woffset, 1 hoffset, 2 coffset, 3 outw, 4 outh, 5 outc,
// 6 woffset2, 7 hoffset2, 8 coffset2 (kept off the far end), and the
// numpy-style 9 starts, 10 ends, 11 axes (axes as for Concat).  -233 is
// "not given" in both lists: a start of -233 is the axis's first element
// (even where the axis is longer than 233), any other start below 0 counts
// from the end; an end of -233 is the end of the axis, and any other end
// <= 0 counts from the end (so 0 is the end too).  Without
// starts/ends each output size is what lies between the offsets, limited
// to outw/outh/outc unless that is -233 ("to the end"); a size left at 0
// gives an empty output, which is refused.  With a second bottom blob and
// no sizes, the output takes the reference blob's w/h(/c).
#include <algorithm>
#include <climits>
#include <cstring>

#include "layer.h"
#include "layer/layer_declare.h"
#include "layer/layer_util.h"
#include "parallel.h"

namespace ncnn {

class Crop : public Layer {
public:
    Crop() { one_blob_only = false; }
    int load_param(const ParamDict& pd) override {
        woffset_ = pd.get(0, 0);
        hoffset_ = pd.get(1, 0);
        coffset_ = pd.get(2, 0);
        outw_ = pd.get(3, 0);
        outh_ = pd.get(4, 0);
        outc_ = pd.get(5, 0);
        woffset2_ = pd.get(6, 0);
        hoffset2_ = pd.get(7, 0);
        coffset2_ = pd.get(8, 0);
        starts_ = pd.get_ints(9);
        ends_ = pd.get_ints(10);
        axes_ = pd.get_ints(11);
        if (woffset_ < 0 || hoffset_ < 0 || coffset_ < 0 || woffset2_ < 0 || hoffset2_ < 0 || coffset2_ < 0) {
            error = "negative offset";
            return -1;
        }
        return 0;
    }

    int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
        if (bottoms.empty() || bottoms.size() > 2 || tops.size() != 1) return fail("takes one or two bottom blobs");
        const Mat& in = bottoms[0];
        if (in.empty()) return fail("empty input blob");
        const int dims = in.dims;
        const int in_c = dims == 3 ? in.c : 1, in_h = dims >= 2 ? in.h : 1;
        // Offsets and sizes from the param text reach INT_MAX: in 64 bits
        // their sums and differences cannot overflow.
        int64_t x0 = woffset_, y0 = hoffset_, q0 = coffset_;
        int64_t ow, oh, oc;
        if (!starts_.empty() && !ends_.empty()) {
            int lo[3] = {0, 0, 0}, hi[3] = {in_c, in_h, in.w};  // c, h, w
            const int first = 3 - dims;                        // axis 0 of this blob
            for (size_t i = 0; i < starts_.size(); ++i) {
                int ax = i < axes_.size() ? axes_[i] : static_cast<int>(i);
                if (ax < 0) ax += dims;
                if (ax < 0 || ax >= dims) return fail("axis out of range");
                const int k = first + ax;
                const int size = k == 0 ? in_c : (k == 1 ? in_h : in.w);
                long s = starts_[i];
                long e = i < ends_.size() ? ends_[i] : size;
                if (s == -233) s = 0;
                else if (s < 0) s += size;
                if (e == -233) e = size;
                else if (e <= 0) e += size;
                lo[k] = static_cast<int>(std::clamp<long>(s, 0, size));
                hi[k] = static_cast<int>(std::clamp<long>(e, 0, size));
            }
            q0 = lo[0]; y0 = lo[1]; x0 = lo[2];
            oc = hi[0] - lo[0]; oh = hi[1] - lo[1]; ow = hi[2] - lo[2];
        } else if (bottoms.size() == 2) {
            const Mat& ref = bottoms[1];
            ow = ref.w;
            oh = dims >= 2 ? ref.h : 1;
            oc = (dims == 3 && ref.dims == 3) ? ref.c : in_c;
        } else {
            ow = static_cast<int64_t>(in.w) - woffset_ - woffset2_;
            if (outw_ != -233) ow = std::min<int64_t>(outw_, ow);
            oh = 1;
            oc = 1;
            if (dims >= 2) {
                oh = static_cast<int64_t>(in_h) - hoffset_ - hoffset2_;
                if (outh_ != -233) oh = std::min<int64_t>(outh_, oh);
            } else {
                y0 = 0;
            }
            if (dims == 3) {
                oc = static_cast<int64_t>(in_c) - coffset_ - coffset2_;
                if (outc_ != -233) oc = std::min<int64_t>(outc_, oc);
            } else {
                q0 = 0;
            }
        }
        if (dims < 2) y0 = 0;
        if (dims < 3) q0 = 0;
        if (ow <= 0 || oh <= 0 || oc <= 0) return fail("crop gives an empty blob");
        if (x0 + ow > in.w || y0 + oh > in_h || q0 + oc > in_c) return fail("crop box outside the input blob");
        // From here every value lies inside the input blob's sides.

        Mat out;
        if (dims == 1) out.create(static_cast<int>(ow));
        else if (dims == 2) out.create(static_cast<int>(ow), static_cast<int>(oh));
        else out.create(static_cast<int>(ow), static_cast<int>(oh), static_cast<int>(oc));
        if (out.empty()) return fail("cannot allocate the output");
        const int channels = static_cast<int>(oc);
        parallel_for(channels, worth_threads(element_count(out)) ? opt.num_threads : 1, [&](int q) {
            const float* s = static_cast<const float*>(in.data) + in.cstep * (q0 + q);
            float* d = static_cast<float*>(out.data) + out.cstep * q;
            for (int y = 0; y < oh; ++y)
                std::memcpy(d + static_cast<size_t>(ow) * y, s + static_cast<size_t>(in.w) * (y0 + y) + x0,
                            ow * sizeof(float));
        });
        tops[0] = out;
        return 0;
    }

private:
    int woffset_ = 0, hoffset_ = 0, coffset_ = 0;
    int outw_ = 0, outh_ = 0, outc_ = 0;
    int woffset2_ = 0, hoffset2_ = 0, coffset2_ = 0;
    std::vector<int> starts_, ends_, axes_;
};

QL_NN_DEFINE_LAYER(Crop)

}  // namespace ncnn
