/*
 * Holds the state of the backup list and of the one opened backup, and runs the slow work on it:
 * finding, measuring, opening, listing, verifying and exporting. Each operation changes fields on
 * the main thread, hands copies to a worker and takes the outcome back on the main thread. Fields
 * are set through assign(), which notes a difference, and publish() then sends the signals, so
 * several changes reach the views as one. A search leads on to measuring sizes, and an opened
 * backup to loading its first page. Encrypted backups first wait as the unlock target until
 * submitUnlock() brings the password.
 */
#include "app/pages/devices/devices_store.h"

#include <QUrl>

#include <algorithm>
#include <concepts>

#include "app/services/background.h"
#include "app/shell/workspace.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "iosbackup/errors.h"
#include "iosbackup/extractor.h"
#include "platform/app_paths.h"
#include "platform/formatters.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"

namespace orvel::app {

using namespace iosbackup;

namespace {

// A worker's outcome: the value, or the failure text.
template <class T>
struct Outcome {
    // Empty means the work failed; only then does the error text count.
    std::optional<T> value;
    std::string error;
};

// Turns an exception into text while still on the worker, so the main thread gets a plain result
// to look at and needs no handler of its own.
template <class Work>
auto attempt(Work work) -> Outcome<std::invoke_result_t<Work>> {
    try {
        return {work(), {}};
    } catch (const std::exception& e) {
        return {std::nullopt, DevicesStore::failureText(e)};
    }
}

} // namespace

DevicesStore::DevicesStore(FilePanels panels, Workspace& workspace, ExtraRoots extraRoots, QObject* parent)
    : QObject(parent), panels_(std::move(panels)), workspace_(workspace), extraRoots_(std::move(extraRoots)) {}

DevicesStore::~DevicesStore() {
    // Keys go with the page even while a worker still holds the session.
    if (session_) session_->lockSession();
}

// One worker, shared by all stores, so folders are measured one after another and do not compete
// for the disk.
platform::WorkerPool* DevicesStore::sizePool() {
    // Kept for the whole run: a page that goes must not wait for a measurement.
    static auto* pool = new platform::WorkerPool(1);
    return pool;
}

// Stores the value and marks the state as changed, but sends nothing; a publish() has to follow.
// An equal value is ignored, which keeps views from redrawing for nothing. A type without a
// comparison counts as changed on each call.
template <class T>
void DevicesStore::assign(T& field, T value) {
    if constexpr (std::equality_comparable<T>) {
        if (field == value) return;
    }
    field = std::move(value);
    dirty_ = true;
}

void DevicesStore::publish() {
    bool rows = rowsDirty_;
    bool any = dirty_ || rowsDirty_;
    // The flags are cleared before the signals go out. A slot may call a setter that publishes
    // again, and clearing afterwards would wipe out the change it had just noted.
    dirty_ = rowsDirty_ = false;
    if (rows) emit rowsChanged();
    // A change of rows raises both signals, rowsChanged() first.
    if (any) emit changed();
}

bool DevicesStore::deniedSystemFolder(const std::vector<BackupRoot>& roots) {
    // Only the system's own backup folder counts here; a folder the user picked that cannot be
    // read does not.
    return std::any_of(roots.begin(), roots.end(), [](const BackupRoot& r) {
        return r.kind == BackupRootKind::finder && r.state == BackupRoot::State::denied;
    });
}

std::string DevicesStore::failureText(const std::exception& error) {
    // The library's own errors carry a description meant for reading. Without one, or for any
    // other exception, what() is used.
    if (auto* backup = dynamic_cast<const IOSBackupError*>(&error)) {
        auto text = backup->description();
        if (!text.empty()) return text;
    }
    return error.what();
}

// Strips blanks and tabs at both ends and keeps those inside: "  IMG 1 " gives "IMG 1" (from 2 to
// 6, so 5 characters). A search of blanks alone gives no value, which means no filter at all
// rather than a search for a blank.
std::optional<std::string> DevicesStore::query(const std::string& search) {
    auto first = search.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    auto last = search.find_last_not_of(" \t");
    return search.substr(first, last - first + 1);
}

std::string DevicesStore::exportPrompt(int64_t count) {
    return "Choose a folder for " + platform::plural(count, "file") + ". The backup itself is never changed.";
}

// firstReason is read only when something was skipped, so a caller with nothing skipped may pass
// an empty one.
std::string DevicesStore::exportOutcome(int64_t written, int64_t skipped, const std::string& firstReason,
                                        const std::string& folder) {
    std::string text = "Exported " + platform::plural(written, "file") + " to " + folder + ".";
    if (skipped > 0) {
        text += " Skipped " + std::to_string(skipped) + ": " + firstReason;
        if (skipped != 1) text += " (and others).";
    }
    return text;
}

int64_t DevicesStore::pageCount() const {
    if (total_ <= 0) return 1;
    // Rounds up so that a partly filled last page counts: with a page size of 100, 101 files give
    // (101 + 99) / 100 = 2 pages, and 100 files give 1. An empty list still has one page, which
    // keeps page 0 valid.
    return (total_ + pageSize - 1) / pageSize;
}

// Fields the browser writes

void DevicesStore::setCategory(std::optional<BackupCategoryID> category) {
    // Sets the field and reports it, but loads nothing. The same goes for the search and the page
    // index: the rows follow only when reload() is called.
    assign(category_, category);
    publish();
}

void DevicesStore::setSearch(const std::string& text) {
    assign(search_, text);
    publish();
}

void DevicesStore::setPageIndex(int64_t index) {
    assign(pageIndex_, index);
    publish();
}

void DevicesStore::setSelection(std::map<std::string, ManifestEntry> selection) {
    if (selection_ == selection) return;
    selection_ = std::move(selection);
    dirty_ = true;
    publish();
}

void DevicesStore::dismissUnlock() {
    // Clearing the target is what makes the page finish and drop its password sheet.
    assign(unlockTarget_, std::optional<BackupInfo>());
    assign(unlockError_, std::optional<std::string>());
    assign(unlocking_, false);
    publish();
}

// Discovery and sizes

std::vector<std::string> DevicesStore::rememberedFolders() {
    std::vector<std::string> folders;
    const auto stored = platform::UserDefaults::standard().jsonValue(rememberedFoldersKey);
    // The stored value may be missing or of another shape. Anything but an array reads as no
    // folders, and items that are empty or not text are passed over.
    if (!stored || !(*stored).is_array()) return folders;
    for (const auto& item : *stored)
        if (item.is_string() && !item.get<std::string>().empty()) folders.push_back(item.get<std::string>());
    return folders;
}

namespace {

void storeRemembered(const std::vector<std::string>& folders) {
    platform::UserDefaults::standard().set(DevicesStore::rememberedFoldersKey, nlohmann::json(folders));
}

// The folder a chosen backup was remembered by: the backup folder itself or
// the folder of several that holds it.
std::optional<std::string> rememberedSource(const BackupInfo& info, const std::vector<std::string>& folders) {
    // Backups found in the other roots never came from the remembered list, even if their paths
    // happen to match.
    if (info.rootKind != BackupRootKind::picked) return std::nullopt;
    // Looks one level up and no further: a remembered /b covers the backups /b and /b/ID, but not
    // /b/x/ID.
    for (const auto& folder : folders)
        if (folder == info.path || folder == platform::parentPath(info.path)) return folder;
    return std::nullopt;
}

// A backup folder is read as one backup; any other folder as a folder of
// backups, as the system keeps them (one folder per device).
std::vector<BackupInfo> backupsIn(const std::string& folder) {
    if (BackupDiscovery::isBackupFolder(folder)) return {BackupDiscovery::inspect(folder, BackupRootKind::picked)};
    auto found = BackupDiscovery::discover({{folder, BackupRootKind::picked}}).backups;
    // Nothing there: the reason of a folder that is no backup.
    if (found.empty()) return {BackupDiscovery::inspect(folder, BackupRootKind::picked)};
    return found;
}

} // namespace

void DevicesStore::discover() {
    if (discovering_) return;
    assign(discovering_, true);
    publish();
    // The extra roots and the remembered folders are gathered before the work is handed over,
    // because asking for them reads the device model, which lives on the main thread.
    std::vector<RootCandidate> extra = extraRoots_ ? extraRoots_() : std::vector<RootCandidate>{};
    std::string home = platform::AppPaths::homeFolder();
    runInBackground(
        this,
        [extra = std::move(extra), remembered = rememberedFolders(), home]() mutable {
            // Remembered folders are of two kinds. A folder of several backups is searched like
            // the other roots; a folder that is itself a backup is inspected on its own after the
            // search.
            std::vector<std::string> single;
            for (const auto& folder : remembered) {
                if (BackupDiscovery::isBackupFolder(folder))
                    single.push_back(folder);
                else
                    extra.push_back({folder, BackupRootKind::picked});
            }
            Discovery found = BackupDiscovery::discover(BackupDiscovery::standardRoots(extra, home));
            for (const auto& folder : single) {
                // A remembered backup that fails to be read is left out of this result only. The
                // folder stays remembered and is tried again at the next search.
                auto info = attempt([&] { return BackupDiscovery::inspect(folder, BackupRootKind::picked); });
                // The same backup may already have turned up under another root. Ids must stay
                // unique in the list, as sizes are kept by id, so the first find wins.
                if (info.value && std::none_of(found.backups.begin(), found.backups.end(),
                                               [&](const BackupInfo& b) { return b.id == info.value->id; }))
                    found.backups.push_back(std::move(*info.value));
            }
            return found;
        },
        [this](Discovery found) {
            assign(roots_, std::move(found.roots));
            // The list is replaced as a whole, but sizes_ is kept, so known backups show their
            // size at once and are not measured again. Clearing sizeFailed_ gives those that
            // failed another try.
            assign(backups_, std::move(found.backups));
            assign(discovering_, false);
            assign(discovered_, true);
            sizeFailed_.clear();
            publish();
            measureNext();
        });
}

// Measures one backup and calls itself again when the result is in, until each has either a size
// or a noted failure. The flag keeps a second chain from starting when a search or a picked folder
// calls this while one is under way.
void DevicesStore::measureNext() {
    if (measuring_) return;
    auto next = std::find_if(backups_.begin(), backups_.end(),
                             [this](const BackupInfo& b) { return !sizes_.count(b.id) && !sizeFailed_.count(b.id); });
    if (next == backups_.end()) return;
    measuring_ = true;
    // Copied, because the list may be replaced while the worker is measuring and the iterator
    // would then dangle.
    std::string id = next->id;
    std::string path = next->path;
    runInBackground(
        this, [path] { return attempt([&] { return BackupDiscovery::backupSize(path); }); },
        [this, id](Outcome<int64_t> size) {
            measuring_ = false;
            if (size.value) {
                // Changed in a copy, so that assign() can compare it with the old map and note the
                // difference.
                auto sizes = sizes_;
                sizes[id] = *size.value;
                assign(sizes_, std::move(sizes));
            } else {
                // Without this note a folder that cannot be measured would be chosen again and
                // again, and the chain would never end.
                sizeFailed_.insert(id);
            }
            publish();
            // Sent after a failed measurement too.
            emit sizeMeasured();
            measureNext();
        },
        sizePool());
}

void DevicesStore::pickBackupFolder() {
    if (!panels_.chooseFolderFor) return;
    auto folder =
        panels_.chooseFolderFor({QStringLiteral("Choose backup"),
                                 QStringLiteral("Choose an iPhone backup folder (it contains Manifest.plist)."),
                                 false,
                                 {},
                                 {}});
    // Cancelling the panel changes nothing, not even an earlier error.
    if (!folder || folder->isEmpty()) return;
    ++picksPending_;
    // Inspecting reads the folder's plists: a worker's job, never the main thread's.
    runInBackground(
        this, [path = folder->toStdString()] { return attempt([&] { return backupsIn(path); }); },
        [this, path = folder->toStdString()](Outcome<std::vector<BackupInfo>> picked) {
            // Lowered before the outcome is looked at, so a failed pick is counted off as well.
            --picksPending_;
            // On failure the folder is not remembered and the list stays as it is.
            if (!picked.value) {
                assign(openError_, std::optional<std::string>(picked.error));
                publish();
                return;
            }
            // The chosen folder is remembered, not each backup in it. For a folder of several,
            // later searches therefore also find backups added to it since. A folder chosen twice
            // is stored once.
            auto remembered = rememberedFolders();
            if (std::find(remembered.begin(), remembered.end(), path) == remembered.end()) {
                remembered.push_back(path);
                storeRemembered(remembered);
            }
            auto backups = backups_;
            for (auto& info : *picked.value) {
                // The id is copied because the entry itself may be moved into the list below. New
                // backups go to the front one by one, so a folder giving A and B puts B before A,
                // both ahead of the older rows. One already listed keeps its place.
                const std::string id = info.id;
                if (std::none_of(backups.begin(), backups.end(), [&](const BackupInfo& b) { return b.id == id; }))
                    backups.insert(backups.begin(), std::move(info));
            }
            assign(backups_, std::move(backups));
            assign(openError_, std::optional<std::string>());
            publish();
            measureNext();
        });
}

// Forgets the folder the backup came from and changes nothing on disk. All rows from that folder
// go together: with /b remembered, removing /b/1 takes /b/2 along, since the next search would no
// longer find either there. A backup with no remembered source is left alone.
void DevicesStore::removeFromList(const BackupInfo& info) {
    auto remembered = rememberedFolders();
    const auto source = rememberedSource(info, remembered);
    if (!source) return;
    std::erase(remembered, *source);
    storeRemembered(remembered);
    auto backups = backups_;
    std::erase_if(backups, [&](const BackupInfo& b) { return rememberedSource(b, {*source}).has_value(); });
    assign(backups_, std::move(backups));
    publish();
}

// Opening

void DevicesStore::begin(const BackupInfo& info) {
    assign(openError_, std::optional<std::string>());
    // An encrypted backup only becomes the unlock target here; opening goes on in submitUnlock().
    // The purpose is set each time because the same sheet also serves verification.
    if (info.encrypted) {
        assign(unlockPurpose_, UnlockPurpose::open);
        assign(unlockError_, std::optional<std::string>());
        assign(unlockTarget_, std::optional<BackupInfo>(info));
        publish();
        return;
    }
    publish();
    open(info, nullptr);
}

void DevicesStore::submitUnlock(SecretBytes password) {
    if (!unlockTarget_ || unlocking_) return; // the password is wiped as it goes
    assign(unlocking_, true);
    assign(unlockError_, std::optional<std::string>());
    publish();
    // Shared, so that the worker's function can hold the password without copying its bytes and
    // wipe it once it has been used.
    auto secret = std::make_shared<SecretBytes>(std::move(password));
    if (unlockPurpose_ == UnlockPurpose::verify)
        runVerify(*unlockTarget_, std::move(secret));
    else
        open(*unlockTarget_, std::move(secret));
}

void DevicesStore::open(const BackupInfo& info, std::shared_ptr<SecretBytes> password) {
    runInBackground(
        this,
        [info, password]() mutable {
            // The summary walks every entry: it is made here, not on the main thread.
            auto result = attempt([&] {
                // Opening and summing up are one attempt: if the summary fails, the backup counts
                // as not opened.
                auto session = BackupSession::open(info, password.get());
                auto summary = session->summary();
                return std::make_pair(std::move(session), std::move(summary));
            });
            // Reached after a failed attempt as well, since attempt() returns the failure as a
            // value.
            if (password) password->wipe();
            return result;
        },
        [this, info](Outcome<std::pair<std::shared_ptr<BackupSession>, BackupSummary>> opened) {
            assign(unlocking_, false);
            // A failure leaves any session opened earlier in place. For an encrypted backup the
            // target stays too, so the sheet shows the reason and can take another password;
            // otherwise the reason goes to the notice on the page.
            if (!opened.value) {
                if (info.encrypted)
                    assign(unlockError_, std::optional<std::string>(opened.error));
                else
                    assign(openError_, std::optional<std::string>(opened.error));
                publish();
                return;
            }
            assign(unlockTarget_, std::optional<BackupInfo>());
            // The earlier session is locked, not just released, because a worker may still hold a
            // pointer to it.
            if (session_) session_->lockSession();
            session_ = std::move(opened.value->first);
            summary_ = std::move(opened.value->second);
            // Session and summary are set directly, without assign(), so the change is noted by
            // hand.
            dirty_ = true;
            // Filter, search, page, selection and the messages belong to the backup opened before.
            // File ids selected there must not carry over into an export from this one.
            assign(category_, std::optional<BackupCategoryID>());
            assign(search_, std::string());
            assign(pageIndex_, int64_t{0});
            if (!selection_.empty()) {
                selection_.clear();
                rowsDirty_ = true;
            }
            assign(exportMessage_, std::optional<std::string>());
            verifyReport_.reset();
            assign(verifyError_, std::optional<std::string>());
            publish();
            reload();
        });
}

// The file list

void DevicesStore::reload() {
    if (!session_) return;
    // Each request takes a new number, and its result is accepted only while that number is the
    // latest. Typing quickly in the search thus ends with the rows of the last text, whichever
    // worker finishes first.
    uint64_t token = ++listToken_;
    BackupSession::Filter filter;
    filter.category = category_;
    filter.search = query(search_);
    filter.kind = FileFlag::file;
    // With a page size of 100, page index 2 starts at row 200.
    int64_t offset = pageIndex_ * pageSize;
    assign(listing_, true);
    publish();
    // The copied pointer keeps the session object alive for the worker even if the store lets go
    // of it meanwhile.
    runInBackground(
        this, [session = session_, filter, offset] { return session->list(filter, offset, pageSize); },
        [this, token](BackupSession::Page page) {
            if (token != listToken_) return; // a newer request or a close came in between
            rows_ = std::move(page.rows);
            rowsDirty_ = true;
            assign(total_, page.total);
            assign(listing_, false);
            publish();
        });
}

void DevicesStore::step(int64_t pages) {
    int64_t next = pageIndex_ + pages;
    // A step past either end is ignored, not shortened: with 3 pages and index 2, one step on
    // would give 3 and nothing happens.
    if (next < 0 || next >= pageCount()) return;
    assign(pageIndex_, next);
    publish();
    reload();
}

void DevicesStore::selectPage() {
    // Adds the loaded page to what is already selected, so files from several pages can be
    // gathered. Entries are keyed by file id, so selecting the same page twice changes nothing.
    auto selection = selection_;
    for (const auto& row : rows_) selection[row.fileID] = row;
    setSelection(std::move(selection));
}

void DevicesStore::close() {
    // Makes a listing still under way out of date; otherwise its result would put the closed
    // backup's rows back.
    ++listToken_;
    if (session_) session_->lockSession();
    // Noted only if there was something to drop, so closing twice sends no needless signal.
    if (session_ || summary_) dirty_ = true;
    session_.reset();
    summary_.reset();
    if (!rows_.empty() || !selection_.empty()) rowsDirty_ = true;
    rows_.clear();
    selection_.clear();
    assign(total_, int64_t{0});
    assign(exportMessage_, std::optional<std::string>());
    if (verifyReport_) dirty_ = true;
    verifyReport_.reset();
    assign(verifyError_, std::optional<std::string>());
    publish();
}

// Verification

void DevicesStore::beginVerify() {
    if (!session_) return;
    BackupInfo info = session_->info();
    // The old report goes before the new check starts, so it cannot be taken for the new result.
    if (verifyReport_) dirty_ = true;
    verifyReport_.reset();
    assign(verifyError_, std::optional<std::string>());
    // The password given for opening was wiped afterwards, so an encrypted backup has to ask for
    // it again. Verification then goes on from submitUnlock().
    if (info.encrypted) {
        assign(unlockPurpose_, UnlockPurpose::verify);
        assign(unlockError_, std::optional<std::string>());
        assign(unlockTarget_, std::optional<BackupInfo>(info));
        publish();
        return;
    }
    publish();
    runVerify(info, nullptr);
}

void DevicesStore::runVerify(const BackupInfo& info, std::shared_ptr<SecretBytes> password) {
    assign(verifying_, true);
    assign(verifyError_, std::optional<std::string>());
    publish();
    runInBackground(
        this,
        [info, password]() mutable {
            auto result = attempt([&] { return BackupVerifier::verify(info, password.get(), verifySamples); });
            if (password) password->wipe();
            return result;
        },
        [this, info](Outcome<VerifyReport> report) {
            assign(verifying_, false);
            assign(unlocking_, false);
            // There are three ways out. A report clears the target, which closes the sheet. A
            // failure while the sheet still waits for this same backup is shown there, ready for
            // another password. If the sheet was dismissed meanwhile, or the backup has no
            // password, the failure goes to the browser's own verify error.
            if (report.value) {
                assign(unlockTarget_, std::optional<BackupInfo>());
                verifyReport_ = std::move(report.value);
                dirty_ = true;
            } else if (info.encrypted && unlockTarget_ == info) {
                assign(unlockError_, std::optional<std::string>(report.error));
            } else {
                assign(verifyError_, std::optional<std::string>(report.error));
            }
            publish();
        });
}

// Export

void DevicesStore::exportFiles(const std::vector<ManifestEntry>& entries) {
    // One export at a time; a second request during a run is dropped before the folder panel
    // opens.
    if (!session_ || entries.empty() || exporting_ || !panels_.chooseFolderFor) return;
    auto count = static_cast<int64_t>(entries.size());
    auto folder = panels_.chooseFolderFor({QStringLiteral("Export here"), design::qs(exportPrompt(count)), true, {}, {}});
    if (!folder || folder->isEmpty()) return;
    std::string destination = folder->toStdString();
    try {
        // Checked before any worker starts, against the folder of the opened backup. A refusal
        // arrives as an exception and becomes the export message, with nothing written.
        BackupExtractor::checkDestination(destination, session_->info().path);
    } catch (const std::exception& e) {
        assign(exportMessage_, std::optional<std::string>(failureText(e)));
        assign(exportIsError_, true);
        publish();
        return;
    }
    assign(exporting_, true);
    assign(exportMessage_, std::optional<std::string>("Exporting " + platform::plural(count, "file") + "\u2026"));
    assign(exportIsError_, false);
    publish();
    runInBackground(
        this,
        [session = session_, entries, destination] {
            // The entries were captured as a copy, so the selection may change while the export
            // runs.
            return attempt([&] { return BackupExtractor::extract(entries, *session, destination); });
        },
        [this, destination](Outcome<BackupExtractor::Result> result) {
            assign(exporting_, false);
            if (!result.value) {
                assign(exportMessage_, std::optional<std::string>(result.error));
                assign(exportIsError_, true);
            } else {
                auto written = static_cast<int64_t>(result.value->written.size());
                auto skipped = static_cast<int64_t>(result.value->skipped.size());
                // front() is valid only on a list that is not empty, hence the check on the count.
                std::string first = skipped > 0 ? result.value->skipped.front().reason : std::string();
                assign(exportMessage_, std::optional<std::string>(exportOutcome(written, skipped, first, destination)));
                // Counts as an error only if nothing at all came out: 5 written and 2 skipped is a
                // success with a remark, 0 written and 2 skipped an error.
                assign(exportIsError_, skipped > 0 && written == 0);
            }
            publish();
        });
}

QStringList DevicesStore::deniedFolders(const std::vector<BackupRoot>& roots) {
    QStringList paths;
    for (const BackupRoot& root : roots)
        if (root.state == BackupRoot::State::denied) paths << QString::fromStdString(root.path);
    return paths;
}

void DevicesStore::showDeniedFolders() {
    const QStringList paths = deniedFolders(roots_);
    if (!paths.isEmpty()) workspace_.revealInFileManager(paths);
}

} // namespace orvel::app
