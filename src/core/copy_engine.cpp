#include "core/copy_engine.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/path_safety.h"
#include "platform/dir_reader.h"
#include "platform/durability.h"
#include "platform/file_copy.h"
#include "platform/fs_ops.h"
#include "platform/parallel_for.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/saturating.h"
#include "platform/text.h"
#include "platform/trash.h"
#include "platform/uuid.h"

namespace orvel::core {

namespace {

constexpr auto kTickInterval = std::chrono::milliseconds(100);
constexpr auto kJournalInterval = std::chrono::seconds(2);
constexpr auto kStaleTemporaryAge = std::chrono::minutes(1);
constexpr int kMaxNameAttempts = 10000;

std::string lowered(const std::string& path) {
    return platform::Text::lowercased(path);
}

// A run killed mid-copy leaves its hidden temporary behind; one of ours that
// has not changed for a minute belongs to no running copy.
void removeStaleTemporaries(int folderFd, const std::string& folder) {
    const auto now = std::chrono::system_clock::now();
    std::vector<std::string> stale;
    platform::DirReader reader(folderFd, ".");
    while (auto entry = reader.next()) {
        if (!entry->name.starts_with(platform::kCopyTemporaryPrefix)) continue;
        struct stat info {};
        if (::fstatat(reader.fd(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != ::geteuid())
            continue;
        const auto changed = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(info.st_mtim.tv_sec)));
        if (now - changed >= kStaleTemporaryAge) stale.push_back(entry->name);
    }
    for (const auto& name : stale) {
        try {
            platform::removeTreeAt(folderFd, name, folder + "/" + name);
        } catch (const std::exception&) {}
    }
}

// Copies that name files in one folder take turns at that folder's lock in the
// kernel, and side by side they spent more CPU spinning on it than they saved.
// So the files bound for one folder are copied one after another by one worker,
// folders side by side. A folder item's contents land in a folder of its own,
// so it is a group by itself. With one worker the plan's order is kept as it is.
struct CopyGroups {
    std::vector<std::vector<size_t>> groups;
    size_t width = 1;
};

// What an item costs a worker, in bytes: its data and, for each file or folder
// it creates, about what copying 64 KiB costs. How many files a folder item
// holds is not known before its copy: it is taken to hold one per 4 KiB of its
// data, so a folder of many small files is never taken for a light one.
constexpr int64_t kItemCostBytes = 64 * 1024;
constexpr int64_t kFolderBytesPerFile = 4 * 1024;

int64_t itemCost(const PlannedCopy& planned) {
    const int64_t bytes = std::max<int64_t>(planned.item.sizeBytes, 0);
    const int64_t created = planned.item.isDirectory ? std::max<int64_t>(1, bytes / kFolderBytesPerFile) : 1;
    const int64_t perItem = std::min(created, std::numeric_limits<int64_t>::max() / kItemCostBytes) * kItemCostBytes;
    return platform::saturatingAdd(bytes, perItem);
}

// The largest group comes first, and only as many workers start as can
// shorten the run: one group is copied by one worker, so once the others fit
// beside the largest one, a further worker only adds CPU (every call costs a
// little more while another thread works in the same file system) for no earlier end.
CopyGroups groupsByFolder(const CopyPlan& plan, size_t maxWidth) {
    CopyGroups result;
    auto& groups = result.groups;
    if (maxWidth <= 1) {
        groups.emplace_back(plan.items.size());
        for (size_t i = 0; i < plan.items.size(); ++i) groups[0][i] = i;
        return result;
    }
    std::map<std::string, size_t> byFolder;
    std::vector<int64_t> weights;
    for (size_t i = 0; i < plan.items.size(); ++i) {
        const auto& planned = plan.items[i];
        size_t at = groups.size();
        if (!planned.item.isDirectory) at = byFolder.try_emplace(planned.folderPath, groups.size()).first->second;
        if (at == groups.size()) {
            groups.emplace_back();
            weights.push_back(0);
        }
        groups[at].push_back(i);
        weights[at] = platform::saturatingAdd(weights[at], itemCost(planned));
    }
    std::vector<size_t> order(groups.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return weights[a] > weights[b]; });
    std::vector<std::vector<size_t>> sorted;
    sorted.reserve(groups.size());
    int64_t total = 0;
    for (size_t i : order) {
        sorted.push_back(std::move(groups[i]));
        total = platform::saturatingAdd(total, weights[i]);
    }
    groups = std::move(sorted);
    if (groups.empty()) return result;
    const int64_t largest = std::max<int64_t>(weights[order[0]], 1);
    const auto needed = static_cast<size_t>(total / largest + (total % largest != 0 ? 1 : 0));
    result.width = std::clamp<size_t>(needed, 1, maxWidth);
    return result;
}

} // namespace

