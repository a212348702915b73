// Checks of the feature vectors that enter the matcher or come back from a
// store.
//
// The similarity is the dot product of unit vectors.  A float vector longer
// than unit would inflate every score it takes part in, so it is compared
// as the unit vector of its direction: probes and both sides of a
// comparison are normalised in a copy, records in memory when they are
// enrolled or read, while the stored row keeps the bytes it was given.
// Earlier builds and peers store any finite vector, so such rows must stay
// usable.  A vector holding NaN or infinity has no direction (it would
// score NaN, which clamps to a perfect match): it is refused wherever one
// enters and left out of memory where a store hands one back.  Shorter
// vectors, the zero vector among them, can only lose and pass as they are.
//
// Packed 16-bit values are quantised unit vectors, unit length within the
// rounding of quantisation.  One longer than that was not made by
// quantising a direction (it is most often a float template read as packed
// values, or random bits), so it has no direction worth comparing: it is
// refused and left out as before.
//
// A wrong key decrypts without an error (CTR mode carries no check) and
// turns every stored byte into random bits, so a load judges only what
// random bits produce:
//   - a float of random bits is not finite, or its square overflows a
//     float, with probability 65/256 (biased exponent 191 or more);
//   - packed 16-bit values of random bits have a mean square near a third
//     of full scale, where a normalised vector's is 1/M of it.
// Length, a norm near 1 and identity bytes are things a caller may
// legitimately store otherwise, so they are no evidence.  A record whose
// bytes look random is left out of memory (one written without the key, or
// damaged); the load is refused as a wrong key only when most records look
// random and together they hold overwhelming evidence.  Records of a few
// values cannot give it, and load as they are.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "db_manager.h"
#include "ql_types.h"

namespace Quillane {
namespace FaceprintChecks {

extern const char kNotFinite[];
extern const char kLongerThanUnit[];
extern const char kLooksRandom[];
extern const char kWrongKey[];

enum class Verdict {
    Sound,           // may be compared as it is
    LongerThanUnit,  // finite floats beyond rounding: compared as their direction
    Incomparable,    // not finite, or packed and longer than unit beyond rounding
    RandomBits,      // as a wrong key or damage leaves it (never loaded)
};

struct Judgement {
    Verdict verdict = Verdict::Sound;
    // For RandomBits: how much the record says about a wrong key, in values
    // that no feature vector holds (floats) or unit vectors' worth of
    // energy beyond the first (packed).
    std::size_t evidence = 0;
};

// The verdict on one feature vector; `packed` when it holds two 16-bit
// values per float slot.
Judgement judge(const std::vector<float>& featureVector, bool packed);

// Whether the vector may be compared (as a probe, or one side of a
// one-to-one comparison): any finite float vector may, a packed one only
// up to unit length.
bool isComparable(const std::vector<float>& featureVector, bool packed);
// Throws std::runtime_error kNotFinite or kLongerThanUnit unless the vector
// may be compared.
void requireComparable(const std::vector<float>& featureVector, bool packed);
// As requireComparable, and also throws kLooksRandom for a vector that a
// load would leave out as random bits: stored, its row would never load.
void requireEnrollable(const std::vector<float>& featureVector, bool packed);

// The form in which a comparable vector takes part in a comparison: the
// vector itself, or, when it is a float vector longer than unit, the unit
// vector of its direction written into `direction`.
const std::vector<float>& comparedForm(const std::vector<float>& featureVector, bool packed,
                                       std::vector<float>& direction);
// Scales a finite float vector to unit length, in place.  The sum of
// squares is taken in double, where the square of any finite float fits.
void normalise(std::vector<float>& values);

// Whether records judged together show a wrong key: more than half of them
// look random, and they hold overwhelming evidence together.
class KeyEvidence {
public:
    void add(const Judgement& judgement);
    bool wrongKey() const;

private:
    std::size_t judged = 0;
    std::size_t random = 0;
    std::size_t evidence = 0;
};

// Screens records [first, end) of `records` as a store read them from
// `collection`: with `decrypted`, throws std::runtime_error kWrongKey when
// they show a wrong key; then removes every record that may not be compared
// (random bits, not finite, packed and longer than unit), with a WARN line
// naming its UUID, and normalises the float ones longer than unit.  Rows
// are not touched.
//
// `layoutKnown`: `packed` is what the collection's metadata records.  For a
// collection that no Faceprint has defined yet it is only the store's
// guess, and a float record longer than unit may be packed values read as
// floats: such a record is left out, as it cannot be told from one, rather
// than rescaled into garbage.
void screenLoadedRecords(std::vector<DbManager::Record>& records, std::size_t first, bool packed, bool decrypted,
                         const std::string& collection, spdlog::logger& logger, bool layoutKnown = true);

// One record read for memory outside a load (a change announced by another
// process): whether it may join memory, normalised as above; the WARN line
// as above when not.
bool admitRecord(DbManager::Record& record, bool packed, const std::string& collection, spdlog::logger& logger,
                 bool layoutKnown = true);

}  // namespace FaceprintChecks
}  // namespace Quillane
