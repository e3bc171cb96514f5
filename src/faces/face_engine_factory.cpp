#include "faces/face_engine.h"

namespace orvel::faces {

namespace {

class NoDetector final : public FaceDetecting {
public:
    std::vector<DetectedFace> detect(const FaceImage&) const override { return {}; }
};

class NoEngine final : public EmbeddingEngine {
public:
    std::string id() const override { return "orvel-dlib-resnet128-r1"; }
    std::string displayName() const override { return "dlib ResNet face descriptor"; }
    bool isBaseline() const override { return false; }
    std::optional<std::string> problem() const override {
        return "The face recognition model is not installed, so no faces can be analysed.";
    }
    // The dereference holds because problem() returns a message in every case here.
    std::vector<double> embedding(const FaceImage&) const override { throw FaceEngineError(*problem()); }
};

} // namespace

std::shared_ptr<FaceDetecting> makeFaceDetector() {
    return std::make_shared<NoDetector>();
}

std::shared_ptr<EmbeddingEngine> makeEmbeddingEngine() {
    return std::make_shared<NoEngine>();
}

} // namespace orvel::faces