bool CopyEngine::allOnVaultVolume(const std::vector<ReviewItem>& items, const std::string& vaultPath) {
    auto vault = FileCopier::volumeID(vaultPath);
    if (!vault || items.empty()) return false;
    return std::all_of(items.begin(), items.end(),
                       [&](const ReviewItem& item) { return FileCopier::volumeID(item.path) == vault; });
}

bool TickBox::allow() {
    std::lock_guard guard(lock_);
    const auto now = now_();
    if (last_ && now - *last_ < kTickInterval) return false;
    last_ = now;
    return true;
}

CopyEngine::CopyEngine(OrganizerSettings settings, TransferJournal* journal, Copier copier, TrashMove trash)
    : settings_(std::move(settings)), journal_(journal),
      copier_(copier ? std::move(copier)
                     : Copier([](const std::string& from, const CopyTarget& to, bool isDirectory, int64_t size,
                                 CopyProbe& probe) { return FileCopier::copy(from, to, isDirectory, size, probe); })),
      trash_(std::move(trash)) {}

void CopyEngine::cancel() {
    cancelFlag_.cancel();
}

bool CopyEngine::cancelRequested() {
    return cancelFlag_.isCancelled();
}

std::string CopyEngine::preflight(const std::vector<ReviewItem>& items) const {
    auto plan = CopyPlanner::plan(items, settings_);
    if (plan.blocking) throw *plan.blocking;
    if (!plan.vaultPath) throw CopyPreflightError::noVault();
    return *plan.vaultPath;
}

CopySummary CopyEngine::run(const std::vector<ReviewItem>& items, const EventHandler& onEvent) {
    return run(CopyPlanner::plan(items, settings_), onEvent);
}

