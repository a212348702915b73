/*
 * Decides how a scan of `records` rows is split and runs it. The constructor fixes the thread and
 * part counts. begin and end derive each part's range from those counts. run either calls the scan
 * once on the calling thread or hands the parts to the process's pool.
 */
#include "scan_split.h"

#include <algorithm>

#include "util/thread_pool.h"

namespace Quillane {

int ScanSplit::defaultThreads() { return Util::ThreadPool::instance().size(); }

ScanSplit::ScanSplit(size_t records_, int threads_, size_t minPartRecords)
    : records(records_), threads(1), partCount(1) {
    // A small table never starts the pool.
    if (records < kMinSplitRecords || threads_ == 1) return;
    threads = threads_ > 0 ? threads_ : defaultThreads();
    if (threads <= 1) return;
    const size_t wanted = static_cast<size_t>(threads) * kPartsPerThread;
    const size_t fitting = records / std::max(minPartRecords, kMinPartRecords);
    // For example, 200000 records on 8 threads want 32 parts, but only 200000 / 8192 = 24 parts
    // fit, so the table gets 24 parts.
    partCount = std::max<size_t>(1, std::min(wanted, fitting));
}

void ScanSplit::run(const std::function<void(size_t, size_t, size_t)>& scan) const {
    if (partCount == 1) {
        scan(0, 0, records);
        return;
    }
    Util::ThreadPool::instance().parallelFor(static_cast<int64_t>(partCount), threads, [&](int64_t part) {
        const auto p = static_cast<size_t>(part);
        scan(p, begin(p), end(p));
    });
}

}  // namespace Quillane
