#pragma once
// The services a backup run uses of the outside world, each replaceable.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "activity/activity_record.h"
#include "device/backup_history.h"
#include "device/device_tools.h"

namespace orvel::device {

struct FolderSize {
    int64_t bytes = 0;
    int64_t files = 0; // regular files
    bool operator==(const FolderSize&) const = default;
};

struct BackupDependencies {
    using LauncherProvider = std::function<std::shared_ptr<ToolLauncher>()>;

    // None from the provider means the device tools are missing.
    LauncherProvider launcher;
    std::shared_ptr<BackupHistoryStore> history;
    std::function<int64_t(const std::string& folder)> freeBytes = systemFreeBytes;
    std::function<FolderSize(const std::string& folder)> folderSize = systemFolderSize;
    // Empty: no verification runs.
    std::function<bool(const std::string& folder)> verify = readerVerify;
    std::function<void(const activity::NewActivity&)> activity = appendToJournal;
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    std::vector<std::string> protectedPaths;

    // Free bytes of the volume where the folder is or would be made; 0 when unknown.
    static int64_t systemFreeBytes(const std::string& folder);
    // Bytes and count of the regular files below the folder, links not followed; (0, 0) when unreadable.
    static FolderSize systemFolderSize(const std::string& folder);
    // The backup reader's check of a finished folder (no contents sampled, no
    // password: an encrypted backup passes while locked); false when the
    // reader cannot read it.
    static bool readerVerify(const std::string& folder);
    // Appends to the application's activity journal.
    static void appendToJournal(const activity::NewActivity& activity);
};

} // namespace orvel::device
