/*
 * Supplies the default services of a backup run: free space, folder size, verification and the
 * journal entry. Errors while measuring space or verifying become plain answers, 0 or false, so
 * the caller decides by value.
 */
#include "device/backup_dependencies.h"

#include "activity/activity_store.h"
#include "iosbackup/discovery.h"
#include "iosbackup/verifier.h"
#include "platform/error.h"
#include "platform/fs_ops.h"
#include "platform/volume.h"

namespace orvel::device {

int64_t BackupDependencies::systemFreeBytes(const std::string& folder) {
    try {
        // A destination not made yet is measured where it will be made.
        const auto existing = platform::existingAncestor(folder);
        return existing ? platform::space(*existing).availableForImportantUsage : 0;
    } catch (const orvel::Error&) {
        // An unknown amount counts as none, so a run that needs space is refused.
        return 0;
    }
}

bool BackupDependencies::readerVerify(const std::string& folder) {
    try {
        const auto info = iosbackup::BackupDiscovery::inspect(folder, iosbackup::BackupRootKind::orvel);
        return iosbackup::BackupVerifier::verify(info, nullptr, 0).ok();
    } catch (const std::exception&) {
        // BackupManager records this answer as an incomplete backup, the same as a check that
        // found problems.
        return false;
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
