// The convolution-family kernels against plain reference loops, over a table
// of shapes that reaches every code path: im2col + GEMM, 1x1 straight GEMM,
// grouped, depthwise (3x3 vector kernels and the generic loop), direct 3x3
// for few input channels, Winograd 3x3, output channel splitting, and
// deconvolution (GEMM + col2im and depthwise direct).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "kernels/scratch.h"

namespace {

using ncnn::kernels::Activation;

struct Shape {
    int inch, outch, w, h, kernel, stride, dilation, group, act;
    bool bias;
    int threads;
};

std::string name_of(const Shape& s) {
    std::ostringstream o;
    o << "c" << s.inch << "to" << s.outch << "_" << s.w << "x" << s.h << "_k" << s.kernel << "_s" << s.stride << "_d"
      << s.dilation << "_g" << s.group << "_act" << s.act << (s.bias ? "_bias" : "") << "_t" << s.threads;
    return o.str();
}

// Slopes/limits for leaky ReLU and clip; other types ignore them.  Type 5
// (convolution only) is a PReLU fused into the layer: a slope per output
// channel, all different.
const float kLeaky[] = {0.1f};
const float kClip[] = {-0.25f, 0.4f};
const int kPerChannelSlopes = 5;

const float* channel_slopes() {
    static const std::vector<float> slopes = [] {
        std::vector<float> v(128);
        for (size_t q = 0; q < v.size(); ++q) v[q] = 0.05f + 0.01f * static_cast<float>(q);
        return v;
    }();
    return slopes.data();
}

Activation activation_of(int type) {
    Activation a;
    a.type = type == kPerChannelSlopes ? 0 : type;
    a.p = type == 2 ? kLeaky : type == 3 ? kClip : nullptr;
    if (type == kPerChannelSlopes) a.slopes = channel_slopes();
    return a;
}

float ref_activate(float v, int type, int channel) {
    switch (type) {
    case 1: return v > 0 ? v : 0;
    case 2: return v > 0 ? v : v * kLeaky[0];
    case 3: return std::min(std::max(v, kClip[0]), kClip[1]);
    case 4: return 1.f / (1.f + std::exp(-v));
    case kPerChannelSlopes: return v > 0 ? v : v * channel_slopes()[channel];
    default: return v;
    }
}

// Channel planes with a gap between them (cstep > w*h), as a padded blob has.
size_t cstep_of(int w, int h) { return (size_t)w * h + 5; }

std::vector<float> random_vec(size_t n, std::mt19937& rng, float lo, float hi) {
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

const float kSentinel = 12345.f;

// Every shape runs on each instruction-set level the kernels dispatch on
// (levels the CPU lacks fall back to the next lower one).
using ncnn::kernels::IsaLimit;
const IsaLimit kIsaLevels[] = {ncnn::kernels::kIsaAvx512, ncnn::kernels::kIsaAvx2, ncnn::kernels::kIsaBaseline};

const char* isa_name(IsaLimit isa) {
    return isa == ncnn::kernels::kIsaAvx512 ? "avx512" : isa == ncnn::kernels::kIsaAvx2 ? "avx2" : "baseline";
}

struct IsaScope {
    explicit IsaScope(IsaLimit isa) { ncnn::kernels::set_isa_limit(isa); }
    ~IsaScope() { ncnn::kernels::set_isa_limit(ncnn::kernels::kIsaAvx512); }
};

// Compares the out planes and checks the gaps between planes were not written.
void expect_close(const std::vector<float>& got, const std::vector<float>& want, int c, int plane, size_t cstep) {
    float max_ref = 0.f;
    for (float v : want) max_ref = std::max(max_ref, std::fabs(v));
    const float tol = 1e-4f * std::max(1.f, max_ref);
    int bad = 0;
    for (int q = 0; q < c; ++q) {
        for (int i = 0; i < plane; ++i) {
            const float g = got[q * cstep + i], r = want[(size_t)q * plane + i];
            if (!(std::fabs(g - r) <= tol) && bad++ < 5)
                ADD_FAILURE() << "channel " << q << " index " << i << ": got " << g << ", want " << r;
        }
        for (size_t i = plane; i < cstep; ++i)
            if (got[q * cstep + i] != kSentinel && bad++ < 5) ADD_FAILURE() << "wrote into the gap of channel " << q;
    }
    EXPECT_EQ(bad, 0);
}

class ConvolutionTest : public ::testing::TestWithParam<Shape> {};

TEST_P(ConvolutionTest, MatchesReference) {
    const Shape s = GetParam();
    std::mt19937 rng(1234 + s.kernel * 7 + s.stride * 3 + s.group);
    const int k = s.kernel, ext = s.dilation * (k - 1) + 1;
    const int ow = (s.w - ext) / s.stride + 1, oh = (s.h - ext) / s.stride + 1;
    ASSERT_GT(ow, 0);
    ASSERT_GT(oh, 0);
    const int inch_g = s.inch / s.group, outch_g = s.outch / s.group;
    const size_t icstep = cstep_of(s.w, s.h), ocstep = cstep_of(ow, oh);

    // The shape's w x h is the padded input.  It is built from an unpadded
    // source with a border (asymmetric, sometimes non-zero) so the same
    // reference also checks the implicit-border entry point.
    ncnn::kernels::Padding pad;
    pad.left = k / 2;
    pad.top = k / 2 + (k > 1 && (s.act == 1 || s.act == 3) ? 1 : 0);
    pad.right = std::max(0, k / 2 + s.stride - 2);
    pad.bottom = (k - 1) / 2;
    pad.value = s.act == 2 ? -0.75f : 0.f;
    const int sw = s.w - pad.left - pad.right, sh = s.h - pad.top - pad.bottom;
    ASSERT_GT(sw, 0);
    ASSERT_GT(sh, 0);
    const size_t scstep = cstep_of(sw, sh);
    std::vector<float> src = random_vec(scstep * s.inch, rng, -1.f, 1.f);
    std::vector<float> in(icstep * s.inch, kSentinel);
    for (int q = 0; q < s.inch; ++q)
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                const int sx = x - pad.left, sy = y - pad.top;
                in[q * icstep + (size_t)y * s.w + x] =
                    sx >= 0 && sx < sw && sy >= 0 && sy < sh ? src[q * scstep + (size_t)sy * sw + sx] : pad.value;
            }
    std::vector<float> weight = random_vec((size_t)s.outch * inch_g * k * k, rng, -0.5f, 0.5f);
    std::vector<float> bias = random_vec(s.outch, rng, -0.5f, 0.5f);

    std::vector<float> want((size_t)s.outch * ow * oh);
    for (int p = 0; p < s.outch; ++p) {
        const int g = p / outch_g;
        for (int oy = 0; oy < oh; ++oy)
            for (int ox = 0; ox < ow; ++ox) {
                double sum = s.bias ? bias[p] : 0.0;
                for (int q = 0; q < inch_g; ++q)
                    for (int ky = 0; ky < k; ++ky)
                        for (int kx = 0; kx < k; ++kx) {
                            const int y = oy * s.stride + ky * s.dilation, x = ox * s.stride + kx * s.dilation;
                            sum += (double)in[(g * inch_g + q) * icstep + (size_t)y * s.w + x] *
                                   weight[(((size_t)p * inch_g + q) * k + ky) * k + kx];
                        }
                want[((size_t)p * oh + oy) * ow + ox] = ref_activate((float)sum, s.act, p);
            }
    }
    for (IsaLimit isa : kIsaLevels) {
        SCOPED_TRACE(isa_name(isa));
        IsaScope scope(isa);
        std::vector<float> out(ocstep * s.outch, kSentinel);
        ncnn::kernels::convolution(in.data(), s.w, s.h, s.inch, icstep, out.data(), ow, oh, s.outch, ocstep,
                                   weight.data(), s.bias ? bias.data() : nullptr, k, k, s.stride, s.stride,
                                   s.dilation, s.dilation, s.group, activation_of(s.act), s.threads);
        expect_close(out, want, s.outch, ow * oh, ocstep);

        SCOPED_TRACE("implicit border");
        std::fill(out.begin(), out.end(), kSentinel);
        ncnn::kernels::convolution(src.data(), sw, sh, s.inch, scstep, pad, out.data(), ow, oh, s.outch, ocstep,
                                   weight.data(), s.bias ? bias.data() : nullptr, k, k, s.stride, s.stride,
                                   s.dilation, s.dilation, s.group, activation_of(s.act), s.threads);
        expect_close(out, want, s.outch, ow * oh, ocstep);
    }
}

// Results do not depend on the thread count, bit for bit: every kernel
// computes an output the same way whichever split of the work it lands in
// (7 x 7 = 49 pixels over four threads once left a column block of one
// pixel, which went through a matrix-vector product summing in another
// order; without AVX-512 the products once ran on the BLAS, whose rounding
// follows the shape of each call).  On the AVX-512 and the AVX2 kernels,
// those the CPU has; the BLAS alone, below them, makes no such promise.
TEST(ConvolutionThreads, SameBitsAtEveryThreadCount) {
    const Shape shapes[] = {
        Shape{64, 96, 7, 7, 1, 1, 1, 1, 2, true, 0},   // 1x1 GEMM, 49 pixels
        Shape{32, 40, 9, 9, 3, 1, 1, 1, 5, true, 0},   // im2col GEMM (or Winograd), channel split
        Shape{24, 16, 42, 32, 3, 1, 1, 1, 1, true, 0},  // Winograd
        Shape{3, 64, 37, 29, 3, 2, 1, 1, 2, true, 0},  // first layer
        Shape{3, 8, 37, 29, 3, 2, 1, 1, 2, true, 0},   // direct 3x3
        Shape{16, 16, 23, 17, 3, 1, 1, 16, 5, true, 0},  // depthwise
        Shape{16, 16, 23, 17, 3, 2, 1, 16, 2, true, 0},
        Shape{16, 16, 23, 17, 5, 2, 1, 16, 1, true, 0},
    };
    for (IsaLimit isa : {ncnn::kernels::kIsaAvx512, ncnn::kernels::kIsaAvx2}) {
        IsaScope scope(isa);
        if (isa == ncnn::kernels::kIsaAvx512 ? !ncnn::kernels::cpu_has_avx512() : !ncnn::kernels::cpu_has_avx2_fma())
            continue;
        std::mt19937 rng(99);
        for (const Shape& s : shapes) {
            SCOPED_TRACE(std::string(name_of(s)) + " " + isa_name(isa));
            const int k = s.kernel, ow = (s.w - k) / s.stride + 1, oh = (s.h - k) / s.stride + 1;
            const size_t icstep = cstep_of(s.w, s.h), ocstep = cstep_of(ow, oh);
            const std::vector<float> in = random_vec(icstep * s.inch, rng, -1.f, 1.f);
            const std::vector<float> weight = random_vec((size_t)s.outch * s.inch / s.group * k * k, rng, -0.5f, 0.5f);
            const std::vector<float> bias = random_vec(s.outch, rng, -0.5f, 0.5f);
            std::vector<float> first;
            for (int threads : {1, 2, 3, 4, 8}) {
                std::vector<float> out(ocstep * s.outch, 0.f);
                ncnn::kernels::convolution(in.data(), s.w, s.h, s.inch, icstep, out.data(), ow, oh, s.outch, ocstep,
                                           weight.data(), bias.data(), k, k, s.stride, s.stride, 1, 1, s.group,
                                           activation_of(s.act), threads);
                if (first.empty())
                    first = out;
                else
                    EXPECT_EQ(std::memcmp(out.data(), first.data(), out.size() * sizeof(float)), 0)
                        << threads << " threads";
            }
        }
    }
}

// A residual (a shortcut added after the layer) is added to the activated
// output by the GEMM's own store or, for the other kernels, in a pass after
// them: either way each output is exactly act(conv) + residual, with the
// residual's planes spaced by a cstep of their own and the gaps between
// output planes left alone.
TEST(ConvolutionResidual, AddedAfterTheActivationOnEveryKernel) {
    const Shape shapes[] = {
        Shape{24, 21, 13, 11, 1, 1, 1, 1, 2, true, 0},   // 1x1 GEMM: row tails of 4 and 1, column tail
        Shape{64, 96, 7, 7, 1, 1, 1, 1, 4, true, 0},     // 1x1 GEMM, sigmoid, channel split
        Shape{32, 40, 9, 9, 3, 1, 1, 1, 5, true, 0},     // Winograd (im2col GEMM without AVX2), slopes
        Shape{16, 24, 11, 9, 3, 2, 1, 1, 3, false, 0},   // im2col GEMM
        Shape{3, 8, 37, 29, 3, 2, 1, 1, 1, true, 0},     // direct 3x3
        Shape{16, 16, 23, 17, 3, 1, 1, 16, 5, true, 0},  // depthwise
        Shape{32, 16, 7, 7, 7, 1, 1, 1, 0, true, 0},     // one output pixel: matrix-vector product
    };
    std::mt19937 rng(7);
    for (const Shape& s : shapes) {
        SCOPED_TRACE(name_of(s));
        const int k = s.kernel, ow = (s.w - k) / s.stride + 1, oh = (s.h - k) / s.stride + 1;
        const size_t icstep = cstep_of(s.w, s.h), ocstep = cstep_of(ow, oh), rcstep = ocstep + 11;
        const std::vector<float> in = random_vec(icstep * s.inch, rng, -1.f, 1.f);
        const std::vector<float> weight = random_vec((size_t)s.outch * s.inch / s.group * k * k, rng, -0.5f, 0.5f);
        const std::vector<float> bias = random_vec(s.outch, rng, -0.5f, 0.5f);
        const std::vector<float> residual = random_vec(rcstep * s.outch, rng, -2.f, 2.f);
        for (IsaLimit isa : kIsaLevels)
            for (int threads : {1, 4}) {
                SCOPED_TRACE(std::string(isa_name(isa)) + " threads " + std::to_string(threads));
                IsaScope scope(isa);
                auto run = [&](const float* r) {
                    std::vector<float> out(ocstep * s.outch, kSentinel);
                    Activation act = activation_of(s.act);
                    act.residual = r;
                    act.residual_cstep = rcstep;
                    ncnn::kernels::convolution(in.data(), s.w, s.h, s.inch, icstep, out.data(), ow, oh, s.outch,
                                               ocstep, weight.data(), s.bias ? bias.data() : nullptr, k, k, s.stride,
                                               s.stride, 1, 1, s.group, act, threads);
                    return out;
                };
                std::vector<float> want = run(nullptr);
                for (int q = 0; q < s.outch; ++q)
                    for (int i = 0; i < ow * oh; ++i) want[q * ocstep + i] += residual[q * rcstep + i];
                const std::vector<float> got = run(residual.data());
                EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
            }
    }
}

// n floats placed against an inaccessible page, ending at it or starting
// right after it: a read or write past that edge faults.
class GuardedFloats {
public:
    GuardedFloats(size_t n, bool at_end) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        bytes_ = (n * sizeof(float) + page_ - 1) / page_ * page_;
        void* p = mmap(nullptr, bytes_ + 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<char*>(p);
        mprotect(base_, page_, PROT_NONE);
        mprotect(base_ + page_ + bytes_, page_, PROT_NONE);
        data = at_end ? reinterpret_cast<float*>(base_ + page_ + bytes_) - n : reinterpret_cast<float*>(base_ + page_);
    }
    ~GuardedFloats() {
        if (base_) munmap(base_, bytes_ + 2 * page_);
    }
    GuardedFloats(const GuardedFloats&) = delete;
    GuardedFloats& operator=(const GuardedFloats&) = delete;
    float* data = nullptr;

private:
    char* base_ = nullptr;
    size_t page_ = 0, bytes_ = 0;
};

// The depthwise kernels read through the border with masked loads whose
// addresses run past the plane on either side, and narrow outputs are
// stored two rows a vector: with the planes packed (cstep = w * h) against
// an inaccessible page on either side, every shape must neither fault nor
// differ from the same call on ordinary memory.
TEST(DepthwiseEdges, NothingOutsideThePlanesIsTouched) {
    std::mt19937 rng(77);
    const int channels = 3, h = 9;
    for (int k : {3, 5, 7})
        for (int stride : {1, 2})
            for (int w : {5, 7, 14, 16, 30, 33})
                for (float value : {0.f, -0.5f})
                    for (bool at_end : {false, true}) {
                        SCOPED_TRACE(testing::Message() << "k" << k << " s" << stride << " w" << w << " pad "
                                                        << value << (at_end ? " at the end" : " at the start"));
                        ncnn::kernels::Padding pad;
                        pad.left = pad.top = pad.right = pad.bottom = k / 2;
                        pad.value = value;
                        const int ow = (w + 2 * (k / 2) - k) / stride + 1, oh = (h + 2 * (k / 2) - k) / stride + 1;
                        const size_t in_n = (size_t)w * h * channels, out_n = (size_t)ow * oh * channels;
                        const std::vector<float> in = random_vec(in_n, rng, -1.f, 1.f);
                        const std::vector<float> weight = random_vec((size_t)channels * k * k, rng, -0.5f, 0.5f);
                        const std::vector<float> bias = random_vec(channels, rng, -0.5f, 0.5f);
                        GuardedFloats gin(in_n, at_end), gout(out_n, at_end);
                        ASSERT_NE(gin.data, nullptr);
                        ASSERT_NE(gout.data, nullptr);
                        std::copy(in.begin(), in.end(), gin.data);
                        ncnn::kernels::convolution(gin.data, w, h, channels, (size_t)w * h, pad, gout.data, ow, oh,
                                                   channels, (size_t)ow * oh, weight.data(), bias.data(), k, k,
                                                   stride, stride, 1, 1, channels, activation_of(1), 1);
                        std::vector<float> want(out_n);
                        ncnn::kernels::convolution(in.data(), w, h, channels, (size_t)w * h, pad, want.data(), ow, oh,
                                                   channels, (size_t)ow * oh, weight.data(), bias.data(), k, k,
                                                   stride, stride, 1, 1, channels, activation_of(1), 1);
                        EXPECT_EQ(std::memcmp(gout.data, want.data(), out_n * sizeof(float)), 0);
                    }
}

class DeconvolutionTest : public ::testing::TestWithParam<Shape> {};

TEST_P(DeconvolutionTest, MatchesReference) {
    const Shape s = GetParam();
    std::mt19937 rng(4321 + s.kernel * 7 + s.stride * 3 + s.group);
    const int k = s.kernel;
    const int ow = (s.w - 1) * s.stride + s.dilation * (k - 1) + 1;
    const int oh = (s.h - 1) * s.stride + s.dilation * (k - 1) + 1;
    const int inch_g = s.inch / s.group, outch_g = s.outch / s.group;
    const size_t icstep = cstep_of(s.w, s.h), ocstep = cstep_of(ow, oh);

    std::vector<float> in = random_vec(icstep * s.inch, rng, -1.f, 1.f);
    std::vector<float> weight = random_vec((size_t)s.outch * inch_g * k * k, rng, -0.5f, 0.5f);
    std::vector<float> bias = random_vec(s.outch, rng, -0.5f, 0.5f);

    // Weights [group][outch/group][inch/group][kh][kw]; input pixel (x, y)
    // lands at (x*stride + kx*dilation, y*stride + ky*dilation), no flip.
    std::vector<double> acc((size_t)s.outch * ow * oh, 0.0);
    for (int g = 0; g < s.group; ++g)
        for (int p = 0; p < outch_g; ++p)
            for (int q = 0; q < inch_g; ++q)
                for (int y = 0; y < s.h; ++y)
                    for (int x = 0; x < s.w; ++x)
                        for (int ky = 0; ky < k; ++ky)
                            for (int kx = 0; kx < k; ++kx) {
                                const int oy = y * s.stride + ky * s.dilation, ox = x * s.stride + kx * s.dilation;
                                acc[((size_t)(g * outch_g + p) * oh + oy) * ow + ox] +=
                                    (double)in[(g * inch_g + q) * icstep + (size_t)y * s.w + x] *
                                    weight[((((size_t)g * outch_g + p) * inch_g + q) * k + ky) * k + kx];
                            }
    std::vector<float> want(acc.size());
    for (int p = 0; p < s.outch; ++p)
        for (size_t i = 0; i < (size_t)ow * oh; ++i)
            want[p * (size_t)ow * oh + i] =
                ref_activate((float)(acc[p * (size_t)ow * oh + i] + (s.bias ? bias[p] : 0.f)), s.act, p);
    for (IsaLimit isa : kIsaLevels) {
        SCOPED_TRACE(isa_name(isa));
        IsaScope scope(isa);
        std::vector<float> out(ocstep * s.outch, kSentinel);
        ncnn::kernels::deconvolution(in.data(), s.w, s.h, s.inch, icstep, out.data(), ow, oh, s.outch, ocstep,
                                     weight.data(), s.bias ? bias.data() : nullptr, k, k, s.stride, s.stride,
                                     s.dilation, s.dilation, s.group, activation_of(s.act), s.threads);
        expect_close(out, want, s.outch, ow * oh, ocstep);
    }
}

// Every kernel size / stride / dilation / grouping combination, with the
// activation type and bias rotating through the table, at 1 and 4 threads.
// kind 0 = plain, 1 = two groups, 2 = depthwise.
std::vector<Shape> table(const int kernels[3], bool deconv) {
    std::vector<Shape> v;
    int i = 0;
    for (int threads : {1, 4})
        for (int ki = 0; ki < 3; ++ki)
            for (int stride : {1, 2})
                for (int dilation : {1, 2})
                    for (int kind = 0; kind < 3; ++kind, ++i) {
                        Shape s{};
                        s.kernel = kernels[ki];
                        s.stride = stride;
                        s.dilation = dilation;
                        s.inch = kind == 2 ? 5 : 4;
                        s.outch = kind == 2 ? 5 : 6;
                        s.group = kind == 0 ? 1 : kind == 1 ? 2 : 5;
                        s.w = deconv ? 7 : 21;
                        s.h = deconv ? 5 : 13;
                        s.act = i % 5;
                        s.bias = (i / 5) % 2 == 0;
                        s.threads = threads;
                        v.push_back(s);
                    }
    return v;
}

const int kConvKernels[3] = {1, 3, 5};
const int kDeconvKernels[3] = {1, 3, 4};

std::string param_name(const ::testing::TestParamInfo<Shape>& info) { return name_of(info.param); }

INSTANTIATE_TEST_SUITE_P(Table, ConvolutionTest, ::testing::ValuesIn(table(kConvKernels, false)), param_name);
INSTANTIATE_TEST_SUITE_P(Table, DeconvolutionTest, ::testing::ValuesIn(table(kDeconvKernels, true)), param_name);

// Shapes of the real networks and the edges of the blocking logic:
// many channels on a small image (output channels split across threads),
// wide images (several column blocks, vector bodies plus scalar tails),
// a depthwise 3x3 every activation, and a channel multiplier.
INSTANTIATE_TEST_SUITE_P(
    Networks, ConvolutionTest,
    ::testing::Values(Shape{64, 96, 7, 7, 1, 1, 1, 1, 2, true, 4},     // 1x1, channel split
                      Shape{32, 64, 9, 9, 3, 1, 1, 1, 1, true, 4},     // 3x3, shared im2col
                      Shape{3, 8, 161, 121, 3, 2, 1, 1, 1, true, 1},   // first layer, many blocks
                      Shape{3, 8, 161, 121, 3, 2, 1, 1, 1, true, 4},
                      Shape{3, 8, 33, 9, 3, 2, 1, 1, 2, true, 1},      // last window in the right border
                      Shape{16, 32, 67, 45, 1, 1, 1, 1, 1, true, 3},   // 1x1 straight GEMM
                      Shape{8, 8, 83, 31, 3, 1, 1, 8, 1, true, 1},     // depthwise s1, tails
                      Shape{8, 8, 83, 31, 3, 2, 1, 8, 2, false, 4},    // depthwise s2, tails
                      Shape{6, 6, 35, 18, 3, 1, 1, 6, 3, true, 2},
                      Shape{8, 8, 40, 12, 3, 1, 1, 8, 2, true, 1},     // depthwise s1, non-zero border
                      Shape{8, 8, 41, 13, 3, 2, 1, 8, 2, true, 2},     // depthwise s2, non-zero border
                      Shape{8, 8, 33, 9, 3, 2, 1, 8, 2, true, 1},      // ... last window in the right border
                      Shape{6, 6, 35, 18, 3, 2, 1, 6, 4, true, 2},
                      Shape{6, 6, 36, 19, 3, 2, 1, 6, 0, true, 1},     // even width, stride 2
                      Shape{6, 6, 10, 10, 3, 1, 1, 6, 0, true, 1},     // 8 outputs exactly
                      Shape{16, 16, 7, 7, 7, 1, 1, 16, 0, true, 4},    // global depthwise 7x7
                      Shape{8, 8, 5, 5, 5, 1, 1, 8, 2, true, 1},       // ... non-zero border
                      Shape{4, 4, 19, 19, 19, 1, 1, 4, 4, true, 1},    // ... rows of two vectors
                      Shape{4, 8, 12, 10, 3, 1, 1, 4, 1, true, 1},     // depthwise multiplier 2
                      Shape{8, 12, 15, 11, 3, 2, 1, 4, 2, true, 4},    // 4 groups
                      // 3x3 stride 1 by Winograd tiles: partial tiles on both
                      // edges, channel counts off the vector width.
                      Shape{10, 12, 23, 17, 3, 1, 1, 1, 4, true, 4},
                      Shape{16, 9, 30, 22, 3, 1, 1, 1, 3, false, 1},
                      Shape{24, 16, 42, 32, 3, 1, 1, 1, 1, true, 2},
                      Shape{8, 8, 6, 6, 3, 1, 1, 1, 2, true, 1},       // a single tile
                      // one output pixel: matrix times vector
                      Shape{12, 10, 5, 5, 5, 1, 1, 1, 2, true, 1},
                      Shape{64, 96, 1, 1, 1, 1, 1, 1, 3, true, 4},
                      Shape{40, 24, 1, 1, 1, 1, 1, 2, 4, false, 1},
                      // a first layer of many output channels (GEMM where
                      // the CPU has AVX-512, else the direct kernel)
                      Shape{3, 64, 37, 29, 3, 2, 1, 1, 2, true, 1},
                      Shape{3, 48, 23, 19, 3, 1, 1, 1, 1, false, 4},
                      // depthwise 5x5 and dilated 3x3 at stride 1, wide rows
                      Shape{6, 6, 45, 17, 5, 1, 1, 6, 2, true, 1},
                      Shape{6, 6, 45, 17, 3, 1, 2, 6, 3, true, 4},
                      // depthwise 5x5 and 7x7 at both strides: rows wide
                      // enough for vectors clear of both borders, narrow
                      // planes, every count of rows left after the passes
                      Shape{6, 6, 45, 17, 5, 2, 1, 6, 2, true, 1},
                      Shape{4, 4, 130, 12, 5, 2, 1, 4, 1, false, 2},
                      Shape{5, 5, 40, 23, 7, 1, 1, 5, 1, true, 1},
                      Shape{5, 5, 130, 14, 7, 2, 1, 5, 3, true, 3},
                      Shape{3, 3, 9, 11, 7, 2, 1, 3, 2, true, 1},
                      Shape{4, 4, 131, 9, 3, 2, 1, 4, 2, true, 1},     // 3x3 s2, wide, non-zero border
                      Shape{4, 4, 9, 12, 3, 1, 1, 4, 0, true, 1},      // 3x3 s1, 7 columns
                      Shape{4, 4, 12, 13, 5, 1, 1, 4, 2, true, 1},
                      Shape{4, 4, 13, 20, 7, 1, 1, 4, 5, true, 1},
                      Shape{4, 4, 20, 6, 3, 1, 1, 4, 3, true, 1},
                      Shape{4, 4, 20, 7, 3, 1, 1, 4, 1, true, 1},
                      Shape{4, 4, 16, 12, 3, 2, 1, 4, 0, true, 1},
                      // stride 2 onto at most 7 columns: two rows a vector
                      Shape{4, 4, 15, 10, 3, 2, 1, 4, 2, true, 2},
                      Shape{4, 4, 15, 13, 5, 2, 1, 4, 2, true, 1},
                      Shape{4, 4, 15, 13, 5, 2, 1, 4, 5, false, 1},
                      Shape{4, 4, 16, 18, 7, 2, 1, 4, 1, true, 1},
                      // a PReLU's slopes, one per output channel, on every
                      // kind of kernel: GEMM (1x1 and im2col, channel split),
                      // depthwise (3x3 both strides, 5x5, one pixel), direct
                      // 3x3, Winograd and matrix times vector
                      Shape{16, 32, 67, 45, 1, 1, 1, 1, 5, true, 3},
                      Shape{32, 64, 9, 9, 3, 1, 2, 1, 5, true, 4},
                      Shape{64, 96, 7, 7, 1, 1, 1, 1, 5, true, 4},
                      Shape{8, 8, 83, 31, 3, 1, 1, 8, 5, true, 1},
                      Shape{8, 8, 83, 31, 3, 2, 1, 8, 5, false, 4},
                      Shape{6, 6, 45, 17, 5, 1, 1, 6, 5, true, 2},
                      Shape{6, 6, 45, 17, 5, 2, 1, 6, 5, true, 2},
                      Shape{5, 5, 130, 14, 7, 2, 1, 5, 5, true, 1},
                      Shape{16, 16, 7, 7, 7, 1, 1, 16, 5, true, 1},
                      Shape{3, 8, 33, 9, 3, 2, 1, 1, 5, true, 1},
                      Shape{3, 64, 37, 29, 3, 2, 1, 1, 5, true, 2},
                      Shape{24, 16, 42, 32, 3, 1, 1, 1, 5, true, 2},
                      Shape{12, 10, 5, 5, 5, 1, 1, 1, 5, true, 1}),
    param_name);

INSTANTIATE_TEST_SUITE_P(
    Networks, DeconvolutionTest,
    ::testing::Values(Shape{16, 16, 12, 9, 4, 2, 1, 16, 1, true, 1},   // posenet upsampling
                      Shape{16, 16, 12, 9, 4, 2, 1, 16, 1, true, 4},
                      Shape{8, 12, 10, 7, 2, 2, 1, 1, 0, true, 3},
                      Shape{6, 4, 9, 8, 3, 2, 2, 2, 3, false, 4},
                      Shape{6, 6, 21, 5, 3, 2, 1, 6, 1, true, 1},      // odd kernel, vector rows
                      Shape{4, 4, 19, 3, 5, 2, 1, 4, 4, false, 2}),
    param_name);

}  // namespace
