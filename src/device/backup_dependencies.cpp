#include "device/backup_dependencies.h"

#include "activity/activity_store.h"
#include "platform/error.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/volume.h"

namespace orvel::device {

namespace {

// Where a folder that does not exist yet would be made.
std::string nearestExisting(std::string path) {
    while (path.size() > 1 && !platform::lexists(path)) path = platform::parentPath(path);
    return path.empty() ? "/" : path;
}

} // namespace

int64_t BackupDependencies::systemFreeBytes(const std::string& folder) {
    try {
        return platform::space(nearestExisting(folder)).availableForImportantUsage;
    } catch (const orvel::Error&) {
        return 0;
    }
}

FolderSize BackupDependencies::systemFolderSize(const std::string& folder) {
    const platform::TreeSize size = platform::measureTree(folder);
    return {size.fileBytes, size.files};
}

void BackupDependencies::appendToJournal(const activity::NewActivity& activity) {
    activity::ActivityStore::shared().append(activity);
}

} // namespace orvel::device
