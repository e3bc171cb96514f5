#pragma once
// This system's face detector and vector engine: dlib's HOG frontal face
// detector, its 68-point landmarks to align each face, and a 128-value ResNet
// face descriptor whose weights come as a quantized tensor file. The pieces
// below are exposed for their tests.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "faces/face_engine.h"

namespace orvel::faces::dlibengine {

inline constexpr const char* kEngineId = "orvel-dlib-resnet128-r1";
inline constexpr const char* kWeightsFile = "face_recognition_model.bin";
inline constexpr const char* kManifestFile = "face_recognition_model-weights_manifest.json";
inline constexpr const char* kLandmarksFile = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
inline constexpr int kChipSize = 150;

// A detection in pixels of the picture the detector saw, with dlib's confidence.
struct RawDetection {
    long left = 0, top = 0, right = 0, bottom = 0; // inclusive, as dlib's rectangles
    double confidence = 0;
};
// Normalised, top-left origin.
FaceBox boxOf(const RawDetection& raw, int width, int height);
// dlib's own threshold (confidence 0) maps to 0.5.
double scoreOf(double confidence);

// The detector scans a window of about 80 pixels: smaller faces are found
// only in the picture enlarged. It enlarges once (doubled), as dlib's own
// examples do, when the doubled picture is at most 1600 pixels on its longer
// side, the size the indexer decodes pictures to: so a picture of up to 800
// pixels, whose faces are under 80 pixels unless they fill a tenth of it, is
// searched doubled, and no picture costs more time or memory than a full-size
// one (doubling a 1600-pixel picture costs four to five times the work).
inline constexpr int64_t kMaxEnlargedSide = 1600;
bool enlarges(int width, int height);
// Every face dlib finds in the picture, at its own size or doubled;
// boxes normalised to the picture given. Throws FaceEngineError.
std::vector<DetectedFace> detectFaces(const FaceImage& image, bool enlarged);

// The folder holding the descriptor's weights: ORVEL_FACE_MODELS, the
// resources folder's "face-models", or where the build's bootstrap put them.
std::string modelFolder();

// The descriptor network with its weights. Thread-safe once loaded.
class DescriptorNet {
public:
    // Throws FaceEngineError when a file is missing or does not fit the network.
    static DescriptorNet load(const std::string& folder);
    // The 128 values of an aligned 150 × 150 RGB chip.
    std::vector<float> describe(const std::vector<uint8_t>& chipRgb) const;

private:
    std::map<std::string, std::vector<float>> tensors_;
    std::map<std::string, std::vector<int>> shapes_;
};

// The vector the engine stores: the descriptor taken relative to the mean
// face and lifted onto a sphere (inverse stereographic projection, scale
// kLiftScale), 129 values. The lift can be undone exactly, and grouping
// compares these vectors by dlib's own distance (FaceMeasure::descriptorDistance
// in face_math.h), not by their cosine, which depends on how far each face
// lies from the mean as well.
std::vector<double> lifted(const std::vector<float>& descriptor);

// The aligned chip of one face: 150 × 150 RGB, rows packed.
std::optional<std::vector<uint8_t>> alignedChip(const FaceImage& face);

} // namespace orvel::faces::dlibengine
