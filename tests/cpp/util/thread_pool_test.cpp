// The shared worker pool: coverage of every index, the thread cap, the
// caller's part in its own loop, nesting, concurrent callers, exceptions,
// idle workers and waiting callers that sleep instead of spinning, and
// workers used whatever the machine's load.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "util/thread_pool.h"

using namespace std::chrono;
using Quillane::Util::ThreadPool;

namespace {

// Distinct threads that ran some index of a loop.
class ThreadSet {
public:
    void add() {
        std::lock_guard<std::mutex> guard(mutex_);
        ids_.insert(std::this_thread::get_id());
    }
    size_t size() {
        std::lock_guard<std::mutex> guard(mutex_);
        return ids_.size();
    }
    bool onlyCaller() {
        std::lock_guard<std::mutex> guard(mutex_);
        return ids_.size() == 1 && *ids_.begin() == std::this_thread::get_id();
    }

private:
    std::mutex mutex_;
    std::set<std::thread::id> ids_;
};

// A gate that loop bodies wait on until the test opens it.
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard<std::mutex> guard(mutex_);
        open_ = true;
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Pools in these tests see an idle machine, whatever else runs beside
// them (the load only decides whether workers are used, never the results).
int noOtherWork() { return 0; }

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

}  // namespace

TEST(ThreadPool, RunsEveryIndexOnceWithinTheThreadCap) {
    const struct {
        int poolThreads;
        int64_t n;
        int maxThreads;
    } cases[] = {
        {4, 0, 4},   {4, -3, 4},  {4, 1, 4},  {4, 3, 4},  {4, 1000, 4}, {4, 1000, 2}, {4, 1000, 1},
        {4, 1000, 0}, {4, 1000, 64}, {1, 100, 8}, {8, 7, 8}, {8, 100003, 8}, {3, 5, 3},
    };
    for (const auto& c : cases) {
        ThreadPool pool(c.poolThreads, noOtherWork);
        std::vector<std::atomic<int>> hits(static_cast<size_t>(std::max<int64_t>(c.n, 0)));
        ThreadSet threads;
        pool.parallelFor(c.n, c.maxThreads, [&](int64_t i) {
            hits[static_cast<size_t>(i)].fetch_add(1);
            threads.add();
        });
        const std::string where = "pool " + std::to_string(c.poolThreads) + " n " + std::to_string(c.n) + " max " +
                                  std::to_string(c.maxThreads);
        for (size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), 1) << where << " index " << i;
        const int64_t cap = std::max<int64_t>(1, std::min<int64_t>({c.poolThreads, c.maxThreads, c.n}));
        EXPECT_LE(static_cast<int64_t>(threads.size()), c.n > 0 ? cap : 0) << where;
    }
}

TEST(ThreadPool, RangesCoverTheLoopInOrderWithoutOverlap) {
    ThreadPool pool(4, noOtherWork);
    for (int64_t n : {1, 2, 5, 16, 17, 1001}) {
        std::mutex mutex;
        std::vector<std::pair<int64_t, int64_t>> ranges;
        pool.parallelForRanges(n, 4, [&](int64_t begin, int64_t end) {
            std::lock_guard<std::mutex> guard(mutex);
            ranges.emplace_back(begin, end);
        });
        std::sort(ranges.begin(), ranges.end());
        int64_t expected = 0;
        for (const auto& r : ranges) {
            EXPECT_EQ(r.first, expected) << "n " << n;
            EXPECT_LT(r.first, r.second) << "n " << n;
            expected = r.second;
        }
        EXPECT_EQ(expected, n);
    }
}

TEST(ThreadPool, SingleThreadLoopsStayOnTheCaller) {
    ThreadPool pool(4, noOtherWork);
    ThreadSet one;
    pool.parallelFor(1000, 1, [&](int64_t) { one.add(); });
    EXPECT_TRUE(one.onlyCaller());

    ThreadPool alone(1, noOtherWork);
    ThreadSet none;
    alone.parallelFor(1000, 8, [&](int64_t) { none.add(); });
    EXPECT_TRUE(none.onlyCaller());
    EXPECT_EQ(alone.size(), 1);
}

TEST(ThreadPool, CallerTakesPartAndRunsWhatNoWorkerClaims) {
    ThreadPool pool(3, noOtherWork);
    // Both workers are held inside another caller's loop, which waits for a
    // gate: a second loop must still finish, on its caller alone.
    Gate gate;
    std::atomic<int> held{0};
    std::thread blocker([&] {
        pool.parallelFor(3, 3, [&](int64_t) {
            held.fetch_add(1);
            gate.wait();
        });
    });
    // The blocker's caller plus both workers are inside a body.
    const auto deadline = steady_clock::now() + seconds(10);
    while (held.load() < 3 && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(1));
    ASSERT_EQ(held.load(), 3);

    ThreadSet threads;
    int64_t sum = 0;
    std::mutex mutex;
    pool.parallelFor(1000, 3, [&](int64_t i) {
        threads.add();
        std::lock_guard<std::mutex> guard(mutex);
        sum += i;
    });
    EXPECT_EQ(sum, 999 * 1000 / 2);
    EXPECT_TRUE(threads.onlyCaller());
    gate.open();
    blocker.join();
}

