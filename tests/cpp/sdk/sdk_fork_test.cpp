// A fork while other threads log, infer, search and build SDKs: the child
// inherits no lock that a thread it does not have was holding, so it
// searches its copy of the collection, computes a Faceprint from a chip,
// builds an SDK and exits at once.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "../matcher/child_process.h"
#include "ql_sdk.h"
#include "sdk_test_support.h"

using namespace Quillane;
using Quillane::Testing::exitStatusWithin;

namespace {

constexpr int kChipSide = 112;

// Standard output goes to /dev/null for a scope: the threads below log
// thousands of lines, and each line is still written under the sink's lock.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_ = -1;
};

ConfigurationOptions liteOptions() {
    ConfigurationOptions options;
    options.models_path = qltest::modelsDir();
    options.dbms = DatabaseManagementSystem::NONE;
    options.fr_model = FacialRecognitionModel::LITE;  // logs an advisory at start-up
    return options;
}

bool sameVector(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size() || a.empty()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::fabs(a[i] - b[i]) > 1e-4f) return false;
    return true;
}

struct ForkCounts {
    int forks = 0, hung = 0, crashed = 0, wrong = 0;
};

// Stops and joins the worker threads however the scope ends.
struct Workers {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    ~Workers() {
        stop = true;
        for (auto& t : threads) t.join();
    }
};

// Forks for a few seconds at QL_LOG_LEVEL `level` while four threads log,
// search, infer and build SDKs; waits up to 10 s for each child.
void forkBesideBusyThreads(const char* level, ForkCounts& counts) {
    const cv::Mat rgb = qltest::loadRgb(qltest::photo("astronaut.png"));
    ASSERT_FALSE(rgb.empty());
    sdktest::EnvGuard logLevel("QL_LOG_LEVEL", std::string(level));
    QuietStdout quiet;

    SDK main(liteOptions());
    ASSERT_EQ(main.setImage(rgb.data, static_cast<uint16_t>(rgb.cols), static_cast<uint16_t>(rgb.rows),
                            ColorCode::rgb, 0),
              ErrorCode::NO_ERROR);
    FaceBoxAndLandmarks face;
    bool found = false;
    ASSERT_EQ(main.detectLargestFace(face, found), ErrorCode::NO_ERROR);
    ASSERT_TRUE(found);
    std::vector<uint8_t> chip(kChipSide * kChipSide * 3);
    ASSERT_EQ(main.extractAlignedFace(face, chip.data(), 0, 0, 0, 0, 1.0f), ErrorCode::NO_ERROR);
    Faceprint print;
    ASSERT_EQ(main.getFaceFeatureVector(chip.data(), print), ErrorCode::NO_ERROR);
    ASSERT_EQ(main.createLoadCollection("people"), ErrorCode::NO_ERROR);
    std::string uuid;
    ASSERT_EQ(main.enrollFaceprint(print, "ann", uuid), ErrorCode::NO_ERROR);

    Workers workers;
    const std::atomic<bool>& stop = workers.stop;
    // Searches, logging a WARN line before each (threshold above one).
    workers.threads.emplace_back([&] {
        SDK sdk(liteOptions());
        Candidate candidate;
        bool hit = false;
        while (!stop) sdk.identifyTopCandidate(print, candidate, hit, 1.5f);
    });
    // Searches without logging.
    workers.threads.emplace_back([&] {
        SDK sdk(liteOptions());
        Candidate candidate;
        bool hit = false;
        while (!stop) sdk.identifyTopCandidate(print, candidate, hit, 0.5f);
    });
    // Infers: detection and alignment in the image library, the Faceprint
    // in the inference runtime and its worker threads.
    workers.threads.emplace_back([&] {
        SDK sdk(liteOptions());
        sdk.setImage(rgb.data, static_cast<uint16_t>(rgb.cols), static_cast<uint16_t>(rgb.rows), ColorCode::rgb, 0);
        while (!stop) {
            FaceBoxAndLandmarks box;
            bool hit = false;
            Faceprint other;
            if (sdk.detectLargestFace(box, hit) == ErrorCode::NO_ERROR && hit) sdk.getFaceFeatureVector(box, other);
        }
    });
    // Builds and drops SDKs, each logging its model advisory.
    workers.threads.emplace_back([&] {
        while (!stop) {
            SDK sdk(liteOptions());
        }
    });

    int& forks = counts.forks;
    std::mt19937 random(31);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end && forks < 60) {
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        const pid_t child = fork();
        if (child == 0) {
            Candidate candidate;
            bool hit = true;
            // Logs a WARN line, and finds nothing above one.
            bool ok = main.identifyTopCandidate(print, candidate, hit, 1.01f) == ErrorCode::NO_ERROR && !hit;
            ok = ok && main.identifyTopCandidate(print, candidate, hit, 0.5f) == ErrorCode::NO_ERROR && hit &&
                 candidate.identity == "ann";
            Faceprint again;
            ok = ok && main.getFaceFeatureVector(chip.data(), again) == ErrorCode::NO_ERROR &&
                 sameVector(again.feature_vector, print.feature_vector);
            // A new SDK of its own: it logs its advisory and leaves the image
            // library's thread count, whose worker pool the child lacks.
            try {
                SDK fresh(liteOptions());
            } catch (const std::exception&) {
                ok = false;
            }
            std::fflush(stdout);
            _exit(ok ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        ++forks;
        const int status = exitStatusWithin(child, 10);
        if (status == -1) ++counts.hung;
        else if (status == -2) ++counts.crashed;
        else if (status != 0) ++counts.wrong;
    }
}

void expectEveryChildDone(const char* level) {
    ForkCounts c;
    forkBesideBusyThreads(level, c);
    std::fprintf(stderr, "log level %s, forks %d: hung %d, crashed %d, wrong %d\n", level, c.forks, c.hung,
                 c.crashed, c.wrong);
    EXPECT_GT(c.forks, 0);
    EXPECT_EQ(c.hung, 0);
    EXPECT_EQ(c.crashed, 0);
    EXPECT_EQ(c.wrong, 0);
}

}  // namespace

// Every child logs (its first search) while other threads log.
TEST(SdkFork, ChildLogsSearchesAndInfersBesideBusyThreads) { expectEveryChildDone("INFO"); }

// Without logging, what is left to inherit are the runtime's and the
// matcher's locks.
TEST(SdkFork, ChildSearchesAndInfersBesideBusyThreadsWithoutLogging) { expectEveryChildDone("OFF"); }
