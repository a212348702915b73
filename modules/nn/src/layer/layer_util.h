// Small helpers shared by the layer implementations.
#ifndef QL_NN_LAYER_UTIL_H
#define QL_NN_LAYER_UTIL_H

#include <climits>
#include <cstddef>
#include <cstdint>

#include "ncnn/mat.h"
#include "parallel.h"

namespace ncnn {

// Whether a loop over `elements` floats is worth waking other threads for:
// below this a parallel region costs more than the work it splits.
inline bool worth_threads(size_t elements) { return elements >= 32768; }

// The "channels" of a blob for per-channel layers (BatchNorm, Scale, PReLU,
// Bias): the elements of a 1-D blob, the rows of a 2-D blob, the channels of
// a 3-D blob.
struct ChannelView {
    int count = 0;       // number of channels
    size_t len = 0;      // floats per channel
    size_t stride = 0;   // floats between channel starts
};

inline ChannelView channel_view(const Mat& m) {
    ChannelView v;
    if (m.dims == 1) {
        v.count = m.w; v.len = 1; v.stride = 1;
    } else if (m.dims == 2) {
        v.count = m.h; v.len = static_cast<size_t>(m.w); v.stride = static_cast<size_t>(m.w);
    } else {
        v.count = m.c; v.len = static_cast<size_t>(m.w) * m.h; v.stride = m.cstep;
    }
    return v;
}

// Calls f(float* p, size_t n) on every contiguous run of a blob's elements
// (each channel), in parallel over channels.
template <typename F>
void for_each_plane(Mat& m, int num_threads, F f) {
    const size_t plane = static_cast<size_t>(m.w) * m.h;
    const int c = m.dims == 3 ? m.c : 1;
    float* base = m;
    parallel_for(c, worth_threads(plane * c) ? num_threads : 1, [&](int q) { f(base + m.cstep * q, plane); });
}

// Blob geometry derived from layer parameters and input sizes is computed
// in 64 bits, where no product or sum of two int values can overflow, and a
// result that a blob side (an int) cannot hold is refused.  Parameters come
// from the param text, which is as untrusted as any other input.
constexpr int64_t kMaxSide = INT_MAX;

// Extent of a kernel of `kernel` taps `dilation` apart.
inline int64_t kernel_extent(int kernel, int dilation) {
    return static_cast<int64_t>(dilation) * (kernel - 1) + 1;
}

// Total padding of one axis that lets a window `extent` pixels wide, moved
// by `stride`, give ceil(in / stride) outputs (in >= 1): the SAME padding of
// Convolution (pads -233/-234) and Pooling (pad_mode 2/3).
inline int64_t same_padding_total(int64_t in, int64_t extent, int64_t stride) {
    const int64_t total = (in - 1) / stride * stride + extent - in;
    return total > 0 ? total : 0;
}

// Splits `total` padding between the start (lo) and the end (hi) of an axis;
// the odd pixel goes to the end when odd_at_end, else to the start.
inline void split_padding(int64_t total, bool odd_at_end, int64_t& lo, int64_t& hi) {
    lo = odd_at_end ? total / 2 : total - total / 2;
    hi = total - lo;
}

// Calls f(float* p, size_t n, int q) on every channel q of channel_view(m),
// in parallel over channels.
template <typename F>
void for_each_channel(Mat& m, int num_threads, F f) {
    const ChannelView v = channel_view(m);
    float* base = m;
    parallel_for(v.count, worth_threads(v.len * v.count) ? num_threads : 1,
                 [&](int q) { f(base + v.stride * q, v.len, q); });
}

// Number of elements without channel padding.
inline size_t element_count(const Mat& m) { return static_cast<size_t>(m.w) * m.h * m.c; }

// Same shape (dims and sizes).
inline bool same_shape(const Mat& a, const Mat& b) {
    return a.dims == b.dims && a.w == b.w && a.h == b.h && a.c == b.c;
}

// A blob of the same shape as m, freshly allocated.
inline Mat like(const Mat& m) {
    Mat r;
    r.create_like(m);
    return r;
}

}  // namespace ncnn

#endif  // QL_NN_LAYER_UTIL_H
