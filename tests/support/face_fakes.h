#pragma once
// Stand-ins for the face engine, for tests of what is built around it: a
// detector that reads its faces from a table keyed by file name, an engine
// that looks the vectors up in the same table, and the durability layer that
// counts the writes of the faces database. Header only, so that only the test
// executables that include it link the faces module.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "faces/face_engine.h"
#include "platform/paths.h"
#include "support/counting_durability.h"

namespace orvel::test {

struct FakeFace {
    faces::FaceBox box;
    double score = 0.9;
    // None: the engine fails for this face.
    std::optional<std::vector<double>> vector;
};

// What the fakes find, by the last component of the picture's path. A file
// that is not in the table has no faces.
struct FakeFaceTable {
    std::map<std::string, std::vector<FakeFace>> faces;
    std::set<std::string> failingDetection;
};

class FakeFaceDetector final : public faces::FaceDetecting {
public:
    explicit FakeFaceDetector(std::shared_ptr<const FakeFaceTable> table) : table_(std::move(table)) {}

    std::vector<faces::DetectedFace> detect(const faces::FaceImage& image) const override {
        const std::string name = platform::lastComponent(image.source);
        ++calls;
        if (onDetect) onDetect(name);
        if (table_->failingDetection.contains(name)) throw faces::FaceEngineError("Face detection failed: (fake)");
        std::vector<faces::DetectedFace> out;
        if (auto found = table_->faces.find(name); found != table_->faces.end())
            for (const FakeFace& face : found->second) out.push_back({face.box, face.score});
        return out;
    }

    // Called with the file name at each detection, before the answer (to cancel a run, say).
    std::function<void(const std::string& name)> onDetect;
    mutable std::atomic<int> calls{0};

private:
    std::shared_ptr<const FakeFaceTable> table_;
};

class FakeEmbeddingEngine final : public faces::EmbeddingEngine {
public:
    explicit FakeEmbeddingEngine(std::shared_ptr<const FakeFaceTable> table, std::string id = "fake-engine-r1")
        : table_(std::move(table)), id_(std::move(id)) {}

    std::string id() const override { return id_; }
    std::string displayName() const override { return "Fake face engine"; }
    bool isBaseline() const override { return false; }
    std::optional<std::string> problem() const override { return problem_; }
    void setProblem(std::optional<std::string> problem) { problem_ = std::move(problem); }

    // The vector of the table's face whose box the crop was cut for.
    std::vector<double> embedding(const faces::FaceImage& face) const override {
        ++calls;
        auto found = table_->faces.find(platform::lastComponent(face.source));
        if (found != table_->faces.end() && face.faceBox)
            for (const FakeFace& candidate : found->second)
                if (candidate.box == *face.faceBox && candidate.vector) return *candidate.vector;
        throw faces::FaceEngineError("The face could not be aligned, so it has no descriptor.");
    }

    mutable std::atomic<int> calls{0};

private:
    std::shared_ptr<const FakeFaceTable> table_;
    std::string id_;
    std::optional<std::string> problem_;
};

} // namespace orvel::test
