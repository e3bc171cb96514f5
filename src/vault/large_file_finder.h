#pragma once
// One walk of a folder that keeps two short lists: the biggest files and
// those not opened for the longest time. Only reads.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/catalog.h"
#include "vault/vault_walker.h"

namespace orvel::vault {

struct LargeFileOptions {
    int topN = 50;
    std::optional<std::set<core::CatalogKind>> kinds;
    int64_t minBytes = 0;
    std::optional<int> notAccessedDays;
    bool operator==(const LargeFileOptions&) const = default;
};

struct LargeFileItem {
    std::string path;
    std::string name;
    int64_t size = 0;
    core::CatalogKind kind = core::CatalogKind::other;
    std::optional<TimePoint> modified;
    std::optional<TimePoint> accessed;

    const std::string& id() const { return path; }
    std::optional<int64_t> daysSinceAccess(TimePoint now) const;
    bool operator==(const LargeFileItem&) const = default;
};

struct LargeFileResult {
    std::vector<LargeFileItem> biggest;
    std::vector<LargeFileItem> notAccessed;
    int scanned = 0;
    WalkStats stats;
    bool operator==(const LargeFileResult&) const = default;
};

namespace LargeFileFinder {

extern const char* const accessTimeCaveat;

// Throws what the walk throws (the root's VaultError, platform::Cancelled).
LargeFileResult find(const std::string& root, const std::vector<std::string>& protectedPaths,
                     const LargeFileOptions& options, TimePoint now, const platform::CancelFlag& cancel = {});

} // namespace LargeFileFinder

} // namespace orvel::vault