TEST(ThreadPool, UsesWorkersWhenTheyAreFree) {
    ThreadPool pool(4, noOtherWork);
    // Bodies long enough that sleeping workers wake before the caller is
    // through; a pool that never hands work out would show one thread.
    ThreadSet threads;
    pool.parallelFor(64, 4, [&](int64_t) {
        threads.add();
        std::this_thread::sleep_for(milliseconds(2));
    });
    EXPECT_GT(threads.size(), 1u);
}

TEST(ThreadPool, NestedLoopsRunInlineOnTheOuterThread) {
    ThreadPool pool(4, noOtherWork);
    std::vector<std::atomic<int>> hits(64 * 32);
    std::atomic<int> strayInner{0};
    pool.parallelFor(64, 4, [&](int64_t i) {
        const auto outer = std::this_thread::get_id();
        pool.parallelFor(32, 4, [&](int64_t j) {
            if (std::this_thread::get_id() != outer) strayInner.fetch_add(1);
            hits[static_cast<size_t>(i * 32 + j)].fetch_add(1);
        });
    });
    EXPECT_EQ(strayInner.load(), 0);
    for (auto& h : hits) ASSERT_EQ(h.load(), 1);
}

TEST(ThreadPool, ConcurrentCallersGetTheirOwnResults) {
    ThreadPool pool(4, noOtherWork);
    constexpr int kCallers = 8, kLoops = 300;
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            std::vector<int64_t> out(257 + c);
            for (int loop = 0; loop < kLoops; ++loop) {
                pool.parallelFor(static_cast<int64_t>(out.size()), 1 + (loop + c) % 4,
                                 [&](int64_t i) { out[static_cast<size_t>(i)] = i * loop + c; });
                for (size_t i = 0; i < out.size(); ++i)
                    if (out[i] != static_cast<int64_t>(i) * loop + c) wrong.fetch_add(1);
            }
        });
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ThreadPool, FirstExceptionReachesTheCallerAfterStartedBodiesFinish) {
    ThreadPool pool(4, noOtherWork);
    std::atomic<int> running{0}, maxRunningAtReturn{0};
    EXPECT_THROW(pool.parallelFor(400, 4,
                                  [&](int64_t i) {
                                      running.fetch_add(1);
                                      std::this_thread::sleep_for(microseconds(200));
                                      running.fetch_sub(1);
                                      if (i % 7 == 3) throw std::runtime_error("body failed");
                                  }),
                 std::runtime_error);
    maxRunningAtReturn = running.load();
    EXPECT_EQ(maxRunningAtReturn.load(), 0);
    // The pool is still usable.
    std::atomic<int64_t> sum{0};
    pool.parallelFor(100, 4, [&](int64_t i) { sum.fetch_add(i); });
    EXPECT_EQ(sum.load(), 4950);
}

TEST(ThreadPool, IdleWorkersSleep) {
    ThreadPool pool(8, noOtherWork);
    std::atomic<int64_t> sum{0};
    for (int i = 0; i < 20; ++i) pool.parallelFor(1000, 8, [&](int64_t j) { sum.fetch_add(j); });
    // Past the short spin, seven idle workers must cost (next to) nothing.
    std::this_thread::sleep_for(milliseconds(20));
    const double before = processCpuSeconds();
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_LT(processCpuSeconds() - before, 0.05);
}

TEST(ThreadPool, InstanceIsOneSharedPool) {
    ThreadPool& pool = ThreadPool::instance();
    EXPECT_EQ(&pool, &ThreadPool::instance());
    EXPECT_GE(pool.size(), 1);
    std::atomic<int64_t> sum{0};
    pool.parallelFor(100, pool.size(), [&](int64_t i) { sum.fetch_add(i); });
    EXPECT_EQ(sum.load(), 4950);
}

