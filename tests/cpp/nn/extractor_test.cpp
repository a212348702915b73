// Extractor behaviour: only what a blob needs is computed, inputs stay
// untouched, light mode and threads do not change results.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ncnn/net.h"

namespace {

// Two independent branches; branch "b" holds an InnerProduct whose weights
// expect 5 inputs, so it fails on anything else.
const char kTwoBranches[] =
    "7767517\n"
    "5 5\n"
    "Input a 0 1 a\n"
    "Input b 0 1 b\n"
    "ReLU relu 1 1 a ra\n"
    "InnerProduct fc 1 1 b fb 0=1 1=0 2=5\n"
    "Sigmoid sig 1 1 fb sb\n";

std::vector<unsigned char> fc_weights() {
    std::vector<unsigned char> w(4 + 5 * 4, 0);  // float32 flag, five zeros
    return w;
}

TEST(Extractor, ComputesOnlyWhatTheBlobNeeds) {
    ncnn::Net net;
    ASSERT_EQ(net.load_param_mem(kTwoBranches), 0);
    std::vector<unsigned char> w = fc_weights();
    ASSERT_EQ(net.load_model(w.data()), static_cast<int>(w.size()));

    std::vector<float> a = {-1.f, 2.f, -3.f};
    ncnn::Mat ma(3, a.data());
    ncnn::Extractor ex = net.create_extractor();
    ASSERT_EQ(ex.input("a", ma), 0);
    ncnn::Mat ra;
    // "b" is never bound and its branch would fail on a wrong shape: neither
    // matters for "ra".
    ASSERT_EQ(ex.extract("ra", ra), 0);
    ASSERT_EQ(ra.w, 3);
    EXPECT_EQ(ra[0], 0.f);
    EXPECT_EQ(ra[1], 2.f);
    EXPECT_EQ(ra[2], 0.f);
    ncnn::Mat sb;
    EXPECT_NE(ex.extract("sb", sb), 0);  // b not bound
    EXPECT_TRUE(sb.empty());
}

TEST(Extractor, NeverWritesIntoTheCallersInput) {
    ncnn::Net net;
    ASSERT_EQ(net.load_param_mem(kTwoBranches), 0);
    std::vector<unsigned char> w = fc_weights();
    ASSERT_EQ(net.load_model(w.data()), static_cast<int>(w.size()));
    for (bool light : {true, false}) {
        // Caller memory (a view) and a Mat the caller keeps (shared data).
        std::vector<float> a = {-1.f, 2.f, -3.f};
        ncnn::Mat owned(3);
        owned[0] = -5.f; owned[1] = 1.f; owned[2] = -2.f;
        for (ncnn::Mat in : {ncnn::Mat(3, a.data()), owned}) {
            ncnn::Extractor ex = net.create_extractor();
            ex.set_light_mode(light);
            ex.input("a", in);
            ncnn::Mat out;
            ASSERT_EQ(ex.extract("ra", out), 0);
        }
        EXPECT_EQ(a[0], -1.f);
        EXPECT_EQ(a[2], -3.f);
        EXPECT_EQ(owned[0], -5.f);
        EXPECT_EQ(owned[2], -2.f);
    }
}

// A chain of in-place layers behind a Split: every branch sees the split
// value, whatever the mode and thread count.
TEST(Extractor, SplitBranchesAreIndependentInEveryMode) {
    const char param[] =
        "7767517\n"
        "5 6\n"
        "Input in 0 1 in\n"
        "Split sp 1 2 in x y\n"
        "BinaryOp add 1 1 x x1 0=0 1=1 2=1.0\n"
        "BinaryOp mul 1 1 y y1 0=2 1=1 2=10.0\n"
        "Eltwise sum 2 1 x1 y1 out 0=1\n";
    ncnn::Net net;
    ASSERT_EQ(net.load_param_mem(param), 0);
    for (int threads : {1, 4}) {
        for (bool light : {true, false}) {
            ncnn::Mat in(4, 3, 2);
            for (size_t i = 0; i < in.total(); ++i) in[i] = 1.f;
            ncnn::Extractor ex = net.create_extractor();
            ex.set_num_threads(threads);
            ex.set_light_mode(light);
            ex.input("in", in);
            ncnn::Mat x1, out;
            ASSERT_EQ(ex.extract("x1", x1), 0);
            ASSERT_EQ(ex.extract("out", out), 0);
            ASSERT_EQ(out.c, 2);
            for (int q = 0; q < out.c; ++q) {
                const float* p = out.channel(q);
                for (int i = 0; i < out.w * out.h; ++i) ASSERT_EQ(p[i], 12.f);  // (1+1) + 1*10
                const float* px = x1.channel(q);
                for (int i = 0; i < x1.w * x1.h; ++i) ASSERT_EQ(px[i], 2.f);
            }
            EXPECT_EQ(in[0], 1.f);
        }
    }
}

}  // namespace

