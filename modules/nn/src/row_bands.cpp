#include "row_bands.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "kernels/scratch.h"
#include "parallel.h"

namespace ncnn {

namespace {

// A band's intermediate rows share a core's L2 cache (1 MB and more on the
// CPUs measured) with the rows it reads and writes and the kernels' own
// scratch.
constexpr size_t kBudgetBytes = 512 * 1024;
// At most this much work more than the layers run one after the other: on
// one thread, where a chain saves only memory traffic, and on several,
// where it also keeps each thread's rows in its own cache instead of
// handing every layer's output to the other threads.  Timed in one
// process, allowing half again as much work on several threads ran the
// face detector at 256 x 192 11 per cent faster at 4 and 8 threads, and
// the object detector at 480 x 352 10 to 14 per cent faster at 2 to 8
// (twice that changed nothing more); on one thread, 30 per cent made both
// 2 per cent slower.
constexpr double kMaxExtraWork = 0.15;
constexpr double kMaxExtraWorkThreads = 0.5;
// Chains whose intermediate blobs come to less than this gained nothing
// measurable from bands, timed in one process with bands on and off: the
// face recogniser's first block (1.7 MB) ran 3 to 6 per cent slower at 4
// threads, and leaving out the detectors' chains of 1 to 2 MB changed
// nothing; the object detector as a whole ran 13 to 16 per cent faster.
constexpr size_t kMinBlobBytes = 2 * 1024 * 1024;
// Nor did chains that do many multiply-adds per byte of intermediate blob:
// there the layers are bound by arithmetic, not by memory, and the rows
// computed twice and the smaller products of a band cost more than the
// traffic saved.  The recogniser's second block (12 per byte) ran 1 to 2
// per cent slower with bands; the detectors' chains, which gain, do 1.7 to
// 6.6.
constexpr double kMaxWorkPerByte = 8;

size_t aligned_plane(int64_t floats) { return static_cast<size_t>((floats + 15) / 16 * 16); }

// The input rows that output rows [a, b) of a stage read: [lo, hi) of the
// input, with pad_top and pad_bottom rows of the layer's padding around.
struct Rows {
    int lo, hi, pad_top, pad_bottom;
};

Rows input_rows(const RowStage& s, int a, int b) {
    const int64_t first = static_cast<int64_t>(a) * s.map.stride - s.map.pad_top;
    const int64_t end = static_cast<int64_t>(b - 1) * s.map.stride - s.map.pad_top + s.map.extent;
    Rows r;
    r.lo = static_cast<int>(std::max<int64_t>(0, first));
    r.hi = static_cast<int>(std::min<int64_t>(s.in_h, end));
    r.pad_top = static_cast<int>(r.lo - first);
    r.pad_bottom = static_cast<int>(end - r.hi);
    return r;
}

// Whether every output row's window reaches into the input: a band is then
// never all padding, which the kernels would skip as an empty input.
bool windows_touch_input(const RowStage& s) {
    const int64_t last_start = static_cast<int64_t>(s.map.out_h - 1) * s.map.stride - s.map.pad_top;
    return s.map.pad_top < s.map.extent && last_start < s.in_h;
}

}  // namespace

std::atomic<uint64_t> RowBands::chains_run_{0};

int RowBands::plan(const RowStage* stages, int count, int num_threads, int* band_rows) {
    int n = 0;
    while (n < count && n < kMaxStages && windows_touch_input(stages[n])) ++n;
    const int nt = std::max(1, num_threads);
    int64_t rows[kMaxStages];
    for (; n >= 2; --n) {
        const int height = stages[n - 1].map.out_h;
        size_t whole = 0;
        for (int i = 0; i + 1 < n; ++i)
            whole += aligned_plane(static_cast<int64_t>(stages[i].map.out_w) * stages[i].map.out_h) *
                     stages[i].map.out_c * sizeof(float);
        if (whole < kMinBlobBytes) break;  // and shorter chains have less
        double base = 0;
        for (int i = 0; i < n; ++i) base += static_cast<double>(stages[i].map.row_cost) * stages[i].map.out_h;
        if (base > kMaxWorkPerByte * static_cast<double>(whole)) continue;
        // Bands of a whole round per thread first, then two, ...: the
        // tallest that fit the budget, since shorter ones only add work.
        for (int per_thread = 1;; ++per_thread) {
            const int64_t bands = std::min<int64_t>(static_cast<int64_t>(per_thread) * nt, height);
            const int r = static_cast<int>((height + bands - 1) / bands);
            rows[n - 1] = r;
            for (int i = n - 1; i > 0; --i)
                rows[i - 1] = std::min<int64_t>(stages[i].in_h, (rows[i] - 1) * stages[i].map.stride +
                                                                    stages[i].map.extent);
            size_t bytes = 0;
            for (int i = 0; i + 1 < n; ++i)
                bytes += aligned_plane(rows[i] * stages[i].map.out_w) * stages[i].map.out_c * sizeof(float);
            if (bytes <= kBudgetBytes) {
                const int64_t count = (height + r - 1) / r;
                double work = 0;
                for (int i = 0; i < n; ++i) work += static_cast<double>(stages[i].map.row_cost) * rows[i];
                if (work * count <= base * (1 + (nt > 1 ? kMaxExtraWorkThreads : kMaxExtraWork))) {
                    *band_rows = r;
                    return n;
                }
                break;
            }
            if (r == 1) break;
        }
    }
    return 0;
}

void RowBands::run(const RowStage* stages, int count, const Mat& in, Mat& out, int band_rows, int num_threads) {
    const int n = count;
    const RowStage& last = stages[n - 1];
    out.create(last.map.out_w, last.map.out_h, last.map.out_c);
    if (out.empty()) throw std::bad_alloc();
    const int height = last.map.out_h;
    const int bands = (height + band_rows - 1) / band_rows;
    chains_run_.fetch_add(1, std::memory_order_relaxed);
    parallel_for(bands, num_threads, [&](int bi) {
        // Output rows [a, b) of each stage, from the last one back.
        int a[kMaxStages], b[kMaxStages];
        Rows r[kMaxStages];
        a[n - 1] = bi * band_rows;
        b[n - 1] = std::min(height, a[n - 1] + band_rows);
        for (int i = n - 1; i >= 0; --i) {
            r[i] = input_rows(stages[i], a[i], b[i]);
            if (i > 0) {
                a[i - 1] = r[i].lo;
                b[i - 1] = r[i].hi;
            }
        }
        size_t cstep[kMaxStages], offset[kMaxStages], total = 0;
        for (int i = 0; i + 1 < n; ++i) {
            cstep[i] = aligned_plane(static_cast<int64_t>(b[i] - a[i]) * stages[i].map.out_w);
            offset[i] = total;
            total += cstep[i] * stages[i].map.out_c;
        }
        float* buf = n > 1 ? kernels::scratch(kernels::kScratchBands, total) : nullptr;
        for (int i = 0; i < n; ++i) {
            const RowStage& s = stages[i];
            Layer::RowBand band;
            band.w = s.in_w;
            band.in_rows = r[i].hi - r[i].lo;
            band.pad_top = r[i].pad_top;
            band.pad_bottom = r[i].pad_bottom;
            if (i == 0) {
                band.in = static_cast<const float*>(in) + static_cast<size_t>(r[0].lo) * s.in_w;
                band.in_cstep = in.cstep;
            } else {
                band.in = buf + offset[i - 1];  // rows [a, b) of the stage before are exactly [lo, hi)
                band.in_cstep = cstep[i - 1];
            }
            const size_t first = static_cast<size_t>(a[i]) * s.map.out_w;
            if (i == n - 1) {
                band.out = static_cast<float*>(out) + first;
                band.out_cstep = out.cstep;
            } else {
                band.out = buf + offset[i];
                band.out_cstep = cstep[i];
            }
            band.out_w = s.map.out_w;
            band.out_rows = b[i] - a[i];
            if (!s.channelwise.empty()) {
                const size_t len = static_cast<size_t>(band.out_rows) * s.in_w;
                for (int q = 0; q < s.in_c; ++q) {
                    float* o = band.out + q * band.out_cstep;
                    std::memcpy(o, band.in + q * band.in_cstep, len * sizeof(float));
                    for (const Layer* x : s.channelwise) x->forward_channel(o, len, q);
                }
                continue;
            }
            if (!s.residual.empty()) {
                band.residual = static_cast<const float*>(s.residual) + first;
                band.residual_cstep = s.residual.cstep;
            }
            s.layer->forward_rows(band, s.fusion);
        }
    });
}

}  // namespace ncnn