CopySummary CopyEngine::run(const CopyPlan& plan, const EventHandler& onEvent) {
    if (plan.blocking) throw *plan.blocking;
    if (!plan.vaultPath) throw CopyPreflightError::noVault();
    const std::string vaultPath = *plan.vaultPath;
    const auto start = std::chrono::steady_clock::now();
    auto send = [&](const std::string& path, CopyItemState state) {
        if (onEvent) onEvent(CopyEvent{path, std::move(state)});
    };

    for (const auto& planned : plan.items) send(planned.item.path, CopyItemState::waiting());

    {
        std::lock_guard guard(lock_);
        claimed_.reserve(claimed_.size() + plan.items.size());
        for (const auto& planned : plan.items)
            if (!planned.isSkipped()) claimed_.insert(lowered(planned.destinationPath));
    }
    {
        std::lock_guard guard(journalLock_);
        runEntry_ = TransferJournalEntry{platform::newUUID(), ActivityStamp::now(), vaultPath, {}, std::nullopt};
        runEntry_.items.reserve(plan.items.size());
        runEncoded_.clear();
        runEncoded_.reserve(plan.items.size());
        journalStarted_ = false;
        journalWritten_ = false;
    }

    const size_t count = plan.items.size();
    const size_t maxWidth = settings_.transferMode == TransferMode::gentle ? 1 : 4;
    std::vector<Outcome> outcomes(count, Outcome{CopyItemState::cancelled(), std::nullopt, std::nullopt, std::nullopt});

    // Within a group items start in plan order; once cancelled, none starts and
    // each one left is reported cancelled, in plan order.
    const platform::UniqueFd vaultFd(::open(vaultPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto grouped = groupsByFolder(plan, maxWidth);
    std::vector<char> started(count, 0); // each element written by the one worker of its group
    platform::parallelFor(grouped.groups.size(), grouped.width, cancelFlag_, [&](size_t group) {
        for (const size_t index : grouped.groups[group]) {
            if (cancelRequested()) return;
            started[index] = 1;
            outcomes[index] = copyOne(plan.items[index], vaultPath, vaultFd.get(), onEvent);
        }
    });
    for (size_t i = 0; i < count; ++i)
        if (!started[i]) send(plan.items[i].item.path, CopyItemState::cancelled());
    // Every copy landed: the run's items are taken out of its entry, not copied.
    std::vector<TransferJournalItem> landed;
    std::vector<std::optional<std::string>> landedTexts;
    {
        std::lock_guard guard(journalLock_);
        landed = std::move(runEntry_.items);
        landedTexts = std::move(runEncoded_);
        runEntry_.items.clear();
        runEncoded_.clear();
    }
    const std::set<std::string> unsynced = syncLandedCopies(plan, outcomes, landed, vaultPath, vaultFd.get());

    CopySummary summary;
    std::set<std::string> folders;
    // Keyed by the plan's own paths, which outlive the run.
    std::unordered_map<std::string_view, const Outcome*> originals;
    for (size_t i = 0; i < count; ++i) {
        const auto& outcome = outcomes[i];
        switch (outcome.state.kind) {
        case CopyItemState::Case::copied:
            ++summary.copied;
            summary.bytesCopied += plan.items[i].item.sizeBytes;
            if (outcome.original && outcome.read) originals[plan.items[i].item.path] = &outcome;
            if (outcome.landed) folders.insert(platform::parentPath(landed[*outcome.landed].destination));
            break;
        case CopyItemState::Case::failed: ++summary.failed; break;
        case CopyItemState::Case::cancelled: ++summary.cancelled; break;
        default: break;
        }
    }
    summary.vaultFolders.assign(folders.begin(), folders.end());
    // Items by destination, their texts in the same order.
    std::vector<std::optional<std::string>> encoded;
    {
        std::vector<size_t> order;
        for (size_t i = 0; i < count; ++i)
            if (outcomes[i].state.kind == CopyItemState::Case::copied && outcomes[i].landed)
                order.push_back(*outcomes[i].landed);
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return landed[a].destination < landed[b].destination; });
        summary.journaledItems.reserve(order.size());
        encoded.reserve(order.size());
        for (size_t i : order) {
            summary.journaledItems.push_back(std::move(landed[i]));
            encoded.push_back(std::move(landedTexts[i]));
        }
    }

    if (!summary.journaledItems.empty()) {
        TransferJournalEntry entry;
        bool written = false;
        {
            std::lock_guard guard(journalLock_);
            entry = runEntry_;
            written = journalWritten_;
        }
        entry.items = std::move(summary.journaledItems);
        if (written && updateJournal(entry, encoded)) summary.journalID = entry.id;
        trashOriginals(summary, plan, entry, encoded, originals, unsynced);
        summary.journaledItems = std::move(entry.items);
    }
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return summary;
}

