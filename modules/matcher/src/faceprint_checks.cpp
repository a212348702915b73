#include "faceprint_checks.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "util/encoding/log_text.h"

namespace Quillane {
namespace FaceprintChecks {

const char kNotFinite[] =
    "[Error] Faceprint feature vector holds NaN or infinity; it cannot be compared, enrolled or searched";
const char kLongerThanUnit[] =
    "[Error] Faceprint feature vector is longer than unit length; it would outscore every genuine match, so it "
    "cannot be compared, enrolled or searched";
const char kLooksRandom[] =
    "[Error] Faceprint feature vector holds values of 2^64 or more beside ordinary ones, as random bits do; a load "
    "could not tell its row from one written with another key, so it cannot be enrolled";
const char kWrongKey[] =
    "Error, the collection's records do not decrypt with this key: they were encrypted with another key";

namespace {

// Squared norms up to this much above 1 are rounding: float sums over 512
// values, JSON texts of 17 digits, or quantisation to 16 bits.
constexpr double kUnitSlack = 1e-3;

// A float whose biased exponent is this or more is 2^64 or larger in
// magnitude (its square overflows a float), infinite or NaN.  Random bits
// give one with probability 65/256.
constexpr uint32_t kWildExponent = 191;

// Evidence of a wrong key that is overwhelming: values that no feature
// vector holds, summed over the records that look random.  One record of
// 128 random floats gives about 32.
constexpr std::size_t kOverwhelmingEvidence = 8;

bool allFinite(const float* values, std::size_t n) {
    bool finite = true;
    for (std::size_t i = 0; i < n; ++i) finite &= std::isfinite(values[i]);
    return finite;
}

// The squared length of a float vector, in double, where the square of any
// finite float fits.  The one measure that decides whether a vector is
// compared as its direction, wherever it is compared.
double squaredLength(const std::vector<float>& values) {
    double sum = 0;
    for (float v : values) sum += double(v) * double(v);
    return sum;
}

bool beyondUnit(const std::vector<float>& values) { return squaredLength(values) > 1.0 + kUnitSlack; }

Judgement judgeFloats(const float* values, std::size_t n) {
    // Eight lanes of independent sums and counts, free of branches so that
    // the compiler keeps them in vector registers.  Values below 2^64 square
    // finitely in float, and a sum that overflows is far from unit length
    // all the same.
    float partial[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t wildLanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint32_t bits[8];
        std::memcpy(bits, values + i, sizeof bits);
        for (std::size_t k = 0; k < 8; ++k) {
            const uint32_t isWild = ((bits[k] >> 23) & 0xFF) >= kWildExponent;
            wildLanes[k] += isWild;
            const float v = values[i + k];
            partial[k] += isWild ? 0.f : v * v;
        }
    }
    std::size_t wild = 0;
    for (uint32_t lane : wildLanes) wild += lane;
    for (; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, values + i, sizeof bits);
        const bool isWild = ((bits >> 23) & 0xFF) >= kWildExponent;
        wild += isWild;
        partial[0] += isWild ? 0.f : values[i] * values[i];
    }
    Judgement judgement;
    if (wild != 0) {
        // Random bits make about a quarter of the values wild; a vector
        // made mostly of them (all NaN, or a constant 1e30) was made so,
        // and has a direction when all of them are finite.
        if (wild <= n / 2 + 2) {
            judgement.verdict = Verdict::RandomBits;
            judgement.evidence = wild;
        } else {
            judgement.verdict = allFinite(values, n) ? Verdict::LongerThanUnit : Verdict::Incomparable;
        }
        return judgement;
    }
    const double sum = ((double(partial[0]) + partial[1]) + (double(partial[2]) + partial[3])) +
                       ((double(partial[4]) + partial[5]) + (double(partial[6]) + partial[7]));
    if (sum > 1.0 + kUnitSlack) judgement.verdict = Verdict::LongerThanUnit;
    return judgement;
}

Judgement judgePacked(const std::vector<float>& slots) {
    const std::size_t m = 2 * slots.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(slots.data());
    int64_t sum = 0;
    std::size_t nibbles[16] = {};
    for (std::size_t i = 0; i < m; ++i) {
        int16_t q;
        std::memcpy(&q, bytes + 2 * i, sizeof q);
        sum += int64_t(q) * q;
        ++nibbles[static_cast<uint16_t>(q) >> 12];
    }
    Judgement judgement;
    // Unit length is 32768 squared, the scale of quantisation.
    const double squaredNorm = double(sum) / (32768.0 * 32768.0);
    if (squaredNorm <= 1.0 + kUnitSlack) return judgement;
    judgement.verdict = Verdict::Incomparable;
    // Random 16-bit values have a mean square of a third of full scale,
    // spread 2/sqrt(45 m); and their top four bits are uniform.  Values
    // made some other way (every value at full scale, or the bytes of
    // floats read as pairs of 16-bit values) fail one test or the other.
    const double meanSquare = squaredNorm / double(m);
    const double spread = std::sqrt(4.0 / (45.0 * double(m)));
    bool random = std::fabs(meanSquare - 1.0 / 3.0) <= 5.0 * spread;
    if (random && m >= 32) {
        const double expected = double(m) / 16.0;
        double chiSquare = 0;
        for (std::size_t count : nibbles) {
            const double off = double(count) - expected;
            chiSquare += off * off / expected;
        }
        random = chiSquare <= 60.0;  // 15 degrees of freedom: about 8 sigma
    }
    if (random) {
        judgement.verdict = Verdict::RandomBits;
        judgement.evidence = static_cast<std::size_t>(squaredNorm);
    }
    return judgement;
}

const char* reasonLeftOut(Verdict verdict) {
    return verdict == Verdict::RandomBits
               ? "its template looks like random bits (a row written without this key, or damaged)"
               : "its feature vector is longer than unit length or not finite, so it would outscore every genuine "
                 "match";
}

void warnLeftOut(const DbManager::Record& record, Verdict verdict, const std::string& collection,
                 spdlog::logger& logger) {
    logger.warn("Record {} of collection \"{}\" is left out of memory: {}; its row is kept",
                Util::logText(record.UUID), Util::logText(collection), reasonLeftOut(verdict));
}

// Whether a record of this verdict joins memory.
bool admitted(Verdict verdict, bool layoutKnown) {
    return verdict == Verdict::Sound || (verdict == Verdict::LongerThanUnit && layoutKnown);
}

// Makes a kept record's template the one it is compared as; true when it
// was longer than unit.  Only a record the judgement found longer than unit
// is measured again, in double: the judgement's own sum already cleared the
// rest, and a second pass over every record would lengthen each load.
bool takeDirection(DbManager::Record& record, Verdict verdict) {
    if (verdict != Verdict::LongerThanUnit || !beyondUnit(record.feature_vector)) return false;
    normalise(record.feature_vector);
    return true;
}

}  // namespace

Judgement judge(const std::vector<float>& featureVector, bool packed) {
    return packed ? judgePacked(featureVector) : judgeFloats(featureVector.data(), featureVector.size());
}

bool isComparable(const std::vector<float>& featureVector, bool packed) {
    if (packed) return judge(featureVector, packed).verdict == Verdict::Sound;
    return allFinite(featureVector.data(), featureVector.size());
}

void requireComparable(const std::vector<float>& featureVector, bool packed) {
    if (isComparable(featureVector, packed)) return;
    throw std::runtime_error(packed ? kLongerThanUnit : kNotFinite);
}

void requireEnrollable(const std::vector<float>& featureVector, bool packed) {
    requireComparable(featureVector, packed);
    if (judge(featureVector, packed).verdict == Verdict::RandomBits) throw std::runtime_error(kLooksRandom);
}

void normalise(std::vector<float>& values) {
    const double length = std::sqrt(squaredLength(values));
    if (!(length > 0) || !std::isfinite(length)) return;
    const double scale = 1.0 / length;
    for (float& v : values) v = static_cast<float>(double(v) * scale);
}

const std::vector<float>& comparedForm(const std::vector<float>& featureVector, bool packed,
                                       std::vector<float>& direction) {
    if (packed || !beyondUnit(featureVector)) return featureVector;
    direction = featureVector;
    normalise(direction);
    return direction;
}

void KeyEvidence::add(const Judgement& judgement) {
    ++judged;
    if (judgement.verdict != Verdict::RandomBits) return;
    ++random;
    evidence += judgement.evidence;
}

bool KeyEvidence::wrongKey() const { return 2 * random > judged && evidence >= kOverwhelmingEvidence; }

void screenLoadedRecords(std::vector<DbManager::Record>& records, std::size_t first, bool packed, bool decrypted,
                         const std::string& collection, spdlog::logger& logger, bool layoutKnown) {
    if (first >= records.size()) return;
    std::vector<Verdict> verdicts;
    verdicts.reserve(records.size() - first);
    KeyEvidence evidence;
    for (std::size_t i = first; i < records.size(); ++i) {
        const Judgement judgement = judge(records[i].feature_vector, packed);
        verdicts.push_back(judgement.verdict);
        evidence.add(judgement);
    }
    if (decrypted && evidence.wrongKey()) throw std::runtime_error(kWrongKey);
    std::size_t kept = first;
    std::size_t directions = 0;
    for (std::size_t i = first; i < records.size(); ++i) {
        const Verdict verdict = verdicts[i - first];
        if (!admitted(verdict, layoutKnown)) {
            warnLeftOut(records[i], verdict, collection, logger);
            continue;
        }
        if (layoutKnown) directions += takeDirection(records[i], verdict);
        if (kept != i) records[kept] = std::move(records[i]);
        ++kept;
    }
    records.resize(kept);
    if (directions != 0)
        logger.info("{} records of collection \"{}\" are longer than unit length; each is compared as the unit "
                    "vector of its direction, and its row is kept as it is",
                    directions, Util::logText(collection));
}

bool admitRecord(DbManager::Record& record, bool packed, const std::string& collection, spdlog::logger& logger,
                 bool layoutKnown) {
    const Verdict verdict = judge(record.feature_vector, packed).verdict;
    if (!admitted(verdict, layoutKnown)) {
        warnLeftOut(record, verdict, collection, logger);
        return false;
    }
    if (layoutKnown) takeDirection(record, verdict);
    return true;
}

}  // namespace FaceprintChecks
}  // namespace Quillane
