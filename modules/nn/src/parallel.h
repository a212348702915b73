// The runtime's parallel loop: every layer and kernel splits its work with
// parallel_for over the process's shared worker pool.
//
// A loop body computes the same thing for an index whichever thread runs it,
// so a layer's output depends only on the num_threads it is given (some
// kernels cut their work into num_threads tasks), never on how many threads
// are actually free.  The pool may use fewer threads than asked for (a
// smaller pool, a busy machine, a loop nested in another); the caller then
// runs the remaining indices itself.
#ifndef QL_NN_PARALLEL_H
#define QL_NN_PARALLEL_H

#include <cstdint>

#include "util/thread_pool.h"

namespace ncnn {

// Calls body(i) for every i in [0, n) on at most num_threads threads, the
// caller included; returns when all have returned.
template <typename Body>
void parallel_for(int n, int num_threads, Body&& body) {
    if (num_threads <= 1 || n <= 1) {
        for (int i = 0; i < n; ++i) body(i);
        return;
    }
    Quillane::Util::ThreadPool::instance().parallelForRanges(n, num_threads, [&body](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) body(static_cast<int>(i));
    });
}

}  // namespace ncnn

#endif  // QL_NN_PARALLEL_H
