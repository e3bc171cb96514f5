#include "library/backup_planner.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "library/library_folders.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/text.h"

namespace orvel::library {

int64_t MergePreview::existingFolderCount() const {
    return std::count_if(folders.begin(), folders.end(), [](const MergeFolder& f) { return f.exists; });
}

int64_t MergePreview::newFolderCount() const {
    return std::count_if(folders.begin(), folders.end(), [](const MergeFolder& f) { return !f.exists; });
}

namespace BackupPlanner {

const std::array<std::string_view, 12>& monthNames() {
    static constexpr std::array<std::string_view, 12> names = {
        "01-January", "02-February", "03-March",     "04-April",   "05-May",      "06-June",
        "07-July",    "08-August",   "09-September", "10-October", "11-November", "12-December"};
    return names;
}

const std::array<std::string_view, 12>& monthWords() {
    static constexpr std::array<std::string_view, 12> words = {"january",   "february", "march",    "april",
                                                               "may",       "june",     "july",     "august",
                                                               "september", "october",  "november", "december"};
    return words;
}

bool monthMatches(int month, std::string_view entry) {
    const std::string name = platform::Text::lowercased(platform::Text::trimmed(entry, false));
    if (name.empty() || name.starts_with('.')) return false;
    const auto index = static_cast<size_t>(month - 1);
    if (index >= 12) return false;
    if (name == platform::Text::lowercased(monthNames()[index])) return true;
    if (name.find(monthWords()[index]) != std::string::npos) return true;
    size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (digits < 1 || digits > 2) return false;
    return std::stoi(name.substr(0, digits)) == month;
}

ResolvedFolder resolve(const std::string& output, int year, int month, bool isPrivate, bool createYearRoot) {
    month = std::clamp(month, 1, 12);
    std::string prefix = isPrivate ? std::string(privateFolderName) + "/" : std::string();
    prefix += std::to_string(year);
    const std::string yearFolder = platform::joinPath(output, prefix);
    if (createYearRoot) LibraryFolders::makeBelow(output, prefix);

    for (const std::string& name : platform::folderNames(yearFolder)) {
        const auto info = platform::lstatPath(platform::joinPath(yearFolder, name));
        if (!info || !S_ISDIR(info->st_mode) || !monthMatches(month, name)) continue;
        return {platform::joinPath(yearFolder, name), prefix + "/" + name, true, name};
    }
    const std::string own(monthNames()[static_cast<size_t>(month - 1)]);
    return {platform::joinPath(yearFolder, own), prefix + "/" + own, false, own};
}

MergePreview preview(const std::string& output, std::span<const MediaItem> items) {
    std::map<std::tuple<bool, int, int>, int64_t> counts;
    for (const auto& item : items) ++counts[{item.isPrivate, item.year, std::clamp(item.month, 1, 12)}];
    MergePreview result{output, static_cast<int64_t>(items.size()), {}};
    for (const auto& [key, count] : counts) {
        const auto& [isPrivate, year, month] = key;
        try {
            const ResolvedFolder folder = resolve(output, year, month, isPrivate, false);
            result.folders.push_back({year, month, folder.folderLabel, folder.relativeDir, folder.reused, count});
        } catch (const Error&) {}
    }
    std::sort(result.folders.begin(), result.folders.end(), [](const MergeFolder& a, const MergeFolder& b) {
        return std::tie(a.year, a.month, a.relativeDir) < std::tie(b.year, b.month, b.relativeDir);
    });
    return result;
}

} // namespace BackupPlanner

} // namespace orvel::library
