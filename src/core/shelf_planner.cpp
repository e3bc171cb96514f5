/*
 * Turns what is known of an inbox item into a relative destination and a reason text. A folder is
 * classified from its entry names; a loose file passes ordered checks, first archive or installer,
 * then size, then its kind, and the first match decides. Both paths start from the same per-thread
 * root built from the cleaned profile name.
 */
#include "core/shelf_planner.h"

#include <fmt/format.h>

#include "core/project_detector.h"
#include "platform/calendar.h"
#include "platform/formatters.h"
#include "platform/text.h"

namespace orvel::core::ShelfPlanner {

namespace {

// A scan plans thousands of files for one profile: its cleaned name is worked out once per thread.
const std::string& base(const OrganizerSettings& settings) {
    // The returned reference points at this thread's `cleaned`, so a later call with another
    // profile name changes the text behind it. Callers use it within one plan and do not keep it.
    thread_local std::string profile, cleaned;
    // The empty test forces the first build: an empty profile name would equal the initial
    // `profile` and leave the root blank.
    if (cleaned.empty() || settings.profileName != profile) {
        cleaned = "People/" + safeProfile(settings.profileName);
        profile = settings.profileName;
    }
    return cleaned;
}

std::string extensionLabel(const std::string& name) {
    const std::string ext = Catalog::extensionOf(name);
    // A leading dot, as in ".env.txt", or a trailing one, as in "notes.", gets the general wording
    // whatever extension was found.
    if (ext.size() < 2 || name.starts_with('.') || name.ends_with('.')) return "this file type";
    return ext;
}

} // namespace

std::string safeProfile(const std::string& name) {
    std::string cleaned = name;
    // Replacing the separators keeps the name one folder deep: "A/B" becomes "A B". This runs
    // before the trim, so a name of such characters alone ends up empty and becomes "Library".
    for (char& c : cleaned)
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = ' ';
    // Trims white space and line breaks, Unicode ones included.
    cleaned = platform::Text::trimmed(cleaned);
    // "." and ".." would make every destination below them unsafe.
    if (cleaned.empty() || cleaned == "." || cleaned == "..") return "Library";
    return cleaned;
}

FolderProposal planFolder(const std::vector<std::string>& entryNames, const OrganizerSettings& settings) {
    const FolderPlan plan = ProjectDetector::classify(entryNames);
    return {plan.kind, base(settings) + "/" + plan.shelf, plan.reason};
}

LooseProposal planLoose(const std::string& name, CatalogKind kind, int64_t sizeBytes,
                        std::chrono::system_clock::time_point date, const OrganizerSettings& settings,
                        const std::string& timeZone) {
    const std::string& root = base(settings);
    if (kind == CatalogKind::archive) return {root + "/Incoming", "Archive"};
    if (kind == CatalogKind::installer) return {root + "/Incoming", "Installer"};
    // Comes before the switch, so a photo or video at or above the limit goes to Incoming too.
    if (sizeBytes >= settings.largeFileBytes)
        return {root + "/Incoming", "Larger than " + platform::byteCountFile(settings.largeFileBytes)};

    // The local date and the matched label are worked out only for the shelves that name them:
    // a scan plans thousands of files, and the calendar is the dearest step.
    auto localDate = [&] { return platform::localDate(date, timeZone); };
    auto matched = [&] { return "Matched " + extensionLabel(name) + " \u2192 "; };
    switch (kind) {
    case CatalogKind::photo: {
        const auto local = localDate();
        const std::string year = fmt::format("{}", local.year);
        // Months count from 1 and the names from index 0, so March reads index 2.
        return {root + "/Photos/" + year + "/" + Catalog::monthNames()[local.month - 1],
                "Photo dated " + year + ". Capture date when available, modified time otherwise. Loose file."};
    }
    case CatalogKind::video: {
        const std::string shelf = Catalog::videoShelf(name, sizeBytes);
        // The reason is read back from the shelf's text, TV before Movies. Only the remaining
        // videos need the local date.
        std::string reason = shelf.find("TV") != std::string::npos       ? "TV episode, from the file name"
                             : shelf.find("Movies") != std::string::npos ? "Large video"
                                                                         : fmt::format("Video dated {}", localDate().year);
        return {root + "/" + shelf, reason};
    }
    case CatalogKind::screenshot: {
        const auto local = localDate();
        // The padded month, as in 2024-03, makes the folders sort by date as text.
        return {fmt::format("{}/Pictures/Screenshots/{}-{:02}", root, local.year, local.month),
                "Screenshot, from the file name"};
    }
    case CatalogKind::document: return {root + "/Documents", matched() + "Documents. Loose file, not inside a project"};
    case CatalogKind::audio: return {root + "/Audio/Music", matched() + "Audio"};
    case CatalogKind::book: return {root + "/Books", matched() + "Books"};
    case CatalogKind::font: return {root + "/Fonts", matched() + "Fonts"};
    case CatalogKind::model3d: return {root + "/Design/3D", matched() + "Design/3D. Loose file"};
    // Archives and installers returned above, so only kinds without a case of their own get here.
    default: return {root + "/Review/Other", "No matching shelf yet. Set a destination."};
    }
}

} // namespace orvel::core::ShelfPlanner
