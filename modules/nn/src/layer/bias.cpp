// Bias: adds bias[q] to channel q of a 3-D blob (param 0 bias_data_size).
// The loop runs over channels only, so a 1-D or 2-D blob is one channel
// and gets bias[0] on every element, whatever the bias size.
#include "layer.h"
#include "layer/layer_declare.h"
#include "layer/layer_util.h"
#include "layer/vec_ops.h"

namespace ncnn {

class Bias : public Layer {
public:
    Bias() { support_inplace = true; }
    bool needs_weights() const override { return true; }
    int load_param(const ParamDict& pd) override {
        size_ = pd.get(0, 0);
        if (size_ <= 0) {
            error = "bias_data_size (param 0) must be positive";
            return -1;
        }
        return 0;
    }
    int load_model(ModelBin& mb) override {
        bias_ = mb.load(size_, 1);
        return mb.failed() ? -1 : 0;
    }
    // channelwise() stays false: a light-mode chain runs forward_channel on
    // the channels of channel_view, which for a 1-D or 2-D blob are its
    // elements or rows, where Bias sees one channel.  forward_by_channel
    // (3-D blobs only) uses these two.
    int check_channelwise(const Mat& m) const override {
        return m.c == size_ ? 0 : fail("blob has %d channels, expected %d", m.c, size_);
    }
    void forward_channel(float* p, size_t n, int q) const override { vec::add(p, n, bias_[q]); }

    int forward_inplace(Mat& m, const Option& opt) const override {
        if (m.dims == 3) return forward_by_channel(m, opt);
        const float b = bias_[0];
        for_each_plane(m, opt.num_threads, [b](float* p, size_t n) { vec::add(p, n, b); });
        return 0;
    }

private:
    int size_ = 0;
    Mat bias_;
};

QL_NN_DEFINE_LAYER(Bias)

}  // namespace ncnn
