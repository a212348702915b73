// How a scan scores the records of the table against a probe.
//
// A scorer's scan(records, begin, end, visit) calls visit(i, score) for each
// of the records of index begin to end that have the probe's length, in
// collection order.  The dot-product scorers hand the kernels a block of
// rows at a time, so the kernel call and its reading ahead are paid per
// block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "record_table.h"
#include "similarity_kernels.h"

namespace Quillane {

// Rows scored per kernel call: enough to spread the call over many records,
// few enough that the block's scores stay in the first-level cache.
constexpr size_t kScoreBlock = 256;

// Calls visit(i, score) for each of the records of index begin to end whose
// templates have `length` elements, in order; scoreRows(rows, count, scores)
// scores a block of rows, back to back.
template <typename ScoreRows, typename Visit>
void scanInBlocks(const RecordTable& records, size_t length, size_t begin, size_t end, const ScoreRows& scoreRows,
                  Visit&& visit) {
    float scores[kScoreBlock];
    records.forEachRunOfLength(length, begin, end, [&](size_t first, const float* rows, size_t count) {
        for (size_t done = 0; done < count; done += kScoreBlock) {
            const size_t block = std::min(kScoreBlock, count - done);
            scoreRows(rows + done * length, block, scores);
            for (size_t j = 0; j < block; ++j) visit(first + done + j, scores[j]);
        }
    });
}

// The probe, its length and the kernel are fixed for the whole scan.
template <typename T>
struct Scorer;

template <>
struct Scorer<float> {
    explicit Scorer(const std::vector<float>& probe)
        : data(probe.data()), n(probe.size()), dotRows(Kernels::dotKernels().dotFloatRows) {}
    template <typename Visit>
    void scan(const RecordTable& records, size_t begin, size_t end, Visit&& visit) const {
        const auto scoreRows = [&](const float* rows, size_t count, float* scores) {
            dotRows(data, rows, n, count, scores);
        };
        scanInBlocks(records, n, begin, end, scoreRows, visit);
    }
    const float* data;
    size_t n;
    Kernels::DotFloatRowsFn dotRows;
};

// Packed templates: two 16-bit values per float slot, in memory order.
template <>
struct Scorer<short> {
    explicit Scorer(const std::vector<float>& probe)
        : data(reinterpret_cast<const int16_t*>(probe.data())),
          slots(probe.size()),
          dotRows(Kernels::dotKernels().dotInt16Rows) {}
    template <typename Visit>
    void scan(const RecordTable& records, size_t begin, size_t end, Visit&& visit) const {
        const auto scoreRows = [&](const float* rows, size_t count, float* scores) {
            int32_t sums[kScoreBlock];
            dotRows(data, reinterpret_cast<const int16_t*>(rows), 2 * slots, count, sums);
            for (size_t j = 0; j < count; ++j) scores[j] = Kernels::quantisedScore(sums[j]);
        };
        scanInBlocks(records, slots, begin, end, scoreRows, visit);
    }
    const int16_t* data;
    size_t slots;
    Kernels::DotInt16RowsFn dotRows;
};

// Packed templates scored in consecutive blocks of values, block k ending
// at ends[k]: combine(sums) turns one record's block sums, in order, into
// its score.
template <size_t Blocks, typename Combine>
struct BlockedScorer {
    BlockedScorer(const std::vector<float>& probe_, const size_t (&ends_)[Blocks], Combine combine_)
        : probe(reinterpret_cast<const int16_t*>(probe_.data())),
          ends(ends_),
          dotBlocks(Kernels::dotKernels().dotInt16Blocks),
          combine(combine_) {}
    template <typename Visit>
    void scan(const RecordTable& records, size_t begin, size_t end, Visit&& visit) const {
        const auto scoreRows = [&](const float* rows, size_t count, float* scores) {
            int32_t sums[kScoreBlock * Blocks];
            dotBlocks(probe, reinterpret_cast<const int16_t*>(rows), ends, Blocks, count, sums);
            for (size_t j = 0; j < count; ++j) scores[j] = combine(sums + j * Blocks);
        };
        scanInBlocks(records, ends[Blocks - 1] / 2, begin, end, scoreRows, visit);
    }
    const int16_t* probe;
    const size_t* ends;
    Kernels::DotInt16BlocksFn dotBlocks;
    Combine combine;
};

}  // namespace Quillane
