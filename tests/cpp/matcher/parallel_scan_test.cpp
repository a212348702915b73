// Split scans: a table above the split size gives the same results (scores,
// identities, UUIDs and their order) whatever the number of threads, with
// equal scores spread over every part, for the top-1 scan, the top-N scan
// and the early-stopping scan of projected templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "matcher_test_support.h"
#include "scan_split.h"
#include "similarity_kernels.h"

namespace Quillane {
namespace {

using Testing::CapturedLog;
using Testing::floatFaceprint;
using Testing::memoryOptions;
using Testing::packedFaceprint;
using Testing::TestMatcher;
using Testing::unitProbe;
using Testing::withScore;

constexpr size_t kRecords = ScanSplit::kMinSplitRecords + 12000;
constexpr int kIdentities = 3000;

// Identity, UUID and similarity of each candidate, in output order.
using Outcome = std::vector<std::tuple<std::string, std::string, float>>;

Outcome topOne(TestMatcher& matcher, const Faceprint& probe, float threshold, int threads) {
    matcher.setScanThreads(threads);
    Candidate candidate;
    bool found = false;
    EXPECT_EQ(matcher.identifyTopCandidate(probe, candidate, found, threshold), ErrorCode::NO_ERROR);
    if (!found) return {};
    return {{candidate.identity, candidate.UUID, candidate.similarity_measure}};
}

Outcome topN(TestMatcher& matcher, const Faceprint& probe, unsigned n, float threshold, int threads) {
    matcher.setScanThreads(threads);
    std::vector<Candidate> candidates;
    bool found = false;
    EXPECT_EQ(matcher.identifyTopCandidates(probe, candidates, found, n, threshold), ErrorCode::NO_ERROR);
    EXPECT_EQ(found, !candidates.empty());
    Outcome outcome;
    for (const Candidate& c : candidates) outcome.emplace_back(c.identity, c.UUID, c.similarity_measure);
    return outcome;
}

// The top-N rules applied literally, without the bound that lets the
// matcher skip records: an independent account of the expected ranking.
Outcome referenceTopN(const std::vector<float>& scores, const std::vector<std::string>& identities,
                      const std::vector<std::string>& UUIDs, unsigned n, float threshold) {
    struct Entry {
        float score;
        std::string identity, UUID;
        long inserted;
    };
    std::vector<Entry> entries;
    long clock = 0;
    for (size_t i = 0; i < scores.size(); ++i) {
        const float s = scores[i];
        if (!(s >= threshold)) continue;
        const std::string& UUID = UUIDs[i];
        auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.identity == identities[i]; });
        if (same != entries.end()) {
            if (s > same->score) *same = Entry{s, identities[i], UUID, clock++};
        } else if (entries.size() < n) {
            entries.push_back(Entry{s, identities[i], UUID, clock++});
        } else {
            auto lowest = std::min_element(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
                return a.score < b.score || (a.score == b.score && a.inserted < b.inserted);
            });
            if (s > lowest->score) *lowest = Entry{s, identities[i], UUID, clock++};
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.score > b.score || (a.score == b.score && a.inserted > b.inserted);
    });
    Outcome outcome;
    for (const Entry& e : entries) outcome.emplace_back(e.identity, e.UUID, e.score);
    return outcome;
}

// 16-bit values near `scale` times the probe's, so scores spread over
// (-1, 1); `lateBloomer` turns the first 25 values against the probe, so
// the early-stopping scan drops the record although its full score is high.
std::vector<int16_t> packedNear(const std::vector<int16_t>& probe, float scale, bool lateBloomer, std::mt19937& rng) {
    std::normal_distribution<float> noise(0.f, 300.f);
    std::vector<int16_t> v(probe.size());
    for (size_t i = 0; i < v.size(); ++i) {
        float x = scale * probe[i] + noise(rng);
        if (lateBloomer && i < 25) x = -std::abs(x) * (probe[i] < 0 ? -1.f : 1.f);
        v[i] = static_cast<int16_t>(std::clamp(x, -32768.f, 32767.f));
    }
    return v;
}

