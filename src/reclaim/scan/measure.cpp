/*
 * Turns the result of a tree walk into the figures detectors exchange, adds such figures together,
 * and reads one folder into a sorted listing. The stop test here looks at a cancel flag and an
 * optional deadline and changes nothing, so a walk can ask it as often as it likes. Nothing is
 * shared between calls.
 */
#include "reclaim/scan/measure.h"

#include <algorithm>
#include <cerrno>

#include "platform/dir_reader.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/saturating.h"

namespace orvel::reclaim {

namespace {

// A missing candidate leaves the known time alone, and a missing newest takes whatever time is
// offered.
void later(std::optional<TimePoint>& newest, const std::optional<TimePoint>& candidate) {
    if (candidate && (!newest || *candidate > *newest)) newest = candidate;
}

} // namespace

void Measure::add(const Measure& part) {
    bytes = platform::saturatingAdd(bytes, part.bytes);
    files = platform::saturatingAdd(files, part.files);
    later(newest, part.newest);
    // The first reason stays: adding a cancelled part to a sum already stopped by timeBudget
    // leaves timeBudget.
    if (!stop) stop = part.stop;
}

// stop and denied keep their defaults, so the result reads as complete until the caller sets stop.
Measure measureOf(const platform::TreeMeasure& tree) {
    Measure measure;
    measure.exists = tree.exists;
    measure.bytes = tree.fileBytes;
    measure.files = tree.files;
    measure.newest = tree.newest;
    measure.newestAccess = tree.newestAccess;
    measure.otherVolumes = tree.otherVolumes;
    measure.excludedBytes = tree.excludedBytes;
    measure.excludedFiles = tree.excludedFiles;
    return measure;
}

std::optional<StopReason> stopReason(const platform::CancelFlag& cancel, std::optional<Deadline> deadline) {
    if (cancel.isCancelled()) return StopReason::cancelled;
    // Reaching the deadline exactly counts as passed; without a deadline only cancellation can
    // stop the walk.
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return StopReason::timeBudget;
    return std::nullopt;
}

std::vector<std::string> Listing::paths() const {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto& name : names) out.push_back(platform::joinPath(folder, name));
    return out;
}

Listing listFolder(const std::string& folder) {
    Listing listing;
    listing.folder = folder;
    platform::DirReader reader(folder, platform::DirReader::Links::follow);
    std::vector<std::pair<std::string, unsigned char>> entries;
    while (auto entry = reader.next()) entries.emplace_back(std::move(entry->name), entry->type);
    // The loop above ends the same way at the end of the folder and on a failure, so the error
    // must be asked for afterwards. Entries read before a failure are dropped.
    if (const int error = reader.error(); error != 0) {
        listing.kind = error == ENOENT                       ? Listing::Kind::missing
                       : platform::isPermissionDenied(error) ? Listing::Kind::denied
                                                             : Listing::Kind::failed;
        return listing;
    }
    // Sorting the pairs keeps each type with its name; they are split only afterwards, so names[i]
    // and types[i] belong together.
    std::sort(entries.begin(), entries.end());
    listing.names.reserve(entries.size());
    listing.types.reserve(entries.size());
    for (auto& [name, type] : entries) {
        listing.names.push_back(std::move(name));
        listing.types.push_back(type);
    }
    listing.kind = Listing::Kind::listed;
    return listing;
}

} // namespace orvel::reclaim
