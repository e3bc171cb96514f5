#pragma once
// Compares the vault with its baseline manifest: files edited, files whose
// contents changed although size and time did not ("suspicious"), files gone,
// files added and files that could not be read. Only a reproducible random
// sample of the unchanged files is re-hashed; a full check samples all.
// Nothing on disk is changed.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/cancel_flag.h"
#include "platform/enum_text.h"
#include "vault/vault_manifest_store.h"
#include "vault/vault_progress.h"
#include "vault/vault_walker.h"

namespace orvel::vault {

enum class VaultIssueKind { edited, suspicious, missing, added, unreadable };
std::span<const platform::EnumName<VaultIssueKind>> enumNames(VaultIssueKind);

namespace IssueText {
std::string explain(VaultIssueKind kind);
} // namespace IssueText

struct VaultIssue {
    VaultIssueKind kind = VaultIssueKind::edited;
    std::string relativePath;
    std::string path;
    std::string explanation;
    std::string id() const { return std::string(platform::rawValue(kind)) + ":" + relativePath; }
    bool operator==(const VaultIssue&) const = default;
};

struct VaultCheckReport {
    TimePoint checkedAt;
    std::string root;
    double sampleFraction = 0;
    int entriesInManifest = 0;
    int ok = 0;
    int hashed = 0;
    int notSampled = 0;
    std::vector<VaultIssue> issues;
    bool manifestTruncated = false;
    std::optional<uint64_t> sampleSeed;

    int count(VaultIssueKind kind) const;
    LastCheckSummary summary() const;
    bool operator==(const VaultCheckReport&) const = default;
};

struct VaultChecker {
    VaultManifestFile manifest;
    std::vector<std::string> protectedPaths;
    std::optional<int64_t> bytesPerSecond;
    std::optional<uint64_t> seed;

    // Test seams: the hidden-flag hook of the walk, the clock of the report,
    // and a call between a sampled file's first examination and its hash.
    VaultWalker::HiddenFlag hidden;
    std::function<TimePoint()> now;
    std::function<void(const std::string& relativePath)> beforeHash;

    // The relative paths chosen for hashing; pure and deterministic.
    std::set<std::string> sample(double fraction, uint64_t seed) const;

    // Throws VaultError (the root), platform::Cancelled, or a walk failure.
    VaultCheckReport check(double sampleFraction, std::chrono::steady_clock::duration progressInterval,
                           const ProgressSink& progress, const platform::CancelFlag& cancel = {}) const;
};

} // namespace orvel::vault
