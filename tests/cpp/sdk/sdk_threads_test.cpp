// SDKs built and dropped on several threads at once, from the first SDK of
// a process on.  Each round runs in a process of its own, because what
// breaks is process-wide state that the first SDKs of a process set up.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "../matcher/child_process.h"
#include "ql_sdk.h"
#include "sdk_test_support.h"

using namespace Quillane;
using Quillane::Testing::exitStatusWithin;

namespace {

// Builds and drops SDKs on `threads` threads for `runFor`, all starting at
// once; the number of SDKs built.  A failure to build counts as none.
int buildAndDrop(int threads, std::chrono::milliseconds runFor) {
    std::atomic<int> ready{0};
    std::atomic<int> built{0};
    std::vector<std::thread> builders;
    for (int t = 0; t < threads; ++t) {
        builders.emplace_back([&, t] {
            ConfigurationOptions options;
            options.models_path = qltest::modelsDir();
            options.dbms = DatabaseManagementSystem::NONE;
            options.fr_model = FacialRecognitionModel::LITE;
            // Half the threads load a network while they start up.
            options.initialize_module.face_detector = (t % 2 == 0);
            ++ready;
            while (ready.load() < threads) std::this_thread::yield();
            const auto end = std::chrono::steady_clock::now() + runFor;
            while (std::chrono::steady_clock::now() < end) {
                try {
                    SDK sdk(options);
                    ++built;
                } catch (const std::exception&) {
                }
            }
        });
    }
    for (auto& b : builders) b.join();
    return built.load();
}

}  // namespace

// Four threads building and dropping SDKs from the start of a process, in
// several processes: every process ends normally, having built SDKs.
TEST(SdkParallelBuild, FourThreadsBuildAndDropSdksInSeveralProcesses) {
    constexpr int kProcesses = 4, kThreads = 4;
    int crashed = 0, hung = 0, failed = 0;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        if (child == 0) {
            // Every SDK logs its model advisory.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            const int built = buildAndDrop(kThreads, std::chrono::milliseconds(1000));
            std::fflush(stdout);
            _exit(built >= kThreads ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        const int status = exitStatusWithin(child, 30);
        if (status == -2) ++crashed;
        else if (status == -1) ++hung;
        else if (status != 0) ++failed;
    }
    std::fprintf(stderr, "processes %d: crashed %d, hung %d, failed %d\n", kProcesses, crashed, hung, failed);
    EXPECT_EQ(crashed, 0);
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(failed, 0);
}

// The same in this process, where SDKs may exist already: threads keep
// building and dropping SDKs while another one infers with an SDK of its
// own.
TEST(SdkParallelBuild, BuildingAndDroppingBesideInference) {
    const cv::Mat rgb = qltest::loadRgb(qltest::photo("astronaut.png"));
    ASSERT_FALSE(rgb.empty());
    ConfigurationOptions options;
    options.models_path = qltest::modelsDir();
    options.dbms = DatabaseManagementSystem::NONE;
    options.fr_model = FacialRecognitionModel::LITE;
    sdktest::EnvGuard quiet("QL_LOG_LEVEL", std::string("OFF"));
    std::atomic<bool> stop{false};
    std::atomic<int> inferred{0};
    std::thread inference([&] {
        SDK sdk(options);
        while (!stop) {
            FaceBoxAndLandmarks face;
            bool found = false;
            Faceprint print;
            if (sdk.setImage(rgb.data, static_cast<uint16_t>(rgb.cols), static_cast<uint16_t>(rgb.rows),
                             ColorCode::rgb, 0) == ErrorCode::NO_ERROR &&
                sdk.detectLargestFace(face, found) == ErrorCode::NO_ERROR && found &&
                sdk.getFaceFeatureVector(face, print) == ErrorCode::NO_ERROR && !print.feature_vector.empty())
                ++inferred;
        }
    });
    const int built = buildAndDrop(4, std::chrono::milliseconds(1500));
    stop = true;
    inference.join();
    EXPECT_GE(built, 4);
    EXPECT_GT(inferred.load(), 0);
}
