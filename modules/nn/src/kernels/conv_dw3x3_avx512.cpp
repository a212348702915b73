// Depthwise 3x3, stride 1 and 2, with AVX-512: sixteen output pixels per
// step, masked at the row end.  The stride-2 kernel reads through an
// implicit border itself (masked / expanding loads at the edges), so a
// padded layer needs no padded copy of its input; for stride 1 the same
// approach measured slower than padding the plane in cache first, so that
// kernel reads a padded plane.  For stride 2 the even / odd / shifted-even
// input columns are each one two-source permute of 32 loaded floats, where
// AVX2 needs two shuffles and two lane permutes per vector.  On AVX2-only
// CPUs the kernels in conv_dw3x3_avx2.cpp run instead.
#include <immintrin.h>

#include "avx512_util.h"
#include "conv_args.h"
#include "scratch.h"

namespace ncnn {
namespace kernels {

namespace {

// acc += k0*x[2i] + k1*x[2i+1] + k2*x[2i+2] for i < 16, x = the row seen
// through the border from column col0.
QL_AVX512 inline __m512 row3_s2(const float* row, int col0, int w, float pad, __m512 vpad, __m512 k0, __m512 k1,
                                __m512 k2, __m512 acc) {
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const __m512i even2 = _mm512_setr_epi32(2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 0);
    const __m512 a = load16(row, col0, w, vpad), b = load16(row, col0 + 16, w, vpad);
    const int c32 = col0 + 32;
    const __m512 c = !row ? vpad : _mm512_set1_ps(c32 >= 0 && c32 < w ? row[c32] : pad);
    acc = _mm512_fmadd_ps(_mm512_permutex2var_ps(a, even, b), k0, acc);
    acc = _mm512_fmadd_ps(_mm512_permutex2var_ps(a, odd, b), k1, acc);
    // Columns 2, 4, ..., 30 from a/b, column 32 into the last lane.  Past the
    // row end that lane only feeds outputs that are not stored.
    __m512 e2 = _mm512_permutex2var_ps(a, even2, b);
    e2 = _mm512_mask_mov_ps(e2, (__mmask16)0x8000, c);
    return _mm512_fmadd_ps(e2, k2, acc);
}

}  // namespace

namespace {

template <bool kZeroPad>
QL_AVX512 void dw3x3s1(const DwPlane& in, float* out, int out_w, int out_h, const float* k, float bias,
                       const ActParams& act) {
    __m512 kv[9];
    for (int i = 0; i < 9; ++i) kv[i] = _mm512_set1_ps(k[i]);
    const __m512 vb = _mm512_set1_ps(bias), vpad = _mm512_set1_ps(in.pad_value);
    // Per vector of output columns and kernel column, the lanes whose input
    // column lies inside the row (the others take the pad value, and a
    // masked-off lane is never read, wherever its address lies); rows above
    // and below the input read a row of pad values.
    const int vectors = (out_w + 15) / 16;
    float* buf = scratch(kScratchPadRow, (size_t)in.w + 16 + (size_t)vectors * 3);
    float* pad_row = buf;
    __mmask16* lanes = reinterpret_cast<__mmask16*>(buf + in.w + 16);
    for (int x = 0; x < in.w; x += 16) _mm512_mask_storeu_ps(pad_row + x, mask_n(in.w - x), vpad);
    for (int v = 0; v < vectors; ++v)
        for (int kx = 0; kx < 3; ++kx) {
            const int col = v * 16 - in.pad_left + kx;
            lanes[v * 3 + kx] = (__mmask16)(mask_n(in.w - col) & ~mask_n(-col));
        }
    // Two output rows per pass share the middle two input rows.
    for (int oy = 0; oy < out_h; oy += 2) {
        const bool two = oy + 1 < out_h;
        const int y0 = oy - in.pad_top;
        const float* r[4];
        for (int i = 0; i < 4; ++i) {
            r[i] = row_at(in, y0 + (i < 3 || two ? i : 2));
            if (!r[i]) r[i] = pad_row;
            r[i] -= in.pad_left;
        }
        float* o0 = out + (size_t)oy * out_w;
        float* o1 = o0 + out_w;
        for (int v = 0; v < vectors; ++v) {
            const int ox = v * 16;
            const __mmask16 m = mask_n(out_w - ox);
            __m512 s0 = vb, s1 = vb;
            for (int i = 0; i < 4; ++i) {
                for (int kx = 0; kx < 3; ++kx) {
                    const __mmask16 l = lanes[v * 3 + kx];
                    const float* p = r[i] + ox + kx;
                    const __m512 x = kZeroPad ? _mm512_maskz_loadu_ps(l, p) : _mm512_mask_loadu_ps(vpad, l, p);
                    if (i < 3) s0 = _mm512_fmadd_ps(x, kv[i * 3 + kx], s0);
                    if (i > 0) s1 = _mm512_fmadd_ps(x, kv[(i - 1) * 3 + kx], s1);
                }
            }
            _mm512_mask_storeu_ps(o0 + ox, m, act16(s0, act));
            if (two) _mm512_mask_storeu_ps(o1 + ox, m, act16(s1, act));
        }
    }
}

}  // namespace

QL_AVX512 void dw3x3s1_channel_avx512(const DwPlane& in, float* out, int out_w, int out_h, const float* k,
                                      float bias, const ActParams& act) {
    // A zero border (the usual one) lets the loads zero the lanes they
    // leave out, where merging the pad value would need a copy of it per
    // load.
    if (in.pad_value == 0.f)
        dw3x3s1<true>(in, out, out_w, out_h, k, bias, act);
    else
        dw3x3s1<false>(in, out, out_w, out_h, k, bias, act);
    if (act.type == 4) bias_activate(out, (size_t)out_w * out_h, 0.f, act);
}

QL_AVX512 void dw_s1_channel_avx512(const DwPlane& in, float* out, int out_w, int out_h, const float* k, int kw,
                                    int kh, int dil_w, int dil_h, float bias, const ActParams& act) {
    const __m512 vb = _mm512_set1_ps(bias), vpad = _mm512_set1_ps(in.pad_value);
    // As in the 3x3 kernel: lane masks per vector of output columns and
    // kernel column, a row of pad values above and below the input.
    const int vectors = (out_w + 15) / 16;
    float* buf = scratch(kScratchPadRow, (size_t)in.w + 16 + (size_t)vectors * kw);
    float* pad_row = buf;
    __mmask16* lanes = reinterpret_cast<__mmask16*>(buf + in.w + 16);
    for (int x = 0; x < in.w; x += 16) _mm512_mask_storeu_ps(pad_row + x, mask_n(in.w - x), vpad);
    for (int v = 0; v < vectors; ++v)
        for (int kx = 0; kx < kw; ++kx) {
            const int col = v * 16 - in.pad_left + kx * dil_w;
            lanes[v * kw + kx] = (__mmask16)(mask_n(in.w - col) & ~mask_n(-col));
        }
    // Four output rows at a time: each output's sum runs tap by tap in
    // order, a chain of dependent multiply-adds, so four of them in flight
    // keep the vector unit busy.  Rows past the end read the pad row and
    // are not stored.
    constexpr int R = 4;
    for (int oy = 0; oy < out_h; oy += R) {
        for (int v = 0; v < vectors; ++v) {
            const int ox = v * 16;
            const __mmask16* l = lanes + v * kw;
            __m512 acc[R];
            for (int j = 0; j < R; ++j) acc[j] = vb;
            for (int ky = 0; ky < kh; ++ky) {
                const float* r[R];
                for (int j = 0; j < R; ++j) {
                    const float* row = oy + j < out_h ? row_at(in, oy + j - in.pad_top + ky * dil_h) : nullptr;
                    r[j] = (row ? row : pad_row) - in.pad_left + ox;
                }
                for (int kx = 0; kx < kw; ++kx) {
                    const __m512 kv = _mm512_set1_ps(k[ky * kw + kx]);
                    for (int j = 0; j < R; ++j)
                        acc[j] = _mm512_fmadd_ps(_mm512_mask_loadu_ps(vpad, l[kx], r[j] + kx * dil_w), kv, acc[j]);
                }
            }
            for (int j = 0; j < R && oy + j < out_h; ++j)
                _mm512_mask_storeu_ps(out + (size_t)(oy + j) * out_w + ox, mask_n(out_w - ox), act16(acc[j], act));
        }
    }
    if (act.type == 4) bias_activate(out, (size_t)out_w * out_h, 0.f, act);
}

QL_AVX512 void dw3x3s2_channel_avx512(const DwPlane& in, float* out, int out_w, int out_h, const float* k,
                                      float bias, const ActParams& act) {
    __m512 kv[9];
    for (int i = 0; i < 9; ++i) kv[i] = _mm512_set1_ps(k[i]);
    const __m512 vb = _mm512_set1_ps(bias), vpad = _mm512_set1_ps(in.pad_value);
    for (int oy = 0; oy < out_h; ++oy) {
        const int y0 = 2 * oy - in.pad_top;
        const float* r0 = row_at(in, y0);
        const float* r1 = row_at(in, y0 + 1);
        const float* r2 = row_at(in, y0 + 2);
        float* o = out + (size_t)oy * out_w;
        for (int ox = 0; ox < out_w; ox += 16) {
            const int col0 = 2 * ox - in.pad_left;
            __m512 s = row3_s2(r0, col0, in.w, in.pad_value, vpad, kv[0], kv[1], kv[2], vb);
            s = row3_s2(r1, col0, in.w, in.pad_value, vpad, kv[3], kv[4], kv[5], s);
            s = row3_s2(r2, col0, in.w, in.pad_value, vpad, kv[6], kv[7], kv[8], s);
            _mm512_mask_storeu_ps(o + ox, mask_n(out_w - ox), act16(s, act));
        }
    }
    if (act.type == 4) bias_activate(out, (size_t)out_w * out_h, 0.f, act);
}

}  // namespace kernels
}  // namespace ncnn