namespace {

// Element-wise layers in a row run fused channel by channel in light mode;
// a blob inside such a run stays extractable, before or after the end.
TEST(Extractor, BlobInsideAFusedRunIsExtractable) {
    const char param[] =
        "7767517\n"
        "4 4\n"
        "Input in 0 1 in\n"
        "BinaryOp add 1 1 in a 0=0 1=1 2=1.0\n"
        "BinaryOp mul 1 1 a m 0=2 1=1 2=-2.0\n"
        "ReLU relu 1 1 m out 0=5.0e-01\n";
    ncnn::Net net;
    ASSERT_EQ(net.load_param_mem(param), 0);
    for (bool light : {true, false}) {
        ncnn::Mat in(3, 2, 5);
        in.fill(1.f);
        ncnn::Extractor ex = net.create_extractor();
        ex.set_light_mode(light);
        ex.input("in", in);
        ncnn::Mat m, out;
        ASSERT_EQ(ex.extract("m", m), 0);
        ASSERT_EQ(ex.extract("out", out), 0);
        ASSERT_EQ(m.c, 5);
        ASSERT_EQ(out.c, 5);
        for (int q = 0; q < 5; ++q) {
            EXPECT_EQ(m.channel(q)[5], -4.f);    // (1 + 1) * -2
            EXPECT_EQ(out.channel(q)[5], -2.f);  // leaky slope 0.5
        }
        EXPECT_EQ(in.channel(4)[5], 1.f);
    }
}

}  // namespace

namespace {

// A BatchNorm behind a convolution is folded into it for speed; the
// convolution's own output must still be what it was.
TEST(Extractor, ConvolutionOutputSurvivesBatchNormFolding) {
    const char param[] =
        "7767517\n"
        "3 3\n"
        "Input in 0 1 in\n"
        "Convolution conv 1 1 in c 0=1 1=1 5=0 6=2\n"
        "BatchNorm bn 1 1 c out 0=1\n";
    // conv weights: flag + {2, -1} over two input channels; BatchNorm:
    // slope 3, mean 0, variance 1, bias 1  ->  out = 3 * c + 1.
    const float values[] = {0.f, 2.f, -1.f, 3.f, 0.f, 1.f, 1.f};
    std::vector<unsigned char> weights(sizeof values);
    std::memcpy(weights.data(), values, sizeof values);
    ncnn::Net net;
    ASSERT_EQ(net.load_param_mem(param), 0);
    ASSERT_EQ(net.load_model(weights.data()), static_cast<int>(weights.size()));

    ncnn::Mat in(2, 2, 2);
    in.channel(0).fill(1.f);
    in.channel(1).fill(4.f);  // c = 2*1 - 4 = -2, out = -5
    for (bool light : {true, false}) {
        for (int order = 0; order < 3; ++order) {
            ncnn::Extractor ex = net.create_extractor();
            ex.set_light_mode(light);
            ex.input("in", in);
            ncnn::Mat c, out;
            if (order == 0) {
                ASSERT_EQ(ex.extract("c", c), 0);
                ASSERT_EQ(ex.extract("out", out), 0);
            } else if (order == 1) {
                ASSERT_EQ(ex.extract("out", out), 0);
            } else {
                ASSERT_EQ(ex.extract("c", c), 0);
            }
            if (!c.empty()) {
                EXPECT_EQ(c.channel(0)[3], -2.f);
            }
            if (!out.empty()) {
                EXPECT_EQ(out.channel(0)[3], -5.f);
            }
        }
    }
}

}  // namespace

