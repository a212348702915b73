#include "process_settings.h"

#include <mutex>

#include <opencv2/core/utility.hpp>
#include <spdlog/details/console_globals.h>

#include "util/fork_handlers.h"

namespace Quillane {
namespace ProcessSettings {

namespace {

// Guards g_threadsSet and the image library's thread count.
std::mutex g_mutex;
bool g_threadsSet = false;

// The logging library's console lock, shared by every console sink of the
// process (the SDKs' loggers among them); a line is formatted and written
// under it.
std::mutex& consoleLock() { return spdlog::details::console_mutex::mutex(); }

// A fork waits until no thread is setting the image library's thread count
// or writing a log line: a child forked in the middle of a line would wait
// for ever for the console lock at its first message.  Neither holder waits
// for any other lock meanwhile.
void lockForFork() {
    g_mutex.lock();
    consoleLock().lock();
}

// In the child the forking thread, its only thread, holds both.
void unlockAfterFork() {
    consoleLock().unlock();
    g_mutex.unlock();
}

const bool kForkHandlersAdded =
    (Util::ForkHandlers::add(Util::ForkHandlers::Stage::kLeaf, lockForFork, unlockAfterFork, unlockAfterFork), true);

}  // namespace

void startSdk(uint32_t threads) {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_threadsSet) return;
    cv::setNumThreads(static_cast<int>(threads));
    g_threadsSet = true;
}

}  // namespace ProcessSettings
}  // namespace Quillane