// Originals go to the Trash only once the journal can bring them back: the
// entry is written first, then marked before the first move, then completed
// with where each one landed. A run interrupted between the moves leaves items
// marked as trashed without a location, which the reverter finds in the Trash.
void CopyEngine::trashOriginals(CopySummary& summary, const CopyPlan& plan, TransferJournalEntry& entry,
                                std::vector<std::optional<std::string>>& encoded,
                                const std::unordered_map<std::string_view, const Outcome*>& originals,
                                const std::set<std::string>& unsyncedFolders) {
    std::unordered_set<std::string_view> wanted;
    for (const auto& planned : plan.items)
        if (planned.trashOriginal) wanted.insert(planned.item.path);
    // The originals by folder: each folder is judged from one descriptor, and
    // its originals move together (one sync for each group of their .trashinfo
    // files, not one per original).
    std::vector<std::pair<std::string, size_t>> byFolder;
    std::vector<const Outcome*> outcomeOf(entry.items.size(), nullptr);
    for (size_t i = 0; i < entry.items.size(); ++i) {
        const auto& source = entry.items[i].source;
        if (!wanted.contains(source)) continue;
        const auto found = originals.find(source);
        // A copy whose folder could not be synced might not survive a power cut: its original stays.
        if (found == originals.end() || unsyncedFolders.contains(platform::parentPath(entry.items[i].destination))) {
            ++summary.originalsKept;
            continue;
        }
        outcomeOf[i] = found->second;
        byFolder.emplace_back(platform::parentPath(found->second->read->path), i);
    }
    std::stable_sort(byFolder.begin(), byFolder.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Each original moves only as the file its copy read, from the folder that
    // was real when the copy began, opened without following a link: a folder
    // swapped for a link, another file at the name or the file rewritten in
    // place since refuses the move. A folder's contents are compared with how
    // they were when its copy began, from that same folder.
    std::vector<size_t> toTrash;
    std::vector<platform::JudgedItem> judged;
    platform::UniqueFd folderFd;
    for (size_t k = 0; k < byFolder.size(); ++k) {
        const auto& [folder, i] = byFolder[k];
        const Outcome& outcome = *outcomeOf[i];
        if (k == 0 || folder != byFolder[k - 1].first) {
            folderFd.reset();
            try {
                folderFd = platform::openJudgedFolder(folder, outcome.read->path);
            } catch (const std::exception&) {}
        }
        auto print = folderFd.valid() ? Fingerprint::at(folderFd.get(), platform::lastComponent(outcome.read->path))
                                      : std::nullopt;
        if (!print || *print != *outcome.original) {
            ++summary.originalsKept;
            continue;
        }
        toTrash.push_back(i);
        judged.push_back(*outcome.read);
    }
    folderFd.reset();
    if (toTrash.empty()) return;

    // Only the items that change are encoded again.
    auto reencode = [&](size_t i) {
        if (journal_ && i < encoded.size()) encoded[i] = journal_->encodeItem(entry.items[i]);
    };
    for (size_t i : toTrash) {
        entry.items[i].originalTrashed = true;
        reencode(i);
    }
    if (!summary.journalID || !updateJournal(entry, encoded)) {
        // Nothing moves: the items say so again.
        for (size_t i : toTrash) entry.items[i].originalTrashed = false;
        summary.originalsKept += static_cast<int>(toTrash.size());
        return;
    }
    // An original whose move was refused or failed stayed in place: the
    // journal and the summary say so.
    auto stayed = [&](TransferJournalItem& item) {
        item.originalTrashed = false;
        ++summary.originalsKept;
    };
    if (!trash_) {
        const auto moved = platform::Trash().moveJudged(judged);
        for (size_t k = 0; k < toTrash.size(); ++k) {
            auto& item = entry.items[toTrash[k]];
            if (moved[k].moved)
                item.originalTrashURL = moved[k].moved->trashedPath;
            else
                stayed(item);
            reencode(toTrash[k]);
        }
    } else {
        for (size_t k = 0; k < toTrash.size(); ++k) {
            auto& item = entry.items[toTrash[k]];
            try {
                item.originalTrashURL = trash_(judged[k]);
            } catch (const std::exception&) {
                stayed(item);
            }
            reencode(toTrash[k]);
        }
    }
    updateJournal(entry, encoded);
}

// The copies whose originals are to move survive a power cut once the file
// systems holding their folders are synced: one syncfs per volume instead of a
// file and a folder sync per copy (thousands of journal commits for small
// files). Returns the folders whose copies could not be synced.
std::set<std::string> CopyEngine::syncLandedCopies(const CopyPlan& plan, const std::vector<Outcome>& outcomes,
                                                   const std::vector<TransferJournalItem>& landed,
                                                   const std::string& vaultPath, int vaultFd) {
    std::map<std::string, std::string> folders; // path -> relative to the vault
    for (size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i].state.kind == CopyItemState::Case::copied && plan.items[i].trashOriginal &&
            outcomes[i].landed)
            folders.emplace(platform::parentPath(landed[*outcomes[i].landed].destination),
                            plan.items[i].item.destinationRelative);
    std::set<std::string> failed;
    std::map<dev_t, int> synced; // volume -> 0 or the errno of its sync
    for (const auto& [path, relative] : folders) {
        try {
            // A folder below the vault may be another file system's mount point.
            const platform::UniqueFd folder = vaultFd >= 0
                                                  ? platform::makeFolderChainNoFollow(vaultFd, vaultPath, relative)
                                                  : platform::openFolderChainNoFollow(vaultPath, relative);
            struct stat info {};
            if (::fstat(folder.get(), &info) != 0) throw platform::SystemError(errno, path);
            auto done = synced.find(info.st_dev);
            if (done == synced.end())
                done = synced.emplace(info.st_dev, platform::durability().syncVolume(folder.get())).first;
            if (done->second != 0) failed.insert(path);
        } catch (const std::exception&) {
            failed.insert(path);
        }
    }
    return failed;
}