namespace {

// A convolution runs the BatchNorm, Scale, PReLU and shortcut sum behind it
// inside its own kernels; every blob of the chain must still be what the
// layers give one by one, whichever blobs are asked for, in which order, in
// either mode.
TEST(Extractor, FusedAffineLayersAndPReLUGiveEveryBlobOfTheChain) {
    struct Case {
        const char* param;
        std::vector<float> weights;
        std::vector<std::pair<const char*, std::vector<float>>> blobs;  // value of each channel
    };
    // Two input channels of 1 and 4; conv: c0 = 2*x0 - x1 = -2,
    // c1 = x0 + x1 = 5.
    const Case cases[] = {
        {"7767517\n4 4\nInput in 0 1 in\nConvolution conv 1 1 in c 0=2 1=1 5=0 6=4\n"
         "BatchNorm bn 1 1 c b 0=2\nPReLU pr 1 1 b out 0=2\n",
         // BatchNorm: slopes 3, -1; means 0; variances 1; biases 1, 0.
         // PReLU slopes 0.5, 0.25.
         {0.f, 2.f, -1.f, 1.f, 1.f, 3.f, -1.f, 0.f, 0.f, 1.f, 1.f, 1.f, 0.f, 0.5f, 0.25f},
         {{"c", {-2.f, 5.f}}, {"b", {-5.f, -5.f}}, {"out", {-2.5f, -1.25f}}}},
        {"7767517\n3 3\nInput in 0 1 in\nConvolution conv 1 1 in c 0=2 1=1 5=0 6=4\nPReLU pr 1 1 c out 0=1\n",
         {0.f, 2.f, -1.f, 1.f, 1.f, 0.5f},
         {{"c", {-2.f, 5.f}}, {"out", {-1.f, 5.f}}}},
        // Two affine layers in a row fold together: Scale 2, -1 with biases
        // 1, 0 after the BatchNorm above.
        {"7767517\n5 5\nInput in 0 1 in\nConvolution conv 1 1 in c 0=2 1=1 5=0 6=4\n"
         "BatchNorm bn 1 1 c b 0=2\nScale sc 1 1 b s 0=2 1=1\nPReLU pr 1 1 s out 0=2\n",
         {0.f, 2.f, -1.f, 1.f, 1.f, 3.f, -1.f, 0.f, 0.f, 1.f, 1.f, 1.f, 0.f, 2.f, -1.f, 1.f, 0.f, 0.5f, 0.25f},
         {{"c", {-2.f, 5.f}}, {"b", {-5.f, -5.f}}, {"s", {-9.f, 5.f}}, {"out", {-4.5f, 5.f}}}},
        // A shortcut added to the result (the input, channels 1 and 4), by
        // an Eltwise sum after the BatchNorm and by a BinaryOp add, the
        // shortcut first, after the PReLU.
        {"7767517\n5 6\nInput in 0 1 in\nSplit sp 1 2 in x0 x1\nConvolution conv 1 1 x0 c 0=2 1=1 5=0 6=4\n"
         "BatchNorm bn 1 1 c b 0=2\nEltwise sum 2 1 b x1 out 0=1\n",
         {0.f, 2.f, -1.f, 1.f, 1.f, 3.f, -1.f, 0.f, 0.f, 1.f, 1.f, 1.f, 0.f},
         {{"c", {-2.f, 5.f}}, {"b", {-5.f, -5.f}}, {"out", {-4.f, -1.f}}}},
        {"7767517\n5 6\nInput in 0 1 in\nSplit sp 1 2 in x0 x1\nConvolution conv 1 1 x0 c 0=2 1=1 5=0 6=4\n"
         "PReLU pr 1 1 c p 0=2\nBinaryOp add 2 1 x1 p out 0=0\n",
         {0.f, 2.f, -1.f, 1.f, 1.f, 0.5f, 0.25f},
         {{"c", {-2.f, 5.f}}, {"p", {-1.f, 5.f}}, {"out", {0.f, 9.f}}}},
        // A shortcut of another shape (one value per channel, the input's
        // mean) is broadcast by the BinaryOp itself.
        {"7767517\n5 6\nInput in 0 1 in\nSplit sp 1 2 in x0 x1\nConvolution conv 1 1 x0 c 0=2 1=1 5=0 6=4\n"
         "Pooling gp 1 1 x1 g 0=1 4=1\nBinaryOp add 2 1 c g out 0=0\n",
         {0.f, 2.f, -1.f, 1.f, 1.f},
         {{"c", {-2.f, 5.f}}, {"out", {-1.f, 9.f}}}},
    };
    for (const Case& c : cases) {
        ncnn::Net net;
        ASSERT_EQ(net.load_param_mem(c.param), 0);
        std::vector<unsigned char> weights(c.weights.size() * sizeof(float));
        std::memcpy(weights.data(), c.weights.data(), weights.size());
        ASSERT_EQ(net.load_model(weights.data()), static_cast<int>(weights.size()));
        ncnn::Mat in(3, 2, 2);
        in.channel(0).fill(1.f);
        in.channel(1).fill(4.f);
        // Each blob alone, and each earlier blob followed by the last one.
        std::vector<std::vector<size_t>> orders;
        for (size_t i = 0; i < c.blobs.size(); ++i) orders.push_back({i});
        for (size_t i = 0; i + 1 < c.blobs.size(); ++i) orders.push_back({i, c.blobs.size() - 1});
        for (int threads : {1, 4})
            for (bool light : {true, false})
                for (const auto& order : orders) {
                    ncnn::Extractor ex = net.create_extractor();
                    ex.set_num_threads(threads);
                    ex.set_light_mode(light);
                    ex.input("in", in);
                    for (size_t i : order) {
                        const auto& blob = c.blobs[i];
                        ncnn::Mat m;
                        ASSERT_EQ(ex.extract(blob.first, m), 0);
                        ASSERT_EQ(m.c, 2);
                        for (int q = 0; q < 2; ++q)
                            for (int k = 0; k < 6; ++k)
                                ASSERT_EQ(m.channel(q)[k], blob.second[q])
                                    << blob.first << " channel " << q << " threads " << threads << " light " << light;
                    }
                }
    }
}

}  // namespace
