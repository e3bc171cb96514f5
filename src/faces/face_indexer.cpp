#include "faces/face_indexer.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "faces/face_grouping.h"
#include "faces/face_listing.h"

namespace orvel::faces {

namespace {

using Phase = FaceIndexProgress::Phase;

constexpr platform::EnumName<Phase> kPhaseNames[] = {
    {Phase::listing, "listing"},   {Phase::detecting, "detecting"}, {Phase::grouping, "grouping"},
    {Phase::complete, "complete"}, {Phase::cancelled, "cancelled"},
};

constexpr double kEmbeddingMargin = 0.15;
constexpr double kThumbMargin = 0.25;
constexpr int kThumbSide = 96;
constexpr double kThumbQuality = 0.7;

struct Pending {
    std::string path;
    std::vector<FaceRecord> faces;
    ImageSize orig;
    double mtime = 0;
    double size = 0;
};

std::string counted(int64_t count, const std::string& word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::string summary(const FaceIndexResult& r, int64_t total) {
    std::vector<std::string> parts{
        std::to_string(r.filesProcessed) + "/" + std::to_string(total) + " images",
        std::to_string(r.facesFound) + " new faces",
        counted(r.newGroups, "new unreviewed group"),
        counted(r.suggestions, "suggestion") + " to review",
    };
    if (r.alreadyIndexed > 0) parts.push_back(std::to_string(r.alreadyIndexed) + " already indexed");
    if (r.skipped > 0) parts.push_back(std::to_string(r.skipped) + " unreadable");
    if (r.failed > 0) parts.push_back(std::to_string(r.failed) + " failed");
    if (r.truncated) parts.push_back("stopped at " + std::to_string(FaceFileListing::maxFilesPerRun) + " files");
    if (!r.skippedDirs.empty())
        parts.push_back(std::to_string(r.skippedDirs.size()) + " protected/private folder(s) skipped");
    std::string message = r.cancelled ? "Cancelled; work done so far was saved. " : "";
    for (size_t i = 0; i < parts.size(); ++i) message += (i ? " · " : "") + parts[i];
    return message;
}

double millisOf(const struct timespec& time) {
    return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_nsec) / 1e6;
}

} // namespace

std::span<const platform::EnumName<Phase>> enumNames(Phase) {
    return kPhaseNames;
}

double FaceIndexProgress::fraction() const {
    if (total <= 0) return 0;
    return std::min(1.0, static_cast<double>(processed) / static_cast<double>(total));
}

FaceIndexer::FaceIndexer(std::shared_ptr<FaceStore> store, std::shared_ptr<const FaceDetecting> detector,
                         std::shared_ptr<const EmbeddingEngine> engine, FaceThresholds thresholds)
    : thresholds(thresholds),
      loadImage([](const std::string& path, int maxPixel) { return FaceImageIO::load(path, maxPixel); }),
      store_(std::move(store)), detector_(std::move(detector)), engine_(std::move(engine)) {}

FaceIndexResult FaceIndexer::run(const std::string& root, bool reindex, const std::vector<std::string>& protectedPaths,
                                 const std::function<void(const FaceIndexProgress&)>& onProgress,
                                 platform::CancelFlag cancel) {
    FaceIndexResult result;
    const std::string engineId = engine_->id();
    const FaceConfig config{thresholds, engineId};
    auto report = [&](Phase phase, int64_t processed, int64_t total, std::string file, std::string message) {
        if (onProgress)
            onProgress(
                FaceIndexProgress{phase, processed, total, result.facesFound, std::move(file), std::move(message)});
    };

    report(Phase::listing, 0, 0, "", "Listing images…");
    // Without its model an engine would only make faces nobody can match.
    if (auto problem = engine_->problem()) {
        result.message = *problem;
        report(Phase::complete, 0, 0, "", result.message);
        return result;
    }
    const FaceListing listing = FaceFileListing::list(root, protectedPaths, FaceFileListing::maxFilesPerRun, cancel);
    result.truncated = listing.truncated;
    result.skippedDirs = listing.skippedDirs;
    const auto total = static_cast<int64_t>(listing.files.size());
    if (listing.files.empty()) {
        const bool refused =
            std::find(listing.skippedDirs.begin(), listing.skippedDirs.end(), root) != listing.skippedDirs.end();
        result.message =
            refused ? "That folder is protected, so it was not scanned." : "No images found in that folder.";
        report(Phase::complete, 0, 0, "", result.message);
        return result;
    }

    // The already-indexed test reads the table as it was at the start.
    const auto indexed = store_->load().files;
    std::vector<Pending> pending;
    auto commit = [&] {
        if (pending.empty()) return;
        store_->mutate([&](FaceDatabase& db) {
            for (Pending& item : pending) {
                const auto count = static_cast<int64_t>(item.faces.size());
                FaceGrouping::replaceFileFaces(db, item.path, std::move(item.faces), item.orig, thresholds);
                db.files[FaceStore::fileKey(item.path)] =
                    FileIndexEntry{item.path, item.mtime, item.size, indexingVersion, engineId, count, engineId};
            }
        });
        pending.clear();
    };

    for (int64_t i = 0; i < total; ++i) {
        if (cancel.isCancelled()) {
            result.cancelled = true;
            break;
        }
        const std::string& path = listing.files[static_cast<size_t>(i)];
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            ++result.skipped;
            continue;
        }
        const double mtime = millisOf(info.st_mtim);
        const auto size = static_cast<double>(info.st_size);
        if (!reindex) {
            auto entry = indexed.find(FaceStore::fileKey(path));
            if (entry != indexed.end() && entry->second.mtimeMs == mtime && entry->second.size == size &&
                entry->second.indexingVersion == indexingVersion && entry->second.modelVersion == engineId) {
                ++result.alreadyIndexed;
                result.filesProcessed = i + 1;
                continue;
            }
        }
        result.filesProcessed = i;
        report(Phase::detecting, i, total, path,
               "Looking for faces " + std::to_string(i + 1) + "/" + std::to_string(total) + "…");

        auto loaded = loadImage(path, maxImagePixels);
        if (!loaded) {
            ++result.skipped;
            continue;
        }
        std::vector<DetectedFace> detected;
        try {
            detected = detector_->detect(loaded->image);
        } catch (const std::exception&) {
            ++result.failed;
            continue;
        }

        const FaceImage& image = loaded->image;
        const std::string stamp = isoNow();
        const std::string key = FaceStore::fileKey(path);
        std::vector<FaceRecord> records;
        records.reserve(detected.size());
        for (const DetectedFace& found : detected) {
            const bool tooWeak =
                !(found.score >= thresholds.minDetectionScore) ||
                std::min(found.box.width * image.width, found.box.height * image.height) < thresholds.minFacePx;
            std::optional<std::vector<double>> vector;
            if (!tooWeak) {
                if (auto face = FaceImageIO::crop(image, found.box, kEmbeddingMargin)) {
                    try {
                        vector = engine_->embedding(*face);
                    } catch (const std::exception&) {
                        // Kept as a face without a vector.
                    }
                }
            }
            FaceRecord record;
            record.id = newFaceId("face");
            record.filePath = path;
            record.fileKey = key;
            record.source = FaceSourceName::appleVision;
            record.boxSpace = "normalized";
            record.box = found.box;
            record.score = found.score;
            record.lowQuality = tooWeak || !vector;
            record.setEmbedding(std::move(vector));
            if (auto face = FaceImageIO::crop(image, found.box, kThumbMargin))
                record.thumb = FaceImageIO::jpegDataURL(*face, kThumbSide, kThumbQuality);
            record.detectedAt = stamp;
            record.grouped = false;
            record.engine = engineId;
            records.push_back(std::move(record));
        }
        result.facesFound += static_cast<int64_t>(records.size());
        pending.push_back(
            Pending{path, std::move(records),
                    ImageSize{static_cast<double>(loaded->originalWidth), static_cast<double>(loaded->originalHeight)},
                    mtime, size});
        if (static_cast<int>(pending.size()) >= commitEvery) commit();
        if (i % 4 == 0) std::this_thread::yield();
    }
    if (!result.cancelled) result.filesProcessed = total;
    commit();

    report(Phase::grouping, result.filesProcessed, total, "", "Grouping similar faces (suggestions only)…");
    const IntegrateStats stats =
        store_->mutate([&](FaceDatabase& db) { return FaceGrouping::integratePending(db, config); });
    result.newGroups = stats.newGroups;
    result.suggestions = stats.suggestedHigh + stats.suggestedMedium;
    result.message = summary(result, total);
    report(result.cancelled ? Phase::cancelled : Phase::complete, result.filesProcessed, total, "", result.message);
    return result;
}

} // namespace orvel::faces
