// Dot-product kernels and the one-to-one similarity.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "matcher.h"
#include "matcher_test_support.h"
#include "similarity_kernels.h"

namespace Quillane {
namespace {

using Testing::pack;

// Lengths that exercise every tail: whole unrolled blocks, single vector
// steps of 8, 16 and 32, masked and scalar remainders, and the widths of the
// shipped templates.
const size_t kLengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 25, 31, 32, 33, 50, 63, 64, 65, 100, 125, 128, 250, 512, 513};

struct Vectors {
    std::vector<float> a, b;
    std::vector<int16_t> x, y;
};

Vectors randomVectors(size_t n, std::mt19937& rng) {
    std::uniform_real_distribution<float> real(-1.f, 1.f);
    std::uniform_int_distribution<int> integer(-32768, 32767);
    Vectors v{std::vector<float>(n), std::vector<float>(n), std::vector<int16_t>(n), std::vector<int16_t>(n)};
    for (size_t i = 0; i < n; ++i) {
        v.a[i] = real(rng);
        v.b[i] = real(rng);
        v.x[i] = static_cast<int16_t>(integer(rng));
        v.y[i] = static_cast<int16_t>(integer(rng));
    }
    return v;
}

// Every vector set against the portable one.
TEST(Kernels, VectorFormsAgreeWithPortableForm) {
    const auto& portable = Kernels::portableDotKernels();
    EXPECT_EQ(Kernels::supportedDotKernels().back(), &portable);
    EXPECT_EQ(Kernels::supportedDotKernels().front(), &Kernels::dotKernels());
    std::mt19937 rng(7);
    for (const Kernels::DotKernels* k : Kernels::supportedDotKernels()) {
        for (size_t n : kLengths) {
            const Vectors v = randomVectors(n, rng);
            EXPECT_NEAR(k->dotFloat(v.a.data(), v.b.data(), n), portable.dotFloat(v.a.data(), v.b.data(), n), 1e-4)
                << k->name << " " << n;
            // Integer sums wrap identically in every order.
            EXPECT_EQ(k->dotInt16(v.x.data(), v.y.data(), n), portable.dotInt16(v.x.data(), v.y.data(), n))
                << k->name << " " << n;
        }
    }
}

// The row forms give each row exactly the single form's result, for rows
// at any alignment (a row of 125 slots starts every 500 bytes), so a
// search's score and a one-to-one comparison agree to the bit.
TEST(Kernels, RowFormsScoreEachRowAsTheSingleForm) {
    std::mt19937 rng(11);
    constexpr size_t kRows = 37;
    for (const Kernels::DotKernels* k : Kernels::supportedDotKernels()) {
        for (size_t n : kLengths) {
            // One element in front, so the rows start off the vector alignment.
            const Vectors probe = randomVectors(n, rng);
            const Vectors table = randomVectors(1 + kRows * n, rng);
            const float* rows = table.a.data() + 1;
            const int16_t* rows16 = table.x.data() + 1;
            std::vector<float> scores(kRows, -7.f);
            std::vector<int32_t> sums(kRows, -7);
            k->dotFloatRows(probe.a.data(), rows, n, kRows, scores.data());
            k->dotInt16Rows(probe.x.data(), rows16, n, kRows, sums.data());
            for (size_t r = 0; r < kRows; ++r) {
                EXPECT_EQ(scores[r], k->dotFloat(probe.a.data(), rows + r * n, n)) << k->name << " " << n << " " << r;
                EXPECT_EQ(sums[r], k->dotInt16(probe.x.data(), rows16 + r * n, n)) << k->name << " " << n << " " << r;
            }
            k->dotFloatRows(probe.a.data(), rows, n, 0, nullptr);  // no rows: nothing written
        }
    }
}

// The blocked form gives each block of each row the single form's sum over
// that block: the blocks of the projected templates, blocks that start and
// end inside a vector step, more than four blocks and fewer, one block.
TEST(Kernels, BlockedFormSumsEachBlockAsTheSingleForm) {
    std::mt19937 rng(17);
    const std::vector<std::vector<size_t>> blockings{
        {25, 50, 100, 125, 250}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {31, 33, 97, 130}, {64, 128, 192}, {513}, {7}};
    constexpr size_t kRows = 11;
    for (const Kernels::DotKernels* k : Kernels::supportedDotKernels()) {
        for (const std::vector<size_t>& ends : blockings) {
            const size_t n = ends.back(), blocks = ends.size();
            const Vectors probe = randomVectors(n, rng);
            const Vectors table = randomVectors(1 + kRows * n, rng);
            const int16_t* rows = table.x.data() + 1;  // off the vector alignment
            std::vector<int32_t> sums(kRows * blocks, -7);
            k->dotInt16Blocks(probe.x.data(), rows, ends.data(), blocks, kRows, sums.data());
            for (size_t r = 0; r < kRows; ++r)
                for (size_t b = 0, begin = 0; b < blocks; begin = ends[b++])
                    EXPECT_EQ(sums[r * blocks + b],
                              k->dotInt16(probe.x.data() + begin, rows + r * n + begin, ends[b] - begin))
                        << k->name << " " << n << " row " << r << " block " << b;
        }
    }
}

// Vectors that end where readable memory ends: no form may load past a
// vector's last element (the masked and scalar tails), whatever it asks
// the cache for ahead.
TEST(Kernels, NoFormReadsPastTheEnd) {
    // Two readable regions of two pages, each followed by one that faults:
    // the probes end at the first, the rows at the second.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, 6 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* base = static_cast<char*>(mapped);
    ASSERT_EQ(mprotect(base + 2 * page, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(base + 5 * page, page, PROT_NONE), 0);
    char* probeEnd = base + 2 * page;
    char* rowsEnd = base + 5 * page;
    std::mt19937 rng(13);
    for (size_t n : kLengths) {
        const Vectors v = randomVectors(2 * n, rng);
        auto* probe = reinterpret_cast<float*>(probeEnd - n * sizeof(float));
        auto* rows = reinterpret_cast<float*>(rowsEnd - 2 * n * sizeof(float));
        auto* probe16 = reinterpret_cast<int16_t*>(probeEnd - n * sizeof(int16_t));
        auto* rows16 = reinterpret_cast<int16_t*>(rowsEnd - 2 * n * sizeof(int16_t));
        for (const Kernels::DotKernels* k : Kernels::supportedDotKernels()) {
            float scores[2];
            int32_t sums[2];
            std::memcpy(probe, v.b.data(), n * sizeof(float));
            std::memcpy(rows, v.a.data(), 2 * n * sizeof(float));
            k->dotFloatRows(probe, rows, n, 2, scores);
            EXPECT_EQ(scores[1], k->dotFloat(probe, rows + n, n)) << k->name << " " << n;
            std::memcpy(probe16, v.y.data(), n * sizeof(int16_t));
            std::memcpy(rows16, v.x.data(), 2 * n * sizeof(int16_t));
            k->dotInt16Rows(probe16, rows16, n, 2, sums);
            EXPECT_EQ(sums[1], k->dotInt16(probe16, rows16 + n, n)) << k->name << " " << n;
            if (n == 0) continue;
            const size_t ends[5] = {n / 5, 2 * n / 5, 3 * n / 5, 4 * n / 5, n};
            int32_t blocks[10];
            k->dotInt16Blocks(probe16, rows16, ends, 5, 2, blocks);
            EXPECT_EQ(blocks[9], k->dotInt16(probe16 + ends[3], rows16 + n + ends[3], n - ends[3])) << k->name << n;
        }
    }
    munmap(mapped, 6 * page);
}

TEST(Kernels, Int16ExtremesWrapInThirtyTwoBits) {
    // Two products of -32768 * -32768 sum to 2^31, one past the 32-bit range.
    std::vector<int16_t> x(64, -32768);
    for (const Kernels::DotKernels* k : Kernels::supportedDotKernels()) {
        EXPECT_EQ(k->dotInt16(x.data(), x.data(), 2), INT32_MIN) << k->name;
        EXPECT_EQ(k->dotInt16(x.data(), x.data(), 16), 0) << k->name;  // 8 * 2^31 wraps to 0
        EXPECT_EQ(k->dotInt16(x.data(), x.data(), 62), INT32_MIN) << k->name;  // a masked tail of 30
        int32_t sums[2];
        k->dotInt16Rows(x.data(), x.data(), 32, 2, sums);
        EXPECT_EQ(sums[0], 0) << k->name;
        EXPECT_EQ(sums[1], 0) << k->name;
    }
}

TEST(GetSimilarity, FloatQuantisedAndSizeRules) {
    float similarity = 0.f;
    EXPECT_EQ(Matcher::getSimilarity({0.5f, 0.5f}, {0.5f, -0.25f}, similarity, false), ErrorCode::NO_ERROR);
    EXPECT_FLOAT_EQ(similarity, 0.125f);

    // 16384 * 16384 * 2 = 2^29: half of the 2^30 scale.
    EXPECT_EQ(Matcher::getSimilarity(pack({16384, 16384}), pack({16384, 16384}), similarity, true),
              ErrorCode::NO_ERROR);
    EXPECT_EQ(similarity, 0.5f);

    // Not clamped: a quantised unit vector slightly above 1.
    EXPECT_EQ(Matcher::getSimilarity(pack({32767, 300}), pack({32767, 300}), similarity, true), ErrorCode::NO_ERROR);
    EXPECT_GT(similarity, 1.f);

    EXPECT_EQ(Matcher::getSimilarity({}, {}, similarity, false), ErrorCode::NO_ERROR);
    EXPECT_EQ(similarity, 0.f);

    similarity = 42.f;
    EXPECT_EQ(Matcher::getSimilarity(std::vector<float>(512), std::vector<float>(125), similarity, true),
              ErrorCode::FAILED);
    EXPECT_EQ(similarity, 42.f);  // untouched
}

}  // namespace
}  // namespace Quillane
