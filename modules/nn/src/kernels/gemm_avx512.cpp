// The GEMM of gemm_avx2.cpp for CPUs with AVX-512: 16-float vectors,
// register tile of 8 rows x 32 columns (16 accumulators), column panels of
// 32 so a panel of B stays in L1.  Same contract: one pass over C with bias
// and activation fused.
#include <immintrin.h>

#include "avx2_util.h"
#include "avx512_util.h"
#include "conv_args.h"
#include "scratch.h"

namespace ncnn {
namespace kernels {

namespace {

// The activation of a tile's output as a template argument: with the type
// read per vector the compiler kept the accumulators on the stack around
// the epilogue's branches.  Each gives what act16 gives for its type.
enum TileAct { kActNone, kActRelu, kActLeaky, kActClip };

template <int ACT>
QL_AVX512 inline __m512 tile_act(__m512 v, __m512 p0, __m512 p1) {
    const __m512 z = _mm512_setzero_ps();
    if (ACT == kActRelu) return _mm512_max_ps(v, z);
    if (ACT == kActLeaky) return _mm512_add_ps(_mm512_max_ps(v, z), _mm512_mul_ps(_mm512_min_ps(v, z), p0));
    if (ACT == kActClip) return _mm512_min_ps(_mm512_max_ps(v, p0), p1);
    return v;
}

// One MR x (16 * NV) tile of C, plus the same tile of R when R is given
// (added after the activation).  Rows of A are read either in place (lda
// apart) or, for kPacked, from the [K][MR] block made by sgemm_avx512, where
// the MR values of one k sit side by side.  The layout is a template
// argument, so each variant compiles to its own loop.  The loops over the
// accumulators outside the k loop are unrolled by request: otherwise the
// compiler keeps the array on the stack and moves all of it in and out
// around every tile.
template <int MR, int NV, bool kPacked, int ACT>
QL_AVX512 inline void tile(int K, const float* A, int lda, const float* B, size_t ldb, float* C, size_t ldc,
                           const float* bias, const ActParams& act, __mmask16 last, const float* R, size_t ldr) {
    __m512 acc[MR][NV];
#pragma GCC unroll 8
    for (int i = 0; i < MR; ++i) {
        const __m512 b = _mm512_set1_ps(bias ? bias[i] : 0.f);
#pragma GCC unroll 2
        for (int j = 0; j < NV; ++j) acc[i][j] = b;
    }
    for (int k = 0; k < K; ++k) {
        const float* bk = B + (size_t)k * ldb;
        __m512 bv[NV];
        for (int j = 0; j < NV; ++j) bv[j] = _mm512_loadu_ps(bk + 16 * j);
        for (int i = 0; i < MR; ++i) {
            const __m512 a = _mm512_set1_ps(kPacked ? A[(size_t)k * MR + i] : A[(size_t)i * lda + k]);
            for (int j = 0; j < NV; ++j) acc[i][j] = _mm512_fmadd_ps(a, bv[j], acc[i][j]);
        }
    }
    const __m512 p1 = _mm512_set1_ps(act.b);
#pragma GCC unroll 8
    for (int i = 0; i < MR; ++i) {
        // The leaky slope or the clip minimum of row i.
        const __m512 p0 = _mm512_set1_ps(act.slope ? act.slope[i] : act.a);
#pragma GCC unroll 2
        for (int j = 0; j < NV; ++j) {
            __m512 v = tile_act<ACT>(acc[i][j], p0, p1);
            if (R) {
                const __mmask16 part = j == NV - 1 ? last : (__mmask16)0xFFFF;
                v = _mm512_add_ps(v, _mm512_maskz_loadu_ps(part, R + (size_t)i * ldr + 16 * j));
            }
            if (j == NV - 1)
                _mm512_mask_storeu_ps(C + (size_t)i * ldc + 16 * j, last, v);
            else
                _mm512_storeu_ps(C + (size_t)i * ldc + 16 * j, v);
        }
    }
}

template <int NV, int ACT>
QL_AVX512 void column_panel(int M, int K, const float* A, int lda, const float* Ap, const float* B, size_t ldb,
                            float* C, size_t ldc, const float* bias, const ActParams& act, __mmask16 last,
                            const float* R, size_t ldr) {
    int m = 0;
    for (; m + 8 <= M; m += 8)
        if (Ap)
            tile<8, NV, true, ACT>(K, Ap + (size_t)m * K, 0, B, ldb, C + (size_t)m * ldc, ldc,
                                   bias ? bias + m : nullptr, act_from(act, m), last,
                                   R ? R + (size_t)m * ldr : nullptr, ldr);
        else
            tile<8, NV, false, ACT>(K, A + (size_t)m * lda, lda, B, ldb, C + (size_t)m * ldc, ldc,
                                    bias ? bias + m : nullptr, act_from(act, m), last,
                                    R ? R + (size_t)m * ldr : nullptr, ldr);
    for (; m + 4 <= M; m += 4)
        tile<4, NV, false, ACT>(K, A + (size_t)m * lda, lda, B, ldb, C + (size_t)m * ldc, ldc,
                                bias ? bias + m : nullptr, act_from(act, m), last,
                                R ? R + (size_t)m * ldr : nullptr, ldr);
    for (; m < M; ++m)
        tile<1, NV, false, ACT>(K, A + (size_t)m * lda, lda, B, ldb, C + (size_t)m * ldc, ldc,
                                bias ? bias + m : nullptr, act_from(act, m), last,
                                R ? R + (size_t)m * ldr : nullptr, ldr);
}

template <int NV>
QL_AVX512 void column_panel(int M, int K, const float* A, int lda, const float* Ap, const float* B, size_t ldb,
                            float* C, size_t ldc, const float* bias, const ActParams& act, __mmask16 last,
                            const float* R, size_t ldr) {
    switch (act.type) {
    case 1: column_panel<NV, kActRelu>(M, K, A, lda, Ap, B, ldb, C, ldc, bias, act, last, R, ldr); break;
    case 2: column_panel<NV, kActLeaky>(M, K, A, lda, Ap, B, ldb, C, ldc, bias, act, last, R, ldr); break;
    case 3: column_panel<NV, kActClip>(M, K, A, lda, Ap, B, ldb, C, ldc, bias, act, last, R, ldr); break;
    default:  // and sigmoid, applied later
        column_panel<NV, kActNone>(M, K, A, lda, Ap, B, ldb, C, ldc, bias, act, last, R, ldr);
        break;
    }
}

}  // namespace

QL_AVX512 void pack_a_avx512(int M, int K, const float* A, int lda, float* dst) {
    for (int m = 0; m + 8 <= M; m += 8) {
        float* d = dst + (size_t)m * K;
        const float* src = A + (size_t)m * lda;
        int k = 0;
        for (; k + 8 <= K; k += 8) transpose8x8(src + k, lda, d + (size_t)k * 8, 8);
        for (; k < K; ++k)
            for (int i = 0; i < 8; ++i) d[(size_t)k * 8 + i] = src[(size_t)i * lda + k];
    }
}

QL_AVX512 void sgemm_avx512(int M, int N, int K, const float* A, int lda, const float* B, size_t ldb, float* C,
                            size_t ldc, const float* bias, const ActParams& act, const float* Apacked,
                            const float* R, size_t ldr) {
    // A sigmoid is applied after the tiles (below), so the residual is too.
    const float* tileR = act.type == 4 ? nullptr : R;
    // Each 32-column panel of B is first copied into contiguous rows: read
    // in place its K rows lie a whole row of B apart, one page each for
    // wide B, and the TLB misses cost more than the copy.  With few rows of
    // A (few output channels) a panel is used too few times to pay for its
    // copy; it is then read in place, all but a last partial panel, whose
    // tile would read past the rows' end.
    const bool in_place = M <= 16;
    float* panel = scratch(kScratchPanel, (size_t)K * 32);
    // Whole blocks of eight rows of A, packed [M/8][K][8]: at load by the
    // caller, else here when more than two column panels use them (for one
    // or two, as in the Winograd products of few output channels, packing
    // costs more than reading the rows in place).
    const int m8 = M / 8 * 8;
    const float* apack = Apacked;
    if (!apack && N > 64) {
        float* dst = scratch(kScratchPackedA, (size_t)m8 * K + 1);
        pack_a_avx512(M, K, A, lda, dst);
        apack = dst;
    }
    for (int n = 0; n < N; n += 32) {
        const int rem = N - n < 32 ? N - n : 32;
        const int nv = (rem + 15) / 16;
        const int lastn = rem - (nv - 1) * 16;
        const __mmask16 last = (__mmask16)(lastn >= 16 ? 0xFFFF : ((1u << lastn) - 1));
        const __mmask16 m0 = (__mmask16)(rem >= 16 ? 0xFFFF : ((1u << rem) - 1));
        const __mmask16 m1 = (__mmask16)(rem >= 32 ? 0xFFFF : (rem <= 16 ? 0 : ((1u << (rem - 16)) - 1)));
        const float* bp = B + n;
        size_t bstride = ldb;
        if (!in_place || rem < 32) {
            for (int k = 0; k < K; ++k) {
                const float* src = B + (size_t)k * ldb + n;
                _mm512_storeu_ps(panel + k * 32, _mm512_maskz_loadu_ps(m0, src));
                _mm512_storeu_ps(panel + k * 32 + 16, _mm512_maskz_loadu_ps(m1, src + 16));
            }
            bp = panel;
            bstride = 32;
        }
        if (nv == 2)
            column_panel<2>(M, K, A, lda, apack, bp, bstride, C + n, ldc, bias, act, last, tileR ? tileR + n : nullptr,
                            ldr);
        else
            column_panel<1>(M, K, A, lda, apack, bp, bstride, C + n, ldc, bias, act, last, tileR ? tileR + n : nullptr,
                            ldr);
    }
    if (act.type == 4) {
        for (int m = 0; m < M; ++m) bias_activate(C + (size_t)m * ldc, N, 0.f, act);
        if (R) add_residual(C, ldc, R, ldr, M, N);
    }
}

namespace {

// R rows of y = A x from row m.
template <int R>
QL_AVX512 inline void gemv_rows(int m, int K, const float* A, size_t lda, const float* x, float* y, size_t ystride) {
    __m512 acc[R][2];
    for (int i = 0; i < R; ++i) acc[i][0] = acc[i][1] = _mm512_setzero_ps();
    int k = 0;
    for (; k + 32 <= K; k += 32) {
        const __m512 x0 = _mm512_loadu_ps(x + k), x1 = _mm512_loadu_ps(x + k + 16);
        for (int i = 0; i < R; ++i) {
            const float* a = A + (size_t)(m + i) * lda + k;
            acc[i][0] = _mm512_fmadd_ps(_mm512_loadu_ps(a), x0, acc[i][0]);
            acc[i][1] = _mm512_fmadd_ps(_mm512_loadu_ps(a + 16), x1, acc[i][1]);
        }
    }
    for (; k < K; k += 16) {
        const __mmask16 t = mask_n(K - k);
        const __m512 x0 = _mm512_maskz_loadu_ps(t, x + k);
        for (int i = 0; i < R; ++i)
            acc[i][0] = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(t, A + (size_t)(m + i) * lda + k), x0, acc[i][0]);
    }
    for (int i = 0; i < R; ++i)
        y[(size_t)(m + i) * ystride] = _mm512_reduce_add_ps(_mm512_add_ps(acc[i][0], acc[i][1]));
}

}  // namespace

// y = A x: four rows at a time, each row's dot product in two 16-lane
// accumulators over 32 columns per step (tails masked) and summed across
// lanes at the end, so a row's result does not depend on which other rows
// share its block.
QL_AVX512 void sgemv_avx512(int M, int K, const float* A, size_t lda, const float* x, float* y, size_t ystride) {
    int m = 0;
    for (; m + 4 <= M; m += 4) gemv_rows<4>(m, K, A, lda, x, y, ystride);
    for (; m < M; ++m) gemv_rows<1>(m, K, A, lda, x, y, ystride);
}

}  // namespace kernels
}  // namespace ncnn
