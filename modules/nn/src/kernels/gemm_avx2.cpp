// Row-major single-precision GEMM with AVX2 + FMA: the products of the
// convolutions (im2col and Winograd) on CPUs without AVX-512.
//
// C[M][N] = act(A[M][K] x B[K][N] + bias[m]) in one pass over C, no
// separate beta pass.  The column loop is outermost: a 24-column panel of B
// (24*K floats) is copied contiguous and stays in L1 while every row block
// of A streams past it; the register tile is 4 rows x 24 columns (12
// accumulators).  The last column panel stores through a mask.
//
// Each output is the bias, then one fused multiply-add per k in increasing
// k, whichever tile, panel or call it falls in: a product cut into column
// or row blocks gives the very bits of the whole product, so the callers
// may cut by the thread count.  (The BLAS gives no such promise: its edge
// code and blocking round an output differently with the shape of the call.)
#include <immintrin.h>

#include "avx2_util.h"
#include "conv_args.h"
#include "scratch.h"

namespace ncnn {
namespace kernels {

namespace {

// The loops over the accumulators are unrolled by request: otherwise the
// compiler keeps the array on the stack and stores all of it at every k.
template <int MR, int NV>
QL_AVX2 inline void tile(int K, const float* A, int lda, const float* B, size_t ldb, float* C, size_t ldc,
                         const float* bias, const ActParams& act, bool part, int last_n) {
    __m256 acc[MR][NV];
#pragma GCC unroll 4
    for (int i = 0; i < MR; ++i) {
        const __m256 b = _mm256_set1_ps(bias ? bias[i] : 0.f);
#pragma GCC unroll 3
        for (int j = 0; j < NV; ++j) acc[i][j] = b;
    }
    for (int k = 0; k < K; ++k) {
        const float* bk = B + (size_t)k * ldb;
        __m256 bv[NV];
#pragma GCC unroll 3
        for (int j = 0; j < NV; ++j) bv[j] = _mm256_loadu_ps(bk + 8 * j);
#pragma GCC unroll 4
        for (int i = 0; i < MR; ++i) {
            const __m256 a = _mm256_broadcast_ss(A + (size_t)i * lda + k);
#pragma GCC unroll 3
            for (int j = 0; j < NV; ++j) acc[i][j] = _mm256_fmadd_ps(a, bv[j], acc[i][j]);
        }
    }
    // The tail mask is made only now: kept live through the loop above it
    // would take the register the twelve accumulators need.
    const __m256i mask = tail_mask(last_n);
#pragma GCC unroll 4
    for (int i = 0; i < MR; ++i) {
        const ActParams row_act = channel_act(act, i);
#pragma GCC unroll 3
        for (int j = 0; j < NV; ++j)
            store8(C + (size_t)i * ldc + 8 * j, act8(acc[i][j], row_act), part && j == NV - 1, mask);
    }
}

template <int NV>
QL_AVX2 void column_panel(int M, int K, const float* A, int lda, const float* B, size_t ldb, float* C, size_t ldc,
                          const float* bias, const ActParams& act, bool part, int last_n) {
    int m = 0;
    for (; m + 4 <= M; m += 4)
        tile<4, NV>(K, A + (size_t)m * lda, lda, B, ldb, C + (size_t)m * ldc, ldc, bias ? bias + m : nullptr, act_from(act, m),
                    part, last_n);
    switch (M - m) {
    case 3:
        tile<3, NV>(K, A + (size_t)m * lda, lda, B, ldb, C + (size_t)m * ldc, ldc, bias ? bias + m : nullptr, act_from(act, m),
                    part, last_n);
        break;
    case 2:
        tile<2, NV>(K, A + (size_t)m * lda, lda, B, ldb, C + (size_t)m * ldc, ldc, bias ? bias + m : nullptr, act_from(act, m),
                    part, last_n);
        break;
    case 1:
        tile<1, NV>(K, A + (size_t)m * lda, lda, B, ldb, C + (size_t)m * ldc, ldc, bias ? bias + m : nullptr, act_from(act, m),
                    part, last_n);
        break;
    default: break;
    }
}

}  // namespace

QL_AVX2 void sgemm_avx2(int M, int N, int K, const float* A, int lda, const float* B, size_t ldb, float* C,
                        size_t ldc, const float* bias, const ActParams& act) {
    // Each 24-column panel of B is first copied into contiguous rows: read
    // in place its K rows lie a whole row of B apart, one page each for
    // wide B, and the TLB misses cost more than the copy.
    float* panel = scratch(kScratchPanel, (size_t)K * 24);
    for (int n = 0; n < N; n += 24) {
        const int rem = N - n < 24 ? N - n : 24;
        const int nv = (rem + 7) / 8;
        const bool part = rem % 8 != 0;
        const int last_n = rem - (nv - 1) * 8;
        const __m256i m0 = tail_mask(rem), m1 = tail_mask(rem - 8), m2 = tail_mask(rem - 16);
        for (int k = 0; k < K; ++k) {
            const float* src = B + (size_t)k * ldb + n;
            float* dst = panel + k * 24;
            if (rem == 24) {
                _mm256_storeu_ps(dst, _mm256_loadu_ps(src));
                _mm256_storeu_ps(dst + 8, _mm256_loadu_ps(src + 8));
                _mm256_storeu_ps(dst + 16, _mm256_loadu_ps(src + 16));
            } else {
                _mm256_storeu_ps(dst, _mm256_maskload_ps(src, m0));
                _mm256_storeu_ps(dst + 8, _mm256_maskload_ps(src + 8, m1));
                _mm256_storeu_ps(dst + 16, _mm256_maskload_ps(src + 16, m2));
            }
        }
        float* Cn = C + n;
        if (nv == 3)
            column_panel<3>(M, K, A, lda, panel, 24, Cn, ldc, bias, act, part, last_n);
        else if (nv == 2)
            column_panel<2>(M, K, A, lda, panel, 24, Cn, ldc, bias, act, part, last_n);
        else
            column_panel<1>(M, K, A, lda, panel, 24, Cn, ldc, bias, act, part, last_n);
    }
}

namespace {

// R rows of y = A x from row m.
template <int R>
QL_AVX2 inline void gemv_rows(int m, int K, const float* A, size_t lda, const float* x, float* y, size_t ystride) {
    __m256 acc[R][2];
#pragma GCC unroll 4
    for (int i = 0; i < R; ++i) acc[i][0] = acc[i][1] = _mm256_setzero_ps();
    int k = 0;
    for (; k + 16 <= K; k += 16) {
        const __m256 x0 = _mm256_loadu_ps(x + k), x1 = _mm256_loadu_ps(x + k + 8);
#pragma GCC unroll 4
        for (int i = 0; i < R; ++i) {
            const float* a = A + (size_t)(m + i) * lda + k;
            acc[i][0] = _mm256_fmadd_ps(_mm256_loadu_ps(a), x0, acc[i][0]);
            acc[i][1] = _mm256_fmadd_ps(_mm256_loadu_ps(a + 8), x1, acc[i][1]);
        }
    }
    for (; k < K; k += 8) {
        const __m256i t = tail_mask(K - k);
        const __m256 x0 = _mm256_maskload_ps(x + k, t);
#pragma GCC unroll 4
        for (int i = 0; i < R; ++i)
            acc[i][0] = _mm256_fmadd_ps(_mm256_maskload_ps(A + (size_t)(m + i) * lda + k, t), x0, acc[i][0]);
    }
#pragma GCC unroll 4
    for (int i = 0; i < R; ++i) y[(size_t)(m + i) * ystride] = hsum8(_mm256_add_ps(acc[i][0], acc[i][1]));
}

}  // namespace

// y = A x: four rows at a time, each row's dot product in two 8-lane
// accumulators over 16 columns per step (tails masked) and summed across
// lanes at the end, so a row's result does not depend on which other rows
// share its block.
QL_AVX2 void sgemv_avx2(int M, int K, const float* A, size_t lda, const float* x, float* y, size_t ystride) {
    int m = 0;
    for (; m + 4 <= M; m += 4) gemv_rows<4>(m, K, A, lda, x, y, ystride);
    for (; m < M; ++m) gemv_rows<1>(m, K, A, lda, x, y, ystride);
}

}  // namespace kernels
}  // namespace ncnn
