// BinaryOp: a op b element-wise.  Param 0 op_type: 0 add, 1 sub, 2 mul,
// 3 div, 4 max, 5 min, 6 pow, 7 rsub (b - a), 8 rdiv (b / a), 9 rpow,
// 10 atan2, 11 ratan2.  Param 1 with_scalar: b is the float in param 2.
//
// With two blobs, a lower-rank operand is first expanded: a 1-D blob whose
// length equals the other's channel count (rows for a 2-D blob) becomes one
// value per channel (row), otherwise it runs along w; a 2-D blob (w, h)
// against a 3-D blob becomes (1, w, h), one value per row and channel.
// Then axes of size 1 broadcast.  The operand order is kept.
#include <climits>
#include <cmath>

#include "layer.h"
#include "layer/layer_declare.h"
#include "layer/layer_util.h"
#include "layer/vec_ops.h"
#include "parallel.h"

namespace ncnn {

namespace {

// A blob seen as (W, H, C) with element strides; stride 0 broadcasts.
struct View {
    const float* p = nullptr;
    int W = 1, H = 1, C = 1;
    size_t xs = 0, ys = 0, qs = 0;
};

View expand(const Mat& m, const Mat& other) {
    View v;
    v.p = m;
    if (m.dims == 3) {
        v.W = m.w; v.H = m.h; v.C = m.c; v.xs = 1; v.ys = static_cast<size_t>(m.w); v.qs = m.cstep;
    } else if (m.dims == 2) {
        if (other.dims == 3) {
            v.W = 1; v.H = m.w; v.C = m.h; v.ys = 1; v.qs = static_cast<size_t>(m.w);
        } else {
            v.W = m.w; v.H = m.h; v.xs = 1; v.ys = static_cast<size_t>(m.w);
        }
    } else {
        if (other.dims == 3 && m.w == other.c) {
            v.C = m.w; v.qs = 1;
        } else if (other.dims == 2 && m.w == other.h) {
            v.H = m.w; v.ys = 1;
        } else {
            v.W = m.w; v.xs = 1;
        }
    }
    return v;
}

template <typename Op>
void run_row(const float* a, size_t axs, const float* b, size_t bxs, float* o, int n, Op op) {
    if (axs == 1 && bxs == 1) {
        for (int x = 0; x < n; ++x) o[x] = op(a[x], b[x]);
    } else if (axs == 1) {
        const float bv = b[0];
        for (int x = 0; x < n; ++x) o[x] = op(a[x], bv);
    } else if (bxs == 1) {
        const float av = a[0];
        for (int x = 0; x < n; ++x) o[x] = op(av, b[x]);
    } else {
        const float v = op(a[0], b[0]);
        for (int x = 0; x < n; ++x) o[x] = v;
    }
}

template <typename F>
auto dispatch(int op, F f) {
    switch (op) {
    case 0: return f([](float a, float b) { return a + b; });
    case 1: return f([](float a, float b) { return a - b; });
    case 2: return f([](float a, float b) { return a * b; });
    case 3: return f([](float a, float b) { return a / b; });
    case 4: return f([](float a, float b) { return a > b ? a : b; });
    case 5: return f([](float a, float b) { return a < b ? a : b; });
    case 6: return f([](float a, float b) { return std::pow(a, b); });
    case 7: return f([](float a, float b) { return b - a; });
    case 8: return f([](float a, float b) { return b / a; });
    case 9: return f([](float a, float b) { return std::pow(b, a); });
    case 10: return f([](float a, float b) { return std::atan2(a, b); });
    default: return f([](float a, float b) { return std::atan2(b, a); });
    }
}

// p[i] = p[i] op b for the element-wise ops with a scalar, one plain loop
// per op so each vectorises, built for AVX-512 and AVX2 as well as the
// baseline and chosen at load time (the input scaling of a detector runs
// here over whole images).  Each result is one rounding of one operation,
// the same in every build.
QL_NN_CLONES
void scalar_op(int op, float* p, size_t n, float b) {
    switch (op) {
    case 0: for (size_t i = 0; i < n; ++i) p[i] = p[i] + b; break;
    case 1: for (size_t i = 0; i < n; ++i) p[i] = p[i] - b; break;
    case 2: for (size_t i = 0; i < n; ++i) p[i] = p[i] * b; break;
    case 3: for (size_t i = 0; i < n; ++i) p[i] = p[i] / b; break;
    case 4: for (size_t i = 0; i < n; ++i) p[i] = p[i] > b ? p[i] : b; break;
    case 5: for (size_t i = 0; i < n; ++i) p[i] = p[i] < b ? p[i] : b; break;
    case 7: for (size_t i = 0; i < n; ++i) p[i] = b - p[i]; break;
    case 8: for (size_t i = 0; i < n; ++i) p[i] = b / p[i]; break;
    default:
        dispatch(op, [&](auto f) {
            for (size_t i = 0; i < n; ++i) p[i] = f(p[i], b);
            return 0;
        });
        break;
    }
}

// o[i] = a[i] op b[i] for the arithmetic ops, built like scalar_op; false
// for the others (run through dispatch instead).
QL_NN_CLONES
bool vector_op(int op, const float* a, const float* b, float* o, int n) {
    switch (op) {
    case 0: for (int i = 0; i < n; ++i) o[i] = a[i] + b[i]; return true;
    case 1: for (int i = 0; i < n; ++i) o[i] = a[i] - b[i]; return true;
    case 2: for (int i = 0; i < n; ++i) o[i] = a[i] * b[i]; return true;
    case 3: for (int i = 0; i < n; ++i) o[i] = a[i] / b[i]; return true;
    case 7: for (int i = 0; i < n; ++i) o[i] = b[i] - a[i]; return true;
    case 8: for (int i = 0; i < n; ++i) o[i] = b[i] / a[i]; return true;
    default: return false;
    }
}

}  // namespace

class BinaryOp : public Layer {
public:
    BinaryOp() { one_blob_only = false; }
    int load_param(const ParamDict& pd) override {
        op_ = pd.get(0, 0);
        with_scalar_ = pd.get(1, 0);
        b_ = pd.get(2, 0.f);
        if (op_ < 0 || op_ > 11) {
            error = "unsupported op_type";
            return -1;
        }
        if (with_scalar_) {
            one_blob_only = true;
            support_inplace = true;
        }
        return 0;
    }

