#include "top_n_ranking.h"

#include <stdexcept>

namespace Quillane {

namespace {

const char kRankingOutOfStep[] =
    "Unable to select correct candidate identity, this could indicate a bug in the implementation. If you encounter "
    "this, please email support@quillane.dev";

}  // namespace

void TopNRanking::insert(float score, const std::string& identity, const std::string& UUID) {
    ranking.emplace(score, identity, UUID);  // after the entries of equal similarity
    byIdentity.emplace(identity, std::make_pair(score, UUID));
}

void TopNRanking::noteLowest() {
    full = ranking.size() >= capacity;
    if (full) lowest = ranking.begin()->similarity;
}

void TopNRanking::offer(float score, size_t index) {
    if (!mayEnter(score)) return;
    const std::string& identity = records.identity(index);
    const std::string& UUID = records.UUID(index);

    auto known = byIdentity.find(identity);
    if (known == byIdentity.end()) {
        if (full) {
            // score beats the first entry: the lowest, and of equal lowest
            // ones the earliest inserted.
            byIdentity.erase(ranking.begin()->identity);
            ranking.erase(ranking.begin());
        }
        insert(score, identity, UUID);
        noteLowest();
        return;
    }
    if (!(score > known->second.first)) return;
    // Replace this identity's entry by the better record.
    auto range = ranking.equal_range(CppMatcher::SearchCandidate(known->second.first, std::string(), std::string()));
    auto entry = range.first;
    while (entry != range.second && entry->UUID != known->second.second) ++entry;
    if (entry == range.second) throw std::runtime_error(kRankingOutOfStep);
    ranking.erase(entry);
    ranking.emplace(score, identity, UUID);
    known->second = std::make_pair(score, UUID);
    noteLowest();
}

}  // namespace Quillane
