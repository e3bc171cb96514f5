#pragma once
// Checks a backup folder against its manifest: every listed file present with
// its recorded size, nothing unaccounted for, and a sample read back (and
// decrypted). Only reads.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "iosbackup/crypto.h"
#include "iosbackup/discovery.h"
#include "platform/enum_text.h"

namespace orvel::iosbackup {

enum class VerifyIssueKind {
    status,
    manifest,
    missing,
    size,
    databaseDrift,
    orphan,
    sample,
    locked,
    rejectedRow,
    idMismatch
};

struct VerifyIssue {
    VerifyIssueKind kind{};
    std::optional<std::string> domain;
    std::optional<std::string> relativePath;
    std::string detail;
    bool operator==(const VerifyIssue&) const = default;
};

struct VerifyReport {
    enum class Result { ok, problems, incomplete, locked };
    static constexpr size_t maxIssues = 200;

    Result result = Result::ok;
    bool encrypted = false;
    bool statusFinished = false;
    bool manifestOpened = false;
    int64_t expectedFiles = 0;
    int64_t presentFiles = 0;
    int64_t missingFiles = 0;
    int64_t sizeMismatches = 0;
    int64_t orphanFiles = 0;
    int64_t databaseDrift = 0;
    int64_t rejectedRows = 0;
    int64_t idMismatches = 0;
    int64_t sampledChecked = 0;
    int64_t sampledFailed = 0;
    std::vector<VerifyIssue> issues;

    bool ok() const { return result == Result::ok || result == Result::locked; }
    bool filesChecked() const { return manifestOpened; }
};

// Stored texts: each case's name.
std::span<const platform::EnumName<VerifyIssueKind>> enumNames(VerifyIssueKind);
std::span<const platform::EnumName<VerifyReport::Result>> enumNames(VerifyReport::Result);

namespace BackupVerifier {
inline constexpr int maxSamples = 200;
inline constexpr int64_t sampleBytes = 8'388'608;
inline constexpr int64_t samplePiece = 1'048'576;

const std::set<std::string>& rootFiles();
VerifyReport verify(const BackupInfo& info, const SecretBytes* password, int64_t sampleCount);
} // namespace BackupVerifier

// Whether the file starts with the 16-byte SQLite header.
bool isSQLiteFile(const std::string& path);

} // namespace orvel::iosbackup
