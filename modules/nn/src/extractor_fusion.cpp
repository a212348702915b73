// The Extractor's fused runs: a convolution with the layers its kernels
// apply, and a chain of convolutions run by bands of rows.
#include "extractor_fusion.h"

#include "net_private.h"
#include "row_bands.h"

namespace ncnn {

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

// Whether blob t passes straight on to its only consumer, a layer of one
// input and one output that has not run (*next): t is neither the target
// nor wanted by anyone else.
bool Extractor::passes_on(int t, int* next) const {
    const NetPrivate& net = *net_->d;
    if (t == target_ || ready_[t] || remaining_[t] != 1 || net.blobs[t].consumers.size() != 1) return false;
    *next = net.blobs[t].consumers[0];
    const Layer& x = *net.layers[*next];
    return x.bottoms.size() == 1 && x.tops.size() == 1 && !ready_[x.tops[0]];
}

// The convolution at l, fused as planned, run by bands of rows together
// with the convolutions after it (row_bands.h): each alone consumes what the
// one before produces, with nothing else wanting the blobs in between.
// prefix, when not empty, is a chain of channel-wise layers checked against
// their input (Layer::check_channelwise) whose output l alone consumes: the
// bands then run it first.  False when no chain is worth it; nothing has
// run then.
bool Extractor::run_row_bands(const std::vector<int>& prefix, int l, const FusionPlan& first,
                              std::vector<int>& ran) {
    const NetPrivate& net = *net_->d;
    const Layer& head = *net.layers[prefix.empty() ? l : prefix[0]];
    if (head.bottoms.size() != 1 || first.top < 0) return false;
    const Mat& in = mats_[head.bottoms[0]];
    if (in.dims != 3 || in.elemsize != 4) return false;
    // Fixed arrays: this runs before every convolution, most often to find
    // no chain.
    RowStage stages[RowBands::kMaxStages];
    int layers[RowBands::kMaxStages];
    FusionPlan plans[RowBands::kMaxStages];
    int count = 0;
    int w = in.w, h = in.h, c = in.c;
    if (!prefix.empty()) {
        RowStage& s = stages[count];
        for (int x : prefix) s.channelwise.push_back(net.layers[x].get());
        s.in_w = s.map.out_w = w;
        s.in_h = s.map.out_h = h;
        s.in_c = s.map.out_c = c;
        s.map.row_cost = static_cast<int64_t>(w) * c * static_cast<int64_t>(prefix.size());
        layers[count++] = -1;
    }
    plans[count] = first;
    for (int cur = l;;) {
        const Layer& x = *net.layers[cur];
        RowStage& s = stages[count];
        const FusionPlan& p = plans[count];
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
        s.fusion.affine = p.fusion.affine;
        s.fusion.slopes = p.fusion.slopes;
        s.fusion.slope_count = p.fusion.slope_count;
        layers[count++] = cur;
        // The next link: the only consumer of this stage's output.
        if (count == RowBands::kMaxStages || !passes_on(p.top, &cur)) break;
        w = s.map.out_w;
        h = s.map.out_h;
        c = s.map.out_c;
        plan_fusion(cur, plans[count]);
        if (plans[count].top < 0) break;
    }
    int band_rows = 0;
    const int n = RowBands::plan(stages, count, opt_.num_threads, &band_rows);
    if (n < 2) return false;
    Mat out;
    RowBands::run(stages, n, in, out, band_rows, opt_.num_threads);
    // Each layer after the first consumed what the one before produced,
    // which never became a blob of its own.  ran holds the prefix, or l.
    for (int x : prefix) consumed(*net.layers[x]);
    for (int i = prefix.empty() ? 0 : 1; i < n; ++i) {
        if (i > 0) ran.push_back(layers[i]);
        finish_fused(layers[i], plans[i], i == n - 1, ran);
    }
    mats_[plans[n - 1].top] = out;
    return true;
}

}  // namespace ncnn
