/*
 * Judges read access by asking a probe about each listed folder, and opens the parent of the first
 * withheld one. The probe's three answers (listable, withheld, absent) drive both check() and
 * withheld(). Answers are not kept, so each call probes again and may differ from the last.
 */
#include "onboarding/full_disk_access_helper.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/dir_reader.h"
#include "platform/file_url.h"
#include "platform/paths.h"

namespace orvel::onboarding {

FullDiskAccessHelper::FullDiskAccessHelper(std::vector<std::string> paths, Probe probe, Opener opener)
    : paths_(std::move(paths)), probe_(std::move(probe)), opener_(std::move(opener)) {}

std::vector<std::string> FullDiskAccessHelper::defaultPaths(const std::string& home) {
    return {home + "/Library/Safari", home + "/Library/Mail"};
}

std::optional<bool> FullDiskAccessHelper::defaultProbe(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a missing target counts as absent.
    if (::stat(path.c_str(), &info) != 0) {
        // Only "not there" is absence; a refused look counts as a withheld folder.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        return false;
    }
    platform::DirReader reader(path);
    if (!reader.valid()) return false;
    // Reads to the end, because a listing can open and still fail midway.
    while (reader.next()) {}
    return reader.error() == 0;
}

FullDiskAccessHelper::Access FullDiskAccessHelper::check() const {
    bool withheld = false;
    for (const std::string& path : paths_) {
        const std::optional<bool> answer = probe_(path);
        if (!answer) continue;
        if (*answer) return Access::granted;
        withheld = true;
    }
    return withheld ? Access::denied : Access::notNeeded;
}

// An empty optional does not equal false, so absent folders stay out.
std::vector<std::string> FullDiskAccessHelper::withheld() const {
    std::vector<std::string> out;
    for (const std::string& path : paths_)
        if (probe_(path) == false) out.push_back(path);
    return out;
}

bool FullDiskAccessHelper::showWithheldFolder() const {
    const std::vector<std::string> folders = withheld();
    if (folders.empty() || !opener_) return false;
    // For "/home/u/Library/Mail" this shows "/home/u/Library", as the withheld folder itself
    // cannot be listed.
    return opener_(platform::fileURL(platform::parentPath(folders.front())));
}

} // namespace orvel::onboarding
