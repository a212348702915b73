// The public facade of the SDK.
//
// An SDK object holds one image at a time and answers questions about it.
// It is a move-only handle around a private implementation (SDK::Impl) that
// owns the configuration, the logger, the held image and the analysis
// modules.  One SDK must not be used from two threads at once: nothing in it
// takes a lock.
//
// The declarations are grouped by concern; each group is implemented in its
// own source file under modules/sdk/src.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ql_model_names.h"
#include "ql_types.h"

namespace Quillane {

class SDK {
public:
    // ---- Construction, version, move (ql_sdk.cpp) -------------------------

    // Default ConfigurationOptions.
    SDK();
    // The options are copied; later changes to the caller's record have no
    // effect.  Throws std::runtime_error when a GPU flag is set or when a
    // module selected in initialize_module cannot be created.
    explicit SDK(const ConfigurationOptions& options);

    SDK(SDK&& other) noexcept;
    SDK& operator=(SDK&& other) noexcept;
    SDK(const SDK&) = delete;
    SDK& operator=(const SDK&) = delete;
    ~SDK();

    // "0.30.12705": heads the logger name and stamps every Faceprint.
    static std::string getVersion();

    // ---- Held image (sdk_image.cpp) ---------------------------------------

    // Raw pixels, rows tightly packed; the buffer must hold the bytes its
    // colour code needs (3 or 4 bytes per pixel for bgr/rgb/bgra/rgba, 1 for
    // gray, 1.5 x height rows of width bytes for the YUV 4:2:0 codes).  The
    // stride is accepted and not consulted.  The pixels are converted into
    // the SDK's own RGB image; the buffer need stay valid only for the call.
    ErrorCode setImage(const uint8_t* imgPtr, uint16_t width, uint16_t height, ColorCode colorCode,
                       int32_t stride);
    // An encoded image (JPEG, PNG, TIFF, ...) in memory.
    ErrorCode setImage(const std::vector<uint8_t>& encodedImage);
    // An image file.
    ErrorCode setImage(const std::string& imagePath);
    // Size of the held image; throws std::runtime_error when none is held.
    void getImageProperties(ImageProperties& imageProperties);

    // ---- Objects and body pose (sdk_objects.cpp) --------------------------

    // Objects of the 21 ObjectLabel classes in the held image, in pixels of
    // it; the list is cleared first.  Every detection is returned (no
    // probability threshold) and boxes may reach past the image border.
    void detectObjects(std::vector<BoundingBox>& boundingBoxes);
    // The class text, e.g. "person"; throws std::runtime_error "Unexpected
    // object class encountered!" for a value outside 0 to 20.
    static std::string getObjectLabelString(ObjectLabel label);
    // One pose of 17 joints (in held-image pixels) per box whose class is
    // person, in the order of the boxes; other boxes are skipped.  The list
    // is cleared first.  A box whose label is outside 0 to 20 throws like
    // getObjectLabelString, keeping the poses found before it.
    void estimatePose(const std::vector<BoundingBox>& boundingBoxes, std::vector<std::vector<Landmark>>& poses);
    // Writes the held image with the skeletons of `poses` drawn over it to
    // path + ".jpg" (whether the write succeeded is not reported).  Throws
    // std::invalid_argument for a pose of fewer than 17 joints.
    void drawPose(const std::string& path, const std::vector<std::vector<Landmark>>& poses);

    // ---- Faces (sdk_faces.cpp) ---------------------------------------------
    //
    // Chips are 8-bit RGB, rows packed.  The standard chip is 112 x 112
    // (37,632 bytes); a chip with margins and scale has
    // trunc(float(marginLeft + marginRight + 112) * scale) columns and
    // trunc(float(marginTop + marginBottom + 112) * scale) rows.  The caller
    // owns every chip buffer.  Outputs are left untouched on early returns.

