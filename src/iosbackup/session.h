#pragma once
// One opened backup: its discovered description, the checked manifest index
// and, for an encrypted backup, the class keys the password unlocked.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "iosbackup/categories.h"
#include "iosbackup/crypto.h"
#include "iosbackup/discovery.h"
#include "iosbackup/file_content.h"
#include "iosbackup/manifest.h"

namespace orvel::iosbackup {

class BackupSession {
public:
    static constexpr int maxPageRows = 500;

    struct Page {
        int64_t total = 0;
        std::vector<ManifestEntry> rows;
    };

    struct Filter {
        std::optional<std::string> domain;
        std::optional<std::string> prefix;
        std::optional<BackupCategoryID> category;
        std::optional<std::string> search; // case-insensitive, relative paths only
        std::optional<int64_t> kind;       // FileFlag value
    };

    // Reads and checks the whole manifest. `password` null means none was
    // given (an empty password is tried like any other).
    static std::shared_ptr<BackupSession> open(const BackupInfo& info, const SecretBytes* password);

    ~BackupSession() { lockSession(); }
    BackupSession(const BackupSession&) = delete;
    BackupSession& operator=(const BackupSession&) = delete;

    const BackupInfo& info() const { return info_; }
    const ManifestIndex& index() const { return index_; }
    const ManifestTable& entries() const { return index_.entries; }
    bool isEncrypted() const { return info_.encrypted; }
    bool isLocked() const;

    Page list(const Filter& filter, int64_t offset, int64_t limit) const;
    std::optional<ManifestEntry> entry(const std::string& domain, const std::string& relativePath) const;
    std::vector<ManifestEntry> entries(BackupCategoryID category) const;
    // backup folder / first two characters / id; formatError for an id that is not 40 lower-case hex digits.
    std::string contentURL(const ManifestEntry& entry) const;
    FileContent open(const ManifestEntry& entry) const;
    BackupSummary summary() const;
    // Forgets the class keys; encrypted files then need a new session.
    void lockSession();

private:
    BackupSession(BackupInfo info, ManifestIndex index, std::optional<ClassKeys> keys);
    ContentLocation location(const ManifestEntry& entry) const;

    const BackupInfo info_;
    const ManifestIndex index_;
    std::vector<size_t> sorted_; // entries by domain, then path (NFC code points), stable
    mutable std::mutex lock_;
    std::optional<ClassKeys> classKeys_;
    bool locked_ = false;
};

} // namespace orvel::iosbackup
