// Convolution as matrix product: out[outch][pixels] = W[outch][K] x col[K][pixels]
// with K = inch/group * kernel_h * kernel_w, one product per group.
//
// Output pixels are cut into column blocks small enough that a block's
// im2col columns stay in L2 between being written and being multiplied; the
// bias + activation pass then runs on the block's output while it is hot.
// A 1x1 stride-1 convolution needs no im2col at all: the input channels are
// already the rows of col (row stride = in_cstep).
//
// The products run on our AVX-512 or AVX2 kernel, on OpenBLAS only on a
// CPU with neither (see below).
//
// Parallel work is (group, column block) tasks.  When that gives fewer tasks
// than threads (small spatial size, many channels) the output channels are
// split as well, and the im2col columns are built once up front and shared.
#include <cblas.h>

#include <algorithm>
#include <cstring>

#include "conv_args.h"
#include "parallel.h"
#include "scratch.h"

namespace ncnn {
namespace kernels {

namespace {

// Fills col rows [K][n1-n0] for output pixels n0..n1 of one group.
void im2col_block(const ConvArgs& a, const float* in_g, int inch_g, int n0, int n1, float* col) {
    const int len_total = n1 - n0;
    if (len_total == 1 && a.dilation_w == 1) {
        // One output pixel (a kernel as large as its input): the column is
        // the window, copied a kernel row at a time.
        const int oy = n0 / a.out_w, ox = n0 - oy * a.out_w;
        const float* base = in_g + (size_t)oy * a.stride_h * a.w + (size_t)ox * a.stride_w;
        for (int c = 0; c < inch_g; ++c)
            for (int ky = 0; ky < a.kernel_h; ++ky) {
                std::memcpy(col, base + c * a.in_cstep + (size_t)ky * a.dilation_h * a.w, a.kernel_w * sizeof(float));
                col += a.kernel_w;
            }
        return;
    }
    float* dst = col;
    for (int c = 0; c < inch_g; ++c) {
        const float* ic = in_g + c * a.in_cstep;
        for (int ky = 0; ky < a.kernel_h; ++ky) {
            for (int kx = 0; kx < a.kernel_w; ++kx) {
                const float* base = ic + (size_t)ky * a.dilation_h * a.w + kx * a.dilation_w;
                float* d = dst;
                int n = n0;
                int oy = n / a.out_w, ox = n - oy * a.out_w;
                while (n < n1) {
                    const int len = std::min(a.out_w - ox, n1 - n);
                    const float* src = base + (size_t)oy * a.stride_h * a.w + (size_t)ox * a.stride_w;
                    if (a.stride_w == 1) {
                        std::memcpy(d, src, len * sizeof(float));
                    } else {
                        const int s = a.stride_w;
                        for (int i = 0; i < len; ++i) d[i] = src[i * s];
                    }
                    d += len;
                    n += len;
                    ox = 0;
                    ++oy;
                }
                dst += len_total;
            }
        }
    }
}

}  // namespace

void conv_gemm(const ConvArgs& a) {
    blas_single_thread();
    const int group = a.group;
    const int inch_g = a.inch / group;
    const int M = a.outch / group;
    const int K = inch_g * a.kernel_h * a.kernel_w;
    const int N = a.out_w * a.out_h;
    const int nt = a.num_threads;
    const bool direct = a.kernel_w == 1 && a.kernel_h == 1 && a.stride_w == 1 && a.stride_h == 1 &&
                        a.out_w == a.w;

    // Column block: about 256 KB of im2col data per block, at least 64
    // columns.  With several threads, about four blocks per thread: the
    // pool deals each thread a run of consecutive blocks, and the others
    // take what a slow thread has not started, which evens the loop out
    // only when each run has several blocks.  Threads do run at different
    // speeds, on a busy machine and on a virtual one whose processors share
    // their cores: on such a machine one block per thread ran 2 to 10 %
    // slower at 4 and 8 threads while it was quiet, and 13 % slower under
    // load.  A block keeps a whole register panel (32 columns) unless a
    // thread's share is smaller.  (The AVX2 kernel's panels are 24 columns;
    // it takes a block's last 8 or 16 at about the same speed.)
    int nb = std::max(64, (int)((64 * 1024) / std::max(K, 1)) / 16 * 16);
    if (direct) nb = std::max(nb, 512);
    if (nt > 1) {
        const int share = ((N + nt - 1) / nt + 15) / 16 * 16;
        const int quarter = ((N + 4 * nt - 1) / (4 * nt) + 15) / 16 * 16;
        nb = std::min(nb, std::max(std::min(32, share), quarter));
    }
    nb = std::min(nb, N);
    const int nblocks = (N + nb - 1) / nb;
    const int gn_tasks = group * nblocks;

    int mblocks = 1;
    if (gn_tasks < nt && M >= 32) {
        mblocks = std::min((nt + gn_tasks - 1) / gn_tasks, M / 16);
        if (mblocks < 1) mblocks = 1;
    }
    const int mb = ((M + mblocks - 1) / mblocks + 7) / 8 * 8;
    mblocks = (M + mb - 1) / mb;

    // With output channels split, build every group's columns once and share.
    const float* shared_col = nullptr;
    if (mblocks > 1 && !direct) {
        float* col = scratch(kScratchShared, (size_t)group * K * N);
        parallel_for(gn_tasks, nt, [&](int t) {
            const int g = t / nblocks, bi = t % nblocks;
            const int n0 = bi * nb, n1 = std::min(N, n0 + nb);
            // Block-major storage: block bi of group g is K x (n1-n0).
            float* dst = col + (size_t)g * K * N + (size_t)K * n0;
            im2col_block(a, a.in + (size_t)g * inch_g * a.in_cstep, inch_g, n0, n1, dst);
        });
        shared_col = col;
    }

    // Our own kernels fuse bias and activation and skip the packing a
    // general BLAS does, and each computes an output as the same sum in the
    // same order whichever block of rows and columns it lands in, which the
    // cut above needs: the BLAS rounds an output differently with the shape
    // of the call (its edge code and blocking), so with it the bits would
    // follow the thread count.  The AVX2 kernel, on a CPU without AVX-512,
    // ran level with the BLAS or faster on every shape measured (products
    // of 16 to 512 rows, 48 to 3136 columns and inner dimensions of 16 to
    // 2304, one thread: 0.97 to 1.5 times its speed; 3 times on the blocks
    // of 16 to 120 columns that a cut over several threads makes).
    const bool use_avx512 = cpu_has_avx512();
    const float* packed_rows =
        a.packed && a.packed->form == PackedWeights::kGemmRows ? a.packed->data.data() : nullptr;
    const bool use_avx2 = !use_avx512 && cpu_has_avx2_fma();

    const int ntasks = gn_tasks * mblocks;
    parallel_for(ntasks, nt, [&](int t) {
        const int mi = t % mblocks;
        const int gn = t / mblocks;
        const int g = gn / nblocks, bi = gn % nblocks;
        const int n0 = bi * nb, n1 = std::min(N, n0 + nb), nlen = n1 - n0;
        const int m0 = mi * mb, mlen = std::min(M, m0 + mb) - m0;
        const float* in_g = a.in + (size_t)g * inch_g * a.in_cstep;

        const float* B;
        int ldb;
        if (direct) {
            B = in_g + n0;
            ldb = (int)a.in_cstep;
        } else if (shared_col) {
            B = shared_col + (size_t)g * K * N + (size_t)K * n0;
            ldb = nlen;
        } else {
            float* col = scratch(kScratchColumns, (size_t)K * nlen);
            im2col_block(a, in_g, inch_g, n0, n1, col);
            B = col;
            ldb = nlen;
        }

        const int oc0 = g * M + m0;
        float* C = a.out + (size_t)oc0 * a.out_cstep + n0;
        const float* A = a.weight + (size_t)oc0 * K;
        const float* bias = a.bias ? a.bias + oc0 : nullptr;
        const ActParams act = act_from(a.act, oc0);
        const float* R = a.residual ? a.residual + (size_t)oc0 * a.residual_cstep + n0 : nullptr;
        if (N == 1) {
            // A single output pixel (a kernel as large as its input, e.g. the
            // 7x7 head of a landmark network): matrix times vector, which a
            // column-panel GEMM would run at 1/32 of its width.  Only for a
            // layer of one pixel: a last column block of one pixel (of 49
            // split over four threads) goes through the GEMM like the others,
            // so that its sums do not depend on the thread count.  B is one
            // column, contiguous after im2col; a 1x1 layer's (one pixel per
            // input channel) is gathered first.
            if (use_avx512 || use_avx2) {
                if (ldb != 1) {
                    float* x = scratch(kScratchColumns, (size_t)K);
                    for (int k = 0; k < K; ++k) x[k] = B[(size_t)k * ldb];
                    B = x;
                }
                if (use_avx512)
                    sgemv_avx512(mlen, K, A, K, B, C, a.out_cstep);
                else
                    sgemv_avx2(mlen, K, A, K, B, C, a.out_cstep);
            } else {
                cblas_sgemv(CblasRowMajor, CblasNoTrans, mlen, K, 1.f, A, K, B, ldb, 0.f, C, (int)a.out_cstep);
            }
            for (int m = 0; m < mlen; ++m) {
                float& v = C[(size_t)m * a.out_cstep];
                v = activate(v + (bias ? bias[m] : 0.f), channel_act(act, m));
            }
            if (R) add_residual(C, a.out_cstep, R, a.residual_cstep, mlen, 1);
        } else if (use_avx512) {
            sgemm_avx512(mlen, nlen, K, A, K, B, ldb, C, a.out_cstep, bias, act,
                         packed_rows ? packed_rows + (size_t)oc0 * K : nullptr, R, a.residual_cstep);
        } else if (use_avx2) {
            sgemm_avx2(mlen, nlen, K, A, K, B, ldb, C, a.out_cstep, bias, act);
            if (R) add_residual(C, a.out_cstep, R, a.residual_cstep, mlen, nlen);
        } else {
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, mlen, nlen, K, 1.f, A, K, B, ldb, 0.f, C,
                        (int)a.out_cstep);
            for (int m = 0; m < mlen; ++m)
                bias_activate(C + (size_t)m * a.out_cstep, nlen, bias ? bias[m] : 0.f, channel_act(act, m));
            if (R) add_residual(C, a.out_cstep, R, a.residual_cstep, mlen, nlen);
        }
    });
}

void pack_gemm_rows(const float* weight, int outch, int k, int group, float* packed) {
    const int M = outch / group;
    for (int g = 0; g < group; ++g) {
        const size_t first = (size_t)g * M * k;
        // Rows past the last whole block of eight are read in place.
        pack_a_avx512(M, k, weight + first, k, packed + first);
        const int m8 = M / 8 * 8;
        std::memcpy(packed + first + (size_t)m8 * k, weight + first + (size_t)m8 * k,
                    (size_t)(M - m8) * k * sizeof(float));
    }
}

void gemv(int M, int K, const float* A, size_t lda, const float* x, float* y) {
    if (M <= 0 || K <= 0) return;
    if (cpu_has_avx512()) {
        sgemv_avx512(M, K, A, lda, x, y, 1);
        return;
    }
    if (cpu_has_avx2_fma()) {
        sgemv_avx2(M, K, A, lda, x, y, 1);
        return;
    }
    blas_single_thread();
    cblas_sgemv(CblasRowMajor, CblasNoTrans, M, K, 1.f, A, (int)lda, x, 1, 0.f, y, 1);
}

}  // namespace kernels
}  // namespace ncnn