    // All faces of the held image, highest score first; FAILED when no image
    // is held or its smaller side is under 20 pixels.
    ErrorCode detectFaces(std::vector<FaceBoxAndLandmarks>& faces);
    // The widest face (the earliest of equally wide ones); NO_FACE_IN_FRAME
    // with found false when there is none.
    ErrorCode detectLargestFace(FaceBoxAndLandmarks& face, bool& found);
    // Writes the aligned chip of the face into the caller's buffer.
    ErrorCode extractAlignedFace(const FaceBoxAndLandmarks& face, uint8_t* chip, int32_t marginLeft,
                                 int32_t marginTop, int32_t marginRight, int32_t marginBottom, float scale);
    // Faceprint of a face of the held image, or of a standard chip.
    ErrorCode getFaceFeatureVector(const FaceBoxAndLandmarks& face, Faceprint& faceprint);
    ErrorCode getFaceFeatureVector(uint8_t* chip, Faceprint& faceprint);
    // Faceprint of the largest face; NO_FACE_IN_FRAME with found false when
    // there is none.
    ErrorCode getLargestFaceFeatureVector(Faceprint& faceprint, bool& found);
    // One Faceprint per standard chip, in order; always NO_ERROR.
    ErrorCode getFaceFeatureVectors(const std::vector<uint8_t*>& chips, std::vector<Faceprint>& faceprints);
    // Writes height x width RGB pixels as <path>.jpg; the caller's buffer is
    // reordered to BGR in place.  Needs no held image.
    void saveFaceImage(uint8_t* chip, const std::string& path, uint32_t height, uint32_t width);
    // Yaw, pitch and roll in radians (rotation-vector components).
    ErrorCode estimateHeadOrientation(const FaceBoxAndLandmarks& face, float& yaw, float& pitch, float& roll);
    // Quality of a standard chip, 0 (unusable) to 1.
    ErrorCode estimateFaceImageQuality(uint8_t* chip, float& quality);

    // ---- Dense landmarks, blink and active spoof (sdk_landmarks.cpp,
    //      sdk_active_spoof.cpp) ----------------------------------------------
    //
    // The 106 landmarks are in pixels of the held image and may fall outside
    // it.  The active spoof operations need no held image.

    // The 106 landmarks of a face of the held image; FAILED (landmarks
    // untouched) for a box of zero width or height.
    ErrorCode getFaceLandmarks(const FaceBoxAndLandmarks& face, FaceLandmarks106& landmarks);
    // Eye states of a face.  EXTREME_FACE_ANGLE (logged at DEBUG) when the
    // yaw is beyond 45 degrees either way; FAILED when the eyes cannot be cut
    // out of the image.  Only sets the closed flags, never clears them: pass
    // a record whose flags are false.  Untouched on any failure.
    ErrorCode detectBlink(const FaceBoxAndLandmarks& face, BlinkState& blinkState);
    // Whether the face has the size expected at the stage's distance from
    // the camera: NO_ERROR, FACE_TOO_CLOSE or FACE_TOO_FAR.  Only the
    // properties' height is read.
    ErrorCode checkSpoofImageFaceSize(const FaceBoxAndLandmarks& face, ImageProperties imageProperties,
                                      ActiveSpoofStage stage);
    // Compares the landmarks of a near and a far capture of one face; a
    // score above 1.05 is REAL, anything else FAKE.  Always NO_ERROR.
    ErrorCode detectActiveSpoof(const FaceLandmarks106& nearLandmarks, const FaceLandmarks106& farLandmarks,
                                float& score, SpoofLabel& label);

    // ---- Passive spoof, mask and glasses (sdk_spoof_mask.cpp) -------------
    //
    // Each warps the face into a standard chip of its own.  The modules are
    // created on first use; the spoof check's model archive (in models_path)
    // must be there by then, or its constructor's exception leaves the call.

