// Checks of the values that enter the matcher or come back from a store.
//
// A feature vector that holds NaN or infinity scores 1 against anything
// once clamped, so it is refused wherever one enters: comparison, enrolment
// and search.  An identity that is not UTF-8 text cannot be handed back to
// callers that read text (the Python module), so it is refused at
// enrolment.
//
// Records read back through a key are judged for plausibility: a wrong key
// decrypts without an error (CTR mode carries no check) into values that
// no recognizer writes.  The judgement is made over a collection's records
// together, so that one odd record left by an earlier release cannot lock a
// collection: the key is wrong when most records are implausible.  Both
// persistent stores call it at load, and for rows decrypted as at load.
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
extern const char kNotUtf8[];
extern const char kWrongKey[];

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF.
bool isValidUtf8(const std::string& text);
// Every element a finite float.
bool allFinite(const std::vector<float>& values);
// Throws std::runtime_error kNotFinite when a float (not packed) feature
// vector holds NaN or infinity.  Packed 16-bit values are always finite.
void requireFinite(const std::vector<float>& featureVector, bool packed);

// Whether a record read back from a collection of this metadata looks like
// an enrolled Faceprint: the collection's length, finite values, unit norm
// for the models whose vectors are normalised, and a UTF-8 identity.
bool isPlausibleRecord(const DbManager::Record& record, const DbManager::CollectionMetadataInternal& metadata);
// Judges records [first, end) of `records` together: throws
// std::runtime_error kWrongKey when more than half of them are implausible;
// a WARN line counts the implausible ones when there are fewer.
void requireRecordsDecrypt(const std::vector<DbManager::Record>& records, std::size_t first,
                           const DbManager::CollectionMetadataInternal& metadata, spdlog::logger& logger);
// The same judgement for identities decrypted alone (a listing): throws
// kWrongKey when more than half of the `judged` are not UTF-8 text.
void requireIdentitiesDecrypt(std::size_t notText, std::size_t judged);

}  // namespace FaceprintChecks
}  // namespace Quillane