// The vault is the user's choice; below it, no folder is created through a
// symbolic link and nothing lands inside a protected path. A folder is checked
// once a run but reached again for every copy: one moved away or swapped for a
// link meanwhile must neither take a copy outside the vault nor away from the
// path the journal records.
std::optional<std::string> CopyEngine::prepareFolder(const PlannedCopy& planned, const std::string& vaultPath,
                                                     int vaultFd, platform::UniqueFd& folderFd) {
    bool ready = false;
    {
        std::lock_guard guard(lock_);
        ready = readyFolders_.contains(planned.folderPath);
    }
    if (!ready && PathSafety::isProtected(planned.folderPath, settings_.protectedPaths))
        return "The destination is in a protected location, so nothing is copied there.";
    try {
        folderFd = vaultFd >= 0 ? platform::makeFolderChainNoFollow(vaultFd, vaultPath, planned.item.destinationRelative)
                                : platform::openFolderChainNoFollow(vaultPath, planned.item.destinationRelative);
        if (!ready) removeStaleTemporaries(folderFd.get(), planned.folderPath);
    } catch (const platform::SystemError& error) {
        return platform::errnoText(error.code());
    }
    if (!ready) {
        std::lock_guard guard(lock_);
        readyFolders_.insert(planned.folderPath);
    }
    return std::nullopt;
}

std::optional<std::string> CopyEngine::realFolder(const std::string& folder) {
    {
        std::lock_guard guard(lock_);
        if (const auto found = realFolders_.find(folder); found != realFolders_.end()) return found->second;
    }
    auto real = platform::realPath(folder);
    std::lock_guard guard(lock_);
    return realFolders_.emplace(folder, std::move(real)).first->second;
}

std::string CopyEngine::claimTarget(const std::string& folder, const std::string& name, const std::string& taken) {
    std::lock_guard guard(lock_);
    claimed_.insert(lowered(taken));
    std::string target = CopyPlanner::uniqueTarget(folder, name, claimed_);
    claimed_.insert(lowered(target));
    return target;
}

