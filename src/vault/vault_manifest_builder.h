#pragma once
// Makes the vault's baseline manifest, and extends one with the copies the
// transfer journal recorded that are still exactly as copied. Both only
// compute; the caller saves through the store.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/transfer_journal.h"
#include "platform/cancel_flag.h"
#include "vault/vault_manifest_store.h"
#include "vault/vault_progress.h"
#include "vault/vault_walker.h"

namespace orvel::vault {

struct BaselineResult {
    VaultManifestFile manifest;
    std::vector<std::string> unreadable; // relative paths, plain text order
    WalkStats stats;
};

struct SeedResult {
    VaultManifestFile manifest;
    int added = 0;
    // The added entries in the order they were added, for applying to a fresh load.
    std::vector<std::pair<std::string, ManifestEntry>> addedEntries;
};

namespace VaultManifestBuilder {

struct BaselineOptions {
    int cap = VaultManifestStore::defaultCap;
    std::optional<int64_t> bytesPerSecond;
    std::chrono::steady_clock::duration progressInterval = std::chrono::milliseconds(250);
    ProgressSink progress;
    platform::CancelFlag cancel;
    std::function<TimePoint()> now;
    VaultWalker::HiddenFlag hidden;
    // Tests change a file between its first examination and its hash.
    std::function<void(const std::string& relativePath)> beforeHash;
};

// Throws VaultError (the root) or platform::Cancelled; a file that cannot be
// hashed, or changes while hashed, lands in `unreadable`.
BaselineResult baseline(const std::string& root, const std::vector<std::string>& protectedPaths,
                        const BaselineOptions& options = {});

// Throws only platform::Cancelled.
SeedResult seed(const VaultManifestFile& manifest, const std::vector<core::TransferJournalEntry>& journal,
                const std::vector<std::string>& protectedPaths, int cap, const platform::CancelFlag& cancel = {},
                std::function<TimePoint()> now = {});

} // namespace VaultManifestBuilder

} // namespace orvel::vault
