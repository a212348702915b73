// The worker pool's view of the machine's load: the threads of other
// processes ready to run, and whether that leaves idle workers a processor
// to watch for the next loop on.
#include "util/thread_pool.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "thread_pool_timing.h"

namespace Quillane {
namespace Util {

using namespace pool_timing;

namespace {

// Reads a small file of /proc whole; false when it cannot.
bool readProcFile(const char* path, char* text, size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t got = ::read(fd, text, size - 1);
    ::close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    return true;
}

// Threads of this process that are running or ready to run (state R in
// /proc/self/task/<id>/stat, the field after the parenthesised name); -1
// when that cannot be read.
int ownReadyThreads() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    int ready = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        char path[64], text[512];
        std::snprintf(path, sizeof path, "/proc/self/task/%.20s/stat", entry->d_name);
        if (!readProcFile(path, text, sizeof text)) continue;  // the thread has ended
        const char* close = std::strrchr(text, ')');
        if (close != nullptr && close[1] == ' ' && close[2] == 'R') ++ready;
    }
    ::closedir(tasks);
    return ready;
}

}  // namespace

int ThreadPool::otherReadyThreads() {
    // The fourth field of /proc/loadavg counts the machine's threads that
    // are running or ready to run at this moment: "1.20 0.80 0.60 9/311
    // 4242".  Those of this process are taken off: idle workers of ours
    // and of other thread pools in the process (the linear algebra
    // library's) spin for a while, and would be counted as load.
    char text[128];
    if (!readProcFile("/proc/loadavg", text, sizeof text)) return -1;
    const char* p = text;
    for (int field = 0; field < 3; ++field) {
        while (*p != '\0' && *p != ' ') ++p;
        while (*p == ' ') ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
    const long ready = std::strtol(p, nullptr, 10);
    const int own = ownReadyThreads();
    if (own < 0) return -1;
    return static_cast<int>(std::min<long>(std::max<long>(ready - own, 0), std::numeric_limits<int>::max()));
}

bool ThreadPool::spareProcessors(int threads) const {
    const int others = otherReadyThreads_();
    // When the load cannot be told, it is taken as busy.
    if (others < 0 || processors_ <= 0) return false;
    return others + threads <= processors_;
}

Clock::duration ThreadPool::watchLimit(Clock::time_point now) {
    const int64_t t = now.time_since_epoch().count();
    int64_t due = nextLoadLook_.load(std::memory_order_relaxed);
    if (t >= due && nextLoadLook_.compare_exchange_strong(due, t + kLoadCheckPeriod.count(), std::memory_order_relaxed))
        spare_.store(spareProcessors(lastThreads_.load(std::memory_order_relaxed)), std::memory_order_relaxed);
    return spare_.load(std::memory_order_relaxed) ? Clock::duration(kWorkerWatch) : Clock::duration(kBusyWatch);
}

}  // namespace Util
}  // namespace Quillane
