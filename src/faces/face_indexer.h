#pragma once
// One indexing pass over a folder: list the pictures, skip those already
// indexed with the same engine, find and embed the faces of the others, write
// them in batches through the store, and let the grouping suggest people at
// the end. Problems with single files are counted; only store errors end a run.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "faces/face_engine.h"
#include "faces/face_math.h"
#include "faces/face_store.h"
#include "platform/cancel_flag.h"
#include "platform/enum_text.h"

namespace orvel::faces {

struct FaceIndexProgress {
    enum class Phase { listing, detecting, grouping, complete, cancelled };

    Phase phase = Phase::listing;
    int64_t processed = 0;
    int64_t total = 0;
    int64_t facesFound = 0;
    std::string currentFile; // empty outside detecting
    std::string message;

    // processed / total within 0…1; 0 without a total.
    double fraction() const;
    bool operator==(const FaceIndexProgress&) const = default;
};
std::span<const platform::EnumName<FaceIndexProgress::Phase>> enumNames(FaceIndexProgress::Phase);

struct FaceIndexResult {
    int64_t filesProcessed = 0;
    int64_t facesFound = 0;
    int64_t alreadyIndexed = 0;
    int64_t skipped = 0; // unreadable
    int64_t failed = 0;  // detection failed
    int64_t newGroups = 0;
    int64_t suggestions = 0;
    bool cancelled = false;
    std::vector<std::string> skippedDirs;
    bool truncated = false;
    std::string message;
    bool operator==(const FaceIndexResult&) const = default;
};

class FaceIndexer {
public:
    static constexpr int64_t indexingVersion = 1;
    using ImageLoader = std::function<std::optional<LoadedImage>(const std::string& path, int maxPixel)>;

    FaceIndexer(std::shared_ptr<FaceStore> store, std::shared_ptr<const FaceDetecting> detector,
                std::shared_ptr<const EmbeddingEngine> engine, FaceThresholds thresholds);

    FaceThresholds thresholds;
    int commitEvery = 25;
    int maxImagePixels = 1600;
    // How pictures are decoded; FaceImageIO::load through the process's pool.
    ImageLoader loadImage;

    // Runs on the caller's thread; onProgress is called there too. Throws the
    // store's errors (FaceStoreError, platform::StoreWriteError) and nothing else.
    FaceIndexResult run(const std::string& root, bool reindex, const std::vector<std::string>& protectedPaths,
                        const std::function<void(const FaceIndexProgress&)>& onProgress,
                        platform::CancelFlag cancel = {});

private:
    std::shared_ptr<FaceStore> store_;
    std::shared_ptr<const FaceDetecting> detector_;
    std::shared_ptr<const EmbeddingEngine> engine_;
};

} // namespace orvel::faces
