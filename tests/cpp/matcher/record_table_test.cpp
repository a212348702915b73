// The in-memory table: rows stay with their records through erasures, and
// records of another width are kept apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "huge_page_buffer.h"
#include "record_table.h"

namespace Quillane {
namespace {

// (index, first value) of every record of the given length, in order.
std::vector<std::pair<size_t, float>> visit(const RecordTable& table, size_t length) {
    std::vector<std::pair<size_t, float>> seen;
    table.forEachOfLength(length, [&](size_t i, const float* data) { seen.emplace_back(i, data[0]); });
    return seen;
}

// The same records through the runs of records [begin, end): each run's
// rows lie back to back, `length` elements apart.  Also checks that the
// runs are the records one at a time.
using Runs = std::vector<std::vector<std::pair<size_t, float>>>;
Runs runs(const RecordTable& table, size_t length, size_t begin, size_t end) {
    Runs seen;
    table.forEachRunOfLength(length, begin, end, [&](size_t first, const float* data, size_t count) {
        seen.emplace_back();
        for (size_t k = 0; k < count; ++k) seen.back().emplace_back(first + k, data[k * length]);
    });
    std::vector<std::pair<size_t, float>> flat, one;
    for (const auto& run : seen) flat.insert(flat.end(), run.begin(), run.end());
    table.forEachOfLength(length, begin, end, [&](size_t i, const float* data) { one.emplace_back(i, data[0]); });
    EXPECT_EQ(flat, one);
    return seen;
}

TEST(RecordTable, RunsStopAtRecordsOfAnotherWidth) {
    RecordTable table;
    table.append({1.f, 1.f}, "a", "u1");
    table.append({2.f, 2.f}, "b", "u2");
    table.append({3.f}, "odd", "u3");  // another width: its blank row is no record of width 2
    table.append({4.f, 4.f}, "a", "u4");
    table.append({5.f, 5.f}, "c", "u5");
    EXPECT_EQ(runs(table, 2, 0, 5), (Runs{{{0, 1.f}, {1, 2.f}}, {{3, 4.f}, {4, 5.f}}}));
    EXPECT_EQ(runs(table, 2, 1, 4), (Runs{{{1, 2.f}}, {{3, 4.f}}}));
    EXPECT_EQ(runs(table, 2, 2, 3), Runs{});
    EXPECT_EQ(runs(table, 1, 0, 5), (Runs{{{2, 3.f}}}));
    EXPECT_EQ(runs(table, 3, 0, 5), Runs{});
    table.eraseByUUID("u3");
    EXPECT_EQ(runs(table, 2, 0, 4), (Runs{{{0, 1.f}, {1, 2.f}, {2, 4.f}, {3, 5.f}}}));
    EXPECT_EQ(runs(table, 2, 1, 3), (Runs{{{1, 2.f}, {2, 4.f}}}));
    EXPECT_EQ(runs(table, 2, 2, 2), Runs{});
}

TEST(RecordTable, ErasureKeepsRowsWithTheirRecords) {
    RecordTable table;
    table.append({1.f, 1.f}, "a", "u1");
    table.append({2.f, 2.f}, "b", "u2");
    table.append({3.f}, "odd", "u3");  // another width
    table.append({4.f, 4.f}, "a", "u4");
    table.append({5.f, 5.f}, "c", "u5");
    using Seen = std::vector<std::pair<size_t, float>>;
    EXPECT_EQ(visit(table, 2), (Seen{{0, 1.f}, {1, 2.f}, {3, 4.f}, {4, 5.f}}));
    EXPECT_EQ(visit(table, 1), (Seen{{2, 3.f}}));
    EXPECT_TRUE(visit(table, 3).empty());

    EXPECT_EQ(table.eraseByIdentity("a"), 2u);
    EXPECT_EQ(visit(table, 2), (Seen{{0, 2.f}, {2, 5.f}}));
    EXPECT_EQ(visit(table, 1), (Seen{{1, 3.f}}));
    EXPECT_EQ(table.UUID(2), "u5");
    EXPECT_EQ(table.eraseByUUID("u3"), 1u);
    EXPECT_EQ(table.eraseByUUID("u3"), 0u);
    EXPECT_EQ(visit(table, 2), (Seen{{0, 2.f}, {1, 5.f}}));
    EXPECT_TRUE(visit(table, 1).empty());

    // Emptied, the table takes the width of the next record.
    table.eraseByUUID("u2");
    table.eraseByUUID("u5");
    EXPECT_TRUE(table.empty());
    table.append({7.f, 0.f, 0.f}, "d", "u6");
    EXPECT_EQ(visit(table, 3), (Seen{{0, 7.f}}));
    table.clear();
    EXPECT_TRUE(visit(table, 3).empty());
}

// A batch of removals in one compaction, at positions read earlier: the
// layout tells whether they still hold (appending keeps it, any removal
// changes it).
TEST(RecordTable, ErasureAtPositionsIsOneCompactionKeepingOrder) {
    RecordTable table;
    for (int i = 0; i < 8; ++i) {
        if (i == 5)
            table.append({50.f}, "odd", "u5");  // another width
        else
            table.append({float(i), float(i)}, "id" + std::to_string(i % 3), "u" + std::to_string(i));
    }
    const uint64_t layout = table.layout();
    table.append({8.f, 8.f}, "id2", "u8");
    EXPECT_EQ(table.layout(), layout);
    using Seen = std::vector<std::pair<size_t, float>>;
    table.eraseAt({1, 5, 6});
    EXPECT_NE(table.layout(), layout);
    EXPECT_EQ(visit(table, 2), (Seen{{0, 0.f}, {1, 2.f}, {2, 3.f}, {3, 4.f}, {4, 7.f}, {5, 8.f}}));
    EXPECT_TRUE(visit(table, 1).empty());
    EXPECT_EQ(table.UUID(4), "u7");
    EXPECT_EQ(table.identity(5), "id2");
    table.eraseAt({});
    EXPECT_EQ(table.size(), 6u);
    // All of them: the table is empty and takes the next record's width.
    table.eraseAt({0, 1, 2, 3, 4, 5});
    EXPECT_TRUE(table.empty());
    table.append({9.f}, "n", "u9");
    EXPECT_EQ(visit(table, 1), (Seen{{0, 9.f}}));
    const uint64_t before = table.layout();
    EXPECT_EQ(table.eraseByUUID("none"), 0u);
    EXPECT_EQ(table.layout(), before);
}

TEST(HugePageBuffer, GrowsPastTheHugePageSizeKeepingContents) {
    HugePageBuffer buffer;
    const size_t total = 1180000;  // 4.7 MB: past two huge pages
    // Grown a row at a time, as the table grows.
    for (size_t n = 0; n < total; n += 1000) {
        buffer.resize(n + 1000);  // total is a multiple of 1000
        for (size_t i = n; i < n + 1000; ++i) buffer.data()[i] = static_cast<float>(i);
    }
    ASSERT_EQ(buffer.size(), total);
    bool intact = true;
    for (size_t i = 0; i < buffer.size(); ++i) intact = intact && buffer.data()[i] == static_cast<float>(i);
    EXPECT_TRUE(intact);
    EXPECT_GE(buffer.capacity(), buffer.size());
    if (buffer.hugePagesAdvised()) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % HugePageBuffer::kHugePageBytes, 0u);
    }

