// The Faceprint's JSON text.  nlohmann-json's default object keeps its keys in
// a std::map, which gives the sorted member order the written text needs, and
// its compact dump writes doubles in their shortest round-trip form.
#include <cmath>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "db_manager.h"

namespace Quillane {

namespace {

// Low 8 bits of a JSON number's integer part (fractions cut toward zero).
// Doubles are reduced without converting them to an integer type, which
// would be undefined for magnitudes beyond 64 bits.
uint8_t lowByte(const nlohmann::json& element) {
    switch (element.type()) {
        case nlohmann::json::value_t::number_unsigned:
            return static_cast<uint8_t>(element.get<uint64_t>() & 0xFFu);
        case nlohmann::json::value_t::number_float: {
            double m = std::fmod(std::trunc(element.get<double>()), 256.0);
            if (m < 0) m += 256.0;
            return static_cast<uint8_t>(m);
        }
        case nlohmann::json::value_t::boolean:
            return element.get<bool>() ? 1 : 0;
        default:
            // Signed integers read directly; any other type throws the
            // library's "type must be number" error.
            return static_cast<uint8_t>(static_cast<uint64_t>(element.get<int64_t>()) & 0xFFu);
    }
}

}  // namespace

std::string DbManager::faceprintToJson(const Faceprint& faceprint) {
    nlohmann::json j;
    j["sdk_version"] = faceprint.sdk_version;
    j["model_name"] = faceprint.model_name;
    j["model_options"] = stringifyModelOptions(faceprint.model_options);
    if (faceprint.model_options.fr_vector_compression) {
        // The packed 16-bit values travel as their storage bytes, in memory order.
        const auto* bytes = reinterpret_cast<const uint8_t*>(faceprint.feature_vector.data());
        j["feature_vector"] = std::vector<uint8_t>(bytes, bytes + faceprint.feature_vector.size() * sizeof(float));
    } else {
        j["feature_vector"] = faceprint.feature_vector;
    }
    return j.dump();
}

ErrorCode DbManager::jsonToFaceprint(const std::string& text, Faceprint& faceprint) {
    const nlohmann::json j = nlohmann::json::parse(text);
    // contains() is false for every key of a value that is not an object.
    for (const char* key : {"sdk_version", "model_name", "model_options", "feature_vector"})
        if (!j.contains(key)) return ErrorCode::FAILED;

    faceprint.model_name = j.at("model_name").get<std::string>();
    faceprint.sdk_version = j.at("sdk_version").get<std::string>();
    faceprint.model_options = destringifyModelOptions(j.at("model_options").get<std::string>());

    faceprint.feature_vector.clear();
    const nlohmann::json& vector = j.at("feature_vector");
    if (faceprint.model_options.fr_vector_compression) {
        if (!vector.is_array()) vector.get<std::vector<uint8_t>>();  // throws "type must be array"
        std::vector<uint8_t> bytes;
        bytes.reserve(vector.size());
        for (const auto& element : vector) bytes.push_back(lowByte(element));
        // A trailing partial element (1 to 3 bytes) is dropped.
        faceprint.feature_vector.resize(bytes.size() / sizeof(float));
        // Fewer than 4 bytes give no element, and both vectors may then
        // hold no storage at all: memcpy from a null pointer is undefined
        // even for zero bytes.
        if (!faceprint.feature_vector.empty())
            std::memcpy(faceprint.feature_vector.data(), bytes.data(),
                        faceprint.feature_vector.size() * sizeof(float));
    } else {
        faceprint.feature_vector = vector.get<std::vector<float>>();
    }
    return ErrorCode::NO_ERROR;
}

}  // namespace Quillane
