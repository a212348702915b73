// Several SDKs inferring from several threads at once share the process's
// worker pool: every result must equal the one a single caller gets.
#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "ql_sdk.h"
#include "sdk_test_support.h"
#include "util/thread_pool.h"

using namespace Quillane;
using sdktest::EnvGuard;

namespace {

// Every network-backed result of one image, as floats to compare exactly.
struct Results {
    std::vector<float> faces;       // boxes, landmarks and scores
    std::vector<float> faceprint;   // of the first face
    std::vector<float> spoof;       // label and score of every face
    std::vector<float> objects;     // label, probability and box of every object
    bool operator==(const Results& o) const {
        return faces == o.faces && faceprint == o.faceprint && spoof == o.spoof && objects == o.objects;
    }
};

Results infer(SDK& sdk, const cv::Mat& rgb) {
    Results r;
    if (sdk.setImage(rgb.data, static_cast<uint16_t>(rgb.cols), static_cast<uint16_t>(rgb.rows), ColorCode::rgb,
                     0) != ErrorCode::NO_ERROR)
        return r;
    std::vector<FaceBoxAndLandmarks> faces;
    sdk.detectFaces(faces);
    for (const auto& f : faces) {
        r.faces.insert(r.faces.end(), {f.top_left.x, f.top_left.y, f.bottom_right.x, f.bottom_right.y, f.score});
        for (const auto& p : f.landmarks) r.faces.insert(r.faces.end(), {p.x, p.y});
        SpoofLabel label;
        float score = 0.f;
        sdk.detectSpoof(f, label, score, 0.5f);
        r.spoof.insert(r.spoof.end(), {static_cast<float>(label), score});
    }
    if (!faces.empty()) {
        Faceprint print;
        sdk.getFaceFeatureVector(faces[0], print);
        r.faceprint = print.feature_vector;
    }
    std::vector<BoundingBox> boxes;
    sdk.detectObjects(boxes);
    for (const auto& b : boxes)
        r.objects.insert(r.objects.end(),
                         {static_cast<float>(b.label), b.probability, b.top_left.x, b.top_left.y, b.width, b.height});
    return r;
}

ConfigurationOptions options() {
    ConfigurationOptions o;
    o.models_path = qltest::modelsDir();
    return o;
}

}  // namespace

TEST(SdkConcurrency, ParallelSdksOnSeveralThreadsMatchOneCaller) {
    const std::vector<cv::Mat> images = {qltest::loadRgb(qltest::photo("multi_face/deepface_couple.jpg")),
                                         qltest::loadRgb(qltest::photo("astronaut.png"))};
    for (const auto& image : images) ASSERT_FALSE(image.empty());

    // Default thread count: each SDK's networks use several pool threads, and
    // the pool (sized when first used) has every hardware thread.  Some
    // kernels cut their work by the thread count they are given, so the
    // expected results come from the same setting, one caller alone.
    EnvGuard unset("OMP_NUM_THREADS", std::nullopt);
    EXPECT_EQ(static_cast<unsigned>(Util::ThreadPool::instance().size()),
              std::max(1u, std::thread::hardware_concurrency()));
    std::vector<Results> expected;
    {
        SDK alone(options());
        for (const auto& image : images) expected.push_back(infer(alone, image));
    }
    ASSERT_FALSE(expected[0].faces.empty());
    ASSERT_FALSE(expected[0].faceprint.empty());
    ASSERT_FALSE(expected[1].objects.empty());

    // Now the callers compete for the same workers.
    constexpr int kCallers = 4, kRounds = 2;
    std::vector<std::unique_ptr<SDK>> sdks;
    for (int i = 0; i < kCallers; ++i) sdks.push_back(std::make_unique<SDK>(options()));
    std::vector<std::vector<Results>> got(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round)
                for (size_t k = 0; k < images.size(); ++k)
                    got[i].push_back(infer(*sdks[i], images[(k + i) % images.size()]));
        });
    }
    for (auto& t : callers) t.join();

    for (int i = 0; i < kCallers; ++i) {
        ASSERT_EQ(got[i].size(), static_cast<size_t>(kRounds) * images.size());
        for (size_t n = 0; n < got[i].size(); ++n)
            EXPECT_TRUE(got[i][n] == expected[(n + i) % images.size()]) << "caller " << i << " call " << n;
    }
}
