// A chain of convolutions run together, band by band of output rows.
//
// Between two layers of a network, each layer's output makes a round trip
// through memory, and in parallel runs the next layer reads most of it from
// other processors' caches: a layer splits its work by output channel or
// by pixel block, never as the layer before it did.  Where each of a few
// convolutions alone consumes what the one before produces (the 1x1
// expansion, depthwise filter and 1x1 projection of an inverted residual
// block), the chain instead runs one band of rows of its last output at a
// time, on one thread, computing the rows each layer needs from the layer
// before into that thread's scratch: the intermediate blobs are never
// written out whole, and a thread reads only what it wrote.
//
// The price is the rows a band's layers compute twice: those the next
// band's kernel windows also read.  Bands are made as tall as the scratch
// budget allows, and a chain is cut where that price grows too high.
// Chains whose intermediate blobs are small enough to stay in the caches
// between layers anyway run layer by layer.
//
// Every kernel the layers allow (Layer::row_map) computes an output pixel
// the same way whatever rows it is asked for, so the bands give the same
// bits as the layers run one after the other, at any thread count.
#ifndef QL_NN_ROW_BANDS_H
#define QL_NN_ROW_BANDS_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "layer.h"
#include "ncnn/mat.h"

namespace ncnn {

// One layer of a chain: its input's shape, how its rows map, what runs
// fused with it, and the sum's other input (of the layer's output shape)
// when it adds one.
struct RowStage {
    const Layer* layer = nullptr;
    // Instead of a convolution (layer null): channel-wise layers applied in
    // turn to a copy of the input, row for row (map: extent 1, stride 1).
    std::vector<const Layer*> channelwise;
    int in_w = 0, in_h = 0, in_c = 0;
    Layer::RowMap map;
    Layer::Fusion fusion;  // its residual unused: see `residual`
    Mat residual;
};

class RowBands {
public:
    // Longest chain tried.
    static constexpr int kMaxStages = 8;

    // How many of the stages to run together, and the band height of the
    // last one's output, so that a band's scratch fits the budget and the
    // rows computed twice stay few: the longest such prefix of two or more
    // stages.  0 when there is none.
    static int plan(const RowStage* stages, int count, int num_threads, int* band_rows);

    // Runs the stages on `in` (the first stage's input) into `out`, made
    // here with the last stage's output shape.  Any throw (memory) is the
    // caller's.
    static void run(const RowStage* stages, int count, const Mat& in, Mat& out, int band_rows, int num_threads);

    // Chains run so far in this process (for tests).
    static uint64_t chains_run() { return chains_run_.load(std::memory_order_relaxed); }

private:
    static std::atomic<uint64_t> chains_run_;
};

}  // namespace ncnn

#endif  // QL_NN_ROW_BANDS_H
