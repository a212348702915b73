// Net: loading the param text and the weights.
#include "ncnn/net.h"

#include <cstdint>

#include "log.h"
#include "model_bin.h"
#include "net_private.h"
#include "param_reader.h"

namespace ncnn {

int NetPrivate::find_blob(const char* name) const {
    if (name == nullptr) return -1;
    auto it = blob_index.find(name);
    return it == blob_index.end() ? -1 : it->second;
}

// A BatchNorm or Scale that is the only consumer of a convolution's output
// (and any such layer that alone consumes its output in turn) is folded
// into copies of the convolution's weights, and a PReLU that is the only
// consumer of what comes out then is applied by the convolution's kernels
// as they write each output channel, and so is a plain sum that alone
// consumes the result (a residual block's shortcut added to its last
// convolution): a pass over memory fewer for each.
// The convolution keeps its own weights too, for when its own output is
// asked for (the Extractor decides per run).
static void fuse_consumers(NetPrivate& net) {
    net.fused.assign(net.layers.size(), NetPrivate::Fused());
    std::vector<float> a, b;
    // The layer that alone consumes blob t, taking one blob to one blob.
    auto only_consumer = [&net](int t) -> const Layer* {
        const BlobInfo& blob = net.blobs[t];
        if (blob.consumers.size() != 1) return nullptr;
        const Layer* next = net.layers[blob.consumers[0]].get();
        return next->bottoms.size() == 1 && next->tops.size() == 1 ? next : nullptr;
    };
    for (size_t l = 0; l < net.layers.size(); ++l) {
        Layer& conv = *net.layers[l];
        if (conv.tops.size() != 1) continue;
        int t = conv.tops[0];
        const Layer* next = only_consumer(t);
        // y = x * fa + fb, the affine layers composed in order.
        std::vector<float> fa, fb;
        std::vector<int> chain;
        for (; next && next->affine(a, b) && a.size() == b.size(); next = only_consumer(t)) {
            if (chain.empty()) {
                fa = a;
                fb = b;
            } else if (a.size() == fa.size()) {
                for (size_t i = 0; i < fa.size(); ++i) {
                    fa[i] *= a[i];
                    fb[i] = fb[i] * a[i] + b[i];
                }
            } else {
                break;
            }
            chain.push_back(net.blobs[t].consumers[0]);
            t = next->tops[0];
        }
        if (!chain.empty()) {
            if (conv.fold_affine(fa, fb)) {
                net.fused[l].affine = chain;
            } else {
                t = conv.tops[0];
                next = only_consumer(t);
            }
        }
        int count = 0;
        if (next && next->slopes(&count) && conv.fuses_slopes(count)) {
            net.fused[l].prelu = net.blobs[t].consumers[0];
            t = next->tops[0];
        }
        // A sum of two distinct blobs: a blob consumed twice by one layer
        // has two consumers.
        const BlobInfo& out = net.blobs[t];
        if (out.consumers.size() == 1 && conv.fuses_residual()) {
            const Layer& sum = *net.layers[out.consumers[0]];
            if (sum.plain_sum() && sum.tops.size() == 1) net.fused[l].sum = out.consumers[0];
        }
    }
}

Net::Net() : d(new NetPrivate) {}
Net::~Net() = default;

void Net::clear() {
    d->layers.clear();
    d->blobs.clear();
    d->blob_index.clear();
    d->fused.clear();
    d->weights_loaded = false;
}

const std::string& Net::last_error() const { return d->last_error; }

std::vector<std::string> Net::input_names() const {
    std::vector<std::string> names;
    for (const auto& layer : d->layers)
        if (layer->is_input)
            for (int t : layer->tops) names.push_back(d->blobs[t].name);
    return names;
}

int Net::load_param_mem(const char* mem) { return load_param_mem(mem, SIZE_MAX); }

int Net::load_param_mem(const char* mem, size_t size) {
    clear();
    d->last_error.clear();
    const char* end = nullptr;
    if (size != SIZE_MAX) end = mem + size;
    std::string error;
    if (read_param_text(mem, end, *d, error) != 0) {
        clear();
        d->last_error = log_error("load_param_mem failed: %s", error.c_str());
        return -1;
    }
    for (size_t i = 0; i < d->blobs.size(); ++i) d->blob_index.emplace(d->blobs[i].name, static_cast<int>(i));
    return 0;
}

int Net::load_model(const unsigned char* mem) { return load_model(mem, SIZE_MAX); }

int Net::load_model(const unsigned char* mem, size_t size) {
    d->last_error.clear();
    d->weights_loaded = false;
    if (d->layers.empty()) {
        d->last_error = log_error("load_model failed: no network loaded (load_param_mem first)");
        return -1;
    }
    ModelBin mb(mem, size);
    for (auto& layer : d->layers) {
        const int ret = layer->load_model(mb);
        if (ret != 0 || mb.failed()) {
            std::string why = mb.failed() ? mb.error() : layer->error;
            if (why.empty()) why = "weights refused";
            d->last_error = log_error("load_model failed at layer '%s' (%s): %s", layer->name.c_str(),
                                      layer->type.c_str(), why.c_str());
            return -1;
        }
    }
    d->weights_loaded = true;
    fuse_consumers(*d);
    return static_cast<int>(mb.consumed());
}

Extractor Net::create_extractor() const { return Extractor(this); }

}  // namespace ncnn
