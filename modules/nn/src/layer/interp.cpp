// Interp: resizes every channel of a 3-D blob.
//
// Params: 0 resize_type (1 nearest, 2 bilinear), 1 height_scale,
// 2 width_scale, 3 output_height, 4 output_width, 6 align_corner.
// Without an output size the size is (int)(w * width_scale).  An output of
// the input's size is the input itself.  Otherwise nearest takes
// floor(x * (1 / scale)) with scale factors and floor(x * (w / outw)) with
// an output size, each ratio a float.  Bilinear maps pixel centres (clamped at 0) or, with
// align_corner, corners to corners.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "layer.h"
#include "layer/layer_declare.h"
#include "layer/layer_util.h"
#include "kernels/resize.h"
#include "kernels/scratch.h"
#include "parallel.h"

namespace ncnn {

namespace {

// Source index and weight of the right/lower tap for each output position.
void linear_table(int in, int out, bool align_corner, std::vector<int>& idx, std::vector<float>& frac) {
    idx.resize(out);
    frac.resize(out);
    // The ratio stays in double: a float ratio shifts far positions by a
    // visible fraction of a pixel on large downscales.
    const double scale = align_corner ? (out > 1 ? static_cast<double>(in - 1) / (out - 1) : 0.0)
                                      : static_cast<double>(in) / out;
    for (int d = 0; d < out; ++d) {
        float f = static_cast<float>(align_corner ? d * scale : (d + 0.5) * scale - 0.5);
        if (f < 0.f) f = 0.f;
        int s = static_cast<int>(std::floor(f));
        f -= s;
        if (s >= in - 1) {
            s = in - 1;
            f = 0.f;
        }
        idx[d] = s;
        frac[d] = f;
    }
}

}  // namespace

class Interp : public Layer {
public:
    int load_param(const ParamDict& pd) override {
        type_ = pd.get(0, 0);
        height_scale_ = pd.get(1, 1.f);
        width_scale_ = pd.get(2, 1.f);
        output_height_ = pd.get(3, 0);
        output_width_ = pd.get(4, 0);
        align_corner_ = pd.get(6, 0);
        if (type_ != 1 && type_ != 2) {
            error = "resize_type must be 1 (nearest) or 2 (bilinear)";
            return -1;
        }
        if (pd.get(5, 0) != 0) {
            error = "dynamic target size is not supported";
            return -1;
        }
        return 0;
    }

    int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
        const Mat& in = bottoms[0];
        if (in.empty() || in.dims != 3) return fail("needs a 3-D input blob");
        const int w = in.w, h = in.h, c = in.c;
        const bool by_size = output_width_ > 0 && output_height_ > 0;
        const double dw = by_size ? output_width_ : static_cast<double>(static_cast<float>(w * width_scale_));
        const double dh = by_size ? output_height_ : static_cast<double>(static_cast<float>(h * height_scale_));
        if (!(dw >= 1.0 && dh >= 1.0 && dw < 1 << 24 && dh < 1 << 24))
            return fail("output size %gx%g is empty or too large", dw, dh);
        const int ow = static_cast<int>(dw), oh = static_cast<int>(dh);
        if (ow == w && oh == h) {
            // An output of the input's own size is the input, whatever the
            // scale: nearest sampling at floor(x / 1.2) on 3 pixels would
            // give pixels 0, 0, 1, and bilinear is the identity anyway.
            tops[0] = in;
            return 0;
        }
        Mat out(ow, oh, c);
        if (out.empty()) return fail("cannot allocate the output");

        if (type_ == 1) {
            std::vector<int> xs(ow), ys(oh);
            // Source ratio per axis: w / ow with an output size, else the
            // reciprocal of the scale, rounded to float before it multiplies
            // (x / 1.2f and x * (1 / 1.2f) part at x = 18: 14 against 15).
            const float wr = by_size ? static_cast<float>(w) / ow : 1.f / width_scale_;
            const float hr = by_size ? static_cast<float>(h) / oh : 1.f / height_scale_;
            for (int x = 0; x < ow; ++x) xs[x] = std::min(static_cast<int>(std::floor(x * wr)), w - 1);
            for (int y = 0; y < oh; ++y) ys[y] = std::min(static_cast<int>(std::floor(y * hr)), h - 1);
            const bool avx512 = kernels::cpu_has_avx512();
            parallel_for(c, worth_threads(element_count(out)) ? opt.num_threads : 1, [&](int q) {
                const float* s = static_cast<const float*>(in.data) + in.cstep * q;
                float* d = static_cast<float*>(out.data) + out.cstep * q;
                for (int y = 0; y < oh; ++y) {
                    const float* srow = s + static_cast<size_t>(w) * ys[y];
                    float* drow = d + static_cast<size_t>(ow) * y;
                    if (y > 0 && ys[y] == ys[y - 1]) {
                        // The same source row as the row above: a copy.
                        std::memcpy(drow, drow - ow, sizeof(float) * ow);
                    } else if (avx512) {
                        kernels::nearest_row_avx512(srow, xs.data(), drow, ow);
                    } else {
                        for (int x = 0; x < ow; ++x) drow[x] = srow[xs[x]];
                    }
                }
            });
            tops[0] = out;
            return 0;
        }

        std::vector<int> xi, yi;
        std::vector<float> xf, yf;
        linear_table(w, ow, align_corner_ != 0, xi, xf);
        linear_table(h, oh, align_corner_ != 0, yi, yf);
        std::vector<int> xi1(ow);  // the right tap
        for (int x = 0; x < ow; ++x) xi1[x] = std::min(xi[x] + 1, w - 1);
        const bool avx512 = kernels::cpu_has_avx512();
        parallel_for(c, worth_threads(element_count(out)) ? opt.num_threads : 1, [&](int q) {
            const float* s = static_cast<const float*>(in.data) + in.cstep * q;
            float* d = static_cast<float*>(out.data) + out.cstep * q;
            std::vector<float> r0(ow), r1(ow);
            auto hrow = [&](int sy, float* r) {
                const float* srow = s + static_cast<size_t>(w) * sy;
                if (avx512) {
                    kernels::bilinear_row_x_avx512(srow, xi.data(), xi1.data(), xf.data(), r, ow);
                    return;
                }
                for (int x = 0; x < ow; ++x) {
                    const float a1 = xf[x];
                    r[x] = srow[xi[x]] * (1.f - a1) + srow[xi1[x]] * a1;
                }
            };
            // Source rows sy and sy + 1 interpolated along x; consecutive
            // output rows mostly share them, so they are kept.
            int held = -2;
            for (int y = 0; y < oh; ++y) {
                const int sy = yi[y], sy1 = std::min(sy + 1, h - 1);
                if (sy == held + 1) {
                    r0.swap(r1);
                    hrow(sy1, r1.data());
                } else if (sy != held) {
                    hrow(sy, r0.data());
                    hrow(sy1, r1.data());
                }
                held = sy;
                const float b1 = yf[y], b0 = 1.f - b1;
                float* drow = d + static_cast<size_t>(ow) * y;
                if (avx512)
                    kernels::bilinear_row_y_avx512(r0.data(), r1.data(), b0, b1, drow, ow);
                else
                    for (int x = 0; x < ow; ++x) drow[x] = r0[x] * b0 + r1[x] * b1;
            }
        });
        tops[0] = out;
        return 0;
    }

private:
    int type_ = 0;
    float height_scale_ = 1.f, width_scale_ = 1.f;
    int output_height_ = 0, output_width_ = 0;
    int align_corner_ = 0;
};

QL_NN_DEFINE_LAYER(Interp)

}  // namespace ncnn
