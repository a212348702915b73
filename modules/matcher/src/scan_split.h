// How a scan of the record table is cut into parts for the process's thread
// pool.
//
// A part is a range of consecutive records.  Each part is scanned on its own
// into a partial result, and the partial results are merged in collection
// order, so the outcome depends only on the records and never on how many
// threads took part or which thread ran which part.  A table too small to
// repay the hand-over, or a scan allowed one thread, is one part and runs on
// the calling thread.
#pragma once

#include <cstddef>
#include <functional>

namespace Quillane {

class ScanSplit {
public:
    // Tables of fewer records are scanned by the calling thread alone.
    static constexpr size_t kMinSplitRecords = 50000;
    // A part is never smaller, so its set-up and its partial result stay
    // small beside its scan.
    static constexpr size_t kMinPartRecords = 8192;
    // Parts per thread: threads claim parts as they come, so one that is
    // scheduled late (the machine is busy) takes fewer parts instead of
    // holding up the scan.
    static constexpr size_t kPartsPerThread = 4;

    // `threads`: the most threads the scan may use, the caller included; 0
    // or less for the default count (the pool's size).  `minPartRecords`
    // raises the smallest part for results that grow with the part count.
    ScanSplit(size_t records, int threads, size_t minPartRecords = kMinPartRecords);

    size_t parts() const { return partCount; }
    size_t begin(size_t part) const { return part * records / partCount; }
    size_t end(size_t part) const { return (part + 1) * records / partCount; }

    // Calls scan(part, begin, end) for every part, on up to the split's
    // thread count at once; returns when all have returned.  The first
    // exception thrown by a part is rethrown here after the others end.
    void run(const std::function<void(size_t part, size_t begin, size_t end)>& scan) const;

    // The default thread count of a scan.
    static int defaultThreads();

private:
    size_t records;
    int threads;
    size_t partCount;
};

}  // namespace Quillane
