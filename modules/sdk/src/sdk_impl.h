// SDK::Impl: everything an SDK object owns.
//
// The analysis modules are only forward-declared here.  Each slot's getter is
// defined in its own file (slot_<module>.cpp), the one place that includes the
// module's header, so a module joins the SDK by changing that file alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <spdlog/logger.h>

#include "ql_sdk.h"
#include "ql_types.h"

namespace Quillane {

class ObjectDetector;
class PoseEstimator;
class FaceDetector;
class FaceRecognizer;
class Liveness;
class Spoof;
class FaceLandmark;
class MaskDetector;
class GlassesDetector;
class ActiveSpoof;
class Matcher;

class SDK::Impl {
public:
    // Start-up: refuses GPU options, settles the worker-thread count, makes
    // the logger, checks for the recognition model, logs the model advisory
    // and creates the modules that options.initialize_module selects.
    explicit Impl(const ConfigurationOptions& options);
    ~Impl();

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Creates each selected module whose slot is still empty.
    void initModules(const InitializeModule& modules);

    // Lazy getters: create the module on first use, then hand out the same
    // one.  A constructor that throws leaves the slot empty, so the next call
    // tries again.
    std::shared_ptr<ObjectDetector> getObjectDetector();
    std::shared_ptr<PoseEstimator> getPoseEstimator();
    std::shared_ptr<FaceDetector> getFaceDetector();
    std::shared_ptr<FaceRecognizer> getFaceRecognizer();
    std::shared_ptr<Liveness> getLiveness();
    std::shared_ptr<Spoof> getSpoof();
    std::shared_ptr<FaceLandmark> getFaceLandmark();
    std::shared_ptr<MaskDetector> getMaskDetector();
    std::shared_ptr<GlassesDetector> getGlassesDetector();
    std::shared_ptr<ActiveSpoof> getActiveSpoof();

    // The process-wide matcher (slot_matcher.cpp): asks
    // MatcherFactory::getMatcher(m_config, m_logger) on every call; the first
    // call in the process builds it with this SDK's options and logger.
    // Throws std::runtime_error "Must provide encryption key if encryption is
    // enabled" when this SDK's options ask for encryption without a key,
    // whoever built the matcher.  With `stores` (enrolment, creation), also
    // the factory's refusal when the matcher was built without the
    // encryption (or with another key than) this SDK asks for.
    Matcher* getMatcher(bool stores = false) const;

    // Match probability of a similarity for the model that made the probe
    // (sdk_matching.cpp); throws std::runtime_error "Unsupported model name: "
    // for a model name the SDK does not know.
    static float getMatchProbability(float similarity, const std::string& modelName);
    // The same for the model of `faceprint`.  For the empty Faceprint that
    // the feature-vector operations return when they find no face, whose
    // empty model name says nothing to the caller, the message of
    // "Unsupported model name: " goes on to say what that Faceprint is;
    // callers that match the message's start still see it.
    static float getMatchProbability(float similarity, const Faceprint& faceprint);

    // Declaration order is destruction order reversed: the configuration,
    // the logger and the held image go first, then the module slots from the
    // last to the first.
    std::shared_ptr<ObjectDetector> m_objectDetector;
    std::shared_ptr<PoseEstimator> m_poseEstimator;
    std::shared_ptr<FaceDetector> m_faceDetector;
    std::shared_ptr<FaceRecognizer> m_faceRecognizer;
    std::shared_ptr<Liveness> m_liveness;
    std::shared_ptr<Spoof> m_spoof;
    std::shared_ptr<FaceLandmark> m_faceLandmark;
    std::shared_ptr<MaskDetector> m_maskDetector;
    std::shared_ptr<GlassesDetector> m_glassesDetector;
    std::shared_ptr<ActiveSpoof> m_activeSpoof;

    uint32_t m_numThreads = 0;
    // 8-bit RGB, in storage of its own; empty until the first successful
    // setImage.
    cv::Mat m_image;
    std::shared_ptr<spdlog::logger> m_logger;
    const ConfigurationOptions m_config;
};

// Gives the SDK's own sources and tests the Impl behind a handle.
struct SdkInternals {
    static SDK::Impl& of(SDK& sdk) { return *sdk.m_impl; }
};

// Start-up rules, kept apart from the Impl so they can be checked alone.
namespace startup {

// The hardware thread count, lowered to OMP_NUM_THREADS when that holds a
// smaller non-zero decimal number (leading blanks skipped, reading stops at
// the first non-digit).  ompNumThreads may be null (variable unset).
uint32_t workerThreadCount(uint32_t hardwareThreads, const char* ompNumThreads);

// QL_LOG_LEVEL compared exactly; null or any other text gives info.
spdlog::level::level_enum logLevel(const char* qlLogLevel);

}  // namespace startup

}  // namespace Quillane
