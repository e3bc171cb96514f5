#pragma once
// A duplicate scan from its request to its result: what to scan, what the
// running scan reports, and the ranked groups it finds.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "duplicates/best_shot.h"
#include "platform/enum_text.h"
#include "platform/file_identity.h"

namespace orvel::duplicates {

// A path and why it was left out or not done: the walk's, the scan's, the
// clean-up's and the undo's one way of saying so.
struct SkippedEntry {
    std::string path;
    std::string reason;
    bool operator==(const SkippedEntry&) const = default;
};

enum class DuplicateKind { exact, similar };
std::span<const platform::EnumName<DuplicateKind>> enumNames(DuplicateKind);
// "Identical copies", "Similar, not identical".
std::string label(DuplicateKind kind);

struct DuplicateFile {
    std::string path;
    int64_t sizeBytes = 0;
    TimePoint modified;
    int64_t pixelWidth = 0;
    int64_t pixelHeight = 0;
    std::optional<TimePoint> captureDate;
    bool hasCaptureDate = false;
    // Who the file was at the scan (device, inode, change time, size): a
    // clean-up moves only that file, and only while its change time, which
    // no program can set back, is the scan's.
    std::optional<platform::FileIdentity> identity;

    DuplicateFile() = default;
    // hasCaptureDate is true whenever captureDate is given.
    DuplicateFile(std::string path, int64_t sizeBytes, TimePoint modified, int64_t pixelWidth, int64_t pixelHeight,
                  std::optional<TimePoint> captureDate, bool hasCaptureDate);

    const std::string& id() const { return path; }
    std::string name() const;
    int64_t pixelCount() const { return pixelWidth * pixelHeight; }
    bool operator==(const DuplicateFile&) const = default;
};

struct DuplicateGroup {
    std::string id;
    DuplicateKind kind = DuplicateKind::exact;
    std::vector<DuplicateFile> files; // ranked, the suggested keeper first
    BestShotResult best;
    std::optional<int64_t> maxDistance;

    // Ranks the files (at least one) and derives the id from the kind and
    // paths. A file inside one of `keepInside` (the vault) ranks before every
    // file outside them; among such files the usual order decides.
    DuplicateGroup(DuplicateKind kind, std::vector<DuplicateFile> files, std::optional<int64_t> maxDistance,
                   const std::vector<std::string>& keepInside = {});

    // Why a copy in the vault is kept over copies elsewhere.
    static constexpr const char* keptInVault = "It is in your vault, and the vault's copy is always kept.";

    // "<kind>-<FNV-1a 64 of the kind, a line feed and the sorted paths joined by line feeds, in hex>".
    static std::string makeID(DuplicateKind kind, std::vector<std::string> paths);

    const DuplicateFile* file(const std::string& path) const;
    const std::string& suggestedKeeper() const { return best.keeper().candidate.path; }
    const std::string& why() const { return best.why; }
    // Sizes of every member but `keeping` (all of them when it is no member).
    int64_t reclaimableBytes(const std::string& keeping) const;
    int64_t reclaimableBytes() const { return reclaimableBytes(suggestedKeeper()); }
    bool operator==(const DuplicateGroup&) const = default;
};

struct ScanOptions {
    std::vector<std::string> roots;
    int64_t hammingThreshold = 6;
    bool findSimilar = true;
    int64_t minFileSize = 1;
    std::vector<std::string> protectedPaths;
    // Folders whose copy a group always keeps (the vault).
    std::vector<std::string> keepInside;

    ScanOptions() = default;
    // The threshold is clamped to 0…64 and the minimum size raised to at least 1.
    ScanOptions(std::vector<std::string> roots, int64_t hammingThreshold, bool findSimilar, int64_t minFileSize,
                std::vector<std::string> protectedPaths);
};

enum class ScanPhase { listing, hashing, fingerprinting, comparing, done };
std::span<const platform::EnumName<ScanPhase>> enumNames(ScanPhase);

struct ScanProgress {
    ScanPhase phase = ScanPhase::listing;
    int64_t done = 0;
    int64_t total = 0;
    std::string current;
    bool operator==(const ScanProgress&) const = default;
};

struct ScanReport {
    std::vector<DuplicateGroup> exactGroups;
    std::vector<DuplicateGroup> similarGroups;
    int64_t filesScanned = 0;
    std::vector<SkippedEntry> skipped;
    bool cancelled = false;
    int64_t hammingThreshold = 6;
    std::vector<std::string> keepInside; // the scan's, for groups ranked again

    std::vector<DuplicateGroup> allGroups() const;
    int64_t exactReclaimableBytes() const;
    int64_t similarReclaimableBytes() const;
};

} // namespace orvel::duplicates
