/*
 * Builds the ranked groups a duplicate scan reports and adds up the space they could free. A
 * group's constructor turns its members into candidates, lets BestShot order them, moves files in
 * kept folders to the front, and only then lays out its own files in that order. Keeper, reason
 * and reclaimable size therefore all follow from the one ranking. The id depends on kind and paths
 * alone, so the same set of files gets the same id whatever order it arrives in.
 */
#include "duplicates/scan_model.h"

#include <algorithm>
#include <array>
#include <map>

#include "core/path_safety.h"
#include "platform/byte_codec.h"
#include "platform/paths.h"

namespace orvel::duplicates {

namespace {

// makeID puts the kind's text into the group id, so changing a text here changes the ids of that
// kind's groups.
constexpr std::array<platform::EnumName<DuplicateKind>, 2> kKindNames{{
    {DuplicateKind::exact, "exact"},
    {DuplicateKind::similar, "similar"},
}};

constexpr std::array<platform::EnumName<ScanPhase>, 5> kPhaseNames{{
    {ScanPhase::listing, "listing"},
    {ScanPhase::hashing, "hashing"},
    {ScanPhase::fingerprinting, "fingerprinting"},
    {ScanPhase::comparing, "comparing"},
    {ScanPhase::done, "done"},
}};

// Each group leaves out only its own keeper, so a file that sits in two groups can be counted
// twice.
int64_t sumOf(const std::vector<DuplicateGroup>& groups) {
    int64_t total = 0;
    for (const auto& g : groups) total += g.reclaimableBytes();
    return total;
}

} // namespace

// The argument only selects the overload by its type; the span points at a constant array that
// lives as long as the program.
std::span<const platform::EnumName<DuplicateKind>> enumNames(DuplicateKind) {
    return kKindNames;
}
std::span<const platform::EnumName<ScanPhase>> enumNames(ScanPhase) {
    return kPhaseNames;
}

std::string label(DuplicateKind kind) {
    return kind == DuplicateKind::exact ? "Identical copies" : "Similar, not identical";
}

// In the initialisers the names mean the parameters. A flag of true with no date stays true: a
// date text was there but did not parse.
DuplicateFile::DuplicateFile(std::string path, int64_t sizeBytes, TimePoint modified, int64_t pixelWidth,
                             int64_t pixelHeight, std::optional<TimePoint> captureDate, bool hasCaptureDate)
    : path(std::move(path)), sizeBytes(sizeBytes), modified(modified), pixelWidth(pixelWidth), pixelHeight(pixelHeight),
      captureDate(captureDate), hasCaptureDate(hasCaptureDate || captureDate.has_value()) {}

std::string DuplicateFile::name() const {
    return platform::lastComponent(path);
}

DuplicateGroup::DuplicateGroup(DuplicateKind kind, std::vector<DuplicateFile> members,
                               std::optional<int64_t> maxDistance, const std::vector<std::string>& keepInside)
    : kind(kind), maxDistance(maxDistance) {
    std::vector<ShotCandidate> candidates;
    std::vector<std::string> paths;
    candidates.reserve(members.size());
    for (const auto& f : members) {
        candidates.push_back({f.path, f.pixelCount(), f.sizeBytes, f.hasCaptureDate, f.modified});
        paths.push_back(f.path);
    }
    // The result is dereferenced unchecked, which is why a group needs at least one member.
    best = *BestShot::choose(candidates);
    if (!keepInside.empty()) {
        const auto inside = [&](const ShotScore& score) {
            return std::any_of(keepInside.begin(), keepInside.end(), [&](const std::string& folder) {
                return core::PathSafety::isInside(score.path(), folder);
            });
        };
        // The stable partition keeps BestShot's order within both halves.
        const auto firstOutside = std::stable_partition(best.ranked.begin(), best.ranked.end(), inside);
        // Only a mix of inside and outside files changes the verdict; with all or none inside,
        // BestShot's ranks and reason stand. Outside A, inside B, outside C becomes B, A, C with
        // ranks 0, 1, 2.
        if (firstOutside != best.ranked.begin() && firstOutside != best.ranked.end()) {
            for (size_t i = 0; i < best.ranked.size(); ++i) best.ranked[i].rank = int64_t(i);
            best.decidedBy.reset();
            best.why = keptInVault;
        }
    }
    // The pointers lead into members, which must stay unchanged until the files are copied out.
    // For a repeated path the first entry wins.
    std::map<std::string, const DuplicateFile*> byPath;
    for (const auto& f : members) byPath.emplace(f.path, &f);
    for (const auto& score : best.ranked) files.push_back(*byPath.at(score.candidate.path));
    id = makeID(kind, std::move(paths));
}

std::string DuplicateGroup::makeID(DuplicateKind kind, std::vector<std::string> paths) {
    // Sorting makes the id independent of the ranking and of the order of discovery.
    std::sort(paths.begin(), paths.end());
    std::string text(platform::rawValue(kind));
    text += '\n';
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) text += '\n';
        text += paths[i];
    }
    uint64_t hash = 0xcbf29ce484222325ULL;
    // Read as unsigned, since a signed byte above 127 would widen with its high bits set and give
    // another hash.
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(hash >> (56 - 8 * i));
    // Without leading zeros, one digit at least.
    const std::string hex = platform::encodeHex(bytes, sizeof bytes);
    // A zero hash has no such digit, so npos is cut to 15, the last of the 16 digits, and "0"
    // remains.
    return std::string(platform::rawValue(kind)) + "-" + hex.substr(std::min(hex.find_first_not_of('0'), size_t(15)));
}

// The pointer leads into files and lasts only while that vector is unchanged.
const DuplicateFile* DuplicateGroup::file(const std::string& path) const {
    for (const auto& f : files)
        if (f.path == path) return &f;
    return nullptr;
}

int64_t DuplicateGroup::reclaimableBytes(const std::string& keeping) const {
    int64_t total = 0;
    for (const auto& f : files)
        if (f.path != keeping) total += f.sizeBytes;
    return total;
}

// A threshold of 80 becomes 64, the most two 64-bit hashes can differ by. keepInside is not taken
// here and stays empty until the caller sets it.
ScanOptions::ScanOptions(std::vector<std::string> roots, int64_t hammingThreshold, bool findSimilar,
                         int64_t minFileSize, std::vector<std::string> protectedPaths)
    : roots(std::move(roots)), hammingThreshold(std::clamp<int64_t>(hammingThreshold, 0, 64)), findSimilar(findSimilar),
      minFileSize(std::max<int64_t>(minFileSize, 1)), protectedPaths(std::move(protectedPaths)) {}

std::vector<DuplicateGroup> ScanReport::allGroups() const {
    std::vector<DuplicateGroup> out = exactGroups;
    out.insert(out.end(), similarGroups.begin(), similarGroups.end());
    return out;
}

int64_t ScanReport::exactReclaimableBytes() const {
    return sumOf(exactGroups);
}
int64_t ScanReport::similarReclaimableBytes() const {
    return sumOf(similarGroups);
}

} // namespace orvel::duplicates
