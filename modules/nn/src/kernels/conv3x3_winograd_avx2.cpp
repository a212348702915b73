// 3x3 stride-1 convolution by Winograd F(4x4, 3x3): each 6x6 input tile is
// transformed (B^T d B), multiplied element-wise with the transformed
// kernel (G g G^T) and summed over input channels, and transformed back
// (A^T m A) into a 4x4 output tile.  That needs 36 multiplies per 16
// outputs instead of 144; the per-element products over channels become 36
// independent GEMMs, which is where the time goes.  They run on our own
// GEMM (AVX-512, else AVX2), which sums each product over the channels in
// the same order whatever chunk of tiles it belongs to: the chunks follow
// the thread count, and the output must not.
//
// Data layouts (channel counts rounded up to 8 with zeros so the transforms
// work on eight channels per AVX2 vector):
//   pixels  [Hp][Wp][inch8]          the input with channels innermost
//   V       [36][chunk][inch8]       transformed input tiles of a chunk
//   U       [36][inch8][outch8]      transformed kernels (cached, see below)
//   M       [36][chunk][outch8]      products, M_i = V_i x U_i
// The output transform handles eight output channels at once and
// transposes 4-pixel row pieces back into the channel-major output.
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "avx2_util.h"
#include "conv_args.h"
#include "parallel.h"
#include "scratch.h"

