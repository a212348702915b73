#include "record_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Quillane {

void RecordTable::clear() {
    ++layoutVersion;
    entries.clear();
    odd.clear();
    oddCount = 0;
    width = 0;
    // Give the memory back: a collection of millions of templates must not
    // outlive its unloading.
    rows.release();
}

void RecordTable::reserve(size_t count, size_t rowWidth) {
    entries.reserve(entries.size() + count);
    odd.reserve(odd.size() + count);
    rows.reserve(rows.size() + count * (entries.empty() ? rowWidth : width));
}

void RecordTable::append(const std::vector<float>& featureVector, const std::string& identity,
                         const std::string& UUID) {
    // The template goes straight into its row; only a record of another
    // width keeps a copy of its own.
    if (entries.empty()) width = featureVector.size();
    DbManager::Record record;
    record.identity = identity;
    record.UUID = UUID;
    const bool fits = featureVector.size() == width;
    if (!fits) record.feature_vector = featureVector;
    place(std::move(record), fits ? featureVector.data() : nullptr, fits);
}

void RecordTable::append(DbManager::Record&& record) {
    if (entries.empty()) width = record.feature_vector.size();
    if (record.feature_vector.size() != width) {
        place(std::move(record), nullptr, false);
        return;
    }
    std::vector<float> featureVector;
    featureVector.swap(record.feature_vector);
    place(std::move(record), featureVector.data(), true);
}

void RecordTable::place(DbManager::Record&& record, const float* row, bool fits) {
    // Every record owns a row so that row i stays record i through erasures.
    rows.resize(rows.size() + width);
    if (fits) {
        std::copy(row, row + width, rows.data() + rows.size() - width);
    } else {
        ++oddCount;
    }
    odd.push_back(fits ? 0 : 1);
    entries.push_back(std::move(record));
}

void RecordTable::moveDown(size_t from, size_t to) {
    entries[to] = std::move(entries[from]);
    odd[to] = odd[from];
    std::memcpy(rows.data() + to * width, rows.data() + from * width, width * sizeof(float));
}

void RecordTable::truncate(size_t kept) {
    ++layoutVersion;
    if (kept == 0) {
        clear();  // the next record chooses the width afresh
        return;
    }
    entries.resize(kept);
    odd.resize(kept);
    rows.resize(kept * width);
}

void RecordTable::eraseAt(const std::vector<size_t>& positions) {
    if (positions.empty()) return;
    size_t kept = positions.front();
    size_t next = 0;  // the next position to drop
    for (size_t i = kept; i < entries.size(); ++i) {
        if (next < positions.size() && positions[next] == i) {
            oddCount -= odd[i];
            ++next;
            continue;
        }
        moveDown(i, kept++);
    }
    truncate(kept);
}

size_t RecordTable::eraseByUUID(const std::string& UUID) {
    return eraseIf([&](const DbManager::Record& record) { return record.UUID == UUID; });
}

size_t RecordTable::eraseByIdentity(const std::string& identity) {
    return eraseIf([&](const DbManager::Record& record) { return record.identity == identity; });
}

}  // namespace Quillane
