/*
 * Turns a folder of pictures into face records and suggested groups. FaceIndexer holds the
 * settings and the shared parts; a run builds a fresh IndexRun, which carries the counts, a
 * snapshot of the index table and the batch of files not yet written. Each listed path goes
 * through indexFile, which passes it over or leaves its faces in pending_, and commit moves that
 * batch into the store. finish commits the remainder before it starts the grouping, and does both
 * for a cancelled run too, so finished work is kept.
 */
#include "faces/face_indexer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>

#include "faces/face_grouping.h"
#include "faces/face_listing.h"
#include "platform/formatters.h"

namespace orvel::faces {

namespace {

using Phase = FaceIndexProgress::Phase;

// enumNames hands out a span over this array, which stays valid because the array lives as long as
// the program. A new Phase needs a row here to have a name.
constexpr platform::EnumName<Phase> kPhaseNames[] = {
    {Phase::listing, "listing"},   {Phase::detecting, "detecting"}, {Phase::grouping, "grouping"},
    {Phase::complete, "complete"}, {Phase::cancelled, "cancelled"},
};

constexpr double kEmbeddingMargin = 0.15;
constexpr double kThumbMargin = 0.25;
constexpr int kThumbSide = 96;
constexpr double kThumbQuality = 0.7;

// A file whose faces were looked for but not yet stored. mtime and size are those read before
// decoding, and orig is the size of the picture before any scaling down.
struct Pending {
    std::string path;
    std::vector<FaceRecord> faces;
    ImageSize orig;
    double mtime = 0;
    double size = 0;
};

// The first four parts are always present, the others only when they have something to tell. A run
// cancelled at 40 of 100 files with 7 faces starts "Cancelled; work done so far was saved. 40/100
// images · 7 new faces".
std::string summary(const FaceIndexResult& r, int64_t total) {
    std::vector<std::string> parts{
        std::to_string(r.filesProcessed) + "/" + std::to_string(total) + " images",
        std::to_string(r.facesFound) + " new faces",
        platform::plural(r.newGroups, "new unreviewed group"),
        platform::plural(r.suggestions, "suggestion") + " to review",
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

// Keeps the part below a millisecond as a fraction: 2 s and 500000 ns give 2000.5.
double millisOf(const struct timespec& time) {
    return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_nsec) / 1e6;
}

// Why a run found no pictures: the folder itself may have been refused.
std::string emptyListingMessage(const FaceListing& listing, const std::string& root) {
    // The listing reports a refused root with the very string it was given, so comparing text is
    // enough here.
    const bool refused =
        std::find(listing.skippedDirs.begin(), listing.skippedDirs.end(), root) != listing.skippedDirs.end();
    return refused ? "That folder is protected, so it was not scanned." : "No images found in that folder.";
}

// One pass of an indexer: the table as it was at the start, the files found
// but not yet written, and the counts so far.
class IndexRun {
public:
    using Progress = std::function<void(const FaceIndexProgress&)>;

    IndexRun(const FaceIndexer& indexer, FaceStore& store, const FaceDetecting& detector,
             const EmbeddingEngine& engine, const Progress& onProgress)
        : indexer_(indexer), store_(store), detector_(detector), engine_(engine), onProgress_(onProgress),
          engineId_(engine.id()) {}

    FaceIndexResult run(const std::string& root, bool reindex, const std::vector<std::string>& protectedPaths,
                        const platform::CancelFlag& cancel) {
        report(Phase::listing, 0, 0, "", "Listing images…");
        // Without its model an engine would only make faces nobody can match.
        if (auto problem = engine_.problem()) return endEarly(*problem);
        const FaceListing listing =
            FaceFileListing::list(root, protectedPaths, FaceFileListing::maxFilesPerRun, cancel);
        // Copied before the empty check, so that a run ending early still returns the folders that
        // were passed over.
        result_.truncated = listing.truncated;
        result_.skippedDirs = listing.skippedDirs;
        if (listing.files.empty()) return endEarly(emptyListingMessage(listing, root));

        // The already-indexed test reads the table as it was at the start.
        indexed_ = store_.load().files;
        const auto total = static_cast<int64_t>(listing.files.size());
        for (int64_t i = 0; i < total; ++i) {
            // Checked between files only: a file already begun is finished and kept in the batch.
            if (cancel.isCancelled()) {
                result_.cancelled = true;
                break;
            }
            indexFile(i, total, listing.files[static_cast<size_t>(i)], reindex);
        }
        return finish(total);
    }

private:
    void report(Phase phase, int64_t processed, int64_t total, std::string file, std::string message) const {
        // Callers may pass an empty function; calling it unchecked would throw
        // std::bad_function_call.
        if (onProgress_)
            onProgress_(
                FaceIndexProgress{phase, processed, total, result_.facesFound, std::move(file), std::move(message)});
    }

    // Ends a run before any file was looked at. The phase is complete even when the engine has a
    // problem, so the reason is found only in the message; the store is not written.
    FaceIndexResult endEarly(std::string message) {
        result_.message = std::move(message);
        report(Phase::complete, 0, 0, "", result_.message);
        return result_;
    }

    // Whether the table holds the file as it is now, indexed the same way by the same engine.
    bool unchangedSinceIndexed(const std::string& path, double mtime, double size) const {
        // Times and sizes are compared for equality, not for newer, so a file replaced by an older
        // copy is indexed again. Raising indexingVersion or changing the engine's id does the same
        // for every file.
        auto entry = indexed_.find(FaceStore::fileKey(path));
        return entry != indexed_.end() && entry->second.mtimeMs == mtime && entry->second.size == size &&
               entry->second.indexingVersion == FaceIndexer::indexingVersion &&
               entry->second.modelVersion == engineId_;
    }

    // The i-th of the listed files: passed over, already indexed, or its faces
    // found and waiting for the next commit.
    void indexFile(int64_t i, int64_t total, const std::string& path, bool reindex) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            ++result_.skipped;
            return;
        }
        // Read before the picture is decoded: if the file is changed afterwards, the stored values
        // no longer match it and the next run looks at it again.
        const double mtime = millisOf(info.st_mtim);
        const auto size = static_cast<double>(info.st_size);
        if (!reindex && unchangedSinceIndexed(path, mtime, size)) {
            ++result_.alreadyIndexed;
            result_.filesProcessed = i + 1;
            return;
        }
        // The current file does not count as processed yet: for the third file i is 2, so progress
        // says 2 while the message says 3.
        result_.filesProcessed = i;
        report(Phase::detecting, i, total, path,
               "Looking for faces " + std::to_string(i + 1) + "/" + std::to_string(total) + "…");

        auto loaded = indexer_.loadImage(path, indexer_.maxImagePixels);
        if (!loaded) {
            ++result_.skipped;
            return;
        }
        std::vector<DetectedFace> detected;
        try {
            detected = detector_.detect(loaded->image);
        } catch (const std::exception&) {
            // Nothing goes into pending_, so the table keeps what it held for this path, and a new
            // or changed file is tried again in the next run.
            ++result_.failed;
            return;
        }
        std::vector<FaceRecord> records = facesIn(loaded->image, path, detected);
        result_.facesFound += static_cast<int64_t>(records.size());
        // A picture without faces is queued as well. Its index entry, with a count of 0, is what
        // lets the next run pass over it.
        pending_.push_back(
            Pending{path, std::move(records),
                    ImageSize{static_cast<double>(loaded->originalWidth), static_cast<double>(loaded->originalHeight)},
                    mtime, size});
        // Only files that got through detection fill the batch. With the default of 25, the 25th
        // of them triggers the write, and an error later in the run loses at most the files queued
        // since.
        if (static_cast<int>(pending_.size()) >= indexer_.commitEvery) commit();
        if (i % 4 == 0) std::this_thread::yield();
    }