    // Score (higher = more likely real) and label: FAKE when the threshold is
    // greater than or equal to the score, else REAL (so a NaN score is
    // REAL).  A NaN threshold, or a face that cannot be aligned, gives FAILED
    // before anything else happens; a network that answers out of shape
    // gives FAILED with the score as it was.  The label is written only with
    // NO_ERROR.
    ErrorCode detectSpoof(const FaceBoxAndLandmarks& face, SpoofLabel& label, float& score, float threshold);
    // MASK when the score is above 3.0.  A face that cannot be aligned makes
    // the image library throw (there is no chip to classify).
    ErrorCode detectMask(const FaceBoxAndLandmarks& face, MaskLabel& label, float& score);
    // GLASSES when the score is above 0.  A face that cannot be aligned makes
    // the image library throw.
    ErrorCode detectGlasses(const FaceBoxAndLandmarks& face, GlassesLabel& label, float& score);

    // ---- Comparison, identification and collections (sdk_matching.cpp) ---
    //
    // Collections belong to the process: the first collection operation of
    // any SDK builds the one matcher with that SDK's options (dbms, vector
    // compression, encryption) and every SDK of the process shares it.
    // Operations made before a database connection or before a collection is
    // loaded throw std::runtime_error.  Probabilities use the model of the
    // first Faceprint, or of the probe.

    // Dot product of the two feature vectors (at most 1) and its match
    // probability; FAILED when their sizes differ or either is longer than
    // unit length or not finite, the probability then
    // following the caller's similarity.  Throws std::runtime_error
    // "Unsupported model name: ..." for an unknown model name.
    static ErrorCode getSimilarity(const Faceprint& first, const Faceprint& second, float& matchProbability,
                                   float& similarity);
    // The most similar record strictly above the threshold; when none is,
    // found is false and both floats of the candidate are 0.  A NaN
    // threshold throws std::runtime_error, like a probe that cannot be
    // searched.
    ErrorCode identifyTopCandidate(const Faceprint& probe, Candidate& candidate, bool& found, float threshold);
    // identifyTopCandidate for each probe; the lists are resized to the
    // number of probes.  Always NO_ERROR; a NaN threshold throws as there,
    // before the lists change.
    ErrorCode batchIdentifyTopCandidate(const std::vector<Faceprint>& probes, std::vector<Candidate>& candidates,
                                        std::vector<bool>& found, float threshold);
    // Up to numCandidates records, one per identity, best first, at or above
    // the threshold (strictly above for one candidate); FAILED, logged at
    // ERROR, for 0 candidates or a NaN threshold.
    ErrorCode identifyTopCandidates(const Faceprint& probe, std::vector<Candidate>& candidates, bool& found,
                                    uint32_t numCandidates, float threshold);
    // A SQLite file path or a PostgreSQL connection string; with dbms NONE
    // nothing happens and NO_ERROR is returned.
    ErrorCode createDatabaseConnection(const std::string& connectionString);
    // Throws std::runtime_error "Collection name cannot be empty".
    ErrorCode createCollection(const std::string& collectionName);
    ErrorCode loadCollection(const std::string& collectionName);
    // createCollection (an existing one is kept), then loadCollection.
    ErrorCode createLoadCollection(const std::string& collectionName);
    ErrorCode deleteCollection(const std::string& collectionName);
    // Enrols into the loaded collection; UUID receives the new record's UUID.
    ErrorCode enrollFaceprint(const Faceprint& faceprint, const std::string& identity, std::string& UUID);
    ErrorCode removeByUUID(const std::string& UUID);
    ErrorCode removeByIdentity(const std::string& identity, uint32_t& numRemoved);
    ErrorCode getCollectionNames(std::vector<std::string>& collectionNames);
    ErrorCode getCollectionMetadata(const std::string& collectionName, CollectionMetadata& metadata);
    // identity -> UUID, one entry per record.
    ErrorCode getCollectionIdentities(const std::string& collectionName,
                                      std::unordered_multimap<std::string, std::string>& identities);
    // The Faceprint as JSON text, and back (FAILED when a key is missing).
    static std::string faceprintToJson(const Faceprint& faceprint);
    static ErrorCode jsonToFaceprint(const std::string& jsonText, Faceprint& faceprint);

    // Private implementation; complete only inside the SDK's own sources.
    class Impl;

private:
    friend struct SdkInternals;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Quillane
