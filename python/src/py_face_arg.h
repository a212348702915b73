// Faces that the caller hands back to the SDK.
//
// The face operations compute with a face's box (the crop of the 106-point
// landmarks) or with its five landmarks (the alignment behind chips,
// Faceprints, head orientation, spoof, mask and glasses).  A coordinate that
// is NaN or infinite, typically from the caller's own arithmetic on a face,
// would otherwise flow through that arithmetic into a plausible-looking
// result, so the methods refuse it with ValueError before the SDK is called.
// Only the parts an operation reads are checked.
#pragma once

#include <cmath>
#include <stdexcept>
#include <string>

#include "ql_types.h"

namespace qlsdk_py {

enum FaceParts : unsigned { kFaceBox = 1, kFaceLandmarks = 2 };

inline void requireFinitePoint(const Quillane::Point<float>& p, const std::string& name) {
    if (std::isfinite(p.x) && std::isfinite(p.y))
        return;
    throw std::invalid_argument(name + " = (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                                ") is not a finite point; pass a face found by detect_faces or detect_largest_face");
}

inline void requireFiniteFace(const Quillane::FaceBoxAndLandmarks& face, unsigned parts,
                              const char* argument = "face_box_and_landmarks") {
    const std::string name = argument;
    if (parts & kFaceBox) {
        requireFinitePoint(face.top_left, name + ".top_left");
        requireFinitePoint(face.bottom_right, name + ".bottom_right");
    }
    if (parts & kFaceLandmarks)
        for (size_t i = 0; i < face.landmarks.size(); ++i)
            requireFinitePoint(face.landmarks[i], name + ".landmarks[" + std::to_string(i) + "]");
}

}  // namespace qlsdk_py
