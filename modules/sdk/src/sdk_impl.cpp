// Start-up of an SDK: the steps run in a fixed order because each one may
// depend on the one before (nothing can be logged before the logger exists,
// and the level must be set before the first message).
#include "sdk_impl.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <spdlog/sinks/ansicolor_sink.h>

#include "process_settings.h"
#include "ql_model_names.h"
#include "util/thread_pool.h"

namespace Quillane {

namespace startup {

uint32_t workerThreadCount(uint32_t hardwareThreads, const char* ompNumThreads) {
    return Util::ThreadPool::threadCountRule(hardwareThreads, ompNumThreads);
}

spdlog::level::level_enum logLevel(const char* qlLogLevel) {
    if (qlLogLevel == nullptr) return spdlog::level::info;
    const std::string text = qlLogLevel;
    if (text == "TRACE") return spdlog::level::trace;
    if (text == "DEBUG") return spdlog::level::debug;
    if (text == "INFO") return spdlog::level::info;
    if (text == "WARN") return spdlog::level::warn;
    if (text == "ERROR") return spdlog::level::err;
    if (text == "OFF") return spdlog::level::off;
    return spdlog::level::info;
}

}  // namespace startup

namespace {

// The recognition archive and its download script, or nulls for the LITE
// network, which is built in.
struct RecognizerArchive {
    const std::string* model = nullptr;
    const std::string* script = nullptr;
};

RecognizerArchive recognizerArchive(FacialRecognitionModel model) {
    switch (model) {
        case FacialRecognitionModel::LITE_V2: return {&LITE_V2_MODEL_NAME, &LITE_V2_DOWNLOAD_NAME};
        case FacialRecognitionModel::FULL: return {&VAV4_MODEL_NAME, &VAV4_DOWNLOAD_NAME};
        case FacialRecognitionModel::ZED5: return {&ZED5_MODEL_NAME, &ZED5_DOWNLOAD_NAME};
        default: return {};
    }
}

const char* modelAdvisory(FacialRecognitionModel model) {
    switch (model) {
        case FacialRecognitionModel::LITE:
            return "You have initialized the SDK with the LITE face recognition model configuration option. "
                   "Be advised that this is not the most accurate Quillane face recognition model, which is "
                   "currently ZED5.";
        case FacialRecognitionModel::LITE_V2:
            return "You have initialized the SDK with the LITE_V2 face recognition model configuration option. "
                   "Be advised that this is not the most accurate Quillane face recognition model, which is "
                   "currently ZED5.";
        case FacialRecognitionModel::FULL:
            return "You have initialized the SDK with the FULL (VAV4) face recognition model configuration "
                   "option. Be advised that this is not the most accurate Quillane face recognition model, "
                   "which is currently ZED5.";
        default: return nullptr;
    }
}

bool anyGpuFlag(const EnableGPU& gpu) { return gpu.face_detector || gpu.face_recognizer; }

}  // namespace

SDK::Impl::Impl(const ConfigurationOptions& options) : m_config(options) {
    if (anyGpuFlag(m_config.enable_GPU)) {
        throw std::runtime_error(
            "SDK has not been built with GPU support. Please download the GPU enabled SDK, or disable the GPU flag");
    }

    m_numThreads = startup::workerThreadCount(std::thread::hardware_concurrency(), std::getenv("OMP_NUM_THREADS"));
    // The process has one worker pool for every SDK, sized by the same rule
    // when the first SDK starts; m_numThreads caps what this SDK's networks
    // ask of it.  The image library's thread count is the process's too, and
    // set by its first SDK alone.
    Util::ThreadPool::instance();
    ProcessSettings::startSdk(m_numThreads);

    // Not registered globally: two SDKs may carry loggers of the same name.
    auto sink = std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(spdlog::color_mode::automatic);
    m_logger = std::make_shared<spdlog::logger>("Quillane_SDK_v" + SDK::getVersion(), std::move(sink));
    m_logger->set_level(startup::logLevel(std::getenv("QL_LOG_LEVEL")));

    // Only reported: the recognizer itself refuses to load later if the
    // archive is still missing when it is first needed.
    const RecognizerArchive archive = recognizerArchive(m_config.fr_model);
    if (archive.model != nullptr) {
        const std::string path = m_config.models_path + "/" + *archive.model;
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            m_logger->info("You will need to run " + *archive.script +
                           " before you can use the face recognition functions.");
        }
    }

    if (const char* advisory = modelAdvisory(m_config.fr_model)) m_logger->warn(advisory);

    initModules(m_config.initialize_module);
}

SDK::Impl::~Impl() = default;

void SDK::Impl::initModules(const InitializeModule& modules) {
    // The getters create a module only while its slot is empty, so a module
    // named by two flags is made once.
    if (modules.face_detector) getFaceDetector();
    if (modules.face_recognizer) getFaceRecognizer();
    if (modules.object_detector) getObjectDetector();
    if (modules.bodypose_estimator) {
        getPoseEstimator();
        getObjectDetector();
    }
    if (modules.liveness) {
        getLiveness();
        getFaceLandmark();
    }
    if (modules.active_spoof) {
        getActiveSpoof();
        getFaceLandmark();
    }
    if (modules.landmark_detector) getFaceLandmark();
}

}  // namespace Quillane
