// Depthwise convolution of one channel plane with AVX-512: square kernels
// of 3, 5 and 7 taps at stride 1 and 2 (dilation 1), the layers of
// MobileNet-style networks, sixteen output columns per vector, reading the
// input through its implicit border (no padded copy of the plane).
//
// A depthwise output is a chain of K*K dependent multiply-adds; one such
// chain at a time would leave the FMA units waiting on their own latency.
// Each pass therefore computes several output rows at once (eight or four
// at stride 1, four or two at stride 2): every input row the pass touches is loaded
// once per kernel column and feeds all the output rows it belongs to, which
// also cuts the loads per output.  Each output still sums bias, then the
// taps kernel row by kernel row, left to right, so the result does not
// depend on how many rows a pass holds.  Bias and activation (with a
// PReLU's slope, or a folded BatchNorm in the taps and bias) are applied as
// each vector is stored; at 3x3 the activation type is a template
// parameter, so the inner loops hold no switch.
//
// Stride 1 loads the kernel columns' shifted windows with lane masks that
// stand for the left and right border; the masks and a row of pad values
// (read for the rows above and below the input) are the same for every
// channel, made once per layer by the calling thread.  Stride 2 splits
// each input row's 32 + 16 columns under a vector (loaded with lane masks
// for the border too) into even and odd columns with two-source permutes;
// kernel columns 2 and up take the same vectors moved down by one or more
// lanes, the top lanes from the next 16 columns.  An output of seven
// columns or fewer (the last stage of a recogniser) holds two output rows
// per vector instead, so that fewer than half its lanes do not go idle.
#include <immintrin.h>

#include <cstdint>

#include "avx512_util.h"
#include "conv_args.h"
#include "scratch.h"

