#pragma once
// Turns what the user approved into action: a checked plan, batches run one
// at a time (each step checked again just before it acts), a receipt
// journalled before the first move and kept up to date, undo from the
// journal, and the Trash figures of the Free up space page.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cancel_flag.h"
#include "reclaim/execution/reclaim_records.h"

namespace orvel::reclaim {

class ReclaimTrasher;
class RunningAppChecker;
class ReclaimJournal;
class PathGuard;

class ReclaimExecutor final : public ReclaimExecuting {
public:
    // Free bytes of the home volume; callable from any thread.
    using FreeSpace = std::function<int64_t()>;
    // The organizer's vault folder, read again at every plan and step check.
    using VaultPath = std::function<std::optional<std::string>()>;

    // journalPath nothing: the journal's default path. freeSpace empty: the
    // home volume's available bytes. vaultPath empty: no vault.
    ReclaimExecutor(std::string home, std::vector<std::string> protectedPaths, std::optional<std::string> journalPath,
                    std::shared_ptr<RunningAppChecker> runningApps, std::shared_ptr<ReclaimTrasher> trasher,
                    FreeSpace freeSpace = {}, VaultPath vaultPath = {});
    ~ReclaimExecutor() override;

    // The executor of the Free up space page: the user's home, no protected
    // paths, the default journal, /proc for running applications, the system Trash.
    static std::shared_ptr<ReclaimExecutor> makeDefault(VaultPath vaultPath);

    ReclaimPlan plan(const ReclaimApproval& approval) override;
    ReclaimReceipt execute(const ReclaimApproval& approval, const ReclaimProgress& progress,
                           platform::CancelFlag cancel = {}) override;
    ReclaimReceipt executeBatch(const ReclaimApproval& approval, int64_t batchIndex,
                                const ReclaimProgress& progress = {}, platform::CancelFlag cancel = {}) override;
    std::vector<StepResult> undo(const std::string& receiptID) override;
    std::vector<ReclaimReceipt> receipts() override;
    TrashSizeResult trashSize() override;
    // The files folder of the home Trash.
    std::string trashFolderPath() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orvel::reclaim
