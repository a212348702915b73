// Net and Extractor: loading a network and running it.
//
//   ncnn::Net net;
//   if (net.load_param_mem(param_text) != 0) ...          // 0 = success
//   if (net.load_model(weights) != weights_size) ...      // bytes consumed
//   ncnn::Extractor ex = net.create_extractor();
//   ex.set_num_threads(4);
//   ex.input("data", in);
//   ex.extract("fc1", out);                               // 0 = success
//
// The param text is ncnn's text format; parsing stops after the declared
// number of layers, so the text need not end in a zero byte.  Weights in
// float32 are referenced from the caller's buffer, which must outlive the
// Net; half-float weights are converted into memory the Net owns.
#ifndef QL_NN_NCNN_NET_H
#define QL_NN_NCNN_NET_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "mat.h"
#include "option.h"

namespace ncnn {

class Extractor;
class Layer;
struct NetPrivate;

class Net {
public:
    Net();
    ~Net();
    Net(const Net&) = delete;
    Net& operator=(const Net&) = delete;

    // Defaults of every Extractor created afterwards.
    Option opt;

    // Parses the param text up to its zero byte or the end of the declared
    // layers, whichever comes first.  Returns 0, or -1 with a message (see
    // last_error()) on any fault; the Net is then empty.
    int load_param_mem(const char* mem);
    // Same, never reading past mem + size.
    int load_param_mem(const char* mem, size_t size);

    // Reads every layer's weights from mem.  Returns the number of bytes
    // consumed, or -1 on a fault (unsupported storage flag, no param loaded).
    // The buffer's size is not known here: the caller compares the result
    // with it.
    int load_model(const unsigned char* mem);
    // Same, refusing (-1) to read past mem + size.
    int load_model(const unsigned char* mem, size_t size);

    // Drops layers, blobs and weights.
    void clear();

    Extractor create_extractor() const;

    // Message of the last load failure ("" when the last load succeeded).
    const std::string& last_error() const;

    // Names of the blobs that Input layers produce, in param order.
    std::vector<std::string> input_names() const;

private:
    friend class Extractor;
    std::unique_ptr<NetPrivate> d;
};

class Extractor {
public:
    ~Extractor();
    Extractor(const Extractor&);
    Extractor& operator=(const Extractor&);

    void set_light_mode(bool enable);
    void set_num_threads(int num_threads);

    // Binds a blob by name.  Returns 0, or -1 when no blob has that name.
    int input(const char* blob_name, const Mat& in);
    // Computes what the blob needs (and nothing else) and returns it.
    // Returns 0, or non-zero (-1 unknown blob or unbound input, -100 a layer
    // refused its inputs) with `out` released.  A layer may legitimately
    // produce an empty blob (a detection layer that found nothing): then the
    // result is 0 and `out` is empty.
    int extract(const char* blob_name, Mat& out);

private:
    friend class Net;
    explicit Extractor(const Net* net);
    int forward_blob(int blob);
    int run_layer(int layer, std::vector<int>& ran);
    struct FusionPlan;
    void plan_fusion(int layer, FusionPlan& plan) const;
    void finish_fused(int layer, const FusionPlan& plan, bool kept, std::vector<int>& ran);
    bool passes_on(int blob, int* next) const;
    bool run_row_bands(const std::vector<int>& prefix, int layer, const FusionPlan& plan, std::vector<int>& ran);
    std::vector<int> channelwise_chain(int layer) const;
    int run_chain(const std::vector<int>& chain);
    Mat take_over(int blob);
    Mat take_for_inplace(int blob);
    void consumed(const Layer& layer);
    void release_one(int blob);  // one consumer of the blob has run

    const Net* net_;
    Option opt_;
    std::vector<Mat> mats_;
    std::vector<char> ready_;
    std::vector<int> remaining_;
    int target_ = -1;  // blob being extracted
};

}  // namespace ncnn

#endif  // QL_NN_NCNN_NET_H
