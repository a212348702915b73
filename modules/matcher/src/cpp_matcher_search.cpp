// The one-to-many searches.  Each scan holds the collection lock shared for
// the scan only and allocates nothing for a record that does not compete.
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "cpp_matcher.h"
#include "similarity_kernels.h"

namespace Quillane {

namespace {

const char kNotLoadedIdentify[] = "Error: createLoadCollection must be called before running identification function";
const char kThresholdAboveOne[] =
    "Identification threshold has been set to more than 1 which means there will never be a match. For information "
    "on choosing a threshold visit: https://docs.quillane.dev/matching/choosing-a-threshold";
const char kRankingOutOfStep[] =
    "Unable to select correct candidate identity, this could indicate a bug in the implementation. If you encounter "
    "this, please email support@quillane.dev";

// Compressed FULL templates: 250 packed values in 125 slots.  The blocks after
// which the early-stopping scan may drop a record, as value offsets.
constexpr size_t kProjectedSlots = 125;
constexpr size_t kBlockEnds[5] = {25, 50, 100, 125, 250};
constexpr size_t kNone = static_cast<size_t>(-1);

// Score of one record against the probe.  The probe's pointer, length and
// the kernel are fixed for the whole scan.
template <typename T>
struct Scorer;

template <>
struct Scorer<float> {
    explicit Scorer(const std::vector<float>& probe)
        : data(probe.data()), n(probe.size()), dot(Kernels::dotKernels().dotFloat) {}
    float operator()(const float* record) const { return dot(data, record, n); }
    const float* data;
    size_t n;
    Kernels::DotFloatFn dot;
};

template <>
struct Scorer<short> {
    explicit Scorer(const std::vector<float>& probe)
        : data(reinterpret_cast<const int16_t*>(probe.data())),
          n(2 * probe.size()),
          dot(Kernels::dotKernels().dotInt16) {}
    float operator()(const float* record) const {
        return Kernels::quantisedScore(dot(data, reinterpret_cast<const int16_t*>(record), n));
    }
    const int16_t* data;
    size_t n;
    Kernels::DotInt16Fn dot;
};

// Quantised scores may pass 1 slightly; callers see at most 1.
float clampToOne(float similarity) { return similarity > 1.f ? 1.f : similarity; }

// The outcome of a top-1 scan.  Without a winner the candidate keeps the
// threshold and the caller's identity and UUID.
void reportWinner(const RecordTable& records, size_t winner, float best, Candidate& candidate, bool& found) {
    found = winner != kNone;
    if (!found) return;
    candidate.similarity_measure = clampToOne(best);
    candidate.identity = records.identity(winner);
    candidate.UUID = records.UUID(winner);
}

}  // namespace

CppMatcher::SearchCandidate::SearchCandidate(float similarity_, const std::string& identity_,
                                             const std::string& UUID_)
    : similarity(similarity_), identity(identity_), UUID(UUID_) {}

template <typename T>
ErrorCode CppMatcher::searchCollection(const std::vector<float>& probe, Candidate& candidate, bool& found,
                                       float threshold) {
    candidate.similarity_measure = threshold;
    SharedLock lock(collectionLock);
    const Scorer<T> score(probe);
    float best = threshold;
    size_t winner = kNone;
    // Only records of the probe's length are read: one of another length
    // can only come from another process or an edited database, and is
    // skipped rather than read past its end.
    records.forEachOfLength(probe.size(), [&](size_t i, const float* record) {
        const float s = score(record);
        if (s > best) {  // strictly: a score equal to the threshold does not match
            best = s;
            winner = i;
        }
    });
    reportWinner(records, winner, best, candidate, found);
    return ErrorCode::NO_ERROR;
}

template <>
ErrorCode CppMatcher::searchCollectionEarlyStopping<short>(const std::vector<float>& probe, Candidate& candidate,
                                                           bool& found, float threshold) {
    // The bounds are tuned for projected templates; any other size (made by
    // an SDK with other options) gets the full scan.
    if (probe.size() != kProjectedSlots) return searchCollection<short>(probe, candidate, found, threshold);

    candidate.similarity_measure = threshold;
    SharedLock lock(collectionLock);
    const Kernels::DotInt16Fn dot = Kernels::dotKernels().dotInt16;
    const auto* p = reinterpret_cast<const int16_t*>(probe.data());
    // Pruning compares with the lower of the threshold and the fixed cut,
    // never with the best score so far.
    float bounds[4];
    for (int k = 0; k < 4; ++k) bounds[k] = std::min(threshold, cutValues[k]);

    float best = threshold;
    size_t winner = kNone;
    records.forEachOfLength(kProjectedSlots, [&](size_t i, const float* record) {
        const auto* r = reinterpret_cast<const int16_t*>(record);
        float partial = 0.f;
        size_t begin = 0;
        for (int k = 0; k < 5; ++k) {
            partial += Kernels::quantisedScore(dot(p + begin, r + begin, kBlockEnds[k] - begin));
            begin = kBlockEnds[k];
            if (k < 4 && !(partial >= bounds[k])) return;  // dropped; also a score that is not a number
        }
        if (partial > best) {
            best = partial;
            winner = i;
        }
    });
    reportWinner(records, winner, best, candidate, found);
    return ErrorCode::NO_ERROR;
}

template <typename T>
ErrorCode CppMatcher::identifyTopCandidatesImpl(const Faceprint& probe, std::vector<Candidate>& candidates,
                                                bool& found, unsigned int numCandidates, float threshold) {
    checkTemplateHomogeneity(probe);

    // The ranking holds at most N entries, one per identity, lowest first; a
    // new entry goes after those of equal similarity.  The identity table
    // mirrors it: identity -> (similarity, UUID) of that identity's entry.
    std::multiset<SearchCandidate> ranking;
    std::map<std::string, std::pair<float, std::string>> byIdentity;
    {
        SharedLock lock(collectionLock);
        const Scorer<T> score(probe.feature_vector);
        records.forEachOfLength(probe.feature_vector.size(), [&](size_t i, const float* record) {
            const float s = score(record);
            if (!(s >= threshold)) return;  // equality competes; not-a-number never does
            const std::string& identity = records.identity(i);
            const std::string& UUID = records.UUID(i);

            auto known = byIdentity.find(identity);
            if (known == byIdentity.end()) {
                if (ranking.size() < numCandidates) {
                    ranking.emplace(s, identity, UUID);
                    byIdentity.emplace(identity, std::make_pair(s, UUID));
                } else if (s > ranking.begin()->similarity) {
                    byIdentity.erase(ranking.begin()->identity);
                    ranking.erase(ranking.begin());
                    ranking.emplace(s, identity, UUID);
                    byIdentity.emplace(identity, std::make_pair(s, UUID));
                }
                return;
            }
            if (!(s > known->second.first)) return;
            // Replace this identity's entry by the better record.
            auto range = ranking.equal_range(SearchCandidate(known->second.first, std::string(), std::string()));
            auto entry = range.first;
            while (entry != range.second && entry->UUID != known->second.second) ++entry;
            if (entry == range.second) throw std::runtime_error(kRankingOutOfStep);
            ranking.erase(entry);
            ranking.emplace(s, identity, UUID);
            known->second = std::make_pair(s, UUID);
        });
    }

    found = !ranking.empty();
    for (auto entry = ranking.rbegin(); entry != ranking.rend(); ++entry) {
        Candidate candidate;
        candidate.similarity_measure = clampToOne(entry->similarity);
        candidate.identity = entry->identity;
        candidate.UUID = entry->UUID;
        candidates.push_back(std::move(candidate));
    }
    return ErrorCode::NO_ERROR;
}

// The entry points come after the search routines they instantiate.
ErrorCode CppMatcher::identifyTopCandidate(const Faceprint& probe, Candidate& candidate, bool& found,
                                           float threshold) {
    if (threshold > 1.f) logger->warn(kThresholdAboveOne);
    requireLoadedCollection(kNotLoadedIdentify);
    checkTemplateHomogeneity(probe);
    if (projectionFlag) return searchCollectionEarlyStopping<short>(probe.feature_vector, candidate, found, threshold);
    if (quantiseFlag) return searchCollection<short>(probe.feature_vector, candidate, found, threshold);
    return searchCollection<float>(probe.feature_vector, candidate, found, threshold);
}

ErrorCode CppMatcher::identifyTopCandidates(const Faceprint& probe, std::vector<Candidate>& candidates, bool& found,
                                            unsigned int numCandidates, float threshold) {
    if (threshold > 1.f) logger->warn(kThresholdAboveOne);
    requireLoadedCollection(kNotLoadedIdentify);
    if (quantiseFlag) return identifyTopCandidatesImpl<short>(probe, candidates, found, numCandidates, threshold);
    return identifyTopCandidatesImpl<float>(probe, candidates, found, numCandidates, threshold);
}

}  // namespace Quillane
