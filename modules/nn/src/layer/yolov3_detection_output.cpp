// Yolov3DetectionOutput: decodes YOLOv3 heads into rows
// [label, score, xmin, ymin, xmax, ymax] (coordinates as fractions of the
// network input, not clipped), sorted by score after class-agnostic NMS.
//
// Params: 0 num_class, 1 num_box (anchors per head), 2 confidence_threshold,
// 3 nms_threshold, 4 biases (anchor w, h pairs in input pixels), 5 mask
// (anchor index per head and box, read as floats: files store the float
// bit patterns), 6 anchors_scale (input pixels per cell of each head).
// Per cell and anchor the class is the arg max of the raw class logits and
// the score 1 / (1 + exp(-objectness) * (1 + exp(-logit))) (deliberately
// not the product of two sigmoids: files were tuned against this form).
// No detection gives an empty blob.
#include <cmath>
#include <vector>

#include <climits>
#include <cstdint>

#include "layer.h"
#include "layer/detection_util.h"
#include "layer/layer_declare.h"

namespace ncnn {

class Yolov3DetectionOutput : public Layer {
public:
    Yolov3DetectionOutput() { one_blob_only = false; }
    int load_param(const ParamDict& pd) override {
        num_class_ = pd.get(0, 20);
        num_box_ = pd.get(1, 5);
        confidence_threshold_ = pd.get(2, 0.01f);
        nms_threshold_ = pd.get(3, 0.45f);
        biases_ = pd.get_floats(4);
        mask_ = pd.get_floats(5);
        anchors_scale_ = pd.get_floats(6);
        if (num_class_ <= 0 || num_box_ <= 0) {
            error = "num_class and num_box must be positive";
            return -1;
        }
        // The input has num_box x (5 + num_class) channels: a count an int
        // must hold.
        if ((static_cast<int64_t>(num_class_) + 5) * num_box_ > INT_MAX) {
            error = "num_box x (5 + num_class) channels exceed the int range";
            return -1;
        }
        // Anchor i needs biases 2i and 2i + 1; the value is checked before
        // it is converted, which is undefined for a float beyond the int
        // range.
        const float anchors = static_cast<float>(biases_.size() / 2);
        for (float m : mask_) {
            if (!(m >= 0.f && m < anchors)) {
                error = "mask refers to a missing anchor";
                return -1;
            }
        }
        return 0;
    }

    int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option&) const override {
        if (tops.size() != 1) return fail("has one top blob");
        const int per_box = 5 + num_class_;
        std::vector<Detection> all;
        for (size_t b = 0; b < bottoms.size(); ++b) {
            const Mat& m = bottoms[b];
            if (m.empty() || m.dims != 3 || m.c != num_box_ * per_box)
                return fail("head %zu must be 3-D with %d channels", b, num_box_ * per_box);
            if ((b + 1) * num_box_ > mask_.size() || b >= anchors_scale_.size())
                return fail("mask or anchors_scale too short for head %zu", b);
            const int w = m.w, h = m.h;
            const float scaled_w = anchors_scale_[b] * w, scaled_h = anchors_scale_[b] * h;
            if (!(scaled_w >= 1.f && scaled_h >= 1.f && scaled_w < 2147483648.f && scaled_h < 2147483648.f))
                return fail("anchors_scale of head %zu gives no input size", b);
            const int net_w = static_cast<int>(scaled_w), net_h = static_cast<int>(scaled_h);
            for (int k = 0; k < num_box_; ++k) {
                const int anchor = static_cast<int>(mask_[b * num_box_ + k]);
                const float aw = biases_[anchor * 2], ah = biases_[anchor * 2 + 1];
                const float* base = static_cast<const float*>(m.data) + m.cstep * (k * per_box);
                auto ch = [&](int i) { return base + m.cstep * i; };
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        const size_t i = static_cast<size_t>(y) * w + x;
                        int cls = 0;
                        float best = ch(5)[i];
                        for (int c = 1; c < num_class_; ++c) {
                            const float v = ch(5 + c)[i];
                            if (v > best) {
                                best = v;
                                cls = c;
                            }
                        }
                        const float score = 1.f / (1.f + std::exp(-ch(4)[i]) * (1.f + std::exp(-best)));
                        if (score < confidence_threshold_) continue;
                        const float cx = (x + sigmoid(ch(0)[i])) / w;
                        const float cy = (y + sigmoid(ch(1)[i])) / h;
                        const float bw = std::exp(ch(2)[i]) * aw / net_w;
                        const float bh = std::exp(ch(3)[i]) * ah / net_h;
                        all.push_back({cls + 1, score, cx - bw * 0.5f, cy - bh * 0.5f, cx + bw * 0.5f, cy + bh * 0.5f});
                    }
                }
            }
        }
        sort_by_score(all);
        const std::vector<Detection> kept = nms_sorted(all, nms_threshold_);
        Mat out;
        if (!kept.empty()) {
            out.create(6, static_cast<int>(kept.size()));
            for (size_t i = 0; i < kept.size(); ++i) {
                float* r = out.row(static_cast<int>(i));
                const Detection& d = kept[i];
                r[0] = static_cast<float>(d.label);
                r[1] = d.score;
                r[2] = d.xmin;
                r[3] = d.ymin;
                r[4] = d.xmax;
                r[5] = d.ymax;
            }
        }
        tops[0] = out;
        return 0;
    }

private:
    static float sigmoid(float v) { return 1.f / (1.f + std::exp(-v)); }

    int num_class_ = 20, num_box_ = 5;
    float confidence_threshold_ = 0.01f, nms_threshold_ = 0.45f;
    std::vector<float> biases_, mask_, anchors_scale_;
};

QL_NN_DEFINE_LAYER(Yolov3DetectionOutput)

}  // namespace ncnn
