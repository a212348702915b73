// SDK construction: thread count, log level, start-up messages, GPU refusal,
// the logger and the handle's move semantics.
#include <fstream>
#include <thread>

#include <opencv2/core.hpp>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/spdlog.h>

#include "ql_sdk.h"
#include "sdk_impl.h"
#include "sdk_test_support.h"

using namespace Quillane;
using sdktest::captureLog;
using sdktest::EnvGuard;
using sdktest::LogLine;
using sdktest::TempDir;

namespace {

// Marker meaning the variable is removed from the environment rather than set to a string.
const std::string kUnset = "<unset>";

std::optional<std::string> envValue(const std::string& v) {
    return v == kUnset ? std::nullopt : std::optional<std::string>(v);
}

ConfigurationOptions withModel(FacialRecognitionModel model, const std::string& modelsPath) {
    ConfigurationOptions options;
    options.fr_model = model;
    options.models_path = modelsPath;
    return options;
}

}  // namespace

TEST(SdkVersion, IsStaticAndExact) { EXPECT_EQ(SDK::getVersion(), "0.30.12705"); }

// With 8 hardware threads, a leading positive number is used up to 8: "3x" gives 3, "  5" gives 5
// and "16" is capped to 8. Unset, empty, 0, negative, non-numeric and overflowing values give 8.
// "4294967298" is 2^32 + 2 and would wrap to 2 in 32 bits, yet it gives 8.
TEST(SdkThreads, OmpNumThreadsRuleOnEightThreads) {
    const struct {
        const char* env;
        uint32_t expected;
    } cases[] = {
        {nullptr, 8}, {"2", 2},   {"16", 8},  {"8", 8},   {"0", 8},  {"abc", 8},       {"3x", 3},
        {"", 8},      {"  5", 5}, {"1", 1},   {"7", 7},   {"-1", 8}, {"4294967298", 8}, {"x3", 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startup::workerThreadCount(8, c.env), c.expected) << (c.env ? c.env : "<unset>");
    }
    // A platform that cannot tell its thread count gives 0, and nothing is below 0.
    EXPECT_EQ(startup::workerThreadCount(0, "4"), 0u);
}

// The same rule through a real SDK on this machine.  The image library's
// thread count is the process's: its first SDK (the first one here, or an
// earlier test's when the tests share a process) sets it, and later SDKs,
// whatever their own count, leave it.
TEST(SdkThreads, ConstructionUsesHardwareCountAndEnvironment) {
    // hardware_concurrency may return 0 when the count is unknown, which would make every expected
    // value 0.
    const uint32_t hw = std::thread::hardware_concurrency();
    ASSERT_GT(hw, 0u);
    const struct {
        std::string env;
        uint32_t expected;
    } cases[] = {
        {kUnset, hw},
        {"1", 1},
        {std::to_string(hw), hw},
        {std::to_string(hw + 1), hw},
        {"0", hw},
        {"abc", hw},
        {std::to_string(hw > 2 ? hw - 1 : hw) + "x", hw > 2 ? hw - 1 : hw},
    };
    // OFF keeps each construction's LITE advice out of the output.
    EnvGuard quiet("QL_LOG_LEVEL", "OFF");
    int imageLibraryThreads = -1;
    for (const auto& c : cases) {
        // Set only while this case's SDK is built.
        EnvGuard omp("OMP_NUM_THREADS", envValue(c.env));
        SDK sdk(withModel(FacialRecognitionModel::LITE, "./"));
        EXPECT_EQ(SdkInternals::of(sdk).m_numThreads, c.expected) << c.env;
        // Recorded after the first construction, since an earlier SDK in the process may already
        // have fixed it.
        if (imageLibraryThreads < 0) imageLibraryThreads = cv::getNumThreads();
        // Later SDKs with other counts must leave the image library's thread count as it was.
        EXPECT_EQ(cv::getNumThreads(), imageLibraryThreads) << c.env;
    }
}

// Only the six exact upper-case names are recognised. Lower case, a leading space, WARNING, empty
// and unset all give info.
TEST(SdkLogLevel, ExactCaseSensitiveNames) {
    using spdlog::level::level_enum;
    const struct {
        const char* env;
        level_enum expected;
    } cases[] = {
        {"TRACE", spdlog::level::trace}, {"DEBUG", spdlog::level::debug}, {"INFO", spdlog::level::info},
        {"WARN", spdlog::level::warn},   {"ERROR", spdlog::level::err},   {"OFF", spdlog::level::off},
        {nullptr, spdlog::level::info},  {"warn", spdlog::level::info},   {"WARNING", spdlog::level::info},
        {"", spdlog::level::info},       {" OFF", spdlog::level::info},   {"off", spdlog::level::info},
    };
    for (const auto& c : cases) EXPECT_EQ(startup::logLevel(c.env), c.expected) << (c.env ? c.env : "<unset>");
}

