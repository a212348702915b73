// Depthwise convolution of one channel plane with AVX-512: square kernels
// of 3, 5 and 7 taps at stride 1 and 2 (dilation 1), the layers of
// MobileNet-style networks, sixteen output columns per vector, reading the
// input through its implicit border (no padded copy of the plane).
//
// A depthwise output is a chain of K*K dependent multiply-adds; one such
// chain per vector would leave the FMA units waiting on their own latency.
// Each pass therefore computes several output rows at once (four at stride
// 1, two at stride 2): every input row the pass touches is loaded once per
// kernel column and feeds all the output rows it belongs to, which also
// cuts the loads per output.  Each output still sums bias, then the taps
// kernel row by kernel row, left to right, so the result does not depend on
// how many rows a pass holds.
//
// Stride 1 loads the kernel columns' shifted windows with lane masks that
// stand for the left and right border (computed once per plane).  Stride 2
// splits every input row once into its even and odd columns (two-source
// permutes of 32 loaded floats, the border filled in on the way) in a small
// ring of rows in scratch; kernel column 2j then reads the even row and
// column 2j + 1 the odd row, j floats on, as plain unaligned loads.
#include <immintrin.h>

#include <climits>

#include "avx512_util.h"
#include "conv_args.h"
#include "scratch.h"