namespace ncnn {
namespace kernels {

namespace {

// The activation: T 0 none (and sigmoid, applied afterwards), 1 ReLU,
// 2 leaky ReLU with slope p, 3 clip to [p, q]; kAnyAct picks the type at
// run time (the larger kernels, whose many taps per output leave the
// switch no weight, and which would otherwise be compiled four times over).
constexpr int kAnyAct = -1;

template <int T>
QL_AVX512 inline __m512 act_t(__m512 v, __m512 p, __m512 q, const ActParams& act) {
    const __m512 z = _mm512_setzero_ps();
    if (T == kAnyAct) return act16(v, act);
    if (T == 1) return _mm512_max_ps(v, z);
    if (T == 2) return _mm512_add_ps(_mm512_max_ps(v, z), _mm512_mul_ps(_mm512_min_ps(v, z), p));
    if (T == 3) return _mm512_min_ps(_mm512_max_ps(v, p), q);
    return v;
}

// What every pass over one plane shares.
struct Pass {
    const __m512* kv;  // the K * K taps, broadcast
    __m512 vb, vpad, p, q;
    int vectors, out_w;
    ActParams act;
};

// Adds input vector x, taken at kernel column kx from pass input row i, to
// every output row j of the pass whose window holds that row (kernel row
// i - Step * j, Step being the input rows between output rows of a pass).
template <int K, int R, int Step>
QL_AVX512 __attribute__((always_inline)) inline void add_taps(__m512 (&acc)[R], __m512 x, const __m512* kv, int i,
                                                               int kx) {
#pragma GCC unroll 8
    for (int j = 0; j < R; ++j) {
        const int ky = i - Step * j;
        if (ky >= 0 && ky < K) acc[j] = _mm512_fmadd_ps(x, kv[ky * K + kx], acc[j]);
    }
}

// Stores the pass's R output rows at column ox, activated.
template <int R, int T>
QL_AVX512 __attribute__((always_inline)) inline void store_rows(const Pass& ps, const __m512 (&acc)[R], float* o,
                                                                 int ox) {
    const __mmask16 m = mask_n(ps.out_w - ox);
#pragma GCC unroll 8
    for (int j = 0; j < R; ++j)
        _mm512_mask_storeu_ps(o + (size_t)j * ps.out_w + ox, m, act_t<T>(acc[j], ps.p, ps.q, ps.act));
}

// Input row y of the plane, or the pad row above or below it, moved left by
// pad_left so that output column ox reads from column ox (times the stride).
QL_AVX512 inline const float* shifted_row(const DwPlane& in, int y, const float* pad_row) {
    const float* row = row_at(in, y);
    return (row ? row : pad_row) - in.pad_left;
}

// Output rows [0, R) of a stride-1 pass, every vector: r holds the pass's
// R + K - 1 input rows (each moved left by pad_left), lanes the in-row
// lanes per vector and kernel column.
template <int K, int R, bool kZeroPad, int T>
QL_AVX512 inline void s1_rows(const Pass& ps, const float* const* r, const uint16_t* lanes, float* o) {
    constexpr int N = R + K - 1;
    for (int v = 0; v < ps.vectors; ++v) {
        const int ox = v * 16;
        const uint16_t* l = lanes + v * K;
        __m512 acc[R];
#pragma GCC unroll 8
        for (int j = 0; j < R; ++j) acc[j] = ps.vb;
#pragma GCC unroll 16
        for (int i = 0; i < N; ++i) {
#pragma GCC unroll 8
            for (int kx = 0; kx < K; ++kx) {
                const float* p = r[i] + ox + kx;
                const __m512 x = kZeroPad ? _mm512_maskz_loadu_ps(l[kx], p) : _mm512_mask_loadu_ps(ps.vpad, l[kx], p);
                add_taps<K, R, 1>(acc, x, ps.kv, i, kx);
            }
        }
        store_rows<R, T>(ps, acc, o, ox);
    }
}

template <int K, int R, bool kZeroPad, int T>
QL_AVX512 inline void s1_pass(const DwPlane& in, const Pass& ps, const float* pad_row, const uint16_t* lanes,
                              int oy, float* out) {
    const float* r[R + K - 1];
    for (int i = 0; i < R + K - 1; ++i) r[i] = shifted_row(in, oy - in.pad_top + i, pad_row);
    s1_rows<K, R, kZeroPad, T>(ps, r, lanes, out + (size_t)oy * ps.out_w);
}

template <int K, bool kZeroPad, int T>
QL_AVX512 void dw_s1(const DwPlane& in, const float* shared, float* out, int out_h, const Pass& ps) {
    const float* pad_row = shared;
    const uint16_t* lanes = reinterpret_cast<const uint16_t*>(shared + in.w + 16);
    int oy = 0;
    // At 3x3, eight rows a pass where the plane has them: eight chains of
    // nine multiply-adds in flight, enough to cover their latency within
    // the pass rather than relying on the next one to overlap it.
    if (K == 3)
        for (; oy + 8 <= out_h; oy += 8) s1_pass<K, 8, kZeroPad, T>(in, ps, pad_row, lanes, oy, out);
    for (; oy + 4 <= out_h; oy += 4) s1_pass<K, 4, kZeroPad, T>(in, ps, pad_row, lanes, oy, out);
    switch (out_h - oy) {
    case 3: s1_pass<K, 3, kZeroPad, T>(in, ps, pad_row, lanes, oy, out); break;
    case 2: s1_pass<K, 2, kZeroPad, T>(in, ps, pad_row, lanes, oy, out); break;
    case 1: s1_pass<K, 1, kZeroPad, T>(in, ps, pad_row, lanes, oy, out); break;
    default: break;
    }
}

// Output rows [0, R) of a stride-2 pass starting at output row oy.  lanes
// holds, per vector, the in-row lanes of the three blocks of 16 input
// columns it reads.
template <int K, int R, bool kZeroPad, int T>
QL_AVX512 inline void s2_pass(const DwPlane& in, const Pass& ps, const float* pad_row, const uint16_t* lanes,
                              const __m512i* shift, int oy, float* out) {
    constexpr int N = K + 2 * (R - 1);  // input rows
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const float* r[N];
    for (int i = 0; i < N; ++i) r[i] = shifted_row(in, 2 * oy - in.pad_top + i, pad_row);
    float* o = out + (size_t)oy * ps.out_w;
    for (int v = 0; v < ps.vectors; ++v) {
        const int ox = v * 16;
        const uint16_t* l = lanes + v * 3;
        __m512 acc[R];
#pragma GCC unroll 8
        for (int j = 0; j < R; ++j) acc[j] = ps.vb;
#pragma GCC unroll 16
        for (int i = 0; i < N; ++i) {
            __m512 blk[3];
#pragma GCC unroll 3
            for (int p = 0; p < 3; ++p) {
                const float* src = r[i] + 2 * ox + 16 * p;
                blk[p] = kZeroPad ? _mm512_maskz_loadu_ps(l[p], src) : _mm512_mask_loadu_ps(ps.vpad, l[p], src);
            }
            const __m512 e = _mm512_permutex2var_ps(blk[0], even, blk[1]);
            const __m512 od = _mm512_permutex2var_ps(blk[0], odd, blk[1]);
#pragma GCC unroll 8
            for (int kx = 0; kx < K; ++kx) {
                const __m512 x =
                    kx == 0 ? e : kx == 1 ? od : _mm512_permutex2var_ps(kx & 1 ? od : e, shift[kx], blk[2]);
                add_taps<K, R, 2>(acc, x, ps.kv, i, kx);
            }
        }
        store_rows<R, T>(ps, acc, o, ox);
    }
}

// Stride 2 on an output at most (17 - K) / 2 columns wide, whose input
// columns all lie in one vector of 16: two output rows per vector (row y
// in lanes 0-7, row y + 1 in lanes 8-15), where one row per vector would
// leave more than half the lanes idle.  Output rows [0, 2R) from oy: the
// vector for rows y and y + 1 takes input rows 2y + ky and 2y + 2 + ky, one
// two-source permute of the two loaded rows per kernel column.
template <int K, int R, bool kZeroPad, int T>
QL_AVX512 inline void s2_narrow_pass(const DwPlane& in, const Pass& ps, const float* pad_row, uint16_t lanes,
                                     const __m512i* pick, int oy, int out_h, float* out) {
    constexpr int N = 4 * (R - 1) + K + 2;  // input rows
    __m512 row[N];
    for (int i = 0; i < N; ++i) {
        const float* src = shifted_row(in, 2 * oy - in.pad_top + i, pad_row);
        row[i] = kZeroPad ? _mm512_maskz_loadu_ps(lanes, src) : _mm512_mask_loadu_ps(ps.vpad, lanes, src);
    }
    __m512 acc[R];
#pragma GCC unroll 8
    for (int j = 0; j < R; ++j) acc[j] = ps.vb;
#pragma GCC unroll 16
    for (int i = 0; i + 2 < N; ++i) {
#pragma GCC unroll 8
        for (int kx = 0; kx < K; ++kx) {
            add_taps<K, R, 4>(acc, _mm512_permutex2var_ps(row[i], pick[kx], row[i + 2]), ps.kv, i, kx);
        }
    }
    const __mmask16 m = mask_n(ps.out_w);
#pragma GCC unroll 8
    for (int j = 0; j < R; ++j) {
        const int y = oy + 2 * j;
        float* o = out + (size_t)y * ps.out_w;
        const __m512 v = act_t<T>(acc[j], ps.p, ps.q, ps.act);
        if (y < out_h) _mm512_mask_storeu_ps(o, m, v);
        if (y + 1 < out_h) _mm512_mask_storeu_ps(o + ps.out_w - 8, (__mmask16)(m << 8), v);
    }
}

template <int K, bool kZeroPad, int T>
QL_AVX512 void dw_s2_narrow(const DwPlane& in, const float* shared, float* out, int out_h, const Pass& ps) {
    const float* pad_row = shared;
    const uint16_t lanes = reinterpret_cast<const uint16_t*>(shared + in.w + 16)[0];
    // Lane l < 8 of kernel column kx: column kx + 2l of the upper row's 16,
    // lane 8 + l the same of the lower row's (lanes past the output's width
    // pick any column: they are not stored).
    __m512i pick[K];
    for (int kx = 0; kx < K; ++kx) {
        alignas(64) int idx[16];
        for (int l = 0; l < 8; ++l) {
            const int col = kx + 2 * l < 16 ? kx + 2 * l : 15;
            idx[l] = col;
            idx[8 + l] = 16 + col;
        }
        pick[kx] = _mm512_load_si512(idx);
    }
    int oy = 0;
    for (; oy + 4 <= out_h; oy += 4) s2_narrow_pass<K, 2, kZeroPad, T>(in, ps, pad_row, lanes, pick, oy, out_h, out);
    if (out_h - oy > 2)
        s2_narrow_pass<K, 2, kZeroPad, T>(in, ps, pad_row, lanes, pick, oy, out_h, out);
    else if (out_h > oy)
        s2_narrow_pass<K, 1, kZeroPad, T>(in, ps, pad_row, lanes, pick, oy, out_h, out);
}

template <int K, bool kZeroPad, int T>
QL_AVX512 void dw_s2(const DwPlane& in, const float* shared, float* out, int out_h, const Pass& ps) {
    if (2 * (ps.out_w - 1) + K <= 16) {
        dw_s2_narrow<K, kZeroPad, T>(in, shared, out, out_h, ps);
        return;
    }
    const float* pad_row = shared;
    const uint16_t* lanes = reinterpret_cast<const uint16_t*>(shared + in.w + 16);
    // Kernel column kx >= 2 of a vector whose input starts at col0 reads
    // columns col0 + kx + 2i: the even (or odd) columns of the first 32
    // moved down by kx / 2 lanes, the top lanes from the next 16 columns.
    __m512i shift[K];
    for (int kx = 2; kx < K; ++kx) {
        alignas(64) int idx[16];
        const int m = kx / 2;
        for (int i = 0; i < 16; ++i) idx[i] = i + m < 16 ? i + m : 16 + 2 * (i + m - 16) + (kx & 1);
        shift[kx] = _mm512_load_si512(idx);
    }
    // Four rows a pass at 3x3 (nine input rows); two for the larger
    // kernels, whose taps already fill the registers.
    constexpr int R = K == 3 ? 4 : 2;
    int oy = 0;
    for (; oy + R <= out_h; oy += R) s2_pass<K, R, kZeroPad, T>(in, ps, pad_row, lanes, shift, oy, out);
    switch (out_h - oy) {
    case 3: s2_pass<K, 3, kZeroPad, T>(in, ps, pad_row, lanes, shift, oy, out); break;
    case 2: s2_pass<K, 2, kZeroPad, T>(in, ps, pad_row, lanes, shift, oy, out); break;
    case 1: s2_pass<K, 1, kZeroPad, T>(in, ps, pad_row, lanes, shift, oy, out); break;
    default: break;
    }
}

template <int K, int T>
QL_AVX512 void dw_kt(const DwPlane& in, const float* shared, float* out, int out_w, int out_h, const float* k,
                     int stride, float bias, const ActParams& act) {
    __m512 kv[K * K];
    for (int i = 0; i < K * K; ++i) kv[i] = _mm512_set1_ps(k[i]);
    Pass ps;
    ps.kv = kv;
    ps.vb = _mm512_set1_ps(bias);
    ps.vpad = _mm512_set1_ps(in.pad_value);
    ps.p = _mm512_set1_ps(act.a);
    ps.q = _mm512_set1_ps(act.b);
    ps.act = act;
    ps.vectors = (out_w + 15) / 16;
    ps.out_w = out_w;
    // A zero border (the usual one) lets the loads zero the lanes they
    // leave out, where merging the pad value would need a copy of it per
    // load.
    if (stride == 2) {
        if (in.pad_value == 0.f)
            dw_s2<K, true, T>(in, shared, out, out_h, ps);
        else
            dw_s2<K, false, T>(in, shared, out, out_h, ps);
    } else if (in.pad_value == 0.f) {
        dw_s1<K, true, T>(in, shared, out, out_h, ps);
    } else {
        dw_s1<K, false, T>(in, shared, out, out_h, ps);
    }
}

template <int K>
QL_AVX512 void dw_k(const DwPlane& in, const float* shared, float* out, int out_w, int out_h, const float* k,
                    int stride, float bias, const ActParams& act) {
    if constexpr (K > 3) {
        dw_kt<K, kAnyAct>(in, shared, out, out_w, out_h, k, stride, bias, act);
    } else {
        switch (act.type) {
        case 1: dw_kt<K, 1>(in, shared, out, out_w, out_h, k, stride, bias, act); break;
        case 2: dw_kt<K, 2>(in, shared, out, out_w, out_h, k, stride, bias, act); break;
        case 3: dw_kt<K, 3>(in, shared, out, out_w, out_h, k, stride, bias, act); break;
        default: dw_kt<K, 0>(in, shared, out, out_w, out_h, k, stride, bias, act); break;
        }
    }
}

}  // namespace

bool dw_square_avx512_fits(int kernel, int stride) {
    return (kernel == 3 || kernel == 5 || kernel == 7) && (stride == 1 || stride == 2);
}

namespace {

// A row of pad values, then the lanes each load takes from inside the row
// (the others take the pad value, and a masked-off lane is never read,
// wherever its address lies): `per` loads per vector of 16 output columns,
// load i of vector v starting at input column v * vstep + i * istep.
QL_AVX512 const float* dw_prepare(const DwPlane& in, int out_w, int per, int vstep, int istep) {
    const int vectors = (out_w + 15) / 16;
    float* buf = scratch(kScratchShared, (size_t)in.w + 16 + ((size_t)vectors * per + 1) / 2);
    const __m512 vpad = _mm512_set1_ps(in.pad_value);
    for (int x = 0; x < in.w; x += 16) _mm512_mask_storeu_ps(buf + x, mask_n(in.w - x), vpad);
    uint16_t* lanes = reinterpret_cast<uint16_t*>(buf + in.w + 16);
    for (int v = 0; v < vectors; ++v)
        for (int i = 0; i < per; ++i) {
            const int col = v * vstep - in.pad_left + i * istep;
            lanes[v * per + i] = (uint16_t)(mask_n(in.w - col) & ~mask_n(-col));
        }
    return buf;
}

}  // namespace

QL_AVX512 const float* dw_square_prepare_avx512(const DwPlane& in, int out_w, int kernel, int stride) {
    // At stride 1 a load per kernel column; at stride 2 three blocks of 16
    // of the 48 input columns a vector reads.
    return stride == 1 ? dw_prepare(in, out_w, kernel, 16, 1) : dw_prepare(in, out_w, 3, 32, 16);
}

QL_AVX512 const float* dw_s1_prepare_avx512(const DwPlane& in, int out_w, int kw, int dil_w) {
    return dw_prepare(in, out_w, kw, 16, dil_w);
}

QL_AVX512 void dw_square_channel_avx512(const DwPlane& in, const float* shared, float* out, int out_w, int out_h,
                                        const float* k, int kernel, int stride, float bias, const ActParams& act) {
    switch (kernel) {
    case 3: dw_k<3>(in, shared, out, out_w, out_h, k, stride, bias, act); break;
    case 5: dw_k<5>(in, shared, out, out_w, out_h, k, stride, bias, act); break;
    default: dw_k<7>(in, shared, out, out_w, out_h, k, stride, bias, act); break;
    }
    if (act.type == 4) bias_activate(out, (size_t)out_w * out_h, 0.f, act);
}

}  // namespace kernels
}  // namespace ncnn
