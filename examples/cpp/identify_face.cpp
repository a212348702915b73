// Enrols the largest face of a photo into a collection held in memory and
// identifies it there.
//
//   identify_face PHOTO MODELS_DIR
//
// MODELS_DIR holds the model archives (share/qlsdk/models of the installed
// SDK); the default recognizer reads its network from there.
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include "ql_sdk.h"

using Quillane::ErrorCode;

// Outputs other than the code mean something only when it is NO_ERROR.
static void check(ErrorCode code, const char* call) {
    if (code != ErrorCode::NO_ERROR)
        throw std::runtime_error(std::string(call) + " returned " + std::to_string(static_cast<int>(code)));
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " PHOTO MODELS_DIR\n";
        return 2;
    }
    try {
        Quillane::ConfigurationOptions options;
        options.models_path = argv[2];
        options.dbms = Quillane::DatabaseManagementSystem::NONE;  // collections in memory only
        Quillane::SDK sdk(options);

        check(sdk.setImage(std::string(argv[1])), "setImage");
        Quillane::Faceprint faceprint;
        bool found = false;
        check(sdk.getLargestFaceFeatureVector(faceprint, found), "getLargestFaceFeatureVector");

        check(sdk.createLoadCollection("people"), "createLoadCollection");
        std::string uuid;
        check(sdk.enrollFaceprint(faceprint, "the person in the photo", uuid), "enrollFaceprint");

        Quillane::Candidate candidate;
        check(sdk.identifyTopCandidate(faceprint, candidate, found, 0.4f), "identifyTopCandidate");
        if (!found || candidate.UUID != uuid) {
            std::cerr << "the enrolled face was not identified\n";
            return 1;
        }
        std::cout << "identified " << candidate.identity << " (" << candidate.UUID << "), similarity "
                  << candidate.similarity_measure << ", match probability " << candidate.match_probability << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