TEST(ThreadPool, ThreadCountRule) {
    const struct {
        const char* env;
        uint32_t expected;
    } cases[] = {
        {nullptr, 8}, {"2", 2},   {"16", 8}, {"8", 8},   {"0", 8},  {"abc", 8},        {"3x", 3},
        {"", 8},      {"  5", 5}, {"1", 1},  {"7", 7},   {"-1", 8}, {"4294967298", 8}, {"x3", 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThreadPool::threadCountRule(8, c.env), c.expected) << (c.env ? c.env : "<unset>");
    EXPECT_EQ(ThreadPool::threadCountRule(0, "4"), 0u);
}

TEST(ThreadPool, ForkedChildGetsAWorkingPool) {
    // The parent's pool has live workers; in the child they do not exist.
    ThreadPool& parent = ThreadPool::instance();
    parent.parallelFor(100, parent.size(), [](int64_t) {});
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ThreadPool& pool = ThreadPool::instance();
        std::atomic<int64_t> sum{0};
        pool.parallelFor(10000, pool.size(), [&](int64_t i) { sum.fetch_add(i); });
        _exit(sum.load() == int64_t{9999} * 10000 / 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ThreadPool, PoolFitsTheProcessorsTheProcessMayRunOn) {
    // A process confined to two processors (taskset, a container's cpuset)
    // gets a pool of two: more threads would take turns on them, and a loop
    // would wait for a thread that is not running.
    if (std::thread::hardware_concurrency() < 3) GTEST_SKIP() << "needs three processors";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        cpu_set_t all, two;
        CPU_ZERO(&two);
        if (sched_getaffinity(0, sizeof all, &all) != 0) _exit(2);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu)
            if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two);
        if (CPU_COUNT(&two) < 2 || sched_setaffinity(0, sizeof two, &two) != 0) _exit(2);
        ThreadPool& pool = ThreadPool::instance();
        std::atomic<int64_t> sum{0};
        pool.parallelFor(1000, 8, [&](int64_t i) { sum.fetch_add(i); });
        _exit(pool.size() == 2 && sum.load() == 499500 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "this process may not run on two processors";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Threads of other processes ready to run, as the tests set them.
constexpr int kFree = 0, kBusy = 1000, kUnknown = -1;
std::atomic<int> g_ready{kFree};
int testOtherReadyThreads() { return g_ready.load(); }

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

TEST(ThreadPool, WorkersHelpWhateverTheLoad) {
    // However busy the machine, the workers are woken for every loop: a
    // loop only waits for chunks that are running, never for a worker to
    // come, so there is nothing to lose by offering them work.
    for (int ready : {kFree, kBusy, kUnknown}) {
        g_ready = ready;
        ThreadPool pool(4, testOtherReadyThreads);
        for (int loop = 0; loop < 3; ++loop) {
            ThreadSet threads;
            pool.parallelFor(64, 4, [&](int64_t) {
                threads.add();
                std::this_thread::sleep_for(milliseconds(1));
            });
            EXPECT_GT(threads.size(), 1u) << "ready " << ready << " loop " << loop;
            // Idle long enough for every worker to be asleep.
            std::this_thread::sleep_for(milliseconds(5));
        }
    }
}

TEST(ThreadPool, ACallerWaitingForAHeldChunkSleeps) {
    // The worker takes a chunk and stays away with it, the way a preempted
    // thread does.  The caller runs every other chunk, then waits for that
    // one without burning its processor.
    for (int ready : {kFree, kBusy}) {
        g_ready = ready;
        ThreadPool pool(2, testOtherReadyThreads);
        const auto caller = std::this_thread::get_id();
        std::atomic<bool> workerIn{false};
        std::atomic<int> callerChunks{0}, workerChunks{0};
        std::atomic<int64_t> covered{0};
        const auto start = steady_clock::now();
        const double cpuBefore = threadCpuSeconds();
        pool.parallelForRanges(64, 2, [&](int64_t begin, int64_t end) {
            covered.fetch_add(end - begin);
            if (std::this_thread::get_id() == caller) {
                // Give the worker time to wake up and take its first chunk.
                const auto deadline = steady_clock::now() + milliseconds(500);
                while (callerChunks.load() == 0 && !workerIn.load() && steady_clock::now() < deadline)
                    std::this_thread::sleep_for(microseconds(50));
                callerChunks.fetch_add(1);
            } else {
                workerChunks.fetch_add(1);
                if (!workerIn.exchange(true)) std::this_thread::sleep_for(milliseconds(60));
            }
        });
        const double cpu = threadCpuSeconds() - cpuBefore;
        ASSERT_TRUE(workerIn.load()) << "ready " << ready;
        EXPECT_EQ(covered.load(), 64);
        EXPECT_GE(steady_clock::now() - start, milliseconds(60));
        EXPECT_EQ(workerChunks.load(), 1) << "ready " << ready;
        EXPECT_GE(callerChunks.load(), 3) << "ready " << ready;
        EXPECT_LT(cpu, 0.02) << "ready " << ready;
    }
}

TEST(ThreadPool, IdleWorkersOnABusyMachineWatchOnlyBriefly) {
    // On a free machine idle workers watch for the next loop for a while;
    // on a busy one (or when the load cannot be told) they must not keep a
    // processor from threads that have work.
    for (int ready : {kBusy, kUnknown}) {
        g_ready = ready;
        ThreadPool pool(8, testOtherReadyThreads);
        std::atomic<int64_t> sum{0};
        double idleCpu = 0;
        int loops = 0;
        // Loops long enough for every worker to join, spaced so that a
        // watching worker would watch between them; the processor time the
        // process takes between loops is the workers' watch.
        for (const auto start = steady_clock::now(); steady_clock::now() - start < milliseconds(150); ++loops) {
            pool.parallelFor(64, 8, [&](int64_t j) {
                sum.fetch_add(j);
                std::this_thread::sleep_for(microseconds(20));
            });
            const double before = processCpuSeconds();
            std::this_thread::sleep_for(microseconds(800));
            idleCpu += processCpuSeconds() - before;
        }
        // Workers watching as on a free machine take several times the
        // processor time between loops that a brief watch takes (measured
        // here: 0.4 to 0.6 ms against 0.07 ms).
        EXPECT_LT(idleCpu / loops, 0.00025) << "ready " << ready;
    }
}
