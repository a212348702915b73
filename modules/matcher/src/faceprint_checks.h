// Checks of the feature vectors that enter the matcher or come back from a
// store.
//
// The similarity is the dot product of unit vectors.  A vector longer than
// unit inflates every score it takes part in, and one holding NaN or
// infinity scores 1 once clamped, so either would outscore every genuine
// match: such vectors are refused wherever one enters (comparison,
// enrolment, search), and left out of memory where a store hands one back.
// Shorter vectors, the zero vector among them, can only lose and pass.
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
extern const char kWrongKey[];

enum class Verdict {
    Sound,           // may be compared
    Incomparable,    // not finite, or longer than unit beyond rounding
    RandomBits,      // as a wrong key or damage leaves it (never comparable)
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

// Throws std::runtime_error kNotFinite or kLongerThanUnit unless the vector
// may be compared.
void requireComparable(const std::vector<float>& featureVector, bool packed);
bool isComparable(const std::vector<float>& featureVector, bool packed);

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
// (random bits, not finite, longer than unit), with a WARN line naming its
// UUID.  Its row is not touched.
void screenLoadedRecords(std::vector<DbManager::Record>& records, std::size_t first, bool packed, bool decrypted,
                         const std::string& collection, spdlog::logger& logger);

// One record read for memory outside a load (a change announced by another
// process): whether it may join memory; the WARN line as above when not.
bool admitRecord(const DbManager::Record& record, bool packed, const std::string& collection,
                 spdlog::logger& logger);

}  // namespace FaceprintChecks
}  // namespace Quillane
