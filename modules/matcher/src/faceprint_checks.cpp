#include "faceprint_checks.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace Quillane {
namespace FaceprintChecks {

const char kNotFinite[] =
    "[Error] Faceprint feature vector holds NaN or infinity; it cannot be compared, enrolled or searched";
const char kNotUtf8[] = "Error, identity is not valid UTF-8 text; it cannot be enrolled";
const char kWrongKey[] =
    "Error, the collection's records do not decrypt with this key: they were encrypted with another key";

namespace {

// The recognizers of these models L2-normalise every vector they make.
bool isNormalisedModel(const std::string& modelName) {
    return modelName == "lite" || modelName == "lite_v2" || modelName == "vav4" || modelName == "zed5";
}

// Bounds on the squared norm.  Values decrypted with another key are random
// bit patterns: 128 random floats all stay below 1000 in magnitude (as a
// squared norm under 1e6 needs) with a chance below 1e-30, so loose bounds
// on float vectors still tell them apart, and they keep Faceprints made by
// hand (not quite unit length) plausible.  Packed 16-bit values are bounded by their type, so random
// ones come close to unit length; they get tight bounds, which rounding by
// quantisation stays far inside.
constexpr double kLowestSquaredNorm = 1e-6;
constexpr double kHighestSquaredNorm = 1e6;
constexpr double kLowestPackedSquaredNorm = 0.5;
constexpr double kHighestPackedSquaredNorm = 2.0;

double squaredNorm(const std::vector<float>& values, bool packed) {
    double sum = 0.0;
    if (packed) {
        // Two 16-bit values per slot, each the normalised value times 2^15.
        const std::size_t count = 2 * values.size();
        for (std::size_t i = 0; i < count; ++i) {
            int16_t q;
            std::memcpy(&q, reinterpret_cast<const char*>(values.data()) + 2 * i, sizeof q);
            sum += static_cast<double>(q) * q;
        }
        return sum / (32768.0 * 32768.0);
    }
    // Four sums keep the adds independent.  In double precision no square
    // of a float overflows, so the sum is finite exactly when every value
    // is.
    double partial[4] = {0.0, 0.0, 0.0, 0.0};
    const std::size_t n = values.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (std::size_t k = 0; k < 4; ++k) partial[k] += static_cast<double>(values[i + k]) * values[i + k];
    for (; i < n; ++i) partial[0] += static_cast<double>(values[i]) * values[i];
    return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

}  // namespace

bool isValidUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t length;
        uint32_t code;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;  // a continuation byte, or a lead byte of an overlong or too large form
        }
        if (static_cast<std::size_t>(end - p) < length) return false;
        for (std::size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) return false;
        if (code >= 0xD800 && code <= 0xDFFF) return false;
        p += length;
    }
    return true;
}

bool allFinite(const std::vector<float>& values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

void requireFinite(const std::vector<float>& featureVector, bool packed) {
    if (!packed && !allFinite(featureVector)) throw std::runtime_error(kNotFinite);
}

bool isPlausibleRecord(const DbManager::Record& record, const DbManager::CollectionMetadataInternal& metadata) {
    // A collection whose metadata was never written gives no length.
    if (metadata.template_size != 0 && record.feature_vector.size() != metadata.template_size) return false;
    const bool packed = metadata.model_options.fr_vector_compression;
    const double norm = squaredNorm(record.feature_vector, packed);
    if (!packed && !std::isfinite(norm)) return false;  // some value is NaN or infinite
    // Where the model's vectors have unit length, the norm tells a wrong key
    // on its own; the identity is not asked, since earlier releases enrolled
    // identities of any bytes.  Elsewhere the identity is the evidence left.
    if (isNormalisedModel(metadata.model_name))
        return packed ? norm >= kLowestPackedSquaredNorm && norm <= kHighestPackedSquaredNorm
                      : norm >= kLowestSquaredNorm && norm <= kHighestSquaredNorm;
    return isValidUtf8(record.identity);
}

void requireRecordsDecrypt(const std::vector<DbManager::Record>& records, std::size_t first,
                           const DbManager::CollectionMetadataInternal& metadata, spdlog::logger& logger) {
    if (first >= records.size()) return;
    std::size_t implausible = 0;
    for (std::size_t i = first; i < records.size(); ++i)
        if (!isPlausibleRecord(records[i], metadata)) ++implausible;
    const std::size_t judged = records.size() - first;
    if (2 * implausible > judged) throw std::runtime_error(kWrongKey);
    if (implausible != 0)
        logger.warn("{} of {} records do not look like enrolled Faceprints once decrypted", implausible, judged);
}

void requireIdentitiesDecrypt(std::size_t notText, std::size_t judged) {
    if (2 * notText > judged) throw std::runtime_error(kWrongKey);
}

}  // namespace FaceprintChecks
}  // namespace Quillane