std::vector<int16_t> randomUnitPacked(size_t values, std::mt19937& rng) {
    std::normal_distribution<float> normal;
    std::vector<float> f(values);
    float norm = 0.f;
    for (float& x : f) {
        x = normal(rng);
        norm += x * x;
    }
    std::vector<int16_t> v(values);
    for (size_t i = 0; i < values; ++i) v[i] = Testing::quantise(f[i] / std::sqrt(norm));
    return v;
}

enum class Table { FloatShuffled, FloatRising, Packed, Projected };

// One matcher per table kind, filled once for the whole suite.  Scores come
// from a few dozen distinct values (float tables: multiples of 1/32; packed
// tables: a pool of 40 templates), so every score, the highest included, is
// shared by records in every part.
struct Fixture {
    CapturedLog log;
    std::unique_ptr<TestMatcher> matcher;
    Faceprint probe;
    std::vector<float> scores;  // float tables: each record's exact score
    std::vector<std::vector<int16_t>> pool;  // packed tables: the templates
    std::vector<size_t> picks;               // packed tables: each record's template in the pool
    std::vector<std::string> identities;
    std::vector<std::string> UUIDs;

    // Enrols through the public path: the one for changes of other
    // processes checks every UUID against memory.
    void enroll(const Faceprint& faceprint, size_t i) {
        std::string UUID;
        ASSERT_EQ(matcher->enrollIdentity(faceprint, identities[i], UUID), ErrorCode::NO_ERROR);
        UUIDs.push_back(UUID);
    }
};

Fixture& fixture(Table table) {
    static std::map<Table, std::unique_ptr<Fixture>> built;
    std::unique_ptr<Fixture>& slot = built[table];
    if (slot) return *slot;
    slot = std::make_unique<Fixture>();
    Fixture& f = *slot;
    std::mt19937 rng(static_cast<unsigned>(table) + 17);
    std::uniform_int_distribution<int> identity(0, kIdentities - 1);
    const bool packed = table == Table::Packed || table == Table::Projected;
    f.matcher = std::make_unique<TestMatcher>(
        memoryOptions(packed, table == Table::Projected ? FacialRecognitionModel::FULL : FacialRecognitionModel::ZED5),
        f.log.logger);
    f.identities.resize(kRecords);
    for (std::string& id : f.identities) id = "id" + std::to_string(identity(rng));

    if (!packed) {
        std::uniform_int_distribution<int> level(-32, 32);
        for (size_t i = 0; i < kRecords; ++i) f.scores.push_back(level(rng) / 32.f);
        if (table == Table::FloatRising) std::sort(f.scores.begin(), f.scores.end());  // every record beats the last
        Faceprint record = floatFaceprint({});
        for (size_t i = 0; i < kRecords; ++i) {
            record.feature_vector = withScore(8, f.scores[i]);
            f.enroll(record, i);
        }
        f.probe = floatFaceprint(unitProbe(8));
        return f;
    }
    const size_t values = table == Table::Projected ? 250 : 32;
    const std::vector<int16_t> probe = randomUnitPacked(values, rng);
    std::vector<std::vector<int16_t>>& pool = f.pool;
    // The closest template (about 0.78) starts against the probe: the
    // early-stopping scan drops it, the full scan finds it.
    pool.push_back(packedNear(probe, 0.97f, true, rng));
    std::uniform_real_distribution<float> scale(-0.9f, 0.7f);
    for (int j = 1; j < 40; ++j) pool.push_back(packedNear(probe, scale(rng), j % 5 == 0, rng));
    std::vector<Faceprint> faceprints;
    for (const std::vector<int16_t>& values : pool) faceprints.push_back(packedFaceprint(values, "vav4"));
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    for (size_t i = 0; i < kRecords; ++i) {
        f.picks.push_back(pick(rng));
        f.enroll(faceprints[f.picks.back()], i);
    }
    f.probe = packedFaceprint(probe, "vav4");
    return f;
}

