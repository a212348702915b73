// Shared fixtures of the matcher tests: a logger whose lines can be read
// back, Faceprint builders, a scripted store and a matcher whose store can be
// swapped for it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "cpp_matcher.h"
#include "db_manager.h"
#include "expected_error.h"

namespace Quillane {
namespace Testing {

// A logger writing "level|message" lines into a string stream.
struct CapturedLog {
    CapturedLog() {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream);
        sink->set_pattern("%l|%v");
        logger = std::make_shared<spdlog::logger>("matcher_test", sink);
        logger->set_level(spdlog::level::trace);
    }
    std::string text() const { return stream.str(); }
    bool contains(const std::string& line) const { return text().find(line + "\n") != std::string::npos; }
    std::ostringstream stream;
    std::shared_ptr<spdlog::logger> logger;
};

inline ConfigurationOptions memoryOptions(bool compression = false,
                                          FacialRecognitionModel model = FacialRecognitionModel::ZED5) {
    ConfigurationOptions options;
    options.dbms = DatabaseManagementSystem::NONE;
    options.fr_vector_compression = compression;
    options.fr_model = model;
    return options;
}

inline Faceprint floatFaceprint(std::vector<float> values, const std::string& model = "zed5") {
    Faceprint faceprint;
    faceprint.feature_vector = std::move(values);
    faceprint.sdk_version = "0.30.12705";
    faceprint.model_name = model;
    return faceprint;
}

// Quantises like the recognizer: round half away from zero, and a value that
// rounds to 32768 saturates to the largest 16-bit value.
inline int16_t quantise(float v) {
    long q = std::lround(v * 32768.0f);
    if (q > 32767) q = 32767;
    if (q < -32768) q = -32768;
    return static_cast<int16_t>(q);
}

// Packs 16-bit values two per float slot, value 2j in the lower half of slot j.
inline std::vector<float> pack(const std::vector<int16_t>& values) {
    std::vector<float> slots((values.size() + 1) / 2);
    std::memcpy(slots.data(), values.data(), values.size() * sizeof(int16_t));
    return slots;
}

inline Faceprint packedFaceprint(const std::vector<int16_t>& values, const std::string& model = "zed5") {
    Faceprint faceprint = floatFaceprint(pack(values), model);
    faceprint.model_options.fr_vector_compression = true;
    return faceprint;
}

// A float vector of n values whose dot product with the unit vector e0 is
// `score` (unit length when |score| <= 1).
inline std::vector<float> withScore(size_t n, float score) {
    std::vector<float> v(n, 0.f);
    v[0] = score;
    if (n > 1) v[1] = std::sqrt(std::max(0.f, 1.f - score * score));
    return v;
}

inline std::vector<float> unitProbe(size_t n) { return withScore(n, 1.f); }

// A store that answers from a script and records the calls it got.
class ScriptedStore : public DbManager {
public:
    explicit ScriptedStore(std::shared_ptr<spdlog::logger> logger, ConfigurationOptions options = {})
        : DbManager(std::move(logger), std::move(options)) {}

    bool getCollectionIdentities(const std::string&, std::unordered_multimap<std::string, std::string>&) override {
        calls.push_back("getCollectionIdentities");
        return answer;
    }
    bool getCollectionMetadata(const std::string&, CollectionMetadata&) override {
        calls.push_back("getCollectionMetadata");
        return answer;
    }
    bool getCollectionNames(std::vector<std::string>&) override {
        calls.push_back("getCollectionNames");
        return answer;
    }
    bool createConnection(const std::string&) override {
        calls.push_back("createConnection");
        return answer;
    }
    bool createCollection(CollectionMetadataInternal& metadata, const std::string& name) override {
        calls.push_back("createCollection " + name);
        metadata = CollectionMetadataInternal{};
        return answer;
    }
    bool loadCollection(std::vector<Record>& records, CollectionMetadataInternal& metadata,
                        const std::string& name) override {
        calls.push_back("loadCollection " + name);
        if (!answer) return false;
        records.insert(records.end(), stored.begin(), stored.end());
        metadata = storedMetadata;
        return true;
    }
    bool deleteCollection(const std::string& name) override {
        calls.push_back("deleteCollection " + name);
        return answer;
    }
    bool enrollIdentity(const Faceprint& faceprint, const std::string& identity, std::string& UUID) override {
        calls.push_back("enrollIdentity " + identity);
        enrolled.push_back(faceprint.feature_vector);
        UUID = generateUUID();
        return answer;
    }
    bool removeByUUID(const std::string& UUID) override {
        calls.push_back("removeByUUID " + UUID);
        return answer;
    }
    bool removeByIdentity(const std::string& identity) override {
        calls.push_back("removeByIdentity " + identity);
        return answer;
    }
    bool writeCollectionMetadata(const CollectionMetadataInternal& metadata) override {
        calls.push_back("writeCollectionMetadata " + std::to_string(metadata.template_size) + " " +
                        metadata.model_name);
        return answer;
    }
    bool isInitialized() override { return connected; }
    bool isCollectionInitialized() override { return loaded; }

    bool answer = true;
    bool connected = true;
    bool loaded = true;
    std::vector<Record> stored;
    CollectionMetadataInternal storedMetadata;
    std::vector<std::string> calls;
    std::vector<std::vector<float>> enrolled;  // the feature vectors handed to enrollIdentity
};

// A matcher of its own (not the process-wide one) whose store a test may
// replace and whose in-memory state a test may read.
class TestMatcher : public CppMatcher {
public:
    TestMatcher(const ConfigurationOptions& options, std::shared_ptr<spdlog::logger> logger)
        : CppMatcher(options, std::move(logger)) {}

    ScriptedStore* useScriptedStore() { return useStore<ScriptedStore>(); }
    template <typename Store>
    Store* useStore() {
        auto store = std::make_unique<Store>(logger, options);
        Store* raw = store.get();
        dbManager = std::move(store);
        return raw;
    }
    const DbManager::CollectionMetadataInternal& metadata() const { return collectionMetadata; }
    // The most threads a search may use; 0 for the default count.
    void setScanThreads(int threads) { scanThreads = threads; }
};

}  // namespace Testing
}  // namespace Quillane