CopyEngine::Outcome CopyEngine::copyOne(const PlannedCopy& planned, const std::string& vaultPath, int vaultFd,
                                        const EventHandler& onEvent) {
    const std::string& path = planned.item.path;
    auto send = [&](CopyItemState state) {
        if (onEvent) onEvent(CopyEvent{path, std::move(state)});
    };
    auto fail = [&](std::string reason) {
        send(CopyItemState::failed(reason));
        return Outcome{CopyItemState::failed(reason), std::nullopt, std::nullopt, std::nullopt};
    };

    if (cancelRequested()) {
        send(CopyItemState::cancelled());
        return {CopyItemState::cancelled(), std::nullopt, std::nullopt, std::nullopt};
    }
    if (planned.skipReason) return fail(*planned.skipReason);

    platform::UniqueFd folderFd;
    if (auto problem = prepareFolder(planned, vaultPath, vaultFd, folderFd)) return fail(*problem);

    // A name taken since the plan is found by the copy itself, which never
    // replaces anything: the next free name is tried then.
    std::string target = planned.destinationPath;

    send(CopyItemState::copying(0));
    // The copy polls the run's own flag, so cancel() reaches it without a list
    // of running copies, and nothing of it is allocated per item.
    TickBox tick;
    CopyProbe probe(
        [&tick, &send](int64_t bytes) {
            if (tick.allow()) send(CopyItemState::copying(bytes));
        },
        cancelFlag_);

    // Only an original that is to move is compared with how it was when its copy
    // began. A file's copy reads its status as it opens it and reports it with the
    // landed file, so only a folder or a link is asked for one here.
    const bool originalFromCopy = planned.trashOriginal && planned.regularFile;
    auto original = planned.trashOriginal && !originalFromCopy ? Fingerprint::of(path) : std::nullopt;
    // Where the original lies, its folder's links resolved once a run, as the
    // first copy from it begins.
    std::optional<std::string> readPath;
    if (planned.trashOriginal)
        if (const auto folder = realFolder(platform::parentPath(path)))
            readPath = platform::joinPath(*folder, platform::lastComponent(path));
    journalBeforeCopying();
    bool cloned = false;
    for (int attempt = 0;; ++attempt) {
        try {
            // Only a copy whose original will go to the Trash must survive a power cut: the
            // run syncs them all at once (syncLandedCopies) before any original moves.
            const CopyTarget to{folderFd.get(), planned.folderPath, platform::lastComponent(target), false};
            cloned = copier_(path, to, planned.item.isDirectory, planned.item.sizeBytes, probe);
            break;
        } catch (const FileCopierError& error) {
            if (error.kind() == FileCopierError::Kind::cancelled) {
                send(CopyItemState::cancelled());
                return {CopyItemState::cancelled(), std::nullopt, std::nullopt, std::nullopt};
            }
            // Someone took the name since it was picked: take the next one.
            if (error.kind() == FileCopierError::Kind::posix && error.code() == EEXIST && attempt < kMaxNameAttempts) {
                target = claimTarget(planned.folderPath, planned.item.name, target);
                continue;
            }
            return fail(error.what());
        } catch (const std::exception& error) {
            return fail(error.what());
        }
    }

    TransferJournalItem journalItem;
    journalItem.source = path;
    journalItem.destination = target;
    journalItem.sizeBytes = planned.item.sizeBytes;
    journalItem.cloned = cloned;
    journalItem.isDirectory = planned.item.isDirectory;
    if (const auto landed = probe.landedFile()) {
        journalItem.fingerprint = Fingerprint::file(landed->first, landed->second);
        // A file the copy found no longer a file reports none, and its original stays.
        if (originalFromCopy) original = journalItem.fingerprint;
    } else
        journalItem.fingerprint = Fingerprint::at(folderFd.get(), platform::lastComponent(target))
                                      .value_or(Fingerprint{planned.item.sizeBytes, 0, 0});
    // Who the copy is where it landed: an undo moves only that copy.
    journalItem.identity = platform::identityAt(folderFd.get(), platform::lastComponent(target));
    std::optional<std::string> encoded = journal_ ? journal_->encodeItem(journalItem) : std::nullopt;
    const size_t at = journalLanded(std::move(journalItem), std::move(encoded));
    send(CopyItemState::copied(cloned));
    // A copier that cannot tell which file it read leaves its original in place.
    std::optional<platform::JudgedItem> read;
    if (const auto source = probe.source(); readPath && source) read = platform::JudgedItem{*readPath, *source};
    return {CopyItemState::copied(cloned), at, original, std::move(read)};
}

void CopyEngine::journalBeforeCopying() {
    std::lock_guard guard(journalLock_);
    if (journalStarted_) return;
    journalStarted_ = true;
    // Without a written entry the copies still land, but no original moves.
    journalWritten_ = journal_ && journal_->append(runEntry_);
    lastJournalWrite_ = std::chrono::steady_clock::now();
}

size_t CopyEngine::journalLanded(TransferJournalItem item, std::optional<std::string> encoded) {
    std::lock_guard guard(journalLock_);
    const size_t at = runEntry_.items.size();
    runEntry_.items.push_back(std::move(item));
    runEncoded_.push_back(std::move(encoded));
    const auto now = std::chrono::steady_clock::now();
    if (!journalWritten_ || now - lastJournalWrite_ < kJournalInterval) return at;
    updateJournal(runEntry_, runEncoded_);
    lastJournalWrite_ = now;
    return at;
}

platform::StoreStatus CopyEngine::updateJournal(const TransferJournalEntry& entry,
                                                const std::vector<std::optional<std::string>>& encoded) {
    if (encoded.size() != entry.items.size()) return journal_->update(entry);
    std::vector<std::string_view> texts;
    texts.reserve(encoded.size());
    for (const auto& text : encoded) {
        if (!text) return journal_->update(entry);
        texts.emplace_back(*text);
    }
    return journal_->update(entry, texts);
}

} // namespace orvel::core
