#pragma once
// The two interfaces behind which faces are found and turned into vectors, and
// the picture helpers around them. Files are decoded in the image helpers;
// detection, cropping and vectors work on the pixels that come back.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "faces/face_records.h"
#include "platform/error.h"

namespace orvel::platform::imaging {
class ImagePool;
}

namespace orvel::faces {

// Position and size in pixels.
struct PixelRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const PixelRect&) const = default;
};

// Decoded pixels, 8-bit RGB, rows packed, top row first.
struct FaceImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    // The file the pixels came from; a crop keeps its picture's.
    std::string source;
    // For a crop: the normalised box it was cut for, and where that box lies in the crop.
    std::optional<FaceBox> faceBox;
    std::optional<PixelRect> faceInCrop;
    bool operator==(const FaceImage&) const = default;
};

struct DetectedFace {
    FaceBox box;      // normalised, top-left origin, y down
    double score = 0; // 0 to 1
    bool operator==(const DetectedFace&) const = default;
};

struct LoadedImage {
    FaceImage image;           // upright, longer side at most the limit asked for
    int64_t originalWidth = 0; // as stored, before orientation
    int64_t originalHeight = 0;
};

// A detector or an engine could not do its work; what() is shown as it is.
class FaceEngineError : public orvel::Error {
public:
    using orvel::Error::Error;
};

class FaceDetecting {
public:
    virtual ~FaceDetecting() = default;
    // Every face found, in the detector's order, unfiltered. Throws FaceEngineError.
    virtual std::vector<DetectedFace> detect(const FaceImage& image) const = 0;
};

class EmbeddingEngine {
public:
    virtual ~EmbeddingEngine() = default;
    // Names the engine and its version; stored with every face and file entry.
    virtual std::string id() const = 0;
    virtual std::string displayName() const = 0;
    // A general image feature extractor rather than a face-identification model.
    virtual bool isBaseline() const = 0;
    // Why this engine cannot make vectors (its model files are missing, say);
    // none when it can. An indexer does not run an engine that has a problem.
    virtual std::optional<std::string> problem() const { return std::nullopt; }
    // The vector of one cropped face. Throws FaceEngineError.
    virtual std::vector<double> embedding(const FaceImage& face) const = 0;
};

namespace FaceImageIO {
// The picture upright with its longer side at most maxPixel, and its stored
// size; none when it cannot be read or decoded (a helper crash or time-out too).
std::optional<LoadedImage> load(const std::string& path, int maxPixel);
std::optional<LoadedImage> load(platform::imaging::ImagePool& pool, const std::string& path, int maxPixel);
// The box widened by margin × its size on each side, clipped to the image,
// without resampling. None when less than one pixel remains either way.
std::optional<FaceImage> crop(const FaceImage& image, const FaceBox& box, double margin);
// "data:image/jpeg;base64,…" of the image shrunk to maxSide (never enlarged); quality 0…1.
std::optional<std::string> jpegDataURL(const FaceImage& image, int maxSide, double quality);
// The JPEG bytes of such a data URL; none for anything else.
std::optional<std::string> dataURLBytes(std::string_view url);
} // namespace FaceImageIO

// This system's detector and engine (dlib's HOG detector, the 68-point
// landmarks and the ResNet face descriptor). The engine looks for its model
// files in the resources folder, or in ORVEL_FACE_MODELS when set.
std::shared_ptr<FaceDetecting> makeFaceDetector();
std::shared_ptr<EmbeddingEngine> makeEmbeddingEngine();

} // namespace orvel::faces
