#pragma once
// One inbox entry proposed for filing, and the result of one inbox scan.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/catalog.h"

namespace orvel::core {

struct ReviewItem {
    std::string path; // also the identity, unique within one scan
    std::string name;
    CatalogKind kind = CatalogKind::other;
    int64_t sizeBytes = 0;
    std::chrono::system_clock::time_point modifiedAt{};
    bool isDirectory = false;
    std::string destinationRelative;
    std::string reason;
    bool previewOnly = false;

    const std::string& id() const { return path; }
    std::string kindLabel() const { return Catalog::label(kind, isDirectory); }
    bool operator==(const ReviewItem&) const = default;
};

struct ReviewScanReport {
    std::vector<ReviewItem> items;
    bool truncated = false;
    // Folders left out because they hold a protected path (or the vault), and
    // names that could not be journalled.
    int skippedProtected = 0;
    std::string message;
    bool operator==(const ReviewScanReport&) const = default;
};

} // namespace orvel::core
