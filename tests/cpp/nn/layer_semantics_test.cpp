// Layer results on parameter combinations where the reference runtime's
// semantics are easy to get wrong: channel padding by replication and
// reflection, Bias on 1-D and 2-D blobs, Crop ends that mean "to the end",
// PriorBox image sides and its relative form, Interp whose scale keeps the
// size, InnerProduct on a single row.  Expected values were taken from the
// reference runtime (fp32, packing off); those of Concat along channels, a
// plain copy whose work is shared out among the threads, are the inputs
// themselves.  Each case runs with 1 and 4 threads, light mode on and off.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "ncnn/net.h"

namespace {

struct Blob {
    int dims, w, h, c;
    std::vector<float> data;  // w*h*c values, channel after channel
};

ncnn::Mat to_mat(const Blob& b) {
    ncnn::Mat m = b.dims == 1 ? ncnn::Mat(b.w) : b.dims == 2 ? ncnn::Mat(b.w, b.h) : ncnn::Mat(b.w, b.h, b.c);
    const size_t plane = static_cast<size_t>(b.w) * b.h;
    for (int q = 0; q < b.c; ++q)
        std::memcpy(static_cast<float*>(m.data) + m.cstep * q, b.data.data() + plane * q, plane * sizeof(float));
    return m;
}

// 0, 1, 2, ... in a blob of the given shape.
Blob iota(int dims, int w, int h = 1, int c = 1) {
    Blob b{dims, w, h, c, std::vector<float>(static_cast<size_t>(w) * h * c)};
    for (size_t i = 0; i < b.data.size(); ++i) b.data[i] = static_cast<float>(i);
    return b;
}

// Weights: raw floats, after a zero storage flag when `flagged`.
std::vector<unsigned char> weights(const std::vector<float>& v, bool flagged) {
    std::vector<unsigned char> w(flagged ? 4 : 0, 0);
    const size_t at = w.size();
    w.resize(at + v.size() * sizeof(float));
    std::memcpy(w.data() + at, v.data(), v.size() * sizeof(float));
    return w;
}

// A network of inputs "in" (and "ref" when given) and the one layer line
// `layer` producing "out".
struct Case {
    const char* what;
    const char* layer;
    Blob in;
    std::vector<unsigned char> weights;
    Blob want;
    Blob ref = {0, 0, 0, 0, {}};
};

void expect_result(const Case& k) {
    const bool two = k.ref.dims != 0;
    const std::string param = std::string("7767517\n") + (two ? "3 3\nInput in 0 1 in\nInput ref 0 1 ref\n"
                                                               : "2 2\nInput in 0 1 in\n") +
                              k.layer + "\n";
    ncnn::Net net;
    ASSERT_EQ(net.load_param_mem(param.c_str()), 0) << k.what << ": " << net.last_error();
    if (!k.weights.empty()) {
        ASSERT_EQ(net.load_model(k.weights.data(), k.weights.size()), static_cast<int>(k.weights.size())) << k.what;
    }
    for (int threads : {1, 4}) {
        for (bool light : {true, false}) {
            ncnn::Extractor ex = net.create_extractor();
            ex.set_num_threads(threads);
            ex.set_light_mode(light);
            ex.input("in", to_mat(k.in));
            if (two) ex.input("ref", to_mat(k.ref));
            ncnn::Mat out;
            ASSERT_EQ(ex.extract("out", out), 0) << k.what;
            const Blob& e = k.want;
            ASSERT_EQ(out.dims, e.dims) << k.what;
            ASSERT_EQ(out.w, e.w) << k.what;
            ASSERT_EQ(out.h, e.h) << k.what;
            ASSERT_EQ(out.c, e.c) << k.what;
            const size_t plane = static_cast<size_t>(e.w) * e.h;
            for (int q = 0; q < e.c; ++q)
                for (size_t i = 0; i < plane; ++i)
                    ASSERT_NEAR(out.channel(q)[i], e.data[plane * q + i], 1e-5f)
                        << k.what << " at channel " << q << " element " << i << ", " << threads << " threads, light "
                        << light;
        }
    }
}

void PrintTo(const Case& k, std::ostream* os) { *os << k.layer; }

class LayerSemantics : public ::testing::TestWithParam<Case> {};

TEST_P(LayerSemantics, MatchesTheReference) { expect_result(GetParam()); }

// Channel padding of replicate and reflect types copies channels as the
// spatial border copies pixels; only type 0 fills them with the value.
const Case kPadding[] = {
    {"replicate_channels", "Padding p 1 1 in out 0=0 1=0 2=0 3=0 4=1 5=9.0 7=1 8=1", iota(3, 2, 2, 3), {},
     {3, 2, 2, 5, {0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 8, 9, 10, 11}}},
    {"reflect_channels", "Padding p 1 1 in out 0=0 1=0 2=0 3=0 4=2 5=9.0 7=1 8=1", iota(3, 2, 2, 3), {},
     {3, 2, 2, 5, {4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 4, 5, 6, 7}}},
    {"constant_channels", "Padding p 1 1 in out 4=0 5=9.0 7=1 8=1", iota(3, 2, 2, 3), {},
     {3, 2, 2, 5, {9, 9, 9, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 9, 9, 9, 9}}},
    {"replicate_three_front_two_behind", "Padding p 1 1 in out 4=1 7=3 8=2", iota(3, 2, 2, 2), {},
     {3, 2, 2, 7, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7}}},
    // The copied channels carry the spatial border too.
    {"reflect_channels_and_sides", "Padding p 1 1 in out 0=1 3=1 4=2 7=1 8=1", iota(3, 3, 3, 2), {},
     {3, 4, 4, 4, {12, 13, 14, 13, 9,  10, 11, 10, 12, 13, 14, 13, 15, 16, 17, 16,
                   3,  4,  5,  4,  0,  1,  2,  1,  3,  4,  5,  4,  6,  7,  8,  7,
                   12, 13, 14, 13, 9,  10, 11, 10, 12, 13, 14, 13, 15, 16, 17, 16,
                   3,  4,  5,  4,  0,  1,  2,  1,  3,  4,  5,  4,  6,  7,  8,  7}}},
};
INSTANTIATE_TEST_SUITE_P(Padding, LayerSemantics, ::testing::ValuesIn(kPadding),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

// Bias loops over channels: a 1-D or 2-D blob is one channel and gets
// bias[0] everywhere, whatever the bias size.
const Case kBias[] = {
    {"one_d", "Bias b 1 1 in out 0=3", iota(1, 3), weights({10, 20, 30}, false), {1, 3, 1, 1, {10, 11, 12}}},
    {"two_d", "Bias b 1 1 in out 0=3", iota(2, 3, 2), weights({10, 20, 30}, false),
     {2, 3, 2, 1, {10, 11, 12, 13, 14, 15}}},
    {"two_d_rows_unlike_size", "Bias b 1 1 in out 0=2", iota(2, 2, 3), weights({10, 20}, false),
     {2, 2, 3, 1, {10, 11, 12, 13, 14, 15}}},
    {"three_d", "Bias b 1 1 in out 0=3", iota(3, 2, 2, 3), weights({10, 20, 30}, false),
     {3, 2, 2, 3, {10, 11, 12, 13, 24, 25, 26, 27, 38, 39, 40, 41}}},
};
INSTANTIATE_TEST_SUITE_P(Bias, LayerSemantics, ::testing::ValuesIn(kBias),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

Blob range(int from, int to) {
    Blob b{1, to - from, 1, 1, {}};
    for (int i = from; i < to; ++i) b.data.push_back(static_cast<float>(i));
    return b;
}

// Crop ends: -233 is "to the end", other ends <= 0 count from the end (so
// 0 is the end too).  A start of -233 is "from the first element", also on
// an axis longer than 233; other starts < 0 count from the end.
const Case kCrop[] = {
    {"end_minus_233_short_axis", "Crop c 1 1 in out -23309=1,3 -23310=1,-233 -23311=1,0", iota(1, 10), {},
     range(3, 10)},
    {"end_minus_233_long_axis", "Crop c 1 1 in out -23309=1,1 -23310=1,-233 -23311=1,0", iota(1, 300), {},
     range(1, 300)},
    {"end_zero", "Crop c 1 1 in out -23309=1,3 -23310=1,0 -23311=1,0", iota(1, 10), {}, range(3, 10)},
    {"end_negative", "Crop c 1 1 in out -23309=1,-3 -23310=1,-1 -23311=1,0", iota(1, 10), {}, range(7, 9)},
    {"end_beyond", "Crop c 1 1 in out -23309=1,3 -23310=1,11 -23311=1,0", iota(1, 10), {}, range(3, 10)},
    {"start_minus_233_long_axis", "Crop c 1 1 in out -23309=1,-233 -23310=1,-10 -23311=1,0", iota(1, 300), {},
     range(0, 290)},
    {"start_minus_233_short_axis", "Crop c 1 1 in out -23309=1,-233 -23310=1,338 -23311=1,0", iota(1, 10), {},
     range(0, 10)},
    {"start_minus_234_long_axis", "Crop c 1 1 in out -23309=1,-234 -23310=1,0 -23311=1,0", iota(1, 300), {},
     range(66, 300)},
    {"rows_to_the_end", "Crop c 1 1 in out -23309=2,1,1 -23310=2,-233,0 -23311=2,0,1", iota(2, 3, 3), {},
     {2, 2, 2, 1, {4, 5, 7, 8}}},
};
INSTANTIATE_TEST_SUITE_P(Crop, LayerSemantics, ::testing::ValuesIn(kCrop),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

// Interp by scale factors: an output of the input's own size ((int)(w * s)
// == w and (int)(h * s) == h) is the input unchanged; otherwise nearest
// samples floor(x * (1 / s)) on both axes, even one that keeps its size.
const Case kInterp[] = {
    {"nearest_size_kept_row", "Interp ip 1 1 in out 0=1 1=1.2 2=1.2", iota(3, 3, 1, 1), {}, {3, 3, 1, 1, {0, 1, 2}}},
    {"nearest_size_kept_two_scales", "Interp ip 1 1 in out 0=1 1=1.3 2=1.1", iota(3, 4, 3, 2), {}, iota(3, 4, 3, 2)},
    {"nearest_width_kept_height_doubled", "Interp ip 1 1 in out 0=1 1=2.0 2=1.2", iota(3, 3, 2, 1), {},
     {3, 3, 4, 1, {0, 0, 1, 0, 0, 1, 3, 3, 4, 3, 3, 4}}},
    {"nearest_height_kept_width_grown", "Interp ip 1 1 in out 0=1 1=1.2 2=1.2", iota(3, 6, 2, 1), {},
     {3, 7, 2, 1, {0, 0, 1, 2, 3, 4, 5, 0, 0, 1, 2, 3, 4, 5}}},
    // Output 18 samples 18 * (1 / 1.2f) = 15, not 18 / 1.2f = 14.999999.
    {"nearest_reciprocal_scale", "Interp ip 1 1 in out 0=1 1=1.0 2=1.2", iota(3, 20, 1, 1), {},
     {3, 24, 1, 1, {0, 0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9, 10, 10, 11, 12, 13, 14, 15, 15, 16, 17, 18, 19}}},
    {"bilinear_size_kept", "Interp ip 1 1 in out 0=2 1=1.2 2=1.2", iota(3, 3, 2, 1), {}, iota(3, 3, 2, 1)},
    {"bilinear_corners_size_kept", "Interp ip 1 1 in out 0=2 1=1.3 2=1.3 6=1", iota(3, 3, 2, 1), {},
     iota(3, 3, 2, 1)},
};
INSTANTIATE_TEST_SUITE_P(Interp, LayerSemantics, ::testing::ValuesIn(kInterp),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

// Concat along channels: every channel of the first input, then every one
// of the second, in order; the blobs are large enough for the copy to be
// shared out among the threads.
Blob shifted(Blob b, float by) {
    for (float& x : b.data) x += by;
    return b;
}
Blob joined(const Blob& a, const Blob& b) {
    Blob j{3, a.w, a.h, a.c + b.c, a.data};
    j.data.insert(j.data.end(), b.data.begin(), b.data.end());
    return j;
}
const Blob kFirst = iota(3, 64, 128, 3), kSecond = shifted(iota(3, 64, 128, 2), 100000.f);
const Case kConcat[] = {
    {"channels_large", "Concat cat 2 1 in ref out 0=0", kFirst, {}, joined(kFirst, kSecond), kSecond},
    {"channels_second_first", "Concat cat 2 1 ref in out 0=0", kFirst, {}, joined(kSecond, kFirst), kSecond},
};
INSTANTIATE_TEST_SUITE_P(Concat, LayerSemantics, ::testing::ValuesIn(kConcat),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

// PriorBox on a 3 x 2 feature map, min size 10: each image side is taken
// from the image blob (50 x 40) only where it is -233; 14 rounds the step
// up to whole pixels, 15 puts the centre at offset * (step - 1).
Blob priors(std::vector<float> boxes) {
    const int n = static_cast<int>(boxes.size());
    for (int i = 0; i < n / 4; ++i)
        for (float v : {0.1f, 0.1f, 0.2f, 0.2f}) boxes.push_back(v);
    return {2, n, 2, 1, boxes};
}
const Blob kFeature = iota(3, 3, 2, 1);
const Blob kImage = iota(3, 50, 40, 1);
const Case kPriorBox[] = {
    {"both_sides_from_blob", "PriorBox pb 2 1 in ref out -23300=1,10.0 9=-233 10=-233", kFeature, {},
     priors({-0.1f, -0.125f, 0.1f, 0.125f, 7 / 30.f, -0.125f, 13 / 30.f, 0.125f, 17 / 30.f, -0.125f, 23 / 30.f, 0.125f,
             -0.1f, 0.375f, 0.1f, 0.625f, 7 / 30.f, 0.375f, 13 / 30.f, 0.625f, 17 / 30.f, 0.375f, 23 / 30.f, 0.625f}),
     kImage},
    {"width_from_blob", "PriorBox pb 2 1 in ref out -23300=1,10.0 9=-233 10=100", kFeature, {},
     priors({-0.1f, -0.05f, 0.1f, 0.05f, 7 / 30.f, -0.05f, 13 / 30.f, 0.05f, 17 / 30.f, -0.05f, 23 / 30.f, 0.05f,
             -0.1f, 0.45f, 0.1f, 0.55f, 7 / 30.f, 0.45f, 13 / 30.f, 0.55f, 17 / 30.f, 0.45f, 23 / 30.f, 0.55f}),
     kImage},
    {"height_from_blob", "PriorBox pb 2 1 in ref out -23300=1,10.0 9=100 10=-233", kFeature, {},
     priors({-0.05f, -0.125f, 0.05f, 0.125f, 17 / 60.f, -0.125f, 23 / 60.f, 0.125f, 37 / 60.f, -0.125f, 43 / 60.f,
             0.125f, -0.05f, 0.375f, 0.05f, 0.625f, 17 / 60.f, 0.375f, 23 / 60.f, 0.625f, 37 / 60.f, 0.375f,
             43 / 60.f, 0.625f}),
     kImage},
    // The one-input form with both sides given.
    {"one_input", "PriorBox pb 1 1 in out -23300=1,10.0 9=100 10=80", kFeature, {},
     priors({-0.05f, -0.0625f, 0.05f, 0.0625f, 17 / 60.f, -0.0625f, 23 / 60.f, 0.0625f, 37 / 60.f, -0.0625f,
             43 / 60.f, 0.0625f, -0.05f, 0.4375f, 0.05f, 0.5625f, 17 / 60.f, 0.4375f, 23 / 60.f, 0.5625f, 37 / 60.f,
             0.4375f, 43 / 60.f, 0.5625f})},
    // A negative side divides like any other: the step is -100 / 3 and
    // xmin and xmax trade places.
    {"negative_width", "PriorBox pb 1 1 in out -23300=1,10.0 9=-100 10=80", kFeature, {},
     priors({0.05f, -0.0625f, -0.05f, 0.0625f, 23 / 60.f, -0.0625f, 17 / 60.f, 0.0625f, 43 / 60.f, -0.0625f,
             37 / 60.f, 0.0625f, 0.05f, 0.4375f, -0.05f, 0.5625f, 23 / 60.f, 0.4375f, 17 / 60.f, 0.5625f, 43 / 60.f,
             0.4375f, 37 / 60.f, 0.5625f})},
    // Step ceil(100 / 3) = 34 instead of 33.3.
    {"mmdetection_step", "PriorBox pb 1 1 in out -23300=1,10.0 9=100 10=80 14=1", kFeature, {},
     priors({-0.05f, -0.0625f, 0.05f, 0.0625f, 0.29f, -0.0625f, 0.39f, 0.0625f, 0.63f, -0.0625f, 0.73f, 0.0625f,
             -0.05f, 0.4375f, 0.05f, 0.5625f, 0.29f, 0.4375f, 0.39f, 0.5625f, 0.63f, 0.4375f, 0.73f, 0.5625f})},
    // Centres at 0.3 * (34 - 1) = 9.9 and 0.3 * (40 - 1) = 11.7 pixels.
    {"mmdetection_step_and_centre", "PriorBox pb 1 1 in out -23300=1,10.0 9=100 10=80 13=0.3 14=1 15=1", kFeature,
     {},
     priors({0.049f, 0.08375f, 0.149f, 0.20875f, 0.389f, 0.08375f, 0.489f, 0.20875f, 0.729f, 0.08375f, 0.829f,
             0.20875f, 0.049f, 0.58375f, 0.149f, 0.70875f, 0.389f, 0.58375f, 0.489f, 0.70875f, 0.729f, 0.58375f,
             0.829f, 0.70875f})},
};
INSTANTIATE_TEST_SUITE_P(PriorBox, LayerSemantics, ::testing::ValuesIn(kPriorBox),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

// The relative form: one blob and both sides -233, no max sizes.  Boxes are
// fractions of the feature map: one per min size, then min_sizes[0] with
// each ratio after the first; widths scaled by h / w; no variance row.
Blob boxes(std::vector<float> v) {
    const int n = static_cast<int>(v.size());
    return {1, n, 1, 1, std::move(v)};
}
const Case kPriorBoxRelative[] = {
    // Steps 1/3 and 1/2 from the 3 x 2 map; ratio 1 skipped, 4 kept.
    {"relative_sizes_and_ratio", "PriorBox pb 1 1 in out -23300=2,10.0,6.0 -23302=2,1.0,4.0 9=-233 10=-233", kFeature,
     {},
     boxes({-10 / 3.f, -5, 10 / 3.f, 5, -2, -3, 2, 3, -20 / 3.f, -2.5f, 20 / 3.f, 2.5f,
            -3, -5, 11 / 3.f, 5, -5 / 3.f, -3, 7 / 3.f, 3, -19 / 3.f, -2.5f, 7, 2.5f,
            -8 / 3.f, -5, 4, 5, -4 / 3.f, -3, 8 / 3.f, 3, -6, -2.5f, 22 / 3.f, 2.5f,
            -10 / 3.f, -4.5f, 10 / 3.f, 5.5f, -2, -2.5f, 2, 3.5f, -20 / 3.f, -2, 20 / 3.f, 3,
            -3, -4.5f, 11 / 3.f, 5.5f, -5 / 3.f, -2.5f, 7 / 3.f, 3.5f, -19 / 3.f, -2, 7, 3,
            -8 / 3.f, -4.5f, 4, 5.5f, -4 / 3.f, -2.5f, 8 / 3.f, 3.5f, -6, -2, 22 / 3.f, 3})},
    // Steps, offset and clip given; ratio 3 skipped, 2 kept.
    {"relative_steps_offset_clip",
     "PriorBox pb 1 1 in out -23300=1,0.5 -23302=2,3.0,2.0 9=-233 10=-233 11=0.25 12=0.4 13=0.5 8=1", kFeature, {},
     boxes({0, 0, 0.29166669f, 0.45f, 0, 0.02322331f, 0.36070228f, 0.3767767f,
            0.20833333f, 0, 0.54166669f, 0.45f, 0.13929774f, 0.02322331f, 0.61070228f, 0.3767767f,
            0.45833331f, 0, 0.79166669f, 0.45f, 0.38929772f, 0.02322331f, 0.86070228f, 0.3767767f,
            0, 0.35f, 0.29166669f, 0.85f, 0, 0.42322332f, 0.36070228f, 0.77677673f,
            0.20833333f, 0.35f, 0.54166669f, 0.85f, 0.13929774f, 0.42322332f, 0.61070228f, 0.77677673f,
            0.45833331f, 0.35f, 0.79166669f, 0.85f, 0.38929772f, 0.42322332f, 0.86070228f, 0.77677673f})},
    // Flip, variances and the mmdetection params change nothing.
    {"relative_ignores_flip_and_mmdetection",
     "PriorBox pb 1 1 in out -23300=1,0.5 -23302=1,2.0 9=-233 10=-233 7=1 3=0.5 14=1 15=1", kFeature, {},
     boxes({-1 / 6.f, -0.25f, 1 / 6.f, 0.25f, 1 / 6.f, -0.25f, 0.5f, 0.25f, 0.5f, -0.25f, 5 / 6.f, 0.25f,
            -1 / 6.f, 0.25f, 1 / 6.f, 0.75f, 1 / 6.f, 0.25f, 0.5f, 0.75f, 0.5f, 0.25f, 5 / 6.f, 0.75f})},
};
INSTANTIATE_TEST_SUITE_P(PriorBoxRelative, LayerSemantics, ::testing::ValuesIn(kPriorBoxRelative),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

// InnerProduct (2 outputs, 6 inputs, weights 0.0 .. 1.1): a 2-D input whose
// width is num_input keeps its rows, even a single one.
std::vector<unsigned char> ip_weights() {
    std::vector<float> w;
    for (int i = 0; i < 12; ++i) w.push_back(i / 10.f);
    return weights(w, true);
}
const Case kInnerProduct[] = {
    {"one_row", "InnerProduct ip 1 1 in out 0=2 1=0 2=12", iota(2, 6, 1), ip_weights(), {2, 2, 1, 1, {5.5f, 14.5f}}},
    {"two_rows", "InnerProduct ip 1 1 in out 0=2 1=0 2=12", iota(2, 6, 2), ip_weights(),
     {2, 2, 2, 1, {5.5f, 14.5f, 14.5f, 45.1f}}},
    {"flattened_2d", "InnerProduct ip 1 1 in out 0=2 1=0 2=12", iota(2, 3, 2), ip_weights(),
     {1, 2, 1, 1, {5.5f, 14.5f}}},
    {"flattened_3d", "InnerProduct ip 1 1 in out 0=2 1=0 2=12", iota(3, 1, 2, 3), ip_weights(),
     {1, 2, 1, 1, {5.5f, 14.5f}}},
};
INSTANTIATE_TEST_SUITE_P(InnerProduct, LayerSemantics, ::testing::ValuesIn(kInnerProduct),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

// A single-row InnerProduct output feeds a layer that needs a 2-D blob.
TEST(LayerSemantics, SingleRowInnerProductFeedsA2DLayer) {
    const char param[] =
        "7767517\n3 3\nInput in 0 1 in\nInnerProduct ip 1 1 in fc 0=2 1=0 2=12\n"
        "Padding p 1 1 fc out 0=1 4=1\n";
    ncnn::Net net;
    ASSERT_EQ(net.load_param_mem(param), 0) << net.last_error();
    const std::vector<unsigned char> w = ip_weights();
    ASSERT_EQ(net.load_model(w.data(), w.size()), static_cast<int>(w.size()));
    ncnn::Extractor ex = net.create_extractor();
    ex.input("in", to_mat(iota(2, 6, 1)));
    ncnn::Mat out;
    ASSERT_EQ(ex.extract("out", out), 0);
    EXPECT_EQ(out.dims, 2);
    EXPECT_EQ(out.w, 2);
    EXPECT_EQ(out.h, 2);
}

// A PriorBox whose image sides cannot be resolved (0 divides by zero; -233
// needs a second blob outside the relative form) is refused by the extract
// that runs it, with a message naming the parameter.  The network loads,
// and a branch beside it extracts before and after the refusal.
TEST(LayerSemantics, UnresolvedPriorBoxSidesAreRefusedByTheExtractThatNeedsThem) {
    struct Refusal {
        const char* layer;  // reads "a" (and "ref"), writes "out"
        const char* message;
    };
    const Refusal refusals[] = {
        // One input and an image side to take from a second one.
        {"PriorBox pb 1 1 a out -23300=1,10.0 9=-233 10=80", "image_width (param 9) is -233"},
        {"PriorBox pb 1 1 a out -23300=1,10.0 9=100 10=-233", "image_height (param 10) is -233"},
        // Both sides -233 but max sizes given: not the relative form.
        {"PriorBox pb 1 1 a out -23300=1,10.0 -23301=1,20.0 9=-233 10=-233", "image_width (param 9) is -233"},
        // An image side of 0 (the default).
        {"PriorBox pb 2 1 a ref out -23300=1,10.0", "image_width (param 9) is 0"},
        {"PriorBox pb 2 1 a ref out -23300=1,10.0 9=-233 10=0", "image_height (param 10) is 0"},
        {"PriorBox pb 1 1 a out -23300=1,10.0 9=100", "image_height (param 10) is 0"},
        // The relative form without aspect ratios: no count of boxes per
        // cell fits both its one box per min size and its layout.
        {"PriorBox pb 1 1 a out -23300=1,10.0 9=-233 10=-233", "aspect_ratios (param 2) missing"},
        {"PriorBox pb 1 1 a out -23300=2,10.0,6.0 9=-233 10=-233", "aspect_ratios (param 2) missing"},
    };
    for (const Refusal& r : refusals) {
        const std::string param = std::string("7767517\n5 6\nInput in 0 1 in\nInput ref 0 1 ref\n") +
                                  "Split sp 1 2 in a b\nReLU relu 1 1 b other\n" + r.layer + "\n";
        ncnn::Net net;
        ASSERT_EQ(net.load_param_mem(param.c_str()), 0) << r.layer << ": " << net.last_error();
        for (bool refused_first : {false, true}) {
            ncnn::Extractor ex = net.create_extractor();
            ex.input("in", to_mat(kFeature));
            ex.input("ref", to_mat(kImage));
            ncnn::Mat other, out;
            if (!refused_first) {
                ASSERT_EQ(ex.extract("other", other), 0) << r.layer;
            }
            testing::internal::CaptureStderr();
            EXPECT_NE(ex.extract("out", out), 0) << r.layer;
            const std::string printed = testing::internal::GetCapturedStderr();
            EXPECT_NE(printed.find(r.message), std::string::npos) << r.layer << ": " << printed;
            if (refused_first) {
                ASSERT_EQ(ex.extract("other", other), 0) << r.layer;
            }
            ASSERT_EQ(other.w * other.h, 6);
            for (int i = 0; i < 6; ++i) EXPECT_EQ(other.channel(0)[i], static_cast<float>(i));
        }
    }
}

TEST(LayerSemantics, ReflectedChannelsBeyondTheBlobAreRefused) {
    for (const char* layer : {"Padding p 1 1 in out 4=2 7=2", "Padding p 1 1 in out 4=2 8=3"}) {
        const std::string param = std::string("7767517\n2 2\nInput in 0 1 in\n") + layer + "\n";
        ncnn::Net net;
        ASSERT_EQ(net.load_param_mem(param.c_str()), 0) << layer;
        ncnn::Extractor ex = net.create_extractor();
        ex.input("in", to_mat(iota(3, 2, 2, 2)));
        ncnn::Mat out;
        testing::internal::CaptureStderr();
        EXPECT_NE(ex.extract("out", out), 0) << layer;
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("reflect"), std::string::npos) << printed;
    }
}

}  // namespace