    // Shrinking keeps the memory; growing again gives zeros, not old values.
    const float* before = buffer.data();
    buffer.resize(10);
    buffer.resize(2000);
    EXPECT_EQ(buffer.data(), before);
    EXPECT_EQ(buffer.data()[9], 9.f);
    EXPECT_EQ(buffer.data()[10], 0.f);
    EXPECT_EQ(buffer.data()[1999], 0.f);

    HugePageBuffer moved(std::move(buffer));
    EXPECT_EQ(moved.data(), before);
    EXPECT_EQ(buffer.data(), nullptr);
    moved.release();
    EXPECT_EQ(moved.size(), 0u);
    EXPECT_EQ(moved.capacity(), 0u);
    EXPECT_FALSE(moved.hugePagesAdvised());
}

TEST(RecordTable, LargeTableRowsAskForHugePages) {
    HugePageBuffer reference;
    reference.reserve(2 * HugePageBuffer::kHugePageBytes / sizeof(float));
    RecordTable table;
    table.reserve(5000, 128);  // 2.4 MB of rows
    std::vector<float> row(128);
    for (size_t i = 0; i < 5000; ++i) {
        row[0] = static_cast<float>(i);
        table.append(row, "id", "u" + std::to_string(i));
    }
    // Whether the kernel takes the advice is its business; the table asks
    // exactly when a buffer of its own would.
    EXPECT_EQ(table.rowsOnHugePages(), reference.hugePagesAdvised());
    const auto seen = visit(table, 128);
    ASSERT_EQ(seen.size(), 5000u);
    EXPECT_EQ(seen[4999], std::make_pair(size_t(4999), 4999.f));
    table.clear();
    EXPECT_FALSE(table.rowsOnHugePages());
}

}  // namespace
}  // namespace Quillane
