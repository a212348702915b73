// Chains of convolutions run by bands of rows must give the very bits of
// the layers run one by one, at any thread count, whichever blob is asked
// for, on every vector code path the CPU has.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "ncnn/mat.h"
#include "ncnn/net.h"
#include "nn_test_util.h"
#include "row_bands.h"

namespace {

// Random weights for every layer of a param text that reads any:
// convolutions (a float32 tag, the weights, the bias), BatchNorm (slopes,
// means, positive variances, biases) and PReLU (slopes).
std::vector<unsigned char> random_weights(const std::string& param, std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-0.5f, 0.5f), pos(0.5f, 1.5f);
    std::vector<float> w;
    std::istringstream lines(param);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream tokens(line);
        std::string type, tok;
        tokens >> type;
        int key0 = 0, bias = 0, size = 0;
        while (tokens >> tok) {
            if (tok.rfind("0=", 0) == 0) key0 = std::stoi(tok.substr(2));
            if (tok.rfind("5=", 0) == 0) bias = std::stoi(tok.substr(2));
            if (tok.rfind("6=", 0) == 0) size = std::stoi(tok.substr(2));
        }
        if (type == "Convolution" || type == "ConvolutionDepthWise") {
            w.push_back(0.f);
            for (int i = 0; i < size + (bias ? key0 : 0); ++i) w.push_back(u(rng));
        } else if (type == "BatchNorm") {
            for (int i = 0; i < key0; ++i) w.push_back(pos(rng));
            for (int i = 0; i < key0; ++i) w.push_back(u(rng));
            for (int i = 0; i < key0; ++i) w.push_back(pos(rng));
            for (int i = 0; i < key0; ++i) w.push_back(u(rng));
        } else if (type == "PReLU") {
            for (int i = 0; i < key0; ++i) w.push_back(u(rng));
        }
    }
    std::vector<unsigned char> bytes(w.size() * sizeof(float));
    std::memcpy(bytes.data(), w.data(), bytes.size());
    return bytes;
}

bool same_bits(const ncnn::Mat& a, const ncnn::Mat& b) {
    if (a.w != b.w || a.h != b.h || a.c != b.c) return false;
    for (int q = 0; q < a.c; ++q)
        if (std::memcmp(a.channel(q).data, b.channel(q).data, sizeof(float) * a.w * a.h) != 0) return false;
    return true;
}

struct Case {
    const char* what;
    int w, h, c;
    const char* param;
    const char* middle;  // a blob inside the chain, asked for on its own
    // The blobs that, asked for in turn, cut every chain but keep what
    // each convolution fuses (a BatchNorm folded into the weights rounds
    // otherwise); null for all of them.
    const char* cuts;
};