// Start-up messages, their levels and their order, as written to stdout.
TEST(SdkStartupLog, MessagesPerModelArchiveAndLevel) {
    const std::string liteAdvice =
        "You have initialized the SDK with the LITE face recognition model configuration option. Be advised "
        "that this is not the most accurate Quillane face recognition model, which is currently ZED5.";
    const std::string liteV2Advice =
        "You have initialized the SDK with the LITE_V2 face recognition model configuration option. Be advised "
        "that this is not the most accurate Quillane face recognition model, which is currently ZED5.";
    const std::string fullAdvice =
        "You have initialized the SDK with the FULL (VAV4) face recognition model configuration option. Be "
        "advised that this is not the most accurate Quillane face recognition model, which is currently ZED5.";
    auto fetch = [](const std::string& script) {
        return "You will need to run " + script + " before you can use the face recognition functions.";
    };

    TempDir withArchives;  // holds every recognition archive (content is not read at start-up)
    for (const auto& name : {ZED5_MODEL_NAME, VAV4_MODEL_NAME, LITE_V2_MODEL_NAME})
        std::ofstream(withArchives.file(name)) << "x";
    TempDir empty;
    const std::string present = withArchives.path();
    const std::string missing = empty.path();

    const struct {
        FacialRecognitionModel model;
        std::string modelsPath;
        std::string level;
        std::vector<LogLine> expected;
    } cases[] = {
        {FacialRecognitionModel::LITE, missing, kUnset, {{"warning", liteAdvice}}},
        {FacialRecognitionModel::ZED5, missing, kUnset, {{"info", fetch(ZED5_DOWNLOAD_NAME)}}},
        {FacialRecognitionModel::ZED5, present, kUnset, {}},
        {FacialRecognitionModel::FULL, missing, kUnset, {{"info", fetch(VAV4_DOWNLOAD_NAME)}, {"warning", fullAdvice}}},
        {FacialRecognitionModel::FULL, present, kUnset, {{"warning", fullAdvice}}},
        {FacialRecognitionModel::LITE_V2, missing, kUnset,
         {{"info", fetch(LITE_V2_DOWNLOAD_NAME)}, {"warning", liteV2Advice}}},
        {FacialRecognitionModel::LITE_V2, present, kUnset, {{"warning", liteV2Advice}}},
        // A trailing "/" in models_path still finds the archive.
        {FacialRecognitionModel::ZED5, present + "/", kUnset, {}},
        {FacialRecognitionModel::FULL, missing, "WARN", {{"warning", fullAdvice}}},
        {FacialRecognitionModel::FULL, missing, "ERROR", {}},
        {FacialRecognitionModel::FULL, missing, "OFF", {}},
        {FacialRecognitionModel::FULL, missing, "warn", {{"info", fetch(VAV4_DOWNLOAD_NAME)}, {"warning", fullAdvice}}},
        {FacialRecognitionModel::LITE, missing, "DEBUG", {{"warning", liteAdvice}}},
    };
    // Lines compare as an ordered list, so FULL with a missing archive must log the fetch info
    // before the advice warning. WARN drops the info, ERROR and OFF drop both, and lower-case
    // "warn" falls back to info and keeps both.
    for (const auto& c : cases) {
        EnvGuard level("QL_LOG_LEVEL", envValue(c.level));
        // The SDK is built and destroyed inside the capture, so only construction output is
        // compared.
        auto log = captureLog([&] { SDK sdk(withModel(c.model, c.modelsPath)); });
        EXPECT_EQ(log, c.expected) << "model " << static_cast<int>(c.model) << " path " << c.modelsPath
                                   << " level " << c.level;
    }
}

TEST(SdkStartup, GpuFlagsRefusedBeforeAnythingIsLogged) {
    EnvGuard level("QL_LOG_LEVEL", std::nullopt);
    auto flags = [](bool detector, bool recognizer) {
        EnableGPU gpu;
        gpu.face_detector = detector;
        gpu.face_recognizer = recognizer;
        return gpu;
    };
    // Three combinations of the GPU flags; the construction must refuse each one.
    const EnableGPU cases[] = {EnableGPU(true), flags(true, false), flags(false, true)};
    for (int i = 0; i < 3; ++i) {
        // FULL with a missing archive would log twice if start-up got that far.
        ConfigurationOptions options = withModel(FacialRecognitionModel::FULL, "/nonexistent");
        options.enable_GPU = cases[i];
        auto log = captureLog([&] {
            try {
                SDK sdk(options);
                ADD_FAILURE() << "GPU options accepted, case " << i;
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(),
                             "SDK has not been built with GPU support. Please download the GPU enabled SDK, or "
                             "disable the GPU flag");
            }
        });
        // An empty log shows that the GPU check comes before the archive check and the advice
        // warning.
        EXPECT_TRUE(log.empty()) << "case " << i;
    }
}