TEST(ScanSplit, PartsCoverTheTableInOrder) {
    EXPECT_EQ(ScanSplit(ScanSplit::kMinSplitRecords - 1, 8).parts(), 1u);
    EXPECT_EQ(ScanSplit(kRecords, 1).parts(), 1u);
    EXPECT_EQ(ScanSplit(1000000, 2).parts(), 2 * ScanSplit::kPartsPerThread);
    EXPECT_EQ(ScanSplit(kRecords, 8, kRecords / 3).parts(), 3u);
    const ScanSplit split(kRecords, 8);
    ASSERT_GT(split.parts(), 1u);
    std::vector<int> seen(split.parts(), 0);
    size_t covered = 0;
    split.run([&](size_t part, size_t begin, size_t end) {
        ++seen[part];
        EXPECT_EQ(begin, split.begin(part));
        EXPECT_EQ(end, split.end(part));
        EXPECT_LT(begin, end);
        if (part + 1 < split.parts()) {
            EXPECT_EQ(end, split.begin(part + 1));
        }
    });
    for (size_t p = 0; p < split.parts(); ++p) covered += split.end(p) - split.begin(p);
    EXPECT_EQ(covered, kRecords);
    EXPECT_EQ(split.begin(0), 0u);
    EXPECT_EQ(seen, std::vector<int>(split.parts(), 1));
}

struct SplitCase {
    const char* name;
    Table table;
    unsigned n;  // 0: top-1
    float threshold;
    bool found;
};

// Split scans started by several threads at once share the pool's workers;
// each still gets the single scan's result.
TEST(SplitScan, ConcurrentSearchesAgree) {
    Fixture& f = fixture(Table::FloatShuffled);
    const Outcome one = topOne(*f.matcher, f.probe, 0.5f, 1);
    const Outcome ten = topN(*f.matcher, f.probe, 10, -1.f, 1);
    f.matcher->setScanThreads(0);
    std::vector<std::thread> searchers;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        searchers.emplace_back([&, t] {
            for (int r = 0; r < 5; ++r) {
                Candidate candidate;
                bool found = false;
                f.matcher->identifyTopCandidate(f.probe, candidate, found, 0.5f);
                if (!found || Outcome{{candidate.identity, candidate.UUID, candidate.similarity_measure}} != one)
                    ++mismatches[t];
                std::vector<Candidate> candidates;
                f.matcher->identifyTopCandidates(f.probe, candidates, found, 10, -1.f);
                Outcome outcome;
                for (const Candidate& c : candidates) outcome.emplace_back(c.identity, c.UUID, c.similarity_measure);
                if (outcome != ten) ++mismatches[t];
            }
        });
    }
    for (std::thread& searcher : searchers) searcher.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitScan : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitScan, EqualsTheSingleThreadScan) {
    const SplitCase& c = GetParam();
    Fixture& f = fixture(c.table);
    auto run = [&](int threads) {
        return c.n == 0 ? topOne(*f.matcher, f.probe, c.threshold, threads)
                        : topN(*f.matcher, f.probe, c.n, c.threshold, threads);
    };
    const Outcome single = run(1);
    EXPECT_EQ(!single.empty(), c.found);
    if (c.n != 0 && !f.scores.empty() && c.n <= 64) {
        EXPECT_EQ(single, referenceTopN(f.scores, f.identities, f.UUIDs, c.n, c.threshold));
    }
    for (int threads : {2, 3, 8, 0}) EXPECT_EQ(run(threads), single) << threads << " threads";
}

TEST(SplitScan, ProjectedTopOneDropsTheFullScanWinner) {
    Fixture& f = fixture(Table::Projected);
    const Outcome full = topN(*f.matcher, f.probe, 1, 0.3f, 0);
    const Outcome early = topOne(*f.matcher, f.probe, 0.3f, 0);
    ASSERT_EQ(full.size(), 1u);
    ASSERT_EQ(early.size(), 1u);
    EXPECT_GT(std::get<2>(full[0]), 0.7f);
    EXPECT_LT(std::get<2>(early[0]), std::get<2>(full[0]));
}

// The early-stopping rule applied literally to one template: the partial
// score after each block of values, dropped (NaN) when below the lower of
// the threshold and that block's cut.
float earlyStoppingScore(const std::vector<int16_t>& probe, const std::vector<int16_t>& record, float threshold) {
    const size_t ends[5] = {25, 50, 100, 125, 250};
    const float cuts[4] = {-0.049f, 0.0249f, 0.1f, 0.2f};
    float partial = 0.f;
    for (size_t k = 0, i = 0; k < 5; ++k) {
        int64_t sum = 0;  // no wrap: a 250-value unit template stays far from 2^31
        for (; i < ends[k]; ++i) sum += probe[i] * record[i];
        partial += static_cast<float>(sum) * 0x1p-30f;
        if (k < 4 && !(partial >= std::min(threshold, cuts[k]))) return std::nanf("");
    }
    return partial;
}