namespace ncnn {
namespace kernels {

namespace {

inline int round8(int n) { return (n + 7) / 8 * 8; }

// A chunk's transformed tiles and products together, about half of L2.
constexpr size_t kChunkBytes = 512 * 1024;

// ---------------------------------------------------------------------------
// Transformed kernels.  A network runs the same layers again and again, so
// transforming per call would waste about a tenth of the layer's time.  The
// cache is keyed by the weight pointer and shape and checked against a copy
// of the weights, so a freed network whose memory is reused by another
// never hands out stale kernels.  Bounded in size; cleared when full.

struct TransformedKernel {
    const float* src;
    int outch, inch;
    std::vector<float> original;
    std::vector<float> u;  // [36][inch8][outch8]
};

std::mutex g_cache_mutex;
std::vector<std::shared_ptr<const TransformedKernel>> g_cache;
size_t g_cache_bytes = 0;
const size_t kCacheLimitBytes = 64u << 20;

void transform_kernels(const float* weight, int outch, int inch, float* u) {
    const int inch8 = round8(inch), outch8 = round8(outch);
    std::fill(u, u + (size_t)36 * inch8 * outch8, 0.f);
    for (int p = 0; p < outch; ++p) {
        for (int q = 0; q < inch; ++q) {
            const float* g = weight + ((size_t)p * inch + q) * 9;
            // tmp = G g (6x3), one kernel column at a time.
            float tmp[6][3];
            for (int c = 0; c < 3; ++c) {
                const float g0 = g[c], g1 = g[3 + c], g2 = g[6 + c];
                tmp[0][c] = g0 * 0.25f;
                tmp[1][c] = -(g0 + g1 + g2) / 6.f;
                tmp[2][c] = -(g0 - g1 + g2) / 6.f;
                tmp[3][c] = g0 / 24.f + g1 / 12.f + g2 / 6.f;
                tmp[4][c] = g0 / 24.f - g1 / 12.f + g2 / 6.f;
                tmp[5][c] = g2;
            }
            // U = tmp G^T (6x6).
            for (int r = 0; r < 6; ++r) {
                const float g0 = tmp[r][0], g1 = tmp[r][1], g2 = tmp[r][2];
                const float row[6] = {g0 * 0.25f,
                                      -(g0 + g1 + g2) / 6.f,
                                      -(g0 - g1 + g2) / 6.f,
                                      g0 / 24.f + g1 / 12.f + g2 / 6.f,
                                      g0 / 24.f - g1 / 12.f + g2 / 6.f,
                                      g2};
                for (int c = 0; c < 6; ++c) u[((size_t)(r * 6 + c) * inch8 + q) * outch8 + p] = row[c];
            }
        }
    }
}

}  // namespace

std::vector<float> winograd_transformed_kernels(const float* weight, int outch, int inch) {
    std::vector<float> u((size_t)36 * round8(inch) * round8(outch));
    transform_kernels(weight, outch, inch, u.data());
    return u;
}

namespace {

std::shared_ptr<const TransformedKernel> transformed_kernels(const float* weight, int outch, int inch) {
    const size_t n = (size_t)outch * inch * 9;
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    for (const auto& e : g_cache)
        if (e->src == weight && e->outch == outch && e->inch == inch &&
            std::memcmp(e->original.data(), weight, n * sizeof(float)) == 0)
            return e;
    auto e = std::make_shared<TransformedKernel>();
    e->src = weight;
    e->outch = outch;
    e->inch = inch;
    e->original.assign(weight, weight + n);
    e->u.resize((size_t)36 * round8(inch) * round8(outch));
    transform_kernels(weight, outch, inch, e->u.data());
    const size_t bytes = (e->original.size() + e->u.size()) * sizeof(float);
    if (g_cache_bytes + bytes > kCacheLimitBytes) {
        g_cache.clear();  // users still holding an entry keep it alive
        g_cache_bytes = 0;
    }
    g_cache.push_back(e);
    g_cache_bytes += bytes;
    return e;
}

// ---------------------------------------------------------------------------
// 1-D transforms on eight lanes.

// B^T z (z: six values) -> r (six values)
QL_AVX2 inline void bt6(const __m256 z[6], __m256 r[6]) {
    const __m256 four = _mm256_set1_ps(4.f), five = _mm256_set1_ps(5.f), two = _mm256_set1_ps(2.f);
    r[0] = _mm256_fmadd_ps(four, z[0], _mm256_fnmadd_ps(five, z[2], z[4]));
    const __m256 a = _mm256_fnmadd_ps(four, z[2], z[4]);  // z4 - 4 z2
    const __m256 b = _mm256_fnmadd_ps(four, z[1], z[3]);  // z3 - 4 z1
    r[1] = _mm256_add_ps(a, b);
    r[2] = _mm256_sub_ps(a, b);
    const __m256 c = _mm256_sub_ps(z[4], z[2]);
    const __m256 d = _mm256_mul_ps(two, _mm256_sub_ps(z[3], z[1]));
    r[3] = _mm256_add_ps(c, d);
    r[4] = _mm256_sub_ps(c, d);
    r[5] = _mm256_fmadd_ps(four, z[1], _mm256_fnmadd_ps(five, z[3], z[5]));
}

// A^T z (z: six values) -> r (four values)
QL_AVX2 inline void at6(const __m256 z[6], __m256 r[4]) {
    const __m256 s12 = _mm256_add_ps(z[1], z[2]), d12 = _mm256_sub_ps(z[1], z[2]);
    const __m256 s34 = _mm256_add_ps(z[3], z[4]), d34 = _mm256_sub_ps(z[3], z[4]);
    r[0] = _mm256_add_ps(_mm256_add_ps(z[0], s12), s34);
    r[1] = _mm256_fmadd_ps(_mm256_set1_ps(2.f), d34, d12);
    r[2] = _mm256_fmadd_ps(_mm256_set1_ps(4.f), s34, s12);
    r[3] = _mm256_add_ps(_mm256_fmadd_ps(_mm256_set1_ps(8.f), d34, d12), z[5]);
}

// ---------------------------------------------------------------------------

struct Geometry {
    int tiles_x, tiles_y, tiles;
    int wp, hp;  // padded pixel grid: tiles*4 + 2
    int inch8, outch8;
};

// Channel-major input -> pixels [hp][wp][inch8].  Outside the input the
// border value (for an implicit border) or zero; padding channels are zero.
// Pixels past the padded extent only feed discarded outputs.
QL_AVX2 void to_pixels(const ConvArgs& a, const Geometry& g, float* px, int y0, int y1) {
    const int sw = a.border ? a.src_w : a.w, sh = a.border ? a.src_h : a.h;
    const int pl = a.border ? a.pad_left : 0, pt = a.border ? a.pad_top : 0;
    const float value = a.border ? a.pad_value : 0.f;
    const size_t c8 = g.inch8;
    auto fill_pixel = [&](float* d) {
        for (int q = 0; q < a.inch; ++q) d[q] = value;
        for (int q = a.inch; q < g.inch8; ++q) d[q] = 0.f;
    };
    for (int y = y0; y < y1; ++y) {
        float* row = px + (size_t)y * g.wp * c8;
        const int sy = y - pt;
        if (sy < 0 || sy >= sh) {
            for (int x = 0; x < g.wp; ++x) fill_pixel(row + x * c8);
            continue;
        }
        const int x0 = pl, x1 = std::min(pl + sw, g.wp);  // pixels copied from the input row
        for (int x = 0; x < x0; ++x) fill_pixel(row + x * c8);
        for (int x = x1; x < g.wp; ++x) fill_pixel(row + x * c8);
        const float* src = a.in + (size_t)sy * sw;  // src[x - pl] = input pixel of padded column x
        int q = 0;
        for (; q + 8 <= a.inch; q += 8) {
            int x = x0;
            for (; x + 8 <= x1; x += 8)
                transpose8x8(src + q * a.in_cstep + (x - pl), a.in_cstep, row + x * c8 + q, c8);
            for (; x < x1; ++x)
                for (int j = 0; j < 8; ++j) row[x * c8 + q + j] = src[(q + j) * a.in_cstep + (x - pl)];
        }
        for (int x = x0; x < x1; ++x) {
            float* d = row + x * c8;
            for (int j = q; j < a.inch; ++j) d[j] = src[j * a.in_cstep + (x - pl)];
            for (int j = a.inch; j < g.inch8; ++j) d[j] = 0.f;
        }
    }
}

// Tiles [t0, t1) into v, whose 36 planes hold t1 - t0 tiles each.
// Channels in whole sixteens go through the AVX-512 build where the CPU
// has it, the rest (eight) through this one.
QL_AVX2 void input_transform(const Geometry& g, const float* px, float* v, int t0, int t1) {
    const int q16 = cpu_has_avx512() ? g.inch8 / 16 * 16 : 0;
    if (q16 > 0) winograd_input_avx512(px, g.wp, g.inch8, g.tiles_x, v, t0, t1, q16);
    if (q16 == g.inch8) return;
    const size_t istride = (size_t)(t1 - t0) * g.inch8;  // between the 36 planes of V
    for (int t = t0; t < t1; ++t) {
        const int ty = t / g.tiles_x, tx = t % g.tiles_x;
        const float* base = px + ((size_t)(ty * 4) * g.wp + tx * 4) * g.inch8;
        for (int q = q16; q < g.inch8; q += 8) {
            __m256 rows[6][6];
            for (int r = 0; r < 6; ++r) {
                __m256 z[6];
                const float* p = base + (size_t)r * g.wp * g.inch8 + q;
                for (int c = 0; c < 6; ++c) z[c] = _mm256_loadu_ps(p + (size_t)c * g.inch8);
                bt6(z, rows[r]);  // rows[r][c] = (d B)[r][c]
            }
            float* out = v + (size_t)(t - t0) * g.inch8 + q;
            for (int c = 0; c < 6; ++c) {
                __m256 z[6], r6[6];
                for (int r = 0; r < 6; ++r) z[r] = rows[r][c];
                bt6(z, r6);  // (B^T d B)[r][c]
                for (int r = 0; r < 6; ++r) _mm256_storeu_ps(out + (size_t)(r * 6 + c) * istride, r6[r]);
            }
        }
    }
}

// Tiles [t0, t1) from m, whose 36 planes hold t1 - t0 tiles each.
QL_AVX2 void output_transform(const ConvArgs& a, const Geometry& g, const float* m, int t0, int t1) {
    const size_t istride = (size_t)(t1 - t0) * g.outch8;
    for (int t = t0; t < t1; ++t) {
        const int ty = t / g.tiles_x, tx = t % g.tiles_x;
        const int oy0 = ty * 4, ox0 = tx * 4;
        const int nrows = std::min(4, a.out_h - oy0), ncols = std::min(4, a.out_w - ox0);
        for (int p = 0; p < g.outch8; p += 8) {
            if (p >= a.outch) break;
            const float* src = m + (size_t)(t - t0) * g.outch8 + p;
            // cols[c][r] = (A^T m)[r][c]
            __m256 cols[6][4];
            for (int c = 0; c < 6; ++c) {
                __m256 z[6];
                for (int r = 0; r < 6; ++r) z[r] = _mm256_loadu_ps(src + (size_t)(r * 6 + c) * istride);
                at6(z, cols[c]);
            }
            __m256 bias = _mm256_setzero_ps();
            if (a.bias) {
                const int nb = std::min(8, a.outch - p);
                bias = _mm256_maskload_ps(a.bias + p, tail_mask(nb));
            }
            const int nch = std::min(8, a.outch - p);
            for (int r = 0; r < nrows; ++r) {
                __m256 z[6], y[4];
                for (int c = 0; c < 6; ++c) z[c] = cols[c][r];
                at6(z, y);
                for (int c = 0; c < 4; ++c) y[c] = act8(_mm256_add_ps(y[c], bias), a.act);
                // 4 pixels x 8 channels -> 8 channels x 4 pixels
                const __m256 t0v = _mm256_unpacklo_ps(y[0], y[1]), t1v = _mm256_unpackhi_ps(y[0], y[1]);
                const __m256 t2v = _mm256_unpacklo_ps(y[2], y[3]), t3v = _mm256_unpackhi_ps(y[2], y[3]);
                __m256 ch[4];
                ch[0] = _mm256_shuffle_ps(t0v, t2v, 0x44);
                ch[1] = _mm256_shuffle_ps(t0v, t2v, 0xEE);
                ch[2] = _mm256_shuffle_ps(t1v, t3v, 0x44);
                ch[3] = _mm256_shuffle_ps(t1v, t3v, 0xEE);
                for (int j = 0; j < nch; ++j) {
                    const __m128 v4 = j < 4 ? _mm256_castps256_ps128(ch[j]) : _mm256_extractf128_ps(ch[j - 4], 1);
                    float* dst = a.out + (size_t)(p + j) * a.out_cstep + (size_t)(oy0 + r) * a.out_w + ox0;
                    if (ncols == 4) {
                        _mm_storeu_ps(dst, v4);
                    } else {
                        alignas(16) float tmp[4];
                        _mm_store_ps(tmp, v4);
                        for (int c = 0; c < ncols; ++c) dst[c] = tmp[c];
                    }
                }
            }
        }
    }
}

}  // namespace

void conv3x3_winograd_avx2(const ConvArgs& a) {
    Geometry g;
    g.tiles_x = (a.out_w + 3) / 4;
    g.tiles_y = (a.out_h + 3) / 4;
    g.tiles = g.tiles_x * g.tiles_y;
    g.wp = g.tiles_x * 4 + 2;
    g.hp = g.tiles_y * 4 + 2;
    g.inch8 = round8(a.inch);
    g.outch8 = round8(a.outch);
    const int nt = a.num_threads;
    const bool use_avx512 = cpu_has_avx512();

    // Transformed at load by the layer, else taken from the cache.
    std::shared_ptr<const TransformedKernel> kern;
    const float* u = nullptr;
    if (a.packed && a.packed->form == PackedWeights::kWinograd) {
        u = a.packed->data.data();
    } else {
        kern = transformed_kernels(a.weight, a.outch, a.inch);
        u = kern->u.data();
    }
    float* px = scratch(kScratchShared, (size_t)g.hp * g.wp * g.inch8);

    // The pixels first, over the whole layer (tiles overlap by two rows);
    // then each chunk of tiles goes through the input transform, the 36
    // products and the output transform in one go, its V and M in this
    // thread's scratch, small enough to stay in cache in between.  Chunks
    // are as many as the cache size asks for, at least a few per thread.
    const int chunks_px = nt > 1 ? nt * 4 : 1;
    parallel_for(chunks_px, nt, [&](int c) {
        const int y0 = (int)((long)g.hp * c / chunks_px), y1 = (int)((long)g.hp * (c + 1) / chunks_px);
        to_pixels(a, g, px, y0, y1);
    });
    // Every chunk reads all of U again: with many channels (U of a few MB)
    // chunks are made larger, so that U is not read many more times than
    // the chunks' own data would spill.
    const size_t per_tile = (size_t)36 * (g.inch8 + g.outch8) * sizeof(float);
    const size_t u_bytes = (size_t)36 * g.inch8 * g.outch8 * sizeof(float);
    const size_t chunk_bytes = std::max(kChunkBytes, 4 * u_bytes);
    const int cache_chunks = (int)(((size_t)g.tiles * per_tile + chunk_bytes - 1) / chunk_bytes);
    const int chunks = std::min(g.tiles, std::max(cache_chunks, nt > 1 ? nt * 2 : 1));
    parallel_for(chunks, nt, [&](int c) {
        const int t0 = (int)((long)g.tiles * c / chunks), t1 = (int)((long)g.tiles * (c + 1) / chunks);
        const int ct = t1 - t0;
        float* v = scratch(kScratchColumns, (size_t)36 * ct * g.inch8);
        float* m = scratch(kScratchWeights, (size_t)36 * ct * g.outch8);
        input_transform(g, px, v, t0, t1);
        for (int i = 0; i < 36; ++i) {
            const float* vi = v + (size_t)i * ct * g.inch8;
            const float* ui = u + (size_t)i * g.inch8 * g.outch8;
            float* mi = m + (size_t)i * ct * g.outch8;
            if (use_avx512)
                sgemm_avx512(ct, g.outch8, g.inch8, vi, g.inch8, ui, g.outch8, mi, g.outch8, nullptr, ActParams());
            else
                sgemm_avx2(ct, g.outch8, g.inch8, vi, g.inch8, ui, g.outch8, mi, g.outch8, nullptr, ActParams());
        }
        output_transform(a, g, m, t0, t1);
    });
}

}  // namespace kernels
}  // namespace ncnn