    // The records of the faces detected in one picture, each embedded unless
    // it is too weak or small to be matched.
    std::vector<FaceRecord> facesIn(const FaceImage& image, const std::string& path,
                                    const std::vector<DetectedFace>& detected) const {
        const FaceThresholds& thresholds = indexer_.thresholds;
        // Taken once, so that all faces of a picture carry the same time.
        const std::string stamp = isoNow();
        const std::string key = FaceStore::fileKey(path);
        std::vector<FaceRecord> records;
        records.reserve(detected.size());
        for (const DetectedFace& found : detected) {
            // The negated comparison also makes a score that is not a number too weak. The box is
            // in fractions of the picture, so a width of 0.05 in a loaded picture 1600 pixels wide
            // is 80 pixels, and the shorter side must reach minFacePx.
            const bool tooWeak =
                !(found.score >= thresholds.minDetectionScore) ||
                std::min(found.box.width * image.width, found.box.height * image.height) < thresholds.minFacePx;
            std::optional<std::vector<double>> vector;
            if (!tooWeak) {
                if (auto face = FaceImageIO::crop(image, found.box, kEmbeddingMargin)) {
                    try {
                        vector = engine_.embedding(*face);
                    } catch (const std::exception&) {
                        // Kept as a face without a vector.
                    }
                    // A broken model's vector of no numbers would match nothing or everything.
                    if (vector && !std::all_of(vector->begin(), vector->end(), [](double v) { return std::isfinite(v); }))
                        vector.reset();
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
            // Covers faces that were never embedded as well as those whose crop, engine call or
            // numbers failed.
            record.lowQuality = tooWeak || !vector;
            record.setEmbedding(std::move(vector));
            // Weak faces get a thumbnail too. It is cropped anew because its margin is wider than
            // the one used for the embedding.
            if (auto face = FaceImageIO::crop(image, found.box, kThumbMargin))
                record.thumb = FaceImageIO::jpegDataURL(*face, kThumbSide, kThumbQuality);
            record.detectedAt = stamp;
            record.grouped = false;
            record.engine = engineId_;
            records.push_back(std::move(record));
        }
        return records;
    }

    // Writes the waiting files' faces and index entries in one change of the store.
    void commit() {
        if (pending_.empty()) return;
        store_.mutate([&](FaceDatabase& db) {
            for (Pending& item : pending_) {
                // Counted before the faces are moved away on the next line; afterwards the vector
                // can no longer be relied on to hold them.
                const auto count = static_cast<int64_t>(item.faces.size());
                FaceGrouping::replaceFileFaces(db, item.path, std::move(item.faces), item.orig, indexer_.thresholds);
                db.files[FaceStore::fileKey(item.path)] = FileIndexEntry{
                    item.path, item.mtime, item.size, FaceIndexer::indexingVersion, engineId_, count, engineId_};
            }
        });
        // Reached only when the store accepted the change; an error from mutate leaves this
        // function and ends the run.
        pending_.clear();
    }

    // Writes what is left, lets the grouping suggest people, and says how the run went.
    FaceIndexResult finish(int64_t total) {
        // Skipped and failed files do not advance the count, so a run that reached the end sets it
        // to the total here. A cancelled run keeps the last value.
        if (!result_.cancelled) result_.filesProcessed = total;
        commit();

        report(Phase::grouping, result_.filesProcessed, total, "", "Grouping similar faces (suggestions only)…");
        const FaceConfig config{indexer_.thresholds, engineId_};
        // A second change of the store, made after the commit above so that the last batch takes
        // part in the grouping.
        const IntegrateStats stats =
            store_.mutate([&](FaceDatabase& db) { return FaceGrouping::integratePending(db, config); });
        result_.newGroups = stats.newGroups;
        result_.suggestions = stats.suggestedHigh + stats.suggestedMedium;
        result_.message = summary(result_, total);
        report(result_.cancelled ? Phase::cancelled : Phase::complete, result_.filesProcessed, total, "",
               result_.message);
        return result_;
    }

    // The references, onProgress_ included, belong to the caller of FaceIndexer::run and outlive
    // this object, which exists only during that call.
    const FaceIndexer& indexer_;
    FaceStore& store_;
    const FaceDetecting& detector_;
    const EmbeddingEngine& engine_;
    const Progress& onProgress_;
    // Read once per run, so the id compared with the table and the id written to it are the same.
    const std::string engineId_;
    FaceIndexResult result_;
    // Looked up by FaceStore::fileKey, not by the plain path; commits during the run do not change
    // it.
    std::map<std::string, FileIndexEntry> indexed_;
    std::vector<Pending> pending_;
};

} // namespace

// The unnamed argument only selects the overload by its type; its value is not used.
std::span<const platform::EnumName<Phase>> enumNames(Phase) {
    return kPhaseNames;
}

// The check avoids a division by zero while the total is still unknown. 30 of 120 gives 0.25.
double FaceIndexProgress::fraction() const {
    if (total <= 0) return 0;
    return std::min(1.0, static_cast<double>(processed) / static_cast<double>(total));
}

// In thresholds(thresholds) the outer name is the member and the inner one the parameter.
// loadImage is public and can be replaced before a run.
FaceIndexer::FaceIndexer(std::shared_ptr<FaceStore> store, std::shared_ptr<const FaceDetecting> detector,
                         std::shared_ptr<const EmbeddingEngine> engine, FaceThresholds thresholds)
    : thresholds(thresholds),
      loadImage([](const std::string& path, int maxPixel) { return FaceImageIO::load(path, maxPixel); }),
      store_(std::move(store)), detector_(std::move(detector)), engine_(std::move(engine)) {}

// A new IndexRun each time, so no counts carry over from an earlier run. The three pointers are
// dereferenced here and must not be null.
FaceIndexResult FaceIndexer::run(const std::string& root, bool reindex, const std::vector<std::string>& protectedPaths,
                                 const std::function<void(const FaceIndexProgress&)>& onProgress,
                                 platform::CancelFlag cancel) {
    return IndexRun(*this, *store_, *detector_, *engine_, onProgress).run(root, reindex, protectedPaths, cancel);
}

} // namespace orvel::faces