// The early-stopping scan of projected templates finds the earliest record
// of the highest literal early-stopping score above the threshold.
TEST(SplitScan, ProjectedTopOneFollowsTheEarlyStoppingRule) {
    Fixture& f = fixture(Table::Projected);
    const auto* probe = reinterpret_cast<const int16_t*>(f.probe.feature_vector.data());
    const std::vector<int16_t> probeValues(probe, probe + 250);
    for (float threshold : {-1.f, 0.f, 0.3f, 0.5f}) {
        std::vector<float> byTemplate;
        for (const std::vector<int16_t>& values : f.pool)
            byTemplate.push_back(earlyStoppingScore(probeValues, values, threshold));
        float best = threshold;
        size_t winner = kRecords;
        for (size_t i = 0; i < kRecords; ++i)
            if (byTemplate[f.picks[i]] > best) {
                best = byTemplate[f.picks[i]];
                winner = i;
            }
        const Outcome expected =
            winner == kRecords ? Outcome{} : Outcome{{f.identities[winner], f.UUIDs[winner], std::min(best, 1.f)}};
        for (int threads : {1, 0}) EXPECT_EQ(topOne(*f.matcher, f.probe, threshold, threads), expected) << threshold;
    }
}

// Packed scores are exact integer sums, so every kernel set the CPU runs
// gives the same outcomes, the early-stopping scan's drops included.
TEST(SplitScan, PackedOutcomesAreTheSameWithEveryKernelSet) {
    struct Restore {
        const Kernels::DotKernels& chosen = Kernels::dotKernels();
        ~Restore() { Kernels::chooseDotKernels(chosen); }
    } restore;
    for (Table table : {Table::Packed, Table::Projected}) {
        Fixture& f = fixture(table);
        std::vector<Outcome> expected;
        for (const Kernels::DotKernels* kernels : Kernels::supportedDotKernels()) {
            Kernels::chooseDotKernels(*kernels);
            const std::vector<Outcome> outcomes{topOne(*f.matcher, f.probe, 0.3f, 0), topOne(*f.matcher, f.probe, -1.f, 1),
                                                topN(*f.matcher, f.probe, 10, -1.f, 0)};
            EXPECT_FALSE(outcomes[0].empty());
            if (expected.empty()) expected = outcomes;
            EXPECT_EQ(outcomes, expected) << kernels->name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitScan,
    ::testing::Values(
        SplitCase{"float_top1", Table::FloatShuffled, 0, -2.f, true},
        SplitCase{"float_top1_high_threshold", Table::FloatShuffled, 0, 30.5f / 32, true},
        SplitCase{"float_top1_threshold_equals_best", Table::FloatShuffled, 0, 1.f, false},
        SplitCase{"float_top1_rising", Table::FloatRising, 0, 0.f, true},
        SplitCase{"float_topN_low_threshold", Table::FloatShuffled, 10, -1.f, true},
        SplitCase{"float_topN_ties_at_the_top", Table::FloatShuffled, 64, 0.5f, true},
        SplitCase{"float_topN_threshold_equals_best", Table::FloatShuffled, 5, 1.f, true},
        SplitCase{"float_topN_rising", Table::FloatRising, 10, -1.f, true},
        SplitCase{"float_topN_wide", Table::FloatShuffled, 2000, -1.f, true},
        SplitCase{"float_topN_none", Table::FloatShuffled, 3, 1.5f, false},
        SplitCase{"packed_top1", Table::Packed, 0, -1.f, true},
        SplitCase{"packed_topN", Table::Packed, 25, -1.f, true},
        SplitCase{"projected_top1_drops_late_bloomers", Table::Projected, 0, 0.3f, true},
        SplitCase{"projected_top1_low_threshold", Table::Projected, 0, -1.f, true},
        SplitCase{"projected_topN", Table::Projected, 10, 0.3f, true}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Quillane
