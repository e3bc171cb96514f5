/*
 * Builds the system detectors and supplies the small rules they share. make wires one
 * configuration into the whole registry, and the detectors then call the SysRun helpers while they
 * run: a deadline for their walks, a vault test before offering something for removal, and one
 * wording for measured sizes.
 */
#include "reclaim/system/system_detectors.h"

#include <sys/stat.h>

#include "platform/formatters.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "reclaim/system/downloads_detector.h"
#include "reclaim/system/ios_backups_detector.h"
#include "reclaim/system/large_files_detector.h"
#include "reclaim/system/logs_detector.h"
#include "reclaim/system/mail_messages_detector.h"
#include "reclaim/system/snapshots_detector.h"
#include "reclaim/system/space_explainer_detector.h"
#include "reclaim/system/trash_detector.h"
#include "reclaim/system/unused_apps_detector.h"
#include "reclaim/system/user_caches_detector.h"

namespace orvel::reclaim {

namespace SysRun {

// Uses the steady clock, so a change of the system time neither shortens nor extends a run. The
// cast keeps fractions: 1.5 becomes one and a half seconds in clock ticks.
Deadline deadlineAfter(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// Tests both directions, because removing a parent folder would take the vault with it: with a
// vault at /home/a/v, both /home/a and /home/a/v/x count as touching.
bool touchesVault(const std::string& path, const ReclaimContext& context) {
    if (!context.vaultPath || context.vaultPath->empty()) return false;
    const std::string vault = platform::standardize(*context.vaultPath);
    const std::string here = platform::standardize(path);
    return platform::isInside(here, vault) || platform::isInside(vault, here);
}

// A dangling link or an unreadable path makes stat fail and counts as no folder.
bool isFolder(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string measuredLine(int64_t bytes, int64_t files) {
    return "Measured " + platform::byteCountFile(bytes) + " in " + std::to_string(files) + " files";
}

} // namespace SysRun

namespace SystemDetectors {

// The copies of the configuration share one command runner through its shared_ptr.
DetectorList make(const SystemDetectorConfig& config) {
    // The registry's order.
    return {std::make_shared<UserCachesDetector>(config),     std::make_shared<LogsDetector>(config),
            std::make_shared<TrashDetector>(config),          std::make_shared<IOSBackupsDetector>(config),
            std::make_shared<SnapshotsDetector>(config),      std::make_shared<LargeFilesDetector>(config),
            std::make_shared<DownloadsDetector>(config),      std::make_shared<MailMessagesDetector>(config),
            std::make_shared<SpaceExplainerDetector>(config), std::make_shared<UnusedAppsDetector>(config)};
}

DetectorList all() {
    return make(SystemDetectorConfig());
}

} // namespace SystemDetectors

} // namespace orvel::reclaim
