// The process's ordered fork handlers: a fork takes the registered locks
// stage by stage, waits for their holders, and leaves them free in the
// child.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "util/fork_handlers.h"

using namespace std::chrono;
namespace ForkHandlers = Quillane::Util::ForkHandlers;

namespace {

// What the handlers below did, in order; written by the forking thread only.
std::string g_trace;

void outerPrepare() { g_trace += "O"; }
void outerParent() { g_trace += "o"; }
void outerChild() { g_trace += "c"; }
void leafPrepare() { g_trace += "L"; }
void leafParent() { g_trace += "l"; }
void leafChild() { g_trace += "k"; }

std::mutex g_leafLock;
void lockLeaf() { g_leafLock.lock(); }
void unlockLeaf() { g_leafLock.unlock(); }

// The child's exit status, or -1 when it is still running after 10 s.
int exitStatus(pid_t child) {
    const auto end = steady_clock::now() + seconds(10);
    int status = 0;
    while (steady_clock::now() < end) {
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        std::this_thread::sleep_for(milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

}  // namespace

// Stages run in order whatever the order of registration: a leaf lock
// registered first is still taken after an outer one, and let go before it.
TEST(ForkHandlers, StagesRunInOrderAndUnwindInReverse) {
    static const bool added = [] {
        ForkHandlers::add(ForkHandlers::Stage::kLeaf, leafPrepare, leafParent, leafChild);
        ForkHandlers::add(ForkHandlers::Stage::kOuter, outerPrepare, outerParent, outerChild);
        return true;
    }();
    ASSERT_TRUE(added);
    g_trace.clear();
    const pid_t child = fork();
    if (child == 0) _exit(g_trace.find("OLkc") != std::string::npos ? 0 : 1);
    ASSERT_GT(child, 0);
    EXPECT_NE(g_trace.find("OLlo"), std::string::npos) << g_trace;
    EXPECT_EQ(exitStatus(child), 0);
}

// A fork while another thread holds a registered lock waits for it to be
// let go, and the child can take the lock at once.
TEST(ForkHandlers, ForkWaitsForTheHolderAndTheChildFindsTheLockFree) {
    static const bool added =
        (ForkHandlers::add(ForkHandlers::Stage::kLeaf, lockLeaf, unlockLeaf, unlockLeaf), true);
    ASSERT_TRUE(added);
    std::atomic<bool> held{false};
    std::thread holder([&] {
        std::lock_guard<std::mutex> guard(g_leafLock);
        held = true;
        std::this_thread::sleep_for(milliseconds(200));
    });
    while (!held) std::this_thread::yield();
    const auto start = steady_clock::now();
    const pid_t child = fork();
    if (child == 0) _exit(g_leafLock.try_lock() ? 0 : 1);
    const auto waited = steady_clock::now() - start;
    holder.join();
    ASSERT_GT(child, 0);
    EXPECT_GE(waited, milliseconds(100));
    EXPECT_EQ(exitStatus(child), 0);
    // Free in the parent as well.
    EXPECT_TRUE(g_leafLock.try_lock());
    g_leafLock.unlock();
}
