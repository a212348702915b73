// InnerProduct: fully connected layer.  Params: 0 num_output, 1 bias_term,
// 2 weight_data_size, 9 activation_type, 10 activation_params.  The input
// is flattened in c, h, w order; a 2-D input whose width is num_input is
// processed row by row (output num_output x rows, 2-D even for one row).
#include <cblas.h>

#include <algorithm>
#include <vector>

#include "kernels/kernels.h"
#include "kernels/scratch.h"
#include "layer.h"
#include "layer/layer_declare.h"
#include "layer/fused_activation.h"
#include "layer/layer_util.h"
#include "parallel.h"

namespace ncnn {

class InnerProduct : public Layer {
public:
    bool needs_weights() const override { return true; }
    int load_param(const ParamDict& pd) override {
        num_output_ = pd.get(0, 0);
        bias_term_ = pd.get(1, 0);
        weight_data_size_ = pd.get(2, 0);
        activation_type_ = pd.get(9, 0);
        activation_params_ = pd.get_floats(10);
        if (num_output_ <= 0 || weight_data_size_ <= 0 || weight_data_size_ % num_output_ != 0) {
            error = "num_output and weight_data_size must be positive, weight_data_size a multiple of num_output";
            return -1;
        }
        if (!fused_activation_known(activation_type_) ||
            !fused_activation_params_complete(activation_type_, activation_params_)) {
            error = "unsupported activation or missing activation_params";
            return -1;
        }
        num_input_ = weight_data_size_ / num_output_;
        return 0;
    }
    int load_model(ModelBin& mb) override {
        weight_ = mb.load(weight_data_size_, 0);
        if (bias_term_) bias_ = mb.load(num_output_, 1);
        return mb.failed() ? -1 : 0;
    }

    int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
        const Mat& in = bottoms[0];
        if (in.empty()) return fail("empty input blob");
        const float* W = weight_;
        // BLAS runs inside our own thread split, single-threaded itself.
        kernels::blas_single_thread();
        if (in.dims == 2 && in.w == num_input_) {
            const int rows = in.h;
            Mat out(num_output_, rows);
            if (out.empty()) return fail("cannot allocate the output");
            // out[rows x num_output] = in[rows x num_input] * W^T
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, num_output_, num_input_, 1.f, in, num_input_,
                        W, num_input_, 0.f, out, num_output_);
            for (int r = 0; r < rows; ++r) finish(out.row(r));
            tops[0] = out;
            return 0;
        }
        if (element_count(in) != static_cast<size_t>(num_input_))
            return fail("input has %zu values, expected %d", element_count(in), num_input_);
        // Channel padding would break the flat order: gather when present.
        Mat flat = in;
        if (in.dims == 3 && in.cstep != static_cast<size_t>(in.w) * in.h) flat = in.reshape(num_input_);
        Mat out(num_output_);
        if (out.empty()) return fail("cannot allocate the output");
        const float* x = flat;
        float* y = out;
        // Rows of W split over the threads, each a vectorised GEMV.
        const int nt = std::max(1, std::min(opt.num_threads, num_output_ / 16));
        const int chunk = (num_output_ + nt - 1) / nt;
        parallel_for(nt, nt, [&](int t) {
            const int p0 = t * chunk, p1 = std::min(num_output_, p0 + chunk);
            if (p1 > p0) kernels::gemv(p1 - p0, num_input_, W + static_cast<size_t>(p0) * num_input_, num_input_, x, y + p0);
        });
        finish(y);
        tops[0] = out;
        return 0;
    }

private:
    void finish(float* y) const {
        const float* b = bias_term_ ? static_cast<const float*>(bias_) : nullptr;
        for (int p = 0; p < num_output_; ++p)
            y[p] = fused_activate(y[p] + (b ? b[p] : 0.f), activation_type_, activation_params_);
    }

    int num_output_ = 0, bias_term_ = 0, weight_data_size_ = 0, num_input_ = 0;
    int activation_type_ = 0;
    std::vector<float> activation_params_;
    Mat weight_, bias_;
};

QL_NN_DEFINE_LAYER(InnerProduct)

}  // namespace ncnn
