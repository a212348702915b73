// PriorBox: SSD anchor boxes for every cell of a feature map.  Output: a
// 2-D blob of 2 rows, row 0 the boxes (xmin, ymin, xmax, ymax as fractions
// of the image), row 1 the four variances repeated per box.
//
// Params: 0 min_sizes, 1 max_sizes, 2 aspect_ratios, 3..6 variances,
// 7 flip (add 1/ratio), 8 clip (to [0, 1]), 9 image_width, 10 image_height
// (each -233: that side of the second bottom blob), 11 step_width,
// 12 step_height (-233: image size / feature size), 13 offset,
// 14 step_mmdetection (a derived step is rounded up to whole pixels),
// 15 center_mmdetection (a cell's centre is offset * (step - 1) pixels in,
// not offset * step).  Per cell and min size the boxes are: min x min,
// sqrt(min*max) squared, then each ratio (and its flip).
//
// Relative form: one bottom blob, both image sides -233 and no max sizes.
// There is no image, so sizes and steps are fractions of the feature map
// (default step 1 / side) and the output is a 1-D blob of boxes without
// variances.  Per cell: one box per min size with ratio 1, in the place of
// the first ratio, then min_sizes[0] with each ratio after the first;
// widths are scaled by h / w so that a square box is square in pixels.
// Flip, the variances and params 14 and 15 play no part.  The ratios must
// be given: per cell the layout holds min sizes - 1 + ratios boxes.
//
// Image sides that cannot be resolved (0, which would divide by zero, or
// -233 without a second blob outside the relative form) are refused when
// the layer runs, not when the param text is read: a network may hold
// such a layer on a branch that is never extracted.
#include <algorithm>
#include <cmath>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "layer.h"
#include "layer/layer_declare.h"

namespace ncnn {

class PriorBox : public Layer {
public:
    PriorBox() { one_blob_only = false; }
    int load_param(const ParamDict& pd) override {
        min_sizes_ = pd.get_floats(0);
        max_sizes_ = pd.get_floats(1);
        aspect_ratios_ = pd.get_floats(2);
        variances_[0] = pd.get(3, 0.1f);
        variances_[1] = pd.get(4, 0.1f);
        variances_[2] = pd.get(5, 0.2f);
        variances_[3] = pd.get(6, 0.2f);
        flip_ = pd.get(7, 1);
        clip_ = pd.get(8, 0);
        image_width_ = pd.get(9, 0);
        image_height_ = pd.get(10, 0);
        step_width_ = pd.get(11, -233.f);
        step_height_ = pd.get(12, -233.f);
        offset_ = pd.get(13, 0.f);
        step_mmdetection_ = pd.get(14, 0);
        center_mmdetection_ = pd.get(15, 0);
        if (min_sizes_.empty() || (!max_sizes_.empty() && max_sizes_.size() != min_sizes_.size())) {
            error = "min_sizes missing, or max_sizes of another length";
            return -1;
        }
        return 0;
    }