// Each has over 2 MB of intermediate blobs and few multiply-adds per byte
// of them, so that its chains run.
const Case kCases[] = {
    {"the input scaled, inverted residual blocks with a shortcut and a stride-2 filter", 301, 245, 3,
     "7767517\n15 16\nInput in 0 1 in\n"
     "BinaryOp pre_mul 1 1 in pm 0=2 1=1 2=5.00000000e-01\nBinaryOp pre_add 1 1 pm pa 0=0 1=1 2=5.00000000e-01\n"
     "Convolution c0 1 1 pa a0 0=16 1=3 3=2 4=1 5=1 6=432 9=2 -23310=1,1.000000e-01\n"
     "Convolution c1 1 1 a0 a1 0=16 1=1 5=1 6=256 9=2 -23310=1,1.000000e-01\n"
     "ConvolutionDepthWise d2 1 1 a1 a2 0=16 1=3 4=1 5=1 6=144 7=16 9=2 -23310=1,1.000000e-01\n"
     "Convolution c3 1 1 a2 a3 0=8 1=1 5=1 6=128\n"
     "Split s3 1 2 a3 b0 b1\n"
     "Convolution c4 1 1 b0 a4 0=32 1=1 5=1 6=256 9=1\n"
     "ConvolutionDepthWise d5 1 1 a4 a5 0=32 1=3 4=1 5=1 6=288 7=32 9=1\n"
     "Convolution c6 1 1 a5 a6 0=8 1=1 5=1 6=256\n"
     "Eltwise e6 2 1 a6 b1 e6 0=1\n"
     "Convolution c7 1 1 e6 a7 0=32 1=1 5=1 6=256 9=2 -23310=1,1.000000e-01\n"
     "ConvolutionDepthWise d8 1 1 a7 a8 0=32 1=3 3=2 4=1 5=1 6=288 7=32 9=2 -23310=1,1.000000e-01\n"
     "Convolution c9 1 1 a8 out 0=16 1=1 5=1 6=512\n",
     "a2", nullptr},
    {"BatchNorm and PReLU layers after each convolution, the shortcut added first", 130, 97, 16,
     "7767517\n11 12\nInput in 0 1 in\nSplit sp 1 2 in x0 x1\n"
     "Convolution c1 1 1 x0 a1 0=32 1=1 6=512\nBatchNorm b1 1 1 a1 n1 0=32\nPReLU p1 1 1 n1 r1 0=32\n"
     "ConvolutionDepthWise d2 1 1 r1 a2 0=32 1=3 4=1 6=288 7=32\nBatchNorm b2 1 1 a2 n2 0=32\n"
     "PReLU p2 1 1 n2 r2 0=32\n"
     "Convolution c3 1 1 r2 a3 0=16 1=1 6=512\nBatchNorm b3 1 1 a3 n3 0=16\nBinaryOp add 2 1 x1 n3 out 0=0\n",
     "n2", "r1 r2"},
    {"a padded 3x3 of stride 2, 5x5 and 7x7 filters, dilation, a 1x1 of stride 2, SAME padding", 400, 283, 2,
     "7767517\n8 8\nInput in 0 1 in\n"
     "Convolution c0 1 1 in a0 0=48 1=3 3=2 4=1 5=1 6=864\n"
     "Convolution c1 1 1 a0 a1 0=8 1=1 5=1 6=384\n"
     "ConvolutionDepthWise d2 1 1 a1 a2 0=8 1=5 3=2 4=2 5=1 6=200 7=8\n"
     "ConvolutionDepthWise d3 1 1 a2 a3 0=8 1=7 4=3 5=1 6=392 7=8 9=1\n"
     "ConvolutionDepthWise d4 1 1 a3 a4 0=8 1=3 2=2 4=2 5=1 6=72 7=8\n"
     "Convolution c5 1 1 a4 a5 0=8 1=1 3=2 5=1 6=64\n"
     "ConvolutionDepthWise d6 1 1 a5 out 0=8 1=3 3=2 4=-233 5=1 6=72 7=8\n",
     "a3", nullptr},
    // The filter's last output row reads padding only, and the 3x3 after
    // it is computed by tiles: the chain stops before each of them.
    {"a BatchNorm in front, padding rows only at the bottom, a tiled 3x3", 240, 170, 4,
     "7767517\n8 8\nInput in 0 1 in\nBatchNorm bn 1 1 in n 0=4\n"
     "Convolution c1 1 1 n a1 0=32 1=1 5=1 6=128 9=1\n"
     "ConvolutionDepthWise d2 1 1 a1 a2 0=32 1=3 4=1 5=1 6=288 7=32 9=1\n"
     "Convolution c3 1 1 a2 c3 0=16 1=1 5=1 6=512\n"
     "ConvolutionDepthWise d3 1 1 c3 a3 0=16 1=3 4=1 14=0 15=1 16=3 5=1 6=144 7=16\n"
     "Convolution c4 1 1 a3 a4 0=16 1=3 4=1 5=1 6=2304\n"
     "Convolution c5 1 1 a4 out 0=8 1=1 5=1 6=128\n",
     "a1", nullptr},
};

