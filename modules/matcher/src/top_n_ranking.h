// The ranking of a top-N search: at most N entries, at most one per
// identity, lowest similarity first, a new entry after those of equal
// similarity; an identity table beside it gives each identity's entry.
//
// Records are offered in collection order.  Once the ranking is full its
// lowest similarity only rises, and a record that does not beat it changes
// nothing (its identity is either absent and cannot get in, or present
// with a similarity at least as high), so such a record is turned away by
// one comparison, before its identity is looked up.  With a low threshold
// almost every record competes, and only the few that beat the lowest entry
// reach the identity table.
//
// The same bound makes a split scan exact.  The lowest similarity of a full
// ranking always equals the N-th highest of the best similarities per
// identity among the records offered so far.  A ranking that saw only a
// part of the records therefore never has a higher lowest entry than the
// ranking of the whole scan at the same record, and every record that
// changes the whole scan's ranking also passes mayEnter() in its part's.
// Offering the whole scan only the records that passed mayEnter() in their
// parts, in collection order, leaves out records that change nothing and so
// ends in exactly the ranking of the single scan.
//
// Entries name their records by index and the identity table looks at the
// records' own identity strings, so an offer copies no string and reads
// only the offered record's identity: a split scan makes an offer about
// N ln(part / N) times per part, and each must stay cheap beside the scan
// of the part.  The table must therefore not change while a ranking lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "record_table.h"

namespace Quillane {

class TopNRanking {
public:
    TopNRanking(const RecordTable& records_, size_t n) : records(records_), capacity(n) {
        if (capacity == 0) {  // nothing ever enters
            full = true;
            lowest = std::numeric_limits<float>::infinity();
        }
    }

    // Whether a record of a given score may change the ranking: false once
    // the ranking is full and the score does not beat its lowest entry.
    // The caller has already applied the threshold.  A copy stays valid
    // until the next offer(); a scan keeps one in registers, where the
    // indirect call of the dot product would make it reload the ranking's.
    struct Gate {
        bool full;
        float lowest;
        bool admits(float score) const { return !full || score > lowest; }
    };
    Gate gate() const { return Gate{full, lowest}; }
    bool mayEnter(float score) const { return gate().admits(score); }

    // Offers record `index` with its score (which competes).  Throws
    // std::runtime_error when the ranking and the identity table disagree.
    void offer(float score, size_t index);

    bool empty() const { return ranking.empty(); }

    struct Result {
        float similarity;
        size_t index;  // the record
    };
    // The entries in output order: highest first, and of equal ones the
    // last inserted first.
    std::vector<Result> results() const;

private:
    // Lowest similarity first; of equal ones, the earliest inserted first.
    struct Entry {
        float similarity;
        uint64_t inserted;
        size_t index;
        bool operator<(const Entry& other) const {
            return similarity < other.similarity || (similarity == other.similarity && inserted < other.inserted);
        }
    };

    void insert(float score, std::string_view identity, size_t index);
    void noteLowest();

    const RecordTable& records;
    size_t capacity;
    std::set<Entry> ranking;
    std::unordered_map<std::string_view, Entry> byIdentity;  // keys view the records' identities
    uint64_t insertions = 0;
    bool full = false;
    float lowest = -std::numeric_limits<float>::infinity();  // the first entry's similarity once full
};

}  // namespace Quillane
