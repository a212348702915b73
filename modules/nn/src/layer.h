// Layer: one operation of a network.
//
// A layer reads its parameters once (load_param), then its weights
// (load_model), and is read-only afterwards: forward() may run on several
// extractors at once.  Layers check the shapes they receive and refuse what
// they cannot compute (-100, with a message) rather than read or write
// outside a blob.
#ifndef QL_NN_LAYER_H
#define QL_NN_LAYER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model_bin.h"
#include "ncnn/mat.h"
#include "ncnn/option.h"
#include "param_dict.h"

namespace ncnn {

class Layer {
public:
    virtual ~Layer() = default;

    // 0 on success; otherwise set `error` and return non-zero.
    virtual int load_param(const ParamDict& pd) { return 0; }
    virtual int load_model(ModelBin& mb) { return 0; }
    // True when the layer reads weights (load_model must have run).
    virtual bool needs_weights() const { return false; }

    // Multi-blob form; the default forwards to forward_inplace on a copy.
    virtual int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const;
    // One blob in, the same blob out, modified in place.  Only layers with
    // support_inplace implement it.
    virtual int forward_inplace(Mat& blob, const Option& opt) const { return -1; }

    // Channel-wise form of an in-place layer.  In light mode the extractor
    // runs a chain of such layers channel by channel, so each channel passes
    // through the whole chain while it is in cache.  Channels are those of
    // channel_view (elements of a 1-D blob, rows of a 2-D blob).
    virtual bool channelwise() const { return false; }
    // Checks the blob before a channel-wise run: 0, or -100 with a message.
    virtual int check_channelwise(const Mat& blob) const { return 0; }
    virtual void forward_channel(float* p, size_t n, int q) const {}
    // forward_inplace of a channel-wise layer, through the very code a chain
    // runs: check_channelwise, then forward_channel on each channel of
    // channel_view (per-channel parameters) or, for element-wise layers that
    // ignore q, on each whole plane (the longest contiguous runs).
    int forward_by_channel(Mat& blob, const Option& opt) const;
    int forward_by_plane(Mat& blob, const Option& opt) const;

    // A per-channel affine map y = x * a[q] + b[q] (BatchNorm): fills a, b.
    virtual bool affine(std::vector<float>& a, std::vector<float>& b) const { return false; }
    // Takes the affine map of the only consumer of this layer's output into
    // the layer's own weights (a convolution); false when it cannot.
    virtual bool fold_affine(const std::vector<float>& a, const std::vector<float>& b) { return false; }
    // The per-channel slopes of a PReLU (null for other layers); *count
    // receives their number.
    virtual const float* slopes(int* count) const { return nullptr; }
    // Whether a PReLU of `count` slopes can run inside this layer (a
    // convolution without an activation of its own).
    virtual bool fuses_slopes(int count) const { return false; }
    // True for a layer whose output is the plain sum a + b of its two
    // inputs (no coefficients): a shortcut added to a convolution's output
    // can then be added by the convolution itself.
    virtual bool plain_sum() const { return false; }
    // Whether such a sum can run inside this layer (a convolution).
    virtual bool fuses_residual() const { return false; }
    // What a convolution runs together with the layers that consume its
    // output: the folded affine map (fold_affine) and / or a PReLU's slopes,
    // applied to each output channel while it is in cache, and then the
    // other input of a plain_sum layer (residual) added to it.
    struct Fusion {
        bool affine = false;
        const float* slopes = nullptr;
        int slope_count = 0;
        Mat residual;
    };
    // Runs fused: the output is the last fused layer's output, or, when
    // kResidualSkipped is returned, the output before the sum (the residual
    // was not of the output's shape, so the sum layer must run itself, to
    // broadcast or refuse as it does).
    static constexpr int kResidualSkipped = 1;
    virtual int forward_fused(const Mat& bottom, Mat& top, const Option& opt, const Fusion& fusion) const {
        return -1;
    }

    // A band of rows: how the output rows of a layer that can run on part
    // of its input's rows (a convolution whose kernel computes each output
    // pixel the same way whatever rows it is asked for) depend on its input
    // rows.  Output row y reads input rows [y * stride - pad_top,
    // y * stride - pad_top + extent); rows outside the input are the
    // layer's padding.
    // row_cost is the multiply-adds of one output row.
    struct RowMap {
        int out_w = 0, out_h = 0, out_c = 0;
        int extent = 1, stride = 1, pad_top = 0;
        int64_t row_cost = 0;
    };
    // Fills m for an input of w x h x c; false when the layer cannot run by
    // bands of rows on this input (a kernel whose result depends on where
    // the band starts, or an input the layer refuses).
    virtual bool row_map(int w, int h, int c, RowMap& m) const { return false; }
    // One band: in_rows rows of the input (w wide, channel q at in +
    // q * in_cstep) with pad_top and pad_bottom rows of padding implied
    // above and below them, giving out_rows rows of out_w (channel q at
    // out + q * out_cstep), with the fusion's affine map and slopes and
    // then residual (the same rows of the sum's other input, or null)
    // added.  Single-threaded; the caller runs bands in parallel.
    struct RowBand {
        const float* in = nullptr;
        int w = 0, in_rows = 0;
        size_t in_cstep = 0;
        int pad_top = 0, pad_bottom = 0;
        float* out = nullptr;
        int out_w = 0, out_rows = 0;
        size_t out_cstep = 0;
        const float* residual = nullptr;
        size_t residual_cstep = 0;
    };
    virtual void forward_rows(const RowBand& band, const Fusion& fusion) const {}

    // Writes "layer <name> (<type>): <message>" to stderr; returns -100.
    int fail(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));

    bool one_blob_only = true;
    bool is_input = false;  // an Input layer: its blob comes from the caller
    bool support_inplace = false;

    std::string type;
    std::string name;
    std::vector<int> bottoms;
    std::vector<int> tops;
    std::string error;  // set by load_param / load_model on failure
};

// Creates a layer by its type name, or null for an unknown type.
std::unique_ptr<Layer> create_layer(const std::string& type);

}  // namespace ncnn

#endif  // QL_NN_LAYER_H
