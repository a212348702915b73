#include "matcher.h"

#include <cmath>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "fork_guard.h"
#include "faceprint_checks.h"
#include "similarity_kernels.h"
#include "store_factory.h"

namespace Quillane {

Matcher::Matcher(const ConfigurationOptions& options_, std::shared_ptr<spdlog::logger> logger_)
    : options(options_), logger(std::move(logger_)) {
    dbManager = createStore(options, logger);
    // Only the store that hears other processes' changes needs its owner.
    if (options.dbms == DatabaseManagementSystem::POSTGRESQL) dbManager->registerMatcher(this);
    ForkGuard::addCollectionLock(&collectionLock);
}

Matcher::~Matcher() { ForkGuard::removeCollectionLock(&collectionLock); }

namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

// A Faceprint without a feature vector fits no collection.  Its size, 0,
// means "no metadata", so letting it define the metadata would let the next
// Faceprint of any size define it again, over a stored empty template.
const char kEmptyFaceprint[] = "[Error] Faceprint has no feature vector; it cannot be enrolled or searched";

}  // namespace

const char Matcher::kThresholdNotANumber[] =
    "[Error] Identification threshold is NaN; a search compares similarities with a number";

void Matcher::requireThreshold(float threshold) {
    if (std::isnan(threshold)) throw std::runtime_error(kThresholdNotANumber);
}

void Matcher::defineMetadata(const Faceprint& faceprint) {
    DbManager::CollectionMetadataInternal defined;
    defined.template_size = faceprint.feature_vector.size();
    defined.model_name = faceprint.model_name;
    defined.model_options = faceprint.model_options;
    defined.encryption = options.encrypt_database.enable_encryption;
    // A failed write is not fatal: memory is what the searches use.
    dbManager->writeCollectionMetadata(defined);
    collectionMetadata = std::move(defined);
}

std::string Matcher::mismatch(const Faceprint& faceprint) const {
    const bool encryption = options.encrypt_database.enable_encryption;
    const auto& expected = collectionMetadata;
    if (faceprint.feature_vector.size() == expected.template_size &&
        faceprint.model_options.fr_vector_compression == expected.model_options.fr_vector_compression &&
        faceprint.model_name == expected.model_name && encryption == expected.encryption)
        return std::string();

    std::ostringstream message;
    message << "[Error] Faceprint metadata does not match metadata in collection\n"
            << "[Got]      Size: " << faceprint.feature_vector.size() << ", Model Name: " << faceprint.model_name
            << ", Model Options: " << DbManager::stringifyModelOptions(faceprint.model_options)
            << ", Database encryption: " << boolText(encryption) << "\n"
            << "[Expected] Size: " << expected.template_size << ", Model Name: " << expected.model_name
            << ", Model Options: " << DbManager::stringifyModelOptions(expected.model_options)
            << ", Database encryption: " << boolText(expected.encryption);
    return message.str();
}

void Matcher::checkTemplateHomogeneity(const Faceprint& faceprint) {
    if (faceprint.feature_vector.empty()) throw std::runtime_error(kEmptyFaceprint);
    FaceprintChecks::requireComparable(faceprint.feature_vector, faceprint.model_options.fr_vector_compression);
    SharedLock shared(collectionLock);
    if (collectionMetadata.template_size == 0) {
        // The first Faceprint after a reset defines the metadata.  The size is
        // read again under the exclusive lock so that two threads racing into
        // an empty collection define it once.
        shared.unlock();
        {
            ExclusiveLock exclusive(collectionLock);
            if (collectionMetadata.template_size == 0) {
                defineMetadata(faceprint);
                return;
            }
        }
        shared.lock();
    }
    std::string message = mismatch(faceprint);
    shared.unlock();
    if (!message.empty()) throw std::runtime_error(message);
}

void Matcher::checkTemplateHomogeneityLocked(const Faceprint& faceprint) {
    if (faceprint.feature_vector.empty()) throw std::runtime_error(kEmptyFaceprint);
    FaceprintChecks::requireEnrollable(faceprint.feature_vector, faceprint.model_options.fr_vector_compression);
    if (collectionMetadata.template_size == 0) {
        defineMetadata(faceprint);
        return;
    }
    const std::string message = mismatch(faceprint);
    if (!message.empty()) throw std::runtime_error(message);
}

ErrorCode Matcher::getSimilarity(const std::vector<float>& a, const std::vector<float>& b, float& similarity,
                                 bool quantised) {
    if (a.size() != b.size()) return ErrorCode::FAILED;
    // A non-finite vector makes the score NaN or infinite, which the facade
    // clamps to a perfect match: such a pair cannot be compared.  A float
    // vector longer than unit counts as its direction.
    if (!FaceprintChecks::isComparable(a, quantised) || !FaceprintChecks::isComparable(b, quantised))
        return ErrorCode::FAILED;
    std::vector<float> directionA, directionB;
    const std::vector<float>& x = FaceprintChecks::comparedForm(a, quantised, directionA);
    const std::vector<float>& y = FaceprintChecks::comparedForm(b, quantised, directionB);
    const auto& kernels = Kernels::dotKernels();
    if (quantised) {
        // Two 16-bit values per float slot, in memory order.
        similarity = Kernels::quantisedScore(kernels.dotInt16(reinterpret_cast<const int16_t*>(x.data()),
                                                              reinterpret_cast<const int16_t*>(y.data()),
                                                              2 * x.size()));
    } else {
        similarity = kernels.dotFloat(x.data(), y.data(), x.size());
    }
    return ErrorCode::NO_ERROR;
}

}  // namespace Quillane
