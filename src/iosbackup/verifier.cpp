/*
 * Compares a backup folder with the index read from its manifest and fills one report with
 * counters, a capped issue list and a result. The verify function settles what needs no file
 * access first, then opens a session and hands it to a Check, which walks the folders and returns
 * the entries whose size matched. Those entries alone are candidates for the read-back sample, so
 * the walk has to come before the sampling. The result is worked out last, from the counters and
 * not from the issue list.
 */
#include "iosbackup/verifier.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "iosbackup/errors.h"
#include "iosbackup/outside_io.h"
#include "iosbackup/session.h"
#include "platform/dir_reader.h"
#include "platform/outside_file.h"
#include "platform/text.h"

namespace orvel::iosbackup {

namespace {

// The header calls these stored texts, so changing a string here would stop it matching values
// already stored.
constexpr platform::EnumName<VerifyIssueKind> kIssueKinds[] = {
    {VerifyIssueKind::status, "status"},
    {VerifyIssueKind::manifest, "manifest"},
    {VerifyIssueKind::missing, "missing"},
    {VerifyIssueKind::size, "size"},
    {VerifyIssueKind::databaseDrift, "databaseDrift"},
    {VerifyIssueKind::orphan, "orphan"},
    {VerifyIssueKind::sample, "sample"},
    {VerifyIssueKind::locked, "locked"},
    {VerifyIssueKind::rejectedRow, "rejectedRow"},
    {VerifyIssueKind::idMismatch, "idMismatch"},
};
constexpr platform::EnumName<VerifyReport::Result> kResults[] = {
    {VerifyReport::Result::ok, "ok"},
    {VerifyReport::Result::problems, "problems"},
    {VerifyReport::Result::incomplete, "incomplete"},
    {VerifyReport::Result::locked, "locked"},
};

// A file that cannot be opened or read counts as no database, so in checkFolder a wrong size then
// stays a size mismatch instead of being excused as drift.
bool fileIsDatabase(int dirFd, const std::string& name) {
    auto opened = platform::openOutsideFileAt(dirFd, name, platform::LinkPolicy::refuse);
    if (!opened.ok()) return false;
    char header[16];
    try {
        return startsWithSQLiteHeader(header, detail::readAt(opened.fd.get(), header, 16, 0, name));
    } catch (const IOSBackupError&) {
        return false;
    }
}

// Names quoted in details: repaired to UTF-8 and cut to 80 characters.
std::string quoted(const std::string& name) {
    // The repair comes first so that the cut works on valid UTF-8.
    return platform::Text::truncateGraphemes(platform::Text::sanitizeUtf8(name), 80);
}

// Accepts lower case only: "3d" passes, "3D" and "3d0" do not.
bool isTwoHexDigits(const std::string& name) {
    return name.size() == 2 && std::all_of(name.begin(), name.end(),
                                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Holds references to the session and the report, so both must outlive it. Its methods change the
// report directly and return nothing about failures.
class Check {
public:
    Check(const BackupSession& session, VerifyReport& report) : session_(session), report_(report) {}

    // Once the list is full, further issues are dropped without notice. Callers raise their
    // counters separately, so the totals stay exact beyond the cap.
    void add(VerifyIssueKind kind, const ManifestEntry* entry, std::string detail) {
        if (report_.issues.size() >= VerifyReport::maxIssues) return;
        VerifyIssue issue{kind, std::nullopt, std::nullopt, std::move(detail)};
        if (entry) {
            issue.domain = entry->domain;
            issue.relativePath = entry->relativePath;
        }
        report_.issues.push_back(std::move(issue));
    }

    std::vector<ManifestEntry> checkFiles();
    void sample(const std::vector<ManifestEntry>& present, int64_t wanted);

private:
    // `expected`: rows of the session's table.
    void checkFolder(int backupFd, const std::string& folder, const std::vector<size_t>& expected,
                     std::vector<ManifestEntry>& present);

    const BackupSession& session_;
    VerifyReport& report_;
};

// Groups the expected files by the first two characters of their id, joins those folders with the
// ones found on disk, and checks each folder once. On return, presentFiles plus missingFiles
// equals expectedFiles.
std::vector<ManifestEntry> Check::checkFiles() {
    const BackupInfo& info = session_.info();
    std::map<std::string, std::vector<size_t>> groups;
    const ManifestTable& table = session_.entries();
    for (size_t i = 0; i < table.size(); ++i) {
        if (!table.isFile(i)) continue;
        groups[table[i].fileID.substr(0, 2)].push_back(i);
        ++report_.expectedFiles;
    }
    // Starting from the expected folders means that one absent from disk is still visited and its
    // rows are counted as missing. Folders found on disk are added below, so that files in a
    // folder no row refers to are reported as orphans.
    std::set<std::string> folders;
    for (const auto& [folder, entries] : groups) folders.insert(folder);

    platform::DirReader listing(info.path, platform::DirReader::Links::follow);
    if (!listing.valid()) throw classifyErrno(listing.error(), info.path);
    std::vector<std::string> names;
    while (auto entry = listing.next()) names.push_back(entry->name);
    // A listing that broke off must not pass for a complete one, since unexpected files and
    // folders after the break would go unreported.
    if (listing.error()) throw classifyErrno(listing.error(), info.path);
    // Directory order is unspecified. Sorting gives the issues a repeatable order, which also
    // decides which of them fit under the cap.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        struct stat item;
        // The entry itself is examined, not a link's target, so a link to a folder is treated as a
        // file here. So is an entry whose status cannot be read.
        const bool isFolder =
            ::fstatat(listing.fd(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(item.st_mode);
        if (isFolder) {
            // A folder with any other name is neither entered nor counted as an orphan.
            if (isTwoHexDigits(name)) folders.insert(name);
        } else if (!BackupVerifier::rootFiles().count(platform::Text::lowercased(name))) {
            ++report_.orphanFiles;
            add(VerifyIssueKind::orphan, nullptr, "Unexpected file in the backup folder: " + quoted(name));
        }
    }
    std::vector<ManifestEntry> present;
    // An lvalue of the same type lets the conditional below bind by reference instead of copying
    // each group's vector.
    static const std::vector<size_t> none;
    for (const std::string& folder : folders) {
        auto group = groups.find(folder);
        checkFolder(listing.fd(), folder, group == groups.end() ? none : group->second, present);
    }
    return present;
}

// Takes the expected rows first and then reports whatever else the folder holds. If the folder
// cannot be opened, isFile stays empty and its rows are counted as missing, except empty ones that
// have no stored content.
void Check::checkFolder(int backupFd, const std::string& folder, const std::vector<size_t>& expected,
                        std::vector<ManifestEntry>& present) {
    const BackupInfo& info = session_.info();
    platform::DirReader listing(backupFd, folder, platform::DirReader::Links::refuse);
    std::map<std::string, bool> isFile; // name → not a folder
    if (listing.valid())
        while (auto entry = listing.next()) {
            struct stat item;
            isFile[entry->name] = !(::fstatat(listing.fd(), entry->name.c_str(), &item, AT_SYMLINK_NOFOLLOW) == 0 &&
                                    S_ISDIR(item.st_mode));
        }
    std::set<std::string> seen;
    for (size_t row : expected) {
        const ManifestEntry record = session_.entries()[row];
        const ManifestEntry* entry = &record;
        // Recorded before any check, so a listed id that turns out to be a folder or a link is
        // reported as missing and not a second time as an orphan.
        seen.insert(entry->fileID);
        auto found = isFile.find(entry->fileID);
        const int64_t recorded = entry->size;
        if (listing.valid() && found != isFile.end() && found->second) {
            struct stat item;
            // Only a regular file is backup content; a link is never followed.
            if (::fstatat(listing.fd(), entry->fileID.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(item.st_mode)) {
                ++report_.missingFiles;
                add(VerifyIssueKind::missing, entry, "The file could not be read.");
                continue;
            }
            const int64_t onDisk = item.st_size;
            // In an encrypted backup, only an entry with its own wrapped key is measured by the
            // encrypted size rule. Without one, the size on disk must equal the recorded size
            // exactly.
            const bool encryptedRule = info.encrypted && entry->wrappedKey.has_value();
            bool matches = encryptedRule ? BackupCrypto::encryptedSizeMatches(recorded, onDisk) : onDisk == recorded;
            // Counts presence, not correctness: a file of the wrong size is also counted under
            // databaseDrift or sizeMismatches.
            ++report_.presentFiles;
            if (matches) {
                // Only files of the right size are passed on for sampling, so one damaged file is
                // not counted both as a size mismatch and as a failed sample.
                present.push_back(*entry);
            } else if (!encryptedRule && fileIsDatabase(listing.fd(), entry->fileID)) {
                ++report_.databaseDrift;
                add(VerifyIssueKind::databaseDrift, entry,
                    "Live database changed size during the backup (expected " + std::to_string(recorded) +
                        " bytes, found " + std::to_string(onDisk) + "). Normal for iOS; not treated as damage.");
            } else {
                ++report_.sizeMismatches;
                add(VerifyIssueKind::size, entry,
                    "Expected " + std::to_string(recorded) + " bytes" +
                        (encryptedRule ? " (encrypted, padded to 16)" : "") + ", found " + std::to_string(onDisk) +
                        ".");
            }
        } else if (recorded == 0 && info.encrypted && !entry->wrappedKey) {
            ++report_.presentFiles; // an empty file of an encrypted backup has no stored content
        } else {
            ++report_.missingFiles;
            add(VerifyIssueKind::missing, entry, "The file is listed in the backup but is not on disk.");
        }
    }
    for (const auto& [name, file] : isFile) {
        if (seen.count(name)) continue;
        ++report_.orphanFiles;
        add(VerifyIssueKind::orphan, nullptr,
            std::string(file ? "File" : "Folder") + " " + folder + "/" + quoted(name) +
                " is not listed in the backup.");
    }
}

// Reads back files spread over the candidates at a fixed step. With 10 candidates and a limit of 4
// the step is 2, so indexes 0, 2, 4 and 6 are read; with 3 candidates the step is 1 and all are
// read.
void Check::sample(const std::vector<ManifestEntry>& present, int64_t wanted) {
    const int64_t limit = std::clamp<int64_t>(wanted, 0, BackupVerifier::maxSamples);
    if (limit <= 0) return;
    // The pointers refer into the caller's vector, which must not change while they are in use.
    std::vector<const ManifestEntry*> candidates;
    for (const ManifestEntry& entry : present)
        if (entry.size > 0) candidates.push_back(&entry);
    const int64_t n = int64_t(candidates.size());
    const int64_t step = limit <= n ? n / limit : 1;
    int64_t taken = 0;
    for (int64_t i = 0; i < n && taken < limit; i += step, ++taken) {
        const ManifestEntry& entry = *candidates[size_t(i)];
        ++report_.sampledChecked;
        std::string failure;
        try {
            FileContent content = session_.open(entry);
            if (content.size() != entry.size)
                throw IOSBackupError::formatError("decrypts to " + std::to_string(content.size()) +
                                                  " bytes, the backup records " + std::to_string(entry.size));
            // Caps the work for a large file: at most 8 MiB is read, in pieces of 1 MiB. A file of
            // 2.5 MiB takes three reads, the last of 0.5 MiB.
            const int64_t total = std::min(content.size(), BackupVerifier::sampleBytes);
            for (int64_t offset = 0; offset < total; offset += BackupVerifier::samplePiece) {
                const int64_t want = std::min(BackupVerifier::samplePiece, total - offset);
                if (int64_t(content.read(offset, want).size()) < want) throw IOSBackupError::formatError("ends early");
            }
            if (!content.paddingIntact())
                throw IOSBackupError::formatError("the last block does not decrypt to valid padding (damaged, or the "
                                                  "file changed while it was being backed up)");
            continue;
        } catch (const IOSBackupError& error) {
            // One failed file is recorded and the loop goes on, so a single damaged file does not
            // end the sampling.
            failure = error.description().empty() ? "unreadable" : error.description();
        } catch (const std::exception&) {
            failure = "unreadable";
        }
        ++report_.sampledFailed;
        add(VerifyIssueKind::sample, &entry, "Read-back failed: " + failure + ".");
    }
}

} // namespace

// The unnamed parameter only selects the overload by its type; its value is ignored.
std::span<const platform::EnumName<VerifyIssueKind>> enumNames(VerifyIssueKind) {
    return kIssueKinds;
}
std::span<const platform::EnumName<VerifyReport::Result>> enumNames(VerifyReport::Result) {
    return kResults;
}

// The names are in lower case because checkFiles lowers a name before looking it up, so
// "Info.plist" matches "info.plist".
const std::set<std::string>& BackupVerifier::rootFiles() {
    static const std::set<std::string> names = {"info.plist",      "manifest.plist",  "status.plist", "manifest.db",
                                                "manifest.db-wal", "manifest.db-shm", "manifest.mbdb"};
    return names;
}

// Returns early, with manifestOpened still false, when the format is not manifestDb, when the
// password is missing or when the manifest is unreadable. Permission errors, a wrong password and
// a failed folder listing reach the caller as exceptions.
VerifyReport BackupVerifier::verify(const BackupInfo& info, const SecretBytes* password, int64_t sampleCount) {
    VerifyReport report;
    report.encrypted = info.encrypted;
    report.statusFinished = info.complete;
    // An unfinished backup outranks the other outcomes: a locked one that is also unfinished is
    // reported as incomplete.
    auto unfinished = [&](VerifyReport::Result otherwise) {
        return info.complete ? otherwise : VerifyReport::Result::incomplete;
    };
    auto addIssue = [&](VerifyIssueKind kind, std::string detail) {
        if (report.issues.size() < VerifyReport::maxIssues)
            report.issues.push_back({kind, std::nullopt, std::nullopt, std::move(detail)});
    };
    if (!info.complete)
        for (const std::string& reason : info.incompleteReasons) addIssue(VerifyIssueKind::status, reason);
    if (info.format != BackupFormat::manifestDb) {
        report.result = unfinished(VerifyReport::Result::problems);
        return report;
    }
    // Only a null password ends here; an empty one goes on and is tried.
    if (!password && info.encrypted) {
        addIssue(VerifyIssueKind::locked,
                 "The backup is encrypted and no password was given, so its files were not checked.");
        report.result = unfinished(VerifyReport::Result::locked);
        return report;
    }
    std::shared_ptr<BackupSession> session;
    try {
        session = BackupSession::open(info, password);
    } catch (const IOSBackupError& error) {
        // These two concern access and not the state of the backup, so they are not turned into a
        // manifest issue.
        if (error.kind() == IOSBackupError::Kind::permissionDenied ||
            error.kind() == IOSBackupError::Kind::wrongPassword)
            throw;
        std::string description = error.description();
        addIssue(VerifyIssueKind::manifest,
                 "Manifest.db could not be read: " + (description.empty() ? std::string("unreadable") : description));
        report.result = unfinished(VerifyReport::Result::problems);
        return report;
    }
    report.manifestOpened = true;
    Check check(*session, report);
    std::vector<ManifestEntry> present;
    try {
        present = check.checkFiles();
    } catch (...) {
        // Drops the class keys before the exception leaves, as the normal path does at the end.
        session->lockSession();
        throw;
    }
    check.sample(present, sampleCount);
    // Both totals come from reading the manifest. Their issues are added last, so a full list may
    // leave them out while the counters still show them.
    report.rejectedRows = session->index().rejectedTotal();
    report.idMismatches = session->index().idMismatches;
    if (report.rejectedRows > 0)
        addIssue(VerifyIssueKind::rejectedRow,
                 std::to_string(report.rejectedRows) + " entries in Manifest.db were not valid and were skipped.");
    if (report.idMismatches > 0)
        addIssue(VerifyIssueKind::idMismatch,
                 std::to_string(report.idMismatches) +
                     " entries have a file id that is not the SHA-1 of their domain and path.");
    // Orphans, database drift and id mismatches do not affect the result: a backup with three
    // orphans and nothing else wrong is still ok.
    if (!info.complete)
        report.result = VerifyReport::Result::incomplete;
    else if (report.rejectedRows > 0 || !report.manifestOpened || report.missingFiles > 0 ||
             report.sizeMismatches > 0 || report.sampledFailed > 0)
        report.result = VerifyReport::Result::problems;
    else
        report.result = VerifyReport::Result::ok;
    session->lockSession();
    return report;
}

// AT_FDCWD makes a relative path start from the working directory.
bool isSQLiteFile(const std::string& path) {
    return fileIsDatabase(AT_FDCWD, path);
}

} // namespace orvel::iosbackup