    bool channelwise() const override { return with_scalar_ != 0; }
    bool plain_sum() const override { return op_ == 0 && !with_scalar_ && bottoms.size() == 2; }
    void forward_channel(float* p, size_t n, int) const override { scalar_op(op_, p, n, b_); }

    int forward_inplace(Mat& m, const Option& opt) const override {
        for_each_plane(m, opt.num_threads, [this](float* p, size_t n) { scalar_op(op_, p, n, b_); });
        return 0;
    }

    int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
        if (with_scalar_) return Layer::forward(bottoms, tops, opt);
        if (bottoms.size() != 2 || tops.size() != 1) return fail("takes two bottom blobs and one top blob");
        const Mat& A = bottoms[0];
        const Mat& B = bottoms[1];
        if (A.empty() || B.empty()) return fail("empty input blob");
        View a = expand(A, B), b = expand(B, A);
        auto merge = [](int x, int y, int& out) {
            if (x == y || y == 1) out = x;
            else if (x == 1) out = y;
            else return false;
            return true;
        };
        int W, H, C;
        if (!merge(a.W, b.W, W) || !merge(a.H, b.H, H) || !merge(a.C, b.C, C))
            return fail("shapes (%d,%d,%d) and (%d,%d,%d) do not broadcast", A.w, A.h, A.c, B.w, B.h, B.c);
        if (a.W == 1) a.xs = 0;
        if (a.H == 1) a.ys = 0;
        if (a.C == 1) a.qs = 0;
        if (b.W == 1) b.xs = 0;
        if (b.H == 1) b.ys = 0;
        if (b.C == 1) b.qs = 0;

        const int dims = std::max(A.dims, B.dims);
        Mat out;
        if (dims == 3) out.create(W, H, C);
        else if (dims == 2) out.create(W, H);
        else out.create(W);
        if (out.empty()) return fail("cannot allocate the output");
        const size_t ocstep = out.cstep;
        float* obase = out;
        dispatch(op_, [&](auto op) {
            const int nt = worth_threads(static_cast<size_t>(W) * H * C) ? opt.num_threads : 1;
            // Both operands whole planes (a residual sum): one run per plane.
            const bool planes = a.xs == 1 && b.xs == 1 && a.ys == static_cast<size_t>(W) &&
                                b.ys == static_cast<size_t>(W) && static_cast<size_t>(W) * H <= INT_MAX;
            parallel_for(C, nt, [&](int q) {
                if (planes && vector_op(op_, a.p + a.qs * q, b.p + b.qs * q, obase + ocstep * q, W * H)) return;
                for (int y = 0; y < H; ++y) {
                    const float* ar = a.p + a.qs * q + a.ys * y;
                    const float* br = b.p + b.qs * q + b.ys * y;
                    float* orow = obase + ocstep * q + static_cast<size_t>(W) * y;
                    if (a.xs == 1 && b.xs == 1 && vector_op(op_, ar, br, orow, W)) continue;
                    run_row(ar, a.xs, br, b.xs, orow, W, op);
                }
            });
            return 0;
        });
        tops[0] = out;
        return 0;
    }

private:
    int op_ = 0;
    int with_scalar_ = 0;
    float b_ = 0.f;
};

QL_NN_DEFINE_LAYER(BinaryOp)

}  // namespace ncnn
