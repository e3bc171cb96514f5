#pragma once
// The vault's baseline manifest, "orvel-vault-manifest.json": for every
// regular file below the vault root its size, modification time in
// milliseconds and SHA-256, plus the counts of the last check. The store keeps
// no copy in memory: every operation reads the file afresh under the lock and
// every change rewrites it whole, atomically. The lock is one per manifest
// path in the process, so two stores on one file (a closed page's job and a
// new page) never undo each other's writes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/app_paths.h"
#include "platform/cancel_flag.h"
#include "platform/enum_text.h"

namespace orvel::vault {

using TimePoint = std::chrono::system_clock::time_point;

struct ManifestEntry {
    enum class Source { scan, journal };
    int64_t size = 0;
    int64_t mtimeMs = 0;
    std::string sha256;
    Source source = Source::scan;
    bool operator==(const ManifestEntry&) const = default;
};
std::span<const platform::EnumName<ManifestEntry::Source>> enumNames(ManifestEntry::Source);

struct LastCheckSummary {
    TimePoint at;
    double sampleFraction = 0;
    int hashed = 0;
    int ok = 0;
    int edited = 0;
    int suspicious = 0;
    int missing = 0;
    int added = 0; // stored as "new"
    int unreadable = 0;
    int issueCount() const { return edited + suspicious + missing + added + unreadable; }
    bool operator==(const LastCheckSummary&) const = default;
};

struct VaultManifestFile {
    static constexpr int64_t currentVersion = 1;
    int64_t version = currentVersion;
    std::string root;
    TimePoint createdAt;
    TimePoint updatedAt;
    bool truncated = false;
    std::optional<LastCheckSummary> lastCheck;
    std::map<std::string, ManifestEntry> entries;
    bool operator==(const VaultManifestFile&) const = default;
};

// The file's bytes for a manifest: compact JSON, keys sorted, "/" plain, dates
// in whole UTC seconds. Throws platform::JsonEncodeError for a key that is not UTF-8.
std::string encodeManifest(const VaultManifestFile& manifest);
// None unless the bytes are a manifest in every required field (any version).
std::optional<VaultManifestFile> decodeManifest(std::string_view bytes);

class VaultManifestStore {
public:
    static constexpr const char* environmentKey = "ORVEL_VAULT_MANIFEST";
    static constexpr int defaultCap = 200000;
    // Large enough for defaultCap entries with long paths.
    static constexpr int64_t readLimit = 256LL * 1024 * 1024;

    using Clock = std::function<TimePoint()>;

    explicit VaultManifestStore(
        std::optional<std::string> filePath = std::nullopt,
        const platform::AppPaths::Environment& environment = platform::AppPaths::processEnvironment(), Clock now = {});

    static std::string defaultFilePath(const platform::AppPaths::Environment& environment);
    const std::string& filePath() const { return path_; }

    // None when there is no file, it cannot be read (left alone), or it does not
    // decode or is of a newer version (moved aside to name.corrupt-<ms>).
    std::optional<VaultManifestFile> load();
    // Writes the manifest as passed; false when the folder or the file cannot
    // be written or a key cannot be encoded (the old file stays whole).
    bool save(const VaultManifestFile& manifest);
    // False without a manifest or when the write fails.
    bool recordCheck(const LastCheckSummary& summary);
    bool forget(const std::vector<std::string>& relativePaths);

    struct AddResult {
        bool saved = false;
        int added = 0;
        std::optional<VaultManifestFile> manifest; // as written (or as it would have been)
    };
    // Adds the entries that have none yet in the file as it is now, while it
    // holds fewer than `cap`; the file must still have the given root and
    // creation date (the baseline the entries were taken against). Sets updatedAt.
    AddResult addMissing(const std::string& root, TimePoint createdAt,
                         const std::vector<std::pair<std::string, ManifestEntry>>& entries, int cap);

    // Re-baselines the given files from their present contents (no speed
    // limit, several at once) and returns those not accepted, in the order
    // given. The entries are applied to the file as it is when they are done,
    // so writes made meanwhile are kept; against a different baseline (root or
    // creation date changed) nothing is accepted.
    std::vector<std::string> accept(const std::vector<std::string>& relativePaths,
                                    const platform::CancelFlag& cancel = {});

private:
    std::optional<VaultManifestFile> loadLocked();
    bool saveLocked(const VaultManifestFile& manifest);

    std::string path_;
    Clock now_;
    std::shared_ptr<std::mutex> lock_;
};

} // namespace orvel::vault
