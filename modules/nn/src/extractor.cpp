// Extractor: runs the layers a requested blob depends on.
//
// Each blob is computed at most once per extractor.  In light mode a blob
// is released when its last consumer has run; a layer that can work in
// place takes over its input's memory when nothing else refers to it.
#include <cstdio>
#include <cstring>
#include <new>

#include "log.h"
#include "ncnn/net.h"
#include "layer/layer_util.h"
#include "net_private.h"
#include "extractor_fusion.h"

namespace ncnn {

Extractor::Extractor(const Net* net) : net_(net), opt_(net->opt) {
    const size_t n = net->d->blobs.size();
    mats_.resize(n);
    ready_.assign(n, 0);
    remaining_.resize(n);
    for (size_t i = 0; i < n; ++i) remaining_[i] = static_cast<int>(net->d->blobs[i].consumers.size());
}

Extractor::~Extractor() = default;
Extractor::Extractor(const Extractor&) = default;
Extractor& Extractor::operator=(const Extractor&) = default;

void Extractor::set_light_mode(bool enable) { opt_.lightmode = enable; }

void Extractor::set_num_threads(int num_threads) { opt_.num_threads = num_threads < 1 ? 1 : num_threads; }

int Extractor::input(const char* blob_name, const Mat& in) {
    const int b = net_->d->find_blob(blob_name);
    if (b < 0) {
        log_error("input: no blob named '%s'", blob_name ? blob_name : "(null)");
        return -1;
    }
    mats_[b] = in;
    ready_[b] = 1;
    return 0;
}

int Extractor::extract(const char* blob_name, Mat& out) {
    const int b = net_->d->find_blob(blob_name);
    if (b < 0) {
        log_error("extract: no blob named '%s'", blob_name ? blob_name : "(null)");
        out.release();
        return -1;
    }
    if (!ready_[b]) {
        int ret;
        try {
            ret = forward_blob(b);
        } catch (const std::bad_alloc&) {
            // A blob too large for memory (a huge input or a damaged
            // network) fails this extraction only.
            log_error("extract: out of memory computing blob '%s'", blob_name);
            ret = -100;
        }
        if (ret != 0) {
            out.release();
            return ret;
        }
    }
    out = mats_[b];
    return 0;
}

// Runs, in dependency order, every layer the blob needs that has not run.
// An explicit stack keeps deep networks off the call stack; a layer met
// again while it waits for its inputs means the graph has a cycle.
int Extractor::forward_blob(int blob) {
    const NetPrivate& net = *net_->d;
    target_ = blob;
    std::vector<char> waiting(net.layers.size(), 0);
    std::vector<int> stack;
    auto producer_of = [&](int b) -> int {
        const int p = net.blobs[b].producer;
        if (p < 0 || net.layers[p]->is_input) {
            log_error("extract: blob '%s' is not bound (call input() for it)", net.blobs[b].name.c_str());
            return -1;
        }
        return p;
    };
    int first = producer_of(blob);
    if (first < 0) return -1;
    stack.push_back(first);
    waiting[first] = 1;
    while (!stack.empty()) {
        const int l = stack.back();
        // A channel-wise chain run for an earlier layer may have produced
        // this layer's output already.
        bool done = true;
        for (int t : net.layers[l]->tops) done = done && ready_[t];
        if (done) {
            stack.pop_back();
            waiting[l] = 0;
            continue;
        }
        int missing = -1;
        for (int b : net.layers[l]->bottoms)
            if (!ready_[b]) {
                missing = b;
                break;
            }
        if (missing >= 0) {
            const int p = producer_of(missing);
            if (p < 0) return -1;
            if (waiting[p]) {
                log_error("extract: the network has a cycle through layer '%s'", net.layers[p]->name.c_str());
                return -1;
            }
            waiting[p] = 1;
            stack.push_back(p);
            continue;
        }
        stack.pop_back();
        waiting[l] = 0;
        std::vector<int> ran;
        const int ret = run_layer(l, ran);
        if (ret != 0) return ret;
        // A channel-wise chain also ran the consumers waiting right below;
        // their inputs are gone, so they must not be scheduled again.
        for (size_t i = 1; i < ran.size() && !stack.empty() && stack.back() == ran[i]; ++i) {
            waiting[ran[i]] = 0;
            stack.pop_back();
        }
    }
    return 0;
}

// Blob b itself, when the layer about to run is its last consumer and
// nothing else refers to it (light mode): the layer may then overwrite it.
// An empty Mat otherwise, and b stays as it is.
Mat Extractor::take_over(int b) {
    Mat m;
    if (opt_.lightmode && remaining_[b] <= 1 && mats_[b].unique()) {
        m = mats_[b];
        mats_[b].release();  // m is now the only reference
    }
    return m;
}

// Input blob of an in-place layer: taken over, or else copied.
Mat Extractor::take_for_inplace(int b) {
    Mat m = take_over(b);
    return m.empty() ? mats_[b].clone() : m;
}

void Extractor::consumed(const Layer& layer) {
    for (int b : layer.bottoms) release_one(b);
}

void Extractor::release_one(int b) {
    if (opt_.lightmode && --remaining_[b] <= 0) {
        mats_[b].release();
        ready_[b] = 0;
    }
}

namespace {

// A layer that a channel-wise chain may hold: one input, computed channel by
// channel in place.
bool chains_channelwise(const Layer& x) { return x.channelwise() && x.one_blob_only && x.support_inplace; }

}  // namespace

// The chain of channel-wise layers that starts at layer l: each next layer
// is the only consumer of the previous one's output.  Only in light mode,
// where those outputs would be released right after use anyway.
std::vector<int> Extractor::channelwise_chain(int l) const {
    const NetPrivate& net = *net_->d;
    std::vector<int> chain{l};
    if (!opt_.lightmode || !chains_channelwise(*net.layers[l])) return chain;
    int t = net.layers[l]->tops[0];
    // The chain never runs past the blob being extracted: it must survive.
    while (t != target_ && net.blobs[t].consumers.size() == 1 && !ready_[t]) {
        const int n = net.blobs[t].consumers[0];
        const Layer& next = *net.layers[n];
        if (!chains_channelwise(next) || next.bottoms[0] != t || ready_[next.tops[0]]) break;
        chain.push_back(n);
        t = next.tops[0];
    }
    return chain;
}

int Extractor::run_chain(const std::vector<int>& chain) {
    const NetPrivate& net = *net_->d;
    const Layer& first = *net.layers[chain.front()];
    const int b = first.bottoms[0];
    if (mats_[b].empty()) return first.fail("empty input blob");
    // The input is taken over when it may be; otherwise each channel is
    // copied by the thread that runs the chain on it, while it is in cache,
    // rather than all of it up front by one.
    Mat m = take_over(b);
    const float* copy_from = nullptr;
    if (m.empty()) {
        m.create_like(mats_[b]);
        if (m.cstep == mats_[b].cstep)
            copy_from = mats_[b];
        else
            m = mats_[b].clone();
    }
    if (m.empty()) return first.fail("cannot allocate the output");
    for (int l : chain) {
        const int ret = net.layers[l]->check_channelwise(m);
        if (ret != 0) return ret;
    }
    const float* base = m;
    for_each_channel(m, opt_.num_threads, [&net, &chain, base, copy_from](float* p, size_t n, int q) {
        if (copy_from) std::memcpy(p, copy_from + (p - base), n * sizeof(float));
        for (int l : chain) net.layers[l]->forward_channel(p, n, q);
    });
    for (int l : chain) {
        const Layer& layer = *net.layers[l];
        ready_[layer.tops[0]] = 1;
        consumed(layer);
    }
    mats_[net.layers[chain.back()]->tops[0]] = m;
    return 0;
}

int Extractor::run_layer(int l, std::vector<int>& ran) {
    const NetPrivate& net = *net_->d;
    const Layer& layer = *net.layers[l];
    const std::vector<int> chain = channelwise_chain(l);
    ran = chain;
    for (int c : chain) {
        const Layer& x = *net.layers[c];
        if (x.needs_weights() && !net.weights_loaded) {
            log_error("layer '%s' (%s): weights not loaded", x.name.c_str(), x.type.c_str());
            return -1;
        }
    }
    // Channel-wise layers whose output a convolution alone consumes (a
    // network's scaling of its input) may run as the first step of that
    // convolution's bands, once they have checked their input.
    int conv = -1;
    if (opt_.lightmode && chains_channelwise(layer) && passes_on(net.layers[chain.back()]->tops[0], &conv)) {
        const Mat& in = mats_[layer.bottoms[0]];
        if (in.empty()) return layer.fail("empty input blob");
        for (int c : chain) {
            const int ret = net.layers[c]->check_channelwise(in);
            if (ret != 0) return ret;
        }
        FusionPlan plan;
        plan_fusion(conv, plan);
        if (run_row_bands(chain, conv, plan, ran)) return 0;
    }
    if (chain.size() > 1) return run_chain(chain);

    FusionPlan plan;
    plan_fusion(l, plan);
    if (run_row_bands({}, l, plan, ran)) return 0;
    if (!plan.steps.empty()) {
        Mat out;
        int ret = layer.forward_fused(mats_[layer.bottoms[0]], out, opt_, plan.fusion);
        if (ret == Layer::kResidualSkipped) {
            ret = 0;
            plan.steps.pop_back();
            plan.top = plan.steps.empty() ? layer.tops[0] : net.layers[plan.steps.back()]->tops[0];
            plan.other = -1;
        }
        if (ret != 0) return ret;
        mats_[plan.top] = out;
        finish_fused(l, plan, true, ran);
        return 0;
    }
    int ret;
    if (layer.one_blob_only && layer.support_inplace) {
        Mat m = take_for_inplace(layer.bottoms[0]);
        if (m.empty()) return layer.fail("empty input blob");
        ret = layer.forward_inplace(m, opt_);
        if (ret == 0) mats_[layer.tops[0]] = m;
    } else {
        std::vector<Mat> bottoms(layer.bottoms.size());
        for (size_t i = 0; i < bottoms.size(); ++i) bottoms[i] = mats_[layer.bottoms[i]];
        std::vector<Mat> tops(layer.tops.size());
        ret = layer.forward(bottoms, tops, opt_);
        if (ret == 0)
            for (size_t i = 0; i < tops.size(); ++i) mats_[layer.tops[i]] = tops[i];
    }
    if (ret != 0) return ret;
    for (int t : layer.tops) ready_[t] = 1;
    consumed(layer);
    return 0;
}

}  // namespace ncnn
