#pragma once
// Keeps the last space-explorer result in one JSON file so the explorer card
// can show it at once on the next start: {"result": …, "version": 1}, compact,
// sorted keys, "/" written as "\/", dates to the whole second.
#include <optional>
#include <string>

#include "platform/app_paths.h"
#include "platform/store_envelope.h"
#include "reclaim/explorer/explorer_result.h"

namespace orvel::reclaim {

class ExplorerCache {
public:
    static constexpr int currentVersion = 1;

    explicit ExplorerCache(std::string path) : path_(std::move(path)) {}
    // ORVEL_RECLAIM_EXPLORER when set and not empty (used as given), else
    // "orvel-reclaim-explorer.json" in the support folder.
    static std::string fileURL(const platform::AppPaths::Environment& environment);
    static ExplorerCache
    standard(const platform::AppPaths::Environment& environment = platform::AppPaths::processEnvironment());

    const std::string& path() const { return path_; }
    // Nothing when the file is missing, unreadable or of another version (all
    // left in place); a file that was read but cannot be decoded is set aside
    // and reads as nothing.
    std::optional<ExplorerResult> load() const;
    // Writes the whole file atomically; false when that failed.
    bool save(const ExplorerResult& result) const;

private:
    platform::StoreEnvelope file() const;

    std::string path_;
};

} // namespace orvel::reclaim