namespace ncnn {
namespace kernels {

namespace {

template <int K, bool kZeroPad>
QL_AVX512 void dw_s1(const DwPlane& in, float* out, int out_w, int out_h, const float* k, float bias,
                     const ActParams& act) {
    constexpr int R = 4;              // output rows per pass
    constexpr int N = R + K - 1;      // input rows per pass
    __m512 kv[K * K];
    for (int i = 0; i < K * K; ++i) kv[i] = _mm512_set1_ps(k[i]);
    const __m512 vb = _mm512_set1_ps(bias), vpad = _mm512_set1_ps(in.pad_value);
    // Per vector of output columns and kernel column, the lanes whose input
    // column lies inside the row (the others take the pad value, and a
    // masked-off lane is never read, wherever its address lies); rows above
    // and below the input read a row of pad values.
    const int vectors = (out_w + 15) / 16;
    float* buf = scratch(kScratchPadRow, (size_t)in.w + 16 + (size_t)vectors * K);
    float* pad_row = buf;
    __mmask16* lanes = reinterpret_cast<__mmask16*>(buf + in.w + 16);
    for (int x = 0; x < in.w; x += 16) _mm512_mask_storeu_ps(pad_row + x, mask_n(in.w - x), vpad);
    for (int v = 0; v < vectors; ++v)
        for (int kx = 0; kx < K; ++kx) {
            const int col = v * 16 - in.pad_left + kx;
            lanes[v * K + kx] = (__mmask16)(mask_n(in.w - col) & ~mask_n(-col));
        }
    for (int oy = 0; oy < out_h; oy += R) {
        const float* r[N];
        for (int i = 0; i < N; ++i) {
            const float* row = row_at(in, oy - in.pad_top + i);
            r[i] = (row ? row : pad_row) - in.pad_left;
        }
        const int rows = out_h - oy < R ? out_h - oy : R;
        float* o = out + (size_t)oy * out_w;
        for (int v = 0; v < vectors; ++v) {
            const int ox = v * 16;
            const __mmask16* l = lanes + v * K;
            __m512 acc[R];
#pragma GCC unroll 8
            for (int j = 0; j < R; ++j) acc[j] = vb;
#pragma GCC unroll 16
            for (int i = 0; i < N; ++i) {
#pragma GCC unroll 8
                for (int kx = 0; kx < K; ++kx) {
                    const float* p = r[i] + ox + kx;
                    const __m512 x = kZeroPad ? _mm512_maskz_loadu_ps(l[kx], p) : _mm512_mask_loadu_ps(vpad, l[kx], p);
#pragma GCC unroll 8
                    for (int j = 0; j < R; ++j) {
                        const int ky = i - j;
                        if (ky >= 0 && ky < K) acc[j] = _mm512_fmadd_ps(x, kv[ky * K + kx], acc[j]);
                    }
                }
            }
            const __mmask16 m = mask_n(out_w - ox);
#pragma GCC unroll 8
            for (int j = 0; j < R; ++j)
                if (j < rows) _mm512_mask_storeu_ps(o + (size_t)j * out_w + ox, m, act16(acc[j], act));
        }
    }
}

template <int K>
QL_AVX512 void dw_s2(const DwPlane& in, float* out, int out_w, int out_h, const float* k, float bias,
                     const ActParams& act) {
    constexpr int R = K == 3 ? 4 : 2;   // output rows per pass
    constexpr int N = K + 2 * (R - 1);  // input rows per pass
    __m512 kv[K * K];
    for (int i = 0; i < K * K; ++i) kv[i] = _mm512_set1_ps(k[i]);
    const __m512 vb = _mm512_set1_ps(bias), vpad = _mm512_set1_ps(in.pad_value);
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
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
    for (int oy = 0; oy < out_h; oy += R) {
        const int y0 = 2 * oy - in.pad_top;
        const float* r[N];
        for (int i = 0; i < N; ++i) r[i] = row_at(in, y0 + i);
        const int rows = out_h - oy < R ? out_h - oy : R;
        float* op = out + (size_t)oy * out_w;
        for (int ox = 0; ox < out_w; ox += 16) {
            const int col0 = 2 * ox - in.pad_left;
            // Inside the row: plain loads; at its ends through the border.
            const bool inside = col0 >= 0 && col0 + 48 <= in.w;
            __m512 acc[R];
#pragma GCC unroll 8
            for (int j = 0; j < R; ++j) acc[j] = vb;
#pragma GCC unroll 16
            for (int i = 0; i < N; ++i) {
                __m512 a, b, c;
                if (inside && r[i]) {
                    a = _mm512_loadu_ps(r[i] + col0);
                    b = _mm512_loadu_ps(r[i] + col0 + 16);
                    c = _mm512_loadu_ps(r[i] + col0 + 32);
                } else {
                    a = load16(r[i], col0, in.w, vpad);
                    b = load16(r[i], col0 + 16, in.w, vpad);
                    c = K > 1 ? load16(r[i], col0 + 32, in.w, vpad) : vpad;
                }
                const __m512 e = _mm512_permutex2var_ps(a, even, b), o = _mm512_permutex2var_ps(a, odd, b);
#pragma GCC unroll 8
                for (int kx = 0; kx < K; ++kx) {
                    const __m512 x = kx == 0   ? e
                                     : kx == 1 ? o
                                               : _mm512_permutex2var_ps(kx & 1 ? o : e, shift[kx], c);
#pragma GCC unroll 8
                    for (int j = 0; j < R; ++j) {
                        const int ky = i - 2 * j;
                        if (ky >= 0 && ky < K) acc[j] = _mm512_fmadd_ps(x, kv[ky * K + kx], acc[j]);
                    }
                }
            }
            const __mmask16 m = mask_n(out_w - ox);
#pragma GCC unroll 8
            for (int j = 0; j < R; ++j)
                if (j < rows) _mm512_mask_storeu_ps(op + (size_t)j * out_w + ox, m, act16(acc[j], act));
        }
    }
}

template <int K>
QL_AVX512 void dw_k(const DwPlane& in, float* out, int out_w, int out_h, const float* k, int stride, float bias,
                    const ActParams& act) {
    if (stride == 2)
        dw_s2<K>(in, out, out_w, out_h, k, bias, act);
    else if (in.pad_value == 0.f)
        // A zero border (the usual one) lets the loads zero the lanes they
        // leave out, where merging the pad value would need a copy of it
        // per load.
        dw_s1<K, true>(in, out, out_w, out_h, k, bias, act);
    else
        dw_s1<K, false>(in, out, out_w, out_h, k, bias, act);
}

}  // namespace

bool dw_square_avx512_fits(int kernel, int stride) {
    return (kernel == 3 || kernel == 5 || kernel == 7) && (stride == 1 || stride == 2);
}

QL_AVX512 void dw_square_channel_avx512(const DwPlane& in, float* out, int out_w, int out_h, const float* k,
                                        int kernel, int stride, float bias, const ActParams& act) {
    switch (kernel) {
    case 3: dw_k<3>(in, out, out_w, out_h, k, stride, bias, act); break;
    case 5: dw_k<5>(in, out, out_w, out_h, k, stride, bias, act); break;
    default: dw_k<7>(in, out, out_w, out_h, k, stride, bias, act); break;
    }
    if (act.type == 4) bias_activate(out, (size_t)out_w * out_h, 0.f, act);
}

}  // namespace kernels
}  // namespace ncnn
