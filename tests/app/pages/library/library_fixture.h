/*
 * Lets the Library model and page run with no real media behind them. A test fills in the engine's
 * fields and sets a hold; the model then calls scan, findDuplicates or backup, which hand the work
 * to a worker, and the worker stops at the hold before it builds its answer from those fields. The
 * test waits for `reached`, looks at the phase, then clears `held` or cancels. The mutex covers
 * the scripted results, the sync history and the recorded copies; other plain fields are best set
 * while no worker reads them. settleUntil keeps the event loop turning meanwhile.
 */
#pragma once
// A scripted photo library engine: it answers what the test says, can hold a
// scan, a hash or a copy until the test releases it or cancels, and records
// what it was asked.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <QCoreApplication>

#include "app/pages/library/library_model.h"
#include "app/services/file_panels.h"
#include "support/wait.h"

namespace orvel::test {

// Holds a worker until released or until its run is cancelled. Named apart
// from the reclaim fixtures' Hold: both live in this namespace in one test
// program, and two classes of one name there are one class to the linker.
struct PolledHold {
    std::atomic<bool> held{false};
    // Set on each pass, held or not, and not cleared here. A test that waits for a later pass has
    // to reset it first.
    std::atomic<bool> reached{false};
    void wait(const platform::CancelFlag& cancel) {
        reached = true;
        const auto until = std::chrono::steady_clock::now() + kWaitLimit;
        // The time limit lets the worker go even if a failed test does not release it.
        while (held && !cancel.isCancelled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

inline library::MediaItem mediaItem(const std::string& path, int year, int month,
                                    library::MediaKind kind = library::MediaKind::image, int64_t size = 1000,
                                    int day = 1) {
    // A rough date that counts 365 days a year and 31 a month: March 1, 2024 becomes 54 * 365 + 62
    // = 19772 days after the epoch. Order within a year is kept; the year and month themselves are
    // passed on separately.
    const auto taken = std::chrono::system_clock::time_point(
        std::chrono::hours(24 * 365 * (year - 1970) + 24 * (31 * (month - 1) + day - 1)));
    // Relative to the scanned folder, the path's first one, as the scanner gives it.
    const size_t below = path.find('/', 1);
    // "/src/copy/a.jpg" gives "copy/a.jpg" and "/a.jpg" gives "a.jpg". The path has to start with
    // a slash, as its first character is dropped unseen.
    return library::MediaItem::make(path, below == std::string::npos ? path.substr(1) : path.substr(below + 1), kind,
                                    size, taken, year, month, false, false);
}

class ScriptedEngine : public app::LibraryEngine {
public:
    std::mutex lock;
    library::ScanSummary source;  // what a scan of any folder but the library finds
    library::ScanSummary library; // what a scan of `libraryFolder` finds
    std::string libraryFolder = "/lib";
    std::vector<library::ScanProgress> scanEvents;
    std::map<std::string, std::string> hashes; // id → hash; unknown ids get "h" + id
    library::BackupResult backupResult;
    std::set<std::string> alreadyThere; // source paths the sync history knows
    std::map<std::string, int> listErrors;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> listedOnMainThread{false}; // opening a folder there could stall the window
    std::optional<std::string> vault;
    library::MigrationPlan plan;
    std::optional<library::MigrationPlan> planAfterRun;
    // One for each stage at which a test can stop the work; those left alone let workers straight
    // through.
    PolledHold scanHold, hashHold, backupHold, libraryHold, markHold;
    std::atomic<bool> previewCancelled{false}; // whether the last preview was asked to stop
    // Counted as a read starts, ahead of its hold, so a read that is later cancelled counts too.
    int libraryScans = 0;
    std::vector<library::BackupOptions> backups;

    platform::BlockingTask<library::ScanSummary> scan(library::ScanOptions options,
                                                      library::MediaScanner::Progress progress) override {
        // The worker may run on after this call returns, so the closure owns the options and the
        // callback. It keeps a bare pointer to the engine, which has to live until the task ends.
        return platform::runBlocking([this, options = std::move(options), progress = std::move(progress)](
                                         platform::CancelFlag cancel) { return scanNow(options, cancel, progress); });
    }

    platform::BlockingTask<library::DuplicateReport>
    findDuplicates(std::vector<library::MediaItem> items, library::DuplicateFinder::Progress progress) override {
        return platform::runBlocking([this, items = std::move(items), progress = std::move(progress)](
                                         platform::CancelFlag cancel) { return hashNow(items, cancel, progress); });
    }

    platform::BlockingTask<library::BackupResult> backup(library::BackupOptions options,
                                                         library::BackupRunner::Progress progress) override {
        return platform::runBlocking([this, options = std::move(options), progress = std::move(progress)](
                                         platform::CancelFlag cancel) { return backupNow(options, cancel, progress); });
    }

    library::ScanSummary scanNow(const library::ScanOptions& options, const platform::CancelFlag& cancel,
                                 const library::MediaScanner::Progress& progress) {
        // An exact match of the text: "/lib" reads the library, while "/lib/" would count as a
        // source.
        const bool browsing = options.sourcePath == libraryFolder;
        if (browsing) {
            ++libraryScans;
            libraryHold.wait(cancel);
        } else {
            // Sent ahead of the hold, so a held scan has already reported its progress.
            for (const auto& event : scanEvents) progress(event);
            scanHold.wait(cancel);
        }
        std::lock_guard guard(lock);
        auto out = browsing ? library : source;
        // A cancelled scan still returns the full list; the flag is the one thing that differs.
        out.cancelled = cancel.isCancelled();
        return out;
    }

    library::DuplicateReport hashNow(const std::vector<library::MediaItem>& items, const platform::CancelFlag& cancel,
                                     const library::DuplicateFinder::Progress& progress) {
        progress(0, int(items.size()));
        hashHold.wait(cancel);
        library::DuplicateReport report;
        report.cancelled = cancel.isCancelled();
        // A cancelled check hashes only the first item.
        for (size_t i = 0; i < items.size() && (!report.cancelled || i < 1); ++i) {
            const auto found = hashes.find(items[i].id);
            report.hashes[items[i].id] = found != hashes.end() ? found->second : "h" + items[i].id;
        }
        std::map<std::string, library::DuplicateGroup> byHash;
        for (const auto& item : items) {
            const auto hash = report.hashes.find(item.id);
            if (hash == report.hashes.end()) continue;
            auto& group = byHash[hash->second];
            group.hash = hash->second;
            group.sizeBytes = item.sizeBytes;
            group.items.push_back(item);
        }
        // Groups come out sorted by hash, their items in scan order; two ids given the hash "same"
        // make one group of two.
        for (auto& [hash, group] : byHash)
            if (group.items.size() >= 2) report.groups.push_back(std::move(group));
        progress(int(report.hashes.size()), int(items.size()));
        return report;
    }

    library::BackupResult backupNow(library::BackupOptions options, const platform::CancelFlag& cancel,
                                    const library::BackupRunner::Progress& progress) {
        // An empty copy has no first item to name.
        progress({int64_t(options.items.size()), 0, 0, 0, 0, options.items.empty() ? "" : options.items[0].fileName});
        backupHold.wait(cancel);
        std::lock_guard guard(lock);
        auto result = backupResult;
        result.cancelled = cancel.isCancelled();
        // Done on a cancelled copy as well, and before the options are moved away below. The next
        // marking then finds these items in the history.
        for (const auto& item : options.items) alreadyThere.insert(item.sourcePath);
        backups.push_back(std::move(options));
        return result;
    }

    int listError(const std::string& folder) override {
        if (std::this_thread::get_id() == mainThread) listedOnMainThread = true;
        const auto found = listErrors.find(folder);
        return found == listErrors.end() ? 0 : found->second;
    }

    std::vector<library::MediaItem> markAlreadyBackedUp(std::vector<library::MediaItem> items, const std::string&,
                                                        const std::string&) override {
        // Waits on a flag of its own and not on the run's, so cancelling does not end this hold; a
        // test can keep an outdated marking going that way.
        markHold.wait({});
        std::lock_guard guard(lock);
        // An item without a hash is left unmarked even when the history knows its path.
        for (auto& item : items)
            if (item.contentHash && alreadyThere.contains(item.sourcePath)) item.alreadyBackedUp = true;
        return items;
    }

    library::MergePreview preview(const std::string& output, const std::vector<library::MediaItem>& items,
                                  const platform::CancelFlag& cancel) override {
        previewCancelled = cancel.isCancelled();
        library::MergePreview out{output, int64_t(items.size()), {}, int64_t(items.size())};
        std::set<int> months;
        // March 2024 is keyed 202403, which the next line splits back into 2024 and 3; files of
        // one month share a folder.
        for (const auto& item : items) months.insert(item.year * 100 + item.month);
        for (int key : months) out.folders.push_back({key / 100, key % 100, "", std::to_string(key), false, 1});
        return out;
    }

    std::optional<std::string> vaultFolder() override { return vault; }
    library::MigrationPlan planMigration() override { return plan; }
    library::MigrationOutcome runMigration(const library::MigrationPlan& ran) override {
        library::MigrationOutcome outcome;
        for (const auto& action : ran.actions) outcome.copied.push_back(action.to);
        if (planAfterRun) plan = *planAfterRun;
        return outcome;
    }
};

// Panels that answer the test's folders, one per question, and record the prompts.
struct ScriptedPanels {
    std::vector<QString> answers;
    std::vector<QString> prompts;
    app::FilePanels panels() {
        app::FilePanels out;
        // Holds a pointer to this struct, which must stay where it is while the panels are in use.
        // With no answers left the question comes back unanswered, as if no folder had been
        // chosen.
        out.chooseFolderFor = [this](const app::FilePanels::FolderRequest& request) -> std::optional<QString> {
            prompts.push_back(request.acceptLabel);
            if (answers.empty()) return std::nullopt;
            auto next = answers.front();
            answers.erase(answers.begin());
            return next;
        };
        return out;
    }
};

// Workers' results reach the model through the event loop, so a wait that merely slept would not
// see the phase change.
inline bool settleUntil(const std::function<bool()>& done) {
    return waitUntil(done, kWaitLimit, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
}

} // namespace orvel::test
