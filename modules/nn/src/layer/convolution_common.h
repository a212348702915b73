// Shared by Convolution, ConvolutionDepthWise, Deconvolution and
// DeconvolutionDepthWise: parameters, weights, padding and the call of the
// compute kernels (kernels/kernels.h).
//
// Parameters: 0 num_output, 1 kernel_w, 11 kernel_h, 2 dilation_w,
// 12 dilation_h, 3 stride_w, 13 stride_h, 4 pad_left, 15 pad_right,
// 14 pad_top, 16 pad_bottom, 18 pad_value (convolution) or output_pad_right
// (deconvolution), 19 output_pad_bottom, 20 output_w, 21 output_h,
// 5 bias_term, 6 weight_data_size, 7 group (depthwise types only),
// 9 activation_type, 10 activation_params.
#ifndef QL_NN_CONVOLUTION_COMMON_H
#define QL_NN_CONVOLUTION_COMMON_H

#include <vector>

#include "kernels/kernels.h"
#include "layer.h"

namespace ncnn {

class ConvolutionCommon : public Layer {
public:
    ConvolutionCommon(bool deconvolution, bool grouped) : deconv_(deconvolution), grouped_(grouped) {}

    bool needs_weights() const override { return true; }
    int load_param(const ParamDict& pd) override;
    int load_model(ModelBin& mb) override;
    int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override;
    bool fold_affine(const std::vector<float>& a, const std::vector<float>& b) override;
    bool fuses_slopes(int count) const override;
    bool fuses_residual() const override { return !deconv_; }
    int forward_fused(const Mat& bottom, Mat& top, const Option& opt, const Fusion& fusion) const override;
    bool row_map(int w, int h, int c, RowMap& m) const override;
    void forward_rows(const RowBand& band, const Fusion& fusion) const override;

private:
    int check_input(const Mat& in) const;
    // The border of an input w x h, SAME padding resolved.
    kernels::Padding border(int64_t w, int64_t h) const;
    // The layer's activation, or the fused PReLU's slopes in its place.
    kernels::Activation activation(const float* slopes, int slope_count) const;
    // The weights, bias and packed form of a run with or without the
    // affine map folded in.
    const float* weights(bool affine) const;
    const float* bias(bool affine) const;
    const kernels::PackedWeights& packed(bool affine) const;
    int forward_convolution(const Mat& in, Mat& out, const Option& opt, const float* weight, const float* bias,
                            const kernels::PackedWeights& packed, const float* slopes = nullptr,
                            int slope_count = 0, const Mat* residual = nullptr, bool* residual_added = nullptr) const;
    // The weights reordered for the kernel the layer's shape picks.
    kernels::PackedWeights pack(const Mat& weight) const;
    int forward_deconvolution(const Mat& in, Mat& out, const Option& opt) const;

    const bool deconv_;
    const bool grouped_;

    int num_output_ = 0;
    int kernel_w_ = 0, kernel_h_ = 0;
    int dilation_w_ = 1, dilation_h_ = 1;
    int stride_w_ = 1, stride_h_ = 1;
    int pad_left_ = 0, pad_right_ = 0, pad_top_ = 0, pad_bottom_ = 0;
    float pad_value_ = 0.f;
    int output_pad_right_ = 0, output_pad_bottom_ = 0;
    int output_w_ = 0, output_h_ = 0;
    int bias_term_ = 0;
    int weight_data_size_ = 0;
    int group_ = 1;
    int activation_type_ = 0;
    std::vector<float> activation_params_;
    int inch_per_group_ = 0;

    Mat weight_, bias_;
    Mat folded_weight_, folded_bias_;  // with a following BatchNorm folded in
    kernels::PackedWeights packed_weight_, packed_folded_weight_;  // both made by pack()
};

}  // namespace ncnn

#endif  // QL_NN_CONVOLUTION_COMMON_H
