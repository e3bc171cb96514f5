#pragma once
// Brings the search index up to date with the vault folder in one run: walks
// the tree (links never followed, hidden entries and package contents never
// reached), leaves out what the index policy and the protected paths exclude,
// extracts the text of new and changed files three at a time, writes each one
// as soon as its extraction ends, and finally removes the paths the walk no
// longer found. A run that fails or is cancelled keeps the rows it wrote and
// removes nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cancel_flag.h"
#include "platform/enum_text.h"
#include "search/extractor.h"

namespace orvel::search {

class SearchIndex;

struct IndexProgress {
    enum class Phase { scanning, finishing, done };

    Phase phase = Phase::scanning;
    int scanned = 0;
    int indexed = 0; // extractions finished and written in this run
    int unchanged = 0;
    std::string currentName; // the file behind the event; empty when finishing and done
    bool operator==(const IndexProgress&) const = default;
};

std::span<const platform::EnumName<IndexProgress::Phase>> enumNames(IndexProgress::Phase);

struct IndexSummary {
    int scanned = 0; // regular files that passed every skip rule
    int added = 0;
    int updated = 0;
    int unchanged = 0;
    int removed = 0; // paths the walk no longer found
    int skipped = 0; // entries passed over by a skip rule
    int extractionFailures = 0;
    bool operator==(const IndexSummary&) const = default;
};

class VaultIndexer {
public:
    static constexpr int maxConcurrency = 3;

    using Progress = std::function<void(const IndexProgress&)>;
    // The text of one file; Extractor::extract unless a test sets its own.
    using Extract = std::function<Extraction(const std::string& path, std::string_view ext, int64_t size,
                                             const ExtractionOptions& options, platform::CancelFlag cancel)>;

    // Without protectedPaths the organizer settings' own are used.
    VaultIndexer(std::shared_ptr<SearchIndex> index, std::string vaultRoot,
                 std::optional<std::vector<std::string>> protectedPaths, ExtractionOptions options);

    // None when the organizer settings name no vault folder.
    static std::optional<VaultIndexer> fromSettings(std::shared_ptr<SearchIndex> index, ExtractionOptions options);

    // Every link, "." and ".." resolved; where that cannot be done (nothing
    // there), the absolute path with "." and ".." worked out by text alone.
    static std::string realPath(const std::string& path);

    // Blocks until the run ends; never call it on the GUI thread. Progress is
    // called on the calling thread, one event at a time: scanning events at
    // most every 0.1 s, then finishing and done when the run completes.
    // Throws SearchIndexError (the vault folder is missing, protected or
    // unreadable; an index error) or platform::Cancelled. Cancelling also
    // ends the helper requests in flight; their results are dropped.
    IndexSummary run(const Progress& progress = {}, platform::CancelFlag cancel = {}) const;

    const std::shared_ptr<SearchIndex>& index() const { return index_; }
    const std::string& vaultRoot() const { return vaultRoot_; }
    const std::vector<std::string>& protectedPaths() const { return protectedPaths_; }
    const ExtractionOptions& options() const { return options_; }

    void setExtract(Extract extract) { extract_ = std::move(extract); }

private:
    std::shared_ptr<SearchIndex> index_;
    std::string vaultRoot_;
    std::vector<std::string> protectedPaths_;
    ExtractionOptions options_;
    Extract extract_;
};

} // namespace orvel::search
