// The loaded collection in memory, laid out for scanning.
//
// Templates of the collection's common width are kept back to back in one
// buffer on huge pages, row i belonging to record i, so a search reads one
// sequential stream instead of chasing a heap allocation per record (and
// the record's strings beside it).  A record of another width (only another
// process or an edited database can produce one) keeps its template in its
// own vector and a blank row in the buffer; searches compare a probe only
// with records of the probe's own width.
//
// The table takes no lock; the matcher guards it with its collection lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db_manager.h"
#include "huge_page_buffer.h"

namespace Quillane {

class RecordTable {
public:
    size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    void clear();

    // Room for `count` more records of `rowWidth` elements (a collection
    // about to be loaded), so loading copies each template once.
    void reserve(size_t count, size_t rowWidth);

    // Appends at the end, keeping collection order.
    void append(const std::vector<float>& featureVector, const std::string& identity, const std::string& UUID);
    void append(DbManager::Record&& record);

    // Erase every record whose UUID (or identity) equals the text, keeping
    // the order of the others; returns how many were erased.
    size_t eraseByUUID(const std::string& UUID);
    size_t eraseByIdentity(const std::string& identity);
    // Erases the records at `positions` (ascending, distinct, each below
    // size()) in one compaction that starts at the first of them, keeping
    // the order of the others.
    void eraseAt(const std::vector<size_t>& positions);
    // Erases every record for which match(record) holds, in one compaction;
    // returns how many were erased.
    template <typename Match>
    size_t eraseIf(Match match);

    // Changes whenever a record leaves the table (erasure, clearing), so
    // that a position read under a shared lock can be trusted later under
    // the exclusive lock exactly when the layout is still the same.
    // Appending keeps it: the positions of the records before stay put.
    uint64_t layout() const { return layoutVersion; }

    const std::string& identity(size_t i) const { return entries[i].identity; }
    const std::string& UUID(size_t i) const { return entries[i].UUID; }

    // Calls visit(i, data) for every record whose template has exactly
    // `length` elements, in collection order.
    template <typename Visit>
    void forEachOfLength(size_t length, Visit&& visit) const {
        forEachOfLength(length, 0, entries.size(), visit);
    }
    // The same for the records of index begin to end (excluded), so that
    // parts of the table can be scanned apart.
    template <typename Visit>
    void forEachOfLength(size_t length, size_t begin, size_t end, Visit&& visit) const;
    // The same records of index begin to end, in runs of consecutive ones
    // whose templates lie back to back: calls visit(first, data, count)
    // with the `count` templates of records first, first + 1, ... in order,
    // so that a scan can score many rows per call.
    template <typename Visit>
    void forEachRunOfLength(size_t length, size_t begin, size_t end, Visit&& visit) const;

    // Whether the rows sit in memory that was given the huge-page advice.
    bool rowsOnHugePages() const { return rows.hugePagesAdvised(); }

private:
    // Appends `record`; its template is `row` (width elements) when it
    // fits, else kept in the record itself.
    void place(DbManager::Record&& record, const float* row, bool fits);
    // Moves record `from` to position `to` (to < from).
    void moveDown(size_t from, size_t to);
    // Cuts the table to its first `kept` records.
    void truncate(size_t kept);

    // feature_vector holds the template only for a record of another width.
    std::vector<DbManager::Record> entries;
    std::vector<uint8_t> odd;  // 1: the record's template is not in `rows`
    size_t oddCount = 0;
    size_t width = 0;  // elements per row; set by the first record of an empty table
    uint64_t layoutVersion = 0;
    HugePageBuffer rows;
};

template <typename Match>
size_t RecordTable::eraseIf(Match match) {
    // Records before the first match stay where they are.
    size_t kept = 0;
    while (kept < entries.size() && !match(static_cast<const DbManager::Record&>(entries[kept]))) ++kept;
    if (kept == entries.size()) return 0;
    for (size_t i = kept; i < entries.size(); ++i) {
        if (match(static_cast<const DbManager::Record&>(entries[i]))) {
            oddCount -= odd[i];
            continue;
        }
        moveDown(i, kept++);
    }
    const size_t erased = entries.size() - kept;
    truncate(kept);
    return erased;
}

template <typename Visit>
void RecordTable::forEachOfLength(size_t length, size_t begin, size_t end, Visit&& visit) const {
    if (length == width && width != 0) {
        const float* row = rows.data() + begin * width;
        if (oddCount == 0) {
            for (size_t i = begin; i < end; ++i, row += width) visit(i, row);
        } else {
            for (size_t i = begin; i < end; ++i, row += width)
                if (!odd[i]) visit(i, row);
        }
    } else if (oddCount != 0) {
        for (size_t i = begin; i < end; ++i)
            if (odd[i] && entries[i].feature_vector.size() == length) visit(i, entries[i].feature_vector.data());
    }
}

template <typename Visit>
void RecordTable::forEachRunOfLength(size_t length, size_t begin, size_t end, Visit&& visit) const {
    if (length == width && width != 0) {
        if (oddCount == 0) {
            if (begin < end) visit(begin, rows.data() + begin * width, end - begin);
            return;
        }
        // A record of another width leaves a blank row that must not score.
        for (size_t i = begin; i < end;) {
            if (odd[i]) {
                ++i;
                continue;
            }
            size_t last = i + 1;
            while (last < end && !odd[last]) ++last;
            visit(i, rows.data() + i * width, last - i);
            i = last;
        }
    } else if (oddCount != 0) {
        for (size_t i = begin; i < end; ++i)
            if (odd[i] && entries[i].feature_vector.size() == length) visit(i, entries[i].feature_vector.data(), 1);
    }
}

}  // namespace Quillane
