// A layer's output is the same, bit for bit, at every thread count: the
// work is cut into pieces by the blob's shape, so each value comes from the
// same arithmetic in the same order whichever thread computes it.  These
// are the layers whose work is a set of matrix products over column slices,
// on shapes where a cut that followed the thread count would give slices
// of another width at 1, 2, 4 and 8 threads.  Each runs on every vector
// code path the CPU has (the AVX2 kernels also on a CPU with AVX-512).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "ncnn/net.h"
#include "nn_test_util.h"

namespace {

// Uniform values in [-1, 1) from a fixed seed.
std::vector<float> noise(size_t n, uint32_t seed) {
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / (1 << 23) - 1.f;
    }
    return v;
}

struct Case {
    const char* what;
    const char* layer;        // reads "in", writes "out"
    int w, h, c;              // input shape
    size_t weight_count;      // weights, after a zero storage flag
    size_t bias_count;        // then the bias, raw
};

// Deconvolution of 56 channels into 11 with a 3 x 3 kernel on 8 x 25
// pixels (200 columns, 99 rows per product), with bias and stride 2 on a
// wider map, and a grouped one that is not depthwise; convolutions beside
// them, whose products are cut into column blocks (and blocks of output
// channels) by the thread count, and a fully connected layer, whose rows
// are.
const Case kCases[] = {
    {"deconvolution_56_to_11", "Deconvolution d 1 1 in out 0=11 1=3 6=5544", 8, 25, 56, 5544, 0},
    {"deconvolution_stride_2_bias", "Deconvolution d 1 1 in out 0=16 1=3 3=2 5=1 6=2304", 40, 30, 16, 2304, 16},
    {"deconvolution_4x4_odd_columns", "Deconvolution d 1 1 in out 0=7 1=4 5=1 6=1344", 13, 11, 12, 1344, 7},
    {"deconvolution_two_groups", "DeconvolutionDepthWise d 1 1 in out 0=8 1=3 5=1 6=288 7=2", 21, 19, 8, 288, 8},
    {"convolution_3x3", "Convolution c 1 1 in out 0=16 1=3 4=1 5=1 6=2304", 30, 25, 16, 2304, 16},
    // 196 columns: blocks of 32 and a last one of 4; 49 columns: blocks of
    // 16 and one of 1, the channels split too at 8 threads.
    {"convolution_1x1_14x14", "Convolution c 1 1 in out 0=40 1=1 5=1 6=2560", 14, 14, 64, 2560, 40},
    {"convolution_1x1_7x7", "Convolution c 1 1 in out 0=128 1=1 5=1 6=4096", 7, 7, 32, 4096, 128},
    // 136 rows: 34 per thread at 4 threads, 17 at 8.
    {"inner_product_136", "InnerProduct f 1 1 in out 0=136 1=1 2=69632", 4, 4, 32, 69632, 136},
};

void PrintTo(const Case& k, std::ostream* os) { *os << k.layer; }

// Runs the layer at 1, 2, 4 and 8 threads, light mode on and off, and
// compares every output with the first, bit for bit.
void expect_same_bits_at_every_count(const Case& k, const ncnn::Net& net, const ncnn::Mat& in, const char* path) {
    ncnn::Mat first;
    for (bool light : {true, false}) {
        for (int threads : {1, 2, 4, 8}) {
            ncnn::Extractor ex = net.create_extractor();
            ex.set_num_threads(threads);
            ex.set_light_mode(light);
            ex.input("in", in);
            if (!first.empty()) {
                // The output most likely lands where this was: values a
                // thread count leaves unwritten show as garbage, not as the
                // last run's.
                ncnn::Mat stale(first.w, first.h, first.c);
                stale.fill(-7777.f);
            }
            ncnn::Mat out;
            ASSERT_EQ(ex.extract("out", out), 0);
            if (first.empty()) {
                first = out.clone();
                continue;
            }
            ASSERT_EQ(out.w, first.w);
            ASSERT_EQ(out.h, first.h);
            ASSERT_EQ(out.c, first.c);
            const size_t plane = static_cast<size_t>(out.w) * out.h;
            size_t differ = 0;
            for (int q = 0; q < out.c; ++q) {
                const float* a = out.channel(q);
                const float* b = first.channel(q);
                for (size_t i = 0; i < plane; ++i) differ += std::memcmp(&a[i], &b[i], sizeof(float)) != 0;
            }
            EXPECT_EQ(differ, 0u) << k.what << ": " << differ << " of " << plane * out.c << " values differ at "
                                  << threads << " threads (light " << light << ", " << path << ") from 1 thread";
        }
    }
}

class ThreadCount : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadCount, GivesTheSameBitsAtOneTwoFourAndEightThreads) {
    const Case& k = GetParam();
    const std::vector<nn_test::IsaPath> paths = nn_test::vector_isa_paths();
    if (paths.empty()) GTEST_SKIP() << "only the AVX2 and AVX-512 kernels give the same bits at every thread count";
    const std::string param = std::string("7767517\n2 2\nInput in 0 1 in\n") + k.layer + "\n";
    std::vector<float> w = noise(k.weight_count, 7);
    for (float& x : w) x *= 0.2f;
    const std::vector<float> bias = noise(k.bias_count, 11);
    std::vector<unsigned char> bytes(4 + (w.size() + bias.size()) * sizeof(float), 0);
    std::memcpy(bytes.data() + 4, w.data(), w.size() * sizeof(float));
    if (!bias.empty())  // a layer without a bias: no source to copy from
        std::memcpy(bytes.data() + 4 + w.size() * sizeof(float), bias.data(), bias.size() * sizeof(float));

    ncnn::Mat in(k.w, k.h, k.c);
    const std::vector<float> values = noise(static_cast<size_t>(k.w) * k.h * k.c, 3);
    for (int q = 0; q < k.c; ++q)
        std::memcpy(in.channel(q).data, values.data() + static_cast<size_t>(k.w) * k.h * q,
                    static_cast<size_t>(k.w) * k.h * sizeof(float));

    for (const nn_test::IsaPath& path : paths) {
        // Loaded under the cap: the weights are reordered for the kernels
        // of this path, as on a CPU that has no other.
        nn_test::IsaCap cap(path.limit);
        ncnn::Net net;
        ASSERT_EQ(net.load_param_mem(param.c_str()), 0) << net.last_error();
        ASSERT_EQ(net.load_model(bytes.data(), bytes.size()), static_cast<int>(bytes.size()));
        expect_same_bits_at_every_count(k, net, in, path.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Products, ThreadCount, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

}  // namespace