// One case on the code path in use: the layers one by one at one thread,
// then at other thread counts, where `bands` says whether the kernels let
// a chain run by bands at all.
void expect_chain_bits(const Case& c, std::mt19937& rng, bool bands) {
    ncnn::Net net;
    ASSERT_EQ(net.load_param_mem(c.param), 0);
    const std::vector<unsigned char> weights = random_weights(c.param, rng);
    ASSERT_EQ(net.load_model(weights.data(), weights.size()), static_cast<int>(weights.size()));
    ncnn::Mat in(c.w, c.h, c.c);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    for (int q = 0; q < c.c; ++q)
        for (int i = 0; i < c.w * c.h; ++i) in.channel(q)[i] = u(rng);

    // The blobs asked for in turn: each convolution runs alone.
    std::vector<std::string> blobs;
    if (c.cuts) {
        std::istringstream names(c.cuts);
        for (std::string b; names >> b;) blobs.push_back(b);
    } else {
        std::istringstream lines(c.param);
        std::string line;
        std::getline(lines, line);
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream tokens(line);
            std::string type, name, tok;
            int nb = 0, nt = 0;
            tokens >> type >> name >> nb >> nt;
            for (int i = 0; i < nb; ++i) tokens >> tok;
            for (int i = 0; i < nt; ++i) {
                tokens >> tok;
                if (type != "Input") blobs.push_back(tok);
            }
        }
    }
    ncnn::Mat want, want_middle;
    {
        ncnn::Extractor ex = net.create_extractor();
        ex.set_light_mode(false);
        ex.set_num_threads(1);
        ex.input("in", in);
        for (const std::string& b : blobs) {
            ncnn::Mat m;
            ASSERT_EQ(ex.extract(b.c_str(), m), 0) << b;
        }
        ASSERT_EQ(ex.extract("out", want), 0);
        ASSERT_EQ(ex.extract(c.middle, want_middle), 0);
    }
    for (int threads : {1, 3, 4, 8})
        for (bool light : {true, false}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + (light ? " light" : ""));
            ncnn::Extractor ex = net.create_extractor();
            ex.set_light_mode(light);
            ex.set_num_threads(threads);
            ex.input("in", in);
            const uint64_t before = ncnn::RowBands::chains_run();
            ncnn::Mat out;
            ASSERT_EQ(ex.extract("out", out), 0);
            // Whether a chain pays depends on the thread count (the
            // rows computed twice); at 4 threads each case has one.
            if (threads == 4 && bands) {
                EXPECT_GT(ncnn::RowBands::chains_run(), before);
            }
            EXPECT_TRUE(same_bits(out, want));
            // A blob inside a chain, asked for after its end (without
            // light mode, where the input is kept to compute it) and by
            // a new extractor.
            ncnn::Mat middle;
            if (!light) {
                ASSERT_EQ(ex.extract(c.middle, middle), 0);
                EXPECT_TRUE(same_bits(middle, want_middle));
            }
            ncnn::Extractor ex2 = net.create_extractor();
            ex2.set_light_mode(light);
            ex2.set_num_threads(threads);
            ex2.input("in", in);
            ASSERT_EQ(ex2.extract(c.middle, middle), 0);
            EXPECT_TRUE(same_bits(middle, want_middle));
        }
}

TEST(RowBands, ChainsGiveTheBitsOfTheLayersRunOneByOne) {
    const std::vector<nn_test::IsaPath> paths = nn_test::vector_isa_paths();
    if (paths.empty()) GTEST_SKIP() << "only the AVX2 and AVX-512 kernels give the same bits at every thread count";
    for (const nn_test::IsaPath& path : paths) {
        nn_test::IsaCap cap(path.limit);
        // Chains run by bands only where the kernels compute a pixel alike
        // whatever rows a call asks for (the AVX-512 ones); elsewhere the
        // layers run one by one, and must give the same bits all the same.
        const bool bands = ncnn::kernels::rows_computed_alike(16, 16, 1, 1, 1, 1, 1, 1, 1, 8);
        std::mt19937 rng(7);
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.what) + " (" + path.name + ")");
            expect_chain_bits(c, rng, bands);
        }
    }
}

// A band whose rows all read the layer's padding would have no input rows
// at all: a layer with such rows (here the last row of the second, whose
// bottom padding is as tall as its kernel) ends the chain before it.
TEST(RowBands, LayerWithRowsOfPaddingOnlyEndsTheChain) {
    // A 1x1 of 4 to 32 channels, then a 3x3 filter, 256 x 100.
    ncnn::RowStage a, b;
    a.in_w = 256, a.in_h = 100, a.in_c = 4;
    a.map.out_w = 256, a.map.out_h = 100, a.map.out_c = 32, a.map.row_cost = 256 * 32 * 4;
    b.in_w = 256, b.in_h = 100, b.in_c = 32;
    b.map.out_w = 256, b.map.out_c = 32, b.map.extent = 3, b.map.row_cost = 256 * 32 * 9;
    struct {
        int pad_top, out_h, stages;  // padding below: the rest of extent - 1 + out_h - in_h
    } cases[] = {{1, 100, 2}, {0, 100, 2}, {2, 100, 2}, {0, 101, 0}, {3, 100, 0}, {1, 102, 0}};
    for (const auto& c : cases) {
        b.map.pad_top = c.pad_top;
        b.map.out_h = c.out_h;
        int rows = 0;
        const ncnn::RowStage stages[] = {a, b};
        EXPECT_EQ(ncnn::RowBands::plan(stages, 2, 4, &rows), c.stages) << c.pad_top << " " << c.out_h;
    }
}

}  // namespace
