// Bias + activation applied to a contiguous run of one output channel.
//
// Every kernel finishes its output through these so the activation costs no
// extra pass over memory: they run on rows or column blocks that the kernel
// has just written and that are still in cache.
#ifndef QL_NN_KERNELS_ACTIVATION_H
#define QL_NN_KERNELS_ACTIVATION_H

#include <cfloat>
#include <cmath>
#include <cstddef>

#include "kernels.h"

namespace ncnn {
namespace kernels {

// Activation with its parameters read once, so inner loops see plain floats.
// The helpers below are static (one copy per translation unit) because some
// callers are compiled for AVX2 through target attributes: a shared inline
// copy could otherwise end up as the AVX2 build on a CPU without it.
//
// With per-channel slopes (a PReLU fused into a convolution) `slope` points
// at the slope of the first output channel the holder covers; a kernel
// resolves a channel's own activation with channel_act before use, so that
// the vector helpers only ever see plain types.
struct ActParams {
    int type = 0;
    float a = 0.f;  // leaky slope, or clip minimum
    float b = 0.f;  // clip maximum
    const float* slope = nullptr;
};

static inline ActParams resolve(Activation act) {
    ActParams r;
    r.type = act.type;
    if (act.slopes) {
        r.type = 2;
        r.slope = act.slopes;
    } else if (act.type == 2) {
        r.a = act.p ? act.p[0] : 0.f;
    } else if (act.type == 3) {
        r.a = act.p ? act.p[0] : -FLT_MAX;
        r.b = act.p ? act.p[1] : FLT_MAX;
    } else if (act.type < 0 || act.type > 4) {
        r.type = 0;
    }
    return r;
}

// The activation of channel q of the holder's channels.
static inline ActParams channel_act(const ActParams& a, int q) {
    if (!a.slope) return a;
    ActParams r = a;
    r.a = a.slope[q];
    r.slope = nullptr;
    return r;
}

// The same parameters for the channels that start m channels further on.
static inline ActParams act_from(const ActParams& a, int m) {
    ActParams r = a;
    if (r.slope) r.slope += m;
    return r;
}

static inline float activate(float v, const ActParams& a) {
    switch (a.type) {
    case 1: return v > 0.f ? v : 0.f;
    case 2: return v > 0.f ? v : v * a.a;
    case 3: return v < a.a ? a.a : (v > a.b ? a.b : v);
    case 4: return 1.f / (1.f + std::exp(-v));
    default: return v;
    }
}

// p[i] = act(p[i] + bias) for i < n.  The type switch sits outside the loops
// so each loop is a simple one the compiler vectorises.
static inline void bias_activate(float* p, size_t n, float bias, const ActParams& a) {
    switch (a.type) {
    case 1:
        for (size_t i = 0; i < n; ++i) { float v = p[i] + bias; p[i] = v > 0.f ? v : 0.f; }
        break;
    case 2: {
        // Both halves computed unconditionally: a multiply under a condition
        // is not if-converted (it might trap), which leaves a branch per
        // element that mispredicts on every sign change.
        const float s = a.a;
        for (size_t i = 0; i < n; ++i) {
            const float v = p[i] + bias;
            p[i] = (v > 0.f ? v : 0.f) + (v < 0.f ? v : 0.f) * s;
        }
        break;
    }
    case 3: {
        const float lo = a.a, hi = a.b;
        for (size_t i = 0; i < n; ++i) {
            float v = p[i] + bias;
            v = v < lo ? lo : v;
            p[i] = v > hi ? hi : v;
        }
        break;
    }
    case 4:
        for (size_t i = 0; i < n; ++i) p[i] = 1.f / (1.f + std::exp(-(p[i] + bias)));
        break;
    default:
        if (bias != 0.f)
            for (size_t i = 0; i < n; ++i) p[i] += bias;
        break;
    }
}

}  // namespace kernels
}  // namespace ncnn

#endif  // QL_NN_KERNELS_ACTIVATION_H