TEST(SdkStartup, LoggerIsPrivateColouredStdoutAtChosenLevel) {
    EnvGuard level("QL_LOG_LEVEL", "ERROR");
    ConfigurationOptions options = withModel(FacialRecognitionModel::LITE, "./");
    SDK a(options), b(options);
    // Changed after both constructions; a still holding "./" shows the options were copied in.
    options.models_path = "changed";  // the SDK keeps its own copy
    auto& la = SdkInternals::of(a).m_logger;
    auto& lb = SdkInternals::of(b).m_logger;
    EXPECT_EQ(SdkInternals::of(a).m_config.models_path, "./");
    EXPECT_EQ(la->name(), "Quillane_SDK_v0.30.12705");
    EXPECT_EQ(lb->name(), la->name());
    // The two loggers share a name but are different objects.
    EXPECT_NE(la, lb);
    // spdlog::get finds only registered loggers, so a null result shows these same-named loggers
    // stay out of spdlog's registry.
    EXPECT_EQ(spdlog::get(la->name()), nullptr);  // not registered
    // QL_LOG_LEVEL=ERROR maps to spdlog's err level.
    EXPECT_EQ(la->level(), spdlog::level::err);
    ASSERT_EQ(la->sinks().size(), 1u);
    // Exactly one sink: the coloured stdout sink in its locking, multi-threaded form.
    EXPECT_NE(std::dynamic_pointer_cast<spdlog::sinks::ansicolor_stdout_sink_mt>(la->sinks()[0]), nullptr);

    // Each SDK holds its own image.
    const uint8_t pixel[3] = {};
    ASSERT_EQ(a.setImage(pixel, 1, 1, ColorCode::rgb, 0), ErrorCode::NO_ERROR);
    ImageProperties props;
    // b never received an image, so a's image is not shared with it.
    EXPECT_THROW(b.getImageProperties(props), std::runtime_error);
}

TEST(SdkStartup, DefaultConstructionHasEmptySlotsAndImage) {
    EnvGuard level("QL_LOG_LEVEL", "OFF");
    SDK sdk;
    const auto& impl = SdkInternals::of(sdk);
    EXPECT_EQ(impl.m_config.fr_model, FacialRecognitionModel::ZED5);
    EXPECT_TRUE(impl.m_image.empty());
    // None of the model slots is filled at construction.
    EXPECT_FALSE(impl.m_objectDetector || impl.m_poseEstimator || impl.m_faceDetector || impl.m_faceRecognizer ||
                 impl.m_liveness || impl.m_spoof || impl.m_faceLandmark || impl.m_maskDetector ||
                 impl.m_glassesDetector || impl.m_activeSpoof);
}

TEST(SdkHandle, MoveTransfersTheImplementation) {
    EnvGuard level("QL_LOG_LEVEL", "OFF");
    const uint8_t pixel[3] = {1, 2, 3};
    SDK a(withModel(FacialRecognitionModel::LITE, "./"));
    ASSERT_EQ(a.setImage(pixel, 1, 1, ColorCode::rgb, 0), ErrorCode::NO_ERROR);
    // The address of a's implementation; b, and then c, must hold this same object.
    SDK::Impl* implA = &SdkInternals::of(a);

    SDK b(std::move(a));
    EXPECT_EQ(&SdkInternals::of(b), implA);
    ImageProperties props;
    b.getImageProperties(props);
    EXPECT_EQ(props.width, 1u);

    SDK c(withModel(FacialRecognitionModel::LITE, "./"));
    // Move assignment also hands over the implementation, replacing c's own.
    c = std::move(b);
    EXPECT_EQ(&SdkInternals::of(c), implA);
    c.getImageProperties(props);
    EXPECT_EQ(props.height, 1u);

    // SDK can only be moved, and moving never throws.
    static_assert(!std::is_copy_constructible_v<SDK> && !std::is_copy_assignable_v<SDK>);
    static_assert(std::is_nothrow_move_constructible_v<SDK> && std::is_nothrow_move_assignable_v<SDK>);
}
