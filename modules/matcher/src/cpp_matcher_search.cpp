// The one-to-many searches.  Each scan holds the collection lock shared for
// the scan only and allocates nothing for a record that does not compete.
// A large table is scanned in parts on the process's thread pool; each part
// yields a partial result and the parts are merged in collection order
// under the rules of the single scan, so results never depend on the
// thread count.
#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "cpp_matcher.h"
#include "faceprint_checks.h"
#include "scan_scorers.h"
#include "scan_split.h"
#include "similarity_kernels.h"
#include "top_n_ranking.h"

namespace Quillane {

namespace {

const char kNotLoadedIdentify[] = "Error: createLoadCollection must be called before running identification function";
const char kThresholdAboveOne[] =
    "Identification threshold has been set to more than 1 which means there will never be a match. For information "
    "on choosing a threshold visit: https://docs.quillane.dev/matching/choosing-a-threshold";

// Compressed FULL templates: 250 packed values in 125 slots, of the model
// named "vav4".  The blocks after which the early-stopping scan may drop a
// record, as value offsets.
constexpr size_t kProjectedSlots = 125;
const char kProjectedModel[] = "vav4";
constexpr size_t kBlockEnds[5] = {25, 50, 100, 125, 250};
constexpr size_t kNone = static_cast<size_t>(-1);

// Quantised scores may pass 1 slightly; callers see at most 1.
float clampToOne(float similarity) { return similarity > 1.f ? 1.f : similarity; }

// The earliest record of the highest score above the threshold; index
// kNone and the threshold when no record scores above it.
struct Winner {
    float best;
    size_t index;
};

// The top-1 scan of records [begin, end): a score wins when strictly above
// the best so far, so of equal scores the earliest stays.  The scorer gives
// NaN for a record that must not win.
template <typename Score>
Winner bestInRange(const RecordTable& records, size_t begin, size_t end, float threshold, const Score& score) {
    Winner winner{threshold, kNone};
    score.scan(records, begin, end, [&](size_t i, float s) {
        if (s > winner.best) {  // strictly: a score equal to the threshold does not match
            winner.best = s;
            winner.index = i;
        }
    });
    return winner;
}

// The top-1 scan of the whole table.  Each part's winner is the earliest of
// its highest scores; taking a part's winner only when strictly above those
// of the parts before it gives the earliest of the highest scores overall,
// as the single scan does.
template <typename Score>
Winner findWinner(const RecordTable& records, float threshold, int threads, const Score& score) {
    const ScanSplit split(records.size(), threads);
    if (split.parts() == 1) return bestInRange(records, 0, records.size(), threshold, score);
    std::vector<Winner> winners(split.parts());
    split.run([&](size_t part, size_t begin, size_t end) {
        winners[part] = bestInRange(records, begin, end, threshold, score);
    });
    Winner winner{threshold, kNone};
    for (const Winner& w : winners)
        if (w.index != kNone && w.best > winner.best) winner = w;
    return winner;
}

// The outcome of a top-1 scan.  Without a winner the candidate keeps the
// threshold and the caller's identity and UUID.
void reportWinner(const RecordTable& records, const Winner& winner, Candidate& candidate, bool& found) {
    found = winner.index != kNone;
    if (!found) return;
    candidate.similarity_measure = clampToOne(winner.best);
    candidate.identity = records.identity(winner.index);
    candidate.UUID = records.UUID(winner.index);
}

// A record that passed its part's ranking bound, for the merge.
struct Passed {
    size_t index;
    float score;
};

// Offers the competing records of [begin, end) to `ranking`; each one that
// passes its bound is also noted in `passed` when given.
template <typename Score>
void rankRange(const RecordTable& records, size_t begin, size_t end, float threshold, const Score& score,
               TopNRanking& ranking, std::vector<Passed>* passed) {
    TopNRanking::Gate gate = ranking.gate();
    score.scan(records, begin, end, [&](size_t i, float s) {
        // Equality competes; not-a-number never does.  Most competing
        // records do not beat the ranking's lowest entry and stop here.
        if (!(s >= threshold) || !gate.admits(s)) return;
        if (passed) passed->push_back(Passed{i, s});
        ranking.offer(s, i);
        gate = ranking.gate();
    });
}

// The top-N scan of the whole table into `ranking`.  Each part ranks its
// own records from an empty ranking and keeps those that passed its bound;
// those are then offered to the whole ranking in collection order (see
// top_n_ranking.h for why this ends in the single scan's ranking).
template <typename Score>
void rankTable(const RecordTable& records, float threshold, size_t numCandidates, int threads, const Score& score,
               TopNRanking& ranking) {
    // Each part passes on at least its first N competing identities, so
    // parts are kept well above N records.
    const size_t minPart = std::max(ScanSplit::kMinPartRecords, 8 * numCandidates);
    const ScanSplit split(records.size(), threads, minPart);
    if (split.parts() == 1) {
        rankRange(records, 0, records.size(), threshold, score, ranking, nullptr);
        return;
    }
    std::vector<std::vector<Passed>> passed(split.parts());
    split.run([&](size_t part, size_t begin, size_t end) {
        TopNRanking local(records, numCandidates);
        // Records in random order pass about N (1 + ln(part / N)) times.
        passed[part].reserve(4 * numCandidates + 64);
        rankRange(records, begin, end, threshold, score, local, &passed[part]);
    });
    for (const std::vector<Passed>& part : passed)
        for (const Passed& p : part) ranking.offer(p.score, p.index);
}

}  // namespace

void CppMatcher::requireFitsLoaded(const Faceprint& probe) const {
    if (collectionMetadata.template_size == 0) return;
    const std::string message = mismatch(probe);
    if (!message.empty()) throw std::runtime_error(message);
}

template <typename T>
ErrorCode CppMatcher::searchCollection(const Faceprint& probeFaceprint, const std::vector<float>& probe,
                                       Candidate& candidate, bool& found, float threshold) {
    candidate.similarity_measure = threshold;
    SharedLock lock(collectionLock);
    requireFitsLoaded(probeFaceprint);
    // Only records of the probe's length are read: one of another length
    // can only come from another process or an edited database, and is
    // skipped rather than read past its end.
    const Winner winner = findWinner(records, threshold, scanThreads, Scorer<T>(probe));
    reportWinner(records, winner, candidate, found);
    return ErrorCode::NO_ERROR;
}

template <>
ErrorCode CppMatcher::searchCollectionEarlyStopping<short>(const Faceprint& probeFaceprint,
                                                           const std::vector<float>& probe, Candidate& candidate,
                                                           bool& found, float threshold) {
    // The bounds are tuned for projected templates; any other size gets the
    // full scan.
    if (probe.size() != kProjectedSlots)
        return searchCollection<short>(probeFaceprint, probe, candidate, found, threshold);

    candidate.similarity_measure = threshold;
    SharedLock lock(collectionLock);
    requireFitsLoaded(probeFaceprint);
    // Pruning compares with the lower of the threshold and the fixed cut,
    // never with the best score so far.
    float bounds[4];
    for (int k = 0; k < 4; ++k) bounds[k] = std::min(threshold, cutValues[k]);

    // Whether a record is dropped depends on the record alone, so the parts
    // of a split scan drop exactly the records the single scan drops.  The
    // kernel sums every block (the memory of the whole row is read anyway);
    // the partial scores are added up in block order as they always were.
    const auto score = [&](const int32_t* sums) {
        float partial = 0.f;
        bool kept = true;
        for (int k = 0; k < 5; ++k) {
            partial += Kernels::quantisedScore(sums[k]);
            // Dropped (also a score that is not a number): it cannot win.
            if (k < 4) kept &= partial >= bounds[k];
        }
        return kept ? partial : std::numeric_limits<float>::quiet_NaN();
    };
    const BlockedScorer<5, decltype(score)> scorer(probe, kBlockEnds, score);
    const Winner winner = findWinner(records, threshold, scanThreads, scorer);
    reportWinner(records, winner, candidate, found);
    return ErrorCode::NO_ERROR;
}

template <typename T>
ErrorCode CppMatcher::identifyTopCandidatesImpl(const Faceprint& probe, const std::vector<float>& values,
                                                std::vector<Candidate>& candidates, bool& found,
                                                unsigned int numCandidates, float threshold) {
    // The ranking names records by index: it is read out under the lock.
    SharedLock lock(collectionLock);
    requireFitsLoaded(probe);
    TopNRanking ranking(records, numCandidates);
    rankTable(records, threshold, numCandidates, scanThreads, Scorer<T>(values), ranking);
    found = !ranking.empty();
    for (const TopNRanking::Result& result : ranking.results()) {
        Candidate candidate;
        candidate.similarity_measure = clampToOne(result.similarity);
        candidate.identity = records.identity(result.index);
        candidate.UUID = records.UUID(result.index);
        candidates.push_back(std::move(candidate));
    }
    return ErrorCode::NO_ERROR;
}

// The entry points come after the search routines they instantiate.
//
// The element type follows the probe, which the homogeneity check has
// found of the loaded collection's kind, compression included; the scan
// checks that again under its lock.  The process's matcher is built by
// whichever SDK asked first, so its own options say nothing about how the
// records of the collection that another SDK loaded are packed.
ErrorCode CppMatcher::identifyTopCandidate(const Faceprint& probe, Candidate& candidate, bool& found,
                                           float threshold) {
    requireThreshold(threshold);
    if (threshold > 1.f) logger->warn(kThresholdAboveOne);
    requireLoadedCollection(kNotLoadedIdentify);
    checkTemplateHomogeneity(probe);
    const bool packed = probe.model_options.fr_vector_compression;
    std::vector<float> direction;
    const std::vector<float>& values = FaceprintChecks::comparedForm(probe.feature_vector, packed, direction);
    if (packed && probe.model_name == kProjectedModel)
        return searchCollectionEarlyStopping<short>(probe, values, candidate, found, threshold);
    if (packed) return searchCollection<short>(probe, values, candidate, found, threshold);
    return searchCollection<float>(probe, values, candidate, found, threshold);
}

ErrorCode CppMatcher::identifyTopCandidates(const Faceprint& probe, std::vector<Candidate>& candidates, bool& found,
                                            unsigned int numCandidates, float threshold) {
    requireThreshold(threshold);
    if (threshold > 1.f) logger->warn(kThresholdAboveOne);
    requireLoadedCollection(kNotLoadedIdentify);
    checkTemplateHomogeneity(probe);
    const bool packed = probe.model_options.fr_vector_compression;
    std::vector<float> direction;
    const std::vector<float>& values = FaceprintChecks::comparedForm(probe.feature_vector, packed, direction);
    if (packed)
        return identifyTopCandidatesImpl<short>(probe, values, candidates, found, numCandidates, threshold);
    return identifyTopCandidatesImpl<float>(probe, values, candidates, found, numCandidates, threshold);
}

}  // namespace Quillane
