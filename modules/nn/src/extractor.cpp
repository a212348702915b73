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
#include "row_bands.h"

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

// The chain of channel-wise layers that starts at layer l: each next layer
// is the only consumer of the previous one's output.  Only in light mode,
// where those outputs would be released right after use anyway.
std::vector<int> Extractor::channelwise_chain(int l) const {
    const NetPrivate& net = *net_->d;
    std::vector<int> chain{l};
    auto fits = [](const Layer& x) { return x.channelwise() && x.one_blob_only && x.support_inplace; };
    if (!opt_.lightmode || !fits(*net.layers[l])) return chain;
    int t = net.layers[l]->tops[0];
    // The chain never runs past the blob being extracted: it must survive.
    while (t != target_ && net.blobs[t].consumers.size() == 1 && !ready_[t]) {
        const int n = net.blobs[t].consumers[0];
        const Layer& next = *net.layers[n];
        if (!fits(next) || next.bottoms[0] != t || ready_[next.tops[0]]) break;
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

// What a convolution runs fused with (see fuse_consumers in net.cpp).
struct Extractor::FusionPlan {
    Layer::Fusion fusion;
    std::vector<int> steps;  // the layers fused, in order; the sum last when there is one
    int other = -1;          // the sum's other input
    int top = -1;            // the blob the fused run produces
};

// A convolution with the following affine layers, PReLU and / or sum fused
// produces the last one's output directly, as far as no blob it passes over
// is wanted by anyone else (the target, or kept by an earlier run).  The
// affine layers are folded all together or not at all, and the sum only
// after every layer before it; its other input must be ready.
void Extractor::plan_fusion(int l, FusionPlan& p) const {
    const NetPrivate& net = *net_->d;
    const Layer& layer = *net.layers[l];
    if (l >= static_cast<int>(net.fused.size()) || layer.tops.size() != 1) return;
    const NetPrivate::Fused& f = net.fused[l];
    int t = layer.tops[0];
    p.top = t;
    auto passable = [&](const Layer& x) {
        return t != target_ && !ready_[t] && remaining_[t] == 1 && !ready_[x.tops[0]];
    };
    for (int next : f.affine) {
        const Layer& x = *net.layers[next];
        if (!passable(x)) break;
        p.steps.push_back(next);
        t = x.tops[0];
    }
    if (p.steps.size() < f.affine.size()) {
        p.steps.clear();
        return;
    }
    p.fusion.affine = !p.steps.empty();
    if (f.prelu >= 0) {
        if (!passable(*net.layers[f.prelu])) {
            p.top = t;
            return;
        }
        p.fusion.slopes = net.layers[f.prelu]->slopes(&p.fusion.slope_count);
        p.steps.push_back(f.prelu);
        t = net.layers[f.prelu]->tops[0];
    }
    if (f.sum >= 0) {
        const Layer& sum = *net.layers[f.sum];
        const int other = sum.bottoms[0] == t ? sum.bottoms[1] : sum.bottoms[0];
        if (passable(sum) && ready_[other] && !mats_[other].empty()) {
            p.fusion.residual = mats_[other];
            p.other = other;
            p.steps.push_back(f.sum);
            t = sum.tops[0];
        }
    }
    p.top = t;
}

// The bookkeeping after a fused run, whose output is kept as a blob or
// (in a chain run by bands) was passed on to the next layer: each blob
// passed over is consumed by the fused layer after it, and the sum consumes
// its other input too.
void Extractor::finish_fused(int l, const FusionPlan& p, bool kept, std::vector<int>& ran) {
    const NetPrivate& net = *net_->d;
    const Layer& layer = *net.layers[l];
    if (kept) ready_[p.top] = 1;
    consumed(layer);
    int passed = layer.tops[0];
    for (int step : p.steps) {
        if (opt_.lightmode) --remaining_[passed];
        passed = net.layers[step]->tops[0];
        ran.push_back(step);
    }
    if (p.other >= 0) release_one(p.other);
}

// The convolution at l, fused as planned, run by bands of rows together
// with the convolutions after it (row_bands.h): each alone consumes what the
// one before produces, with nothing else wanting the blobs in between.
// False when no such chain is worth it; nothing has run then.
bool Extractor::run_row_bands(int l, const FusionPlan& first, std::vector<int>& ran) {
    const NetPrivate& net = *net_->d;
    const Layer& head = *net.layers[l];
    if (head.bottoms.size() != 1 || first.top < 0) return false;
    const Mat& in = mats_[head.bottoms[0]];
    if (in.dims != 3 || in.elemsize != 4) return false;
    std::vector<RowStage> stages;
    std::vector<int> layers;
    std::vector<FusionPlan> plans;
    FusionPlan p = first;
    int w = in.w, h = in.h, c = in.c;
    for (int cur = l;;) {
        const Layer& x = *net.layers[cur];
        RowStage s;
        if (!x.row_map(w, h, c, s.map)) break;
        if (p.other >= 0) {
            const Mat& r = mats_[p.other];
            if (r.dims != 3 || r.w != s.map.out_w || r.h != s.map.out_h || r.c != s.map.out_c) break;
            s.residual = r;
        }
        s.layer = &x;
        s.in_w = w;
        s.in_h = h;
        s.in_c = c;
        s.fusion = p.fusion;
        s.fusion.residual.release();
        stages.push_back(s);
        layers.push_back(cur);
        plans.push_back(p);
        // The next link: the only consumer of this stage's output.
        const int t = p.top;
        if (t == target_ || ready_[t] || remaining_[t] != 1 || net.blobs[t].consumers.size() != 1) break;
        const int next = net.blobs[t].consumers[0];
        const Layer& nx = *net.layers[next];
        if (nx.bottoms.size() != 1 || nx.tops.size() != 1 || ready_[nx.tops[0]]) break;
        w = s.map.out_w;
        h = s.map.out_h;
        c = s.map.out_c;
        cur = next;
        p = FusionPlan();
        plan_fusion(cur, p);
        if (p.top < 0) break;
    }
    int band_rows = 0;
    const int n = RowBands::plan(stages, opt_.num_threads, &band_rows);
    if (n < 2) return false;
    stages.resize(n);
    Mat out;
    RowBands::run(stages, in, out, band_rows, opt_.num_threads);
    // Each stage after the first consumed what the one before produced,
    // which never became a blob of its own.
    for (int i = 0; i < n; ++i) {
        if (i > 0) ran.push_back(layers[i]);
        finish_fused(layers[i], plans[i], i == n - 1, ran);
    }
    mats_[plans[n - 1].top] = out;
    return true;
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
    if (chain.size() > 1) return run_chain(chain);

    FusionPlan plan;
    plan_fusion(l, plan);
    if (run_row_bands(l, plan, ran)) return 0;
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