    int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option&) const override {
        if (bottoms.empty() || tops.size() != 1) return fail("needs a feature blob and one top blob");
        const Mat& feat = bottoms[0];
        if (feat.empty()) return fail("empty feature blob");
        const int w = feat.w, h = feat.h;
        if (bottoms.size() == 1 && image_width_ == -233 && image_height_ == -233 && max_sizes_.empty())
            return forward_relative(w, h, tops[0]);
        const Mat* image = bottoms.size() >= 2 ? &bottoms[1] : nullptr;
        if (image && image->empty() && (image_width_ == -233 || image_height_ == -233))
            return fail("empty image blob");
        const int img_w = image_width_ == -233 && image ? image->w : image_width_;
        const int img_h = image_height_ == -233 && image ? image->h : image_height_;
        for (const auto& side : {std::make_pair(img_w, "image_width (param 9)"),
                                 std::make_pair(img_h, "image_height (param 10)")}) {
            if (side.first == -233)
                return fail("%s is -233 but there is no image blob (second bottom) to take it from", side.second);
            if (side.first == 0)
                return fail("%s is 0, which divides by zero: give the side, or -233 to take it from an image blob",
                            side.second);
        }
        auto derived_step = [this](int image, int feature) {
            const float step = static_cast<float>(image) / feature;
            return step_mmdetection_ ? std::ceil(step) : step;
        };
        const float step_w = step_width_ == -233.f ? derived_step(img_w, w) : step_width_;
        const float step_h = step_height_ == -233.f ? derived_step(img_h, h) : step_height_;
        // Centre of cell x: (x + offset) * step, or x * step + offset * (step - 1).
        const float lead_w = offset_ * (step_w - 1.f), lead_h = offset_ * (step_h - 1.f);

        std::vector<float> ratios;
        for (float r : aspect_ratios_) {
            ratios.push_back(r);
            if (flip_) ratios.push_back(1.f / r);
        }
        const int per_cell = static_cast<int>(min_sizes_.size() * (1 + ratios.size()) + max_sizes_.size());
        const size_t count = static_cast<size_t>(w) * h * per_cell;
        // Four floats per box in one row, whose width is an int.
        if (count > static_cast<size_t>(INT_MAX) / 4) return fail("%zu prior boxes exceed one row", count);
        Mat out(static_cast<int>(count * 4), 2);
        if (out.empty()) return fail("cannot allocate the output");
        float* box = out.row(0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const float cx = center_mmdetection_ ? x * step_w + lead_w : (x + offset_) * step_w;
                const float cy = center_mmdetection_ ? y * step_h + lead_h : (y + offset_) * step_h;
                auto emit = [&](float bw, float bh) {
                    box[0] = (cx - bw * 0.5f) / img_w;
                    box[1] = (cy - bh * 0.5f) / img_h;
                    box[2] = (cx + bw * 0.5f) / img_w;
                    box[3] = (cy + bh * 0.5f) / img_h;
                    box += 4;
                };
                for (size_t k = 0; k < min_sizes_.size(); ++k) {
                    const float mn = min_sizes_[k];
                    emit(mn, mn);
                    if (!max_sizes_.empty()) {
                        const float s = std::sqrt(mn * max_sizes_[k]);
                        emit(s, s);
                    }
                    for (float r : ratios) {
                        const float sr = std::sqrt(r);
                        emit(mn * sr, mn / sr);
                    }
                }
            }
        }
        float* p = out.row(0);
        if (clip_)
            for (size_t i = 0; i < count * 4; ++i) p[i] = std::min(std::max(p[i], 0.f), 1.f);
        float* v = out.row(1);
        for (size_t i = 0; i < count; ++i)
            for (int k = 0; k < 4; ++k) v[i * 4 + k] = variances_[k];
        tops[0] = out;
        return 0;
    }

private:
    // The relative form (see the top of the file).
    int forward_relative(int w, int h, Mat& top) const {
        // The min sizes' boxes stand in the place of the first ratio: without
        // one, a cell would hold one box more than the layout has room for.
        if (aspect_ratios_.empty())
            return fail("aspect_ratios (param 2) missing: one blob with image sides -233 needs them");
        const int num_ratios = static_cast<int>(aspect_ratios_.size());
        const int per_cell = static_cast<int>(min_sizes_.size()) - 1 + num_ratios;
        const size_t count = static_cast<size_t>(w) * h * per_cell;
        if (count > static_cast<size_t>(INT_MAX) / 4) return fail("%zu prior boxes exceed one blob", count);
        Mat out(static_cast<int>(count * 4));
        if (out.empty()) return fail("cannot allocate the output");
        const float step_w = step_width_ == -233.f ? 1.f / w : step_width_;
        const float step_h = step_height_ == -233.f ? 1.f / h : step_height_;
        float* box = out;
        for (int y = 0; y < h; ++y) {
            const float cy = offset_ * step_h + y * step_h;
            for (int x = 0; x < w; ++x) {
                const float cx = offset_ * step_w + x * step_w;
                auto emit = [&](float half_w, float half_h) {
                    box[0] = cx - half_w;
                    box[1] = cy - half_h;
                    box[2] = cx + half_w;
                    box[3] = cy + half_h;
                    box += 4;
                };
                for (float size : min_sizes_) emit(size * h / w / 2, size / 2);
                const float size = min_sizes_[0];
                for (int k = 1; k < num_ratios; ++k) {
                    const float r = std::sqrt(aspect_ratios_[k]);
                    emit(size * h / w * r / 2, size / r / 2);
                }
            }
        }
        float* p = out;
        if (clip_)
            for (size_t i = 0; i < count * 4; ++i) p[i] = std::min(std::max(p[i], 0.f), 1.f);
        top = out;
        return 0;
    }

    std::vector<float> min_sizes_, max_sizes_, aspect_ratios_;
    float variances_[4] = {0.1f, 0.1f, 0.2f, 0.2f};
    int flip_ = 1, clip_ = 0;
    int image_width_ = 0, image_height_ = 0;
    float step_width_ = -233.f, step_height_ = -233.f, offset_ = 0.f;
    int step_mmdetection_ = 0, center_mmdetection_ = 0;
};

QL_NN_DEFINE_LAYER(PriorBox)

}  // namespace ncnn
