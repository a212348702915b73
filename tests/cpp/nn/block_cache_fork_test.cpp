// Blobs allocated in a child forked while other threads allocate and free
// large blobs: the reuse list of large blocks must be whole and its lock
// free there.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ncnn/mat.h"

using namespace std::chrono;

namespace {

// The child's exit status; -2 when a signal ended it; -1 when it still runs
// after 5 s (it is killed then).
int exitStatus(pid_t child) {
    const auto end = steady_clock::now() + seconds(5);
    int status = 0;
    while (steady_clock::now() < end) {
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        std::this_thread::sleep_for(milliseconds(5));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

TEST(BlockCacheFork, ChildAllocatesWhileOtherThreadsChurnLargeBlobs) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> churners;
    for (int t = 0; t < 3; ++t) {
        churners.emplace_back([&stop, t] {
            // Sizes from 64 KiB to 1 MiB, so blocks are kept and reused.
            for (int i = 0; !stop; ++i) {
                ncnn::Mat a(128, 128, 1 + (i + t) % 16);
                ncnn::Mat b(256, 64, 2 + (i * 7 + t) % 15);
                a.fill(1.f);
                b.fill(2.f);
            }
        });
    }
    int forks = 0, failed = 0;
    const auto end = steady_clock::now() + seconds(2);
    while (steady_clock::now() < end && forks < 200) {
        const pid_t child = fork();
        if (child == 0) {
            ncnn::Mat m(128, 128, 8);
            m.fill(3.f);
            const bool ok = !m.empty() && m.channel(7).row(127)[127] == 3.f;
            _exit(ok ? 0 : 1);
        }
        if (child < 0) break;
        ++forks;
        if (exitStatus(child) != 0) ++failed;
    }
    stop = true;
    for (auto& c : churners) c.join();
    EXPECT_GT(forks, 0);
    EXPECT_EQ(failed, 0) << "of " << forks << " children";
}

}  // namespace
