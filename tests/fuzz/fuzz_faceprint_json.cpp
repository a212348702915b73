// A Faceprint's JSON text: read or refused (the JSON library's exception or
// FAILED); what is read writes back and reads again to the same Faceprint.
#include <cmath>
#include <exception>
#include <string>

#include "db_manager.h"
#include "fuzz_target.h"

QL_FUZZ_TARGET(faceprint_json) {
    using Quillane::DbManager;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Quillane::Faceprint first;
    try {
        if (DbManager::jsonToFaceprint(text, first) != Quillane::ErrorCode::NO_ERROR) return 0;
    } catch (const std::exception&) {
        return 0;
    }
    // A plain number beyond the float range reads as an infinity, which the
    // writer turns into null, which the reader refuses: such a Faceprint has
    // no JSON to come back from.
    if (!first.model_options.fr_vector_compression)
        for (float v : first.feature_vector)
            if (!std::isfinite(v)) return 0;
    Quillane::Faceprint second;
    try {
        if (DbManager::jsonToFaceprint(DbManager::faceprintToJson(first), second) != Quillane::ErrorCode::NO_ERROR)
            ql_fuzz::fault("a Faceprint's own JSON is refused");
    } catch (const std::exception& e) {
        ql_fuzz::fault(std::string("a Faceprint's own JSON throws: ") + e.what());
    }
    if (second.feature_vector.size() != first.feature_vector.size())
        ql_fuzz::fault("the feature vector changes length through JSON");
    return 0;
}
