#include "search/vault_indexer.h"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "core/organizer_settings.h"
#include "core/path_safety.h"
#include "platform/fs_ops.h"
#include "platform/package_folders.h"
#include "platform/paths.h"
#include "platform/progress_throttle.h"
#include "platform/task_pool.h"
#include "platform/text.h"
#include "platform/tree_walk.h"
#include "search/index_policy.h"
#include "search/search_index.h"

namespace orvel::search {

namespace {

using Phase = IndexProgress::Phase;

constexpr std::array<platform::EnumName<Phase>, 3> phaseNames{{
    {Phase::scanning, "scanning"},
    {Phase::finishing, "finishing"},
    {Phase::done, "done"},
}};

// The walk checks for cancellation and lets other threads run this often.
constexpr int kCheckEvery = 200;

// Finished files are written together, in one transaction, once this many
// have gathered, their text reaches this size, or the oldest has waited this
// long (so searches see a long run's files as it goes).
constexpr size_t kBatchFiles = 256;
constexpr size_t kBatchBytes = size_t(8) << 20;
constexpr auto kBatchAge = std::chrono::seconds(1);

double secondsSince1970(std::chrono::system_clock::time_point moment) {
    return std::chrono::duration<double>(moment.time_since_epoch()).count();
}

struct Job {
    std::string path;
    std::string ext;
    std::string name;
    int64_t size = 0;
    double mtime = 0;
    bool isNew = false;
};

struct Outcome {
    bool isNew = false;
    bool failed = false;
    std::string name;
    FileRecord record;        // what to write for the file
    std::exception_ptr error; // the task ended without a record
};

double secondsOf(const struct timespec& t) {
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The same file, unchanged, as far as its status tells.
bool sameStatus(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Up to maxConcurrency tasks that extract the files the walk hands them, on
// the pool beside the walk. Outcomes are taken back by the run's own thread,
// in the order the tasks finish, and written by it in batches.
class Extractions {
public:
    Extractions(const ExtractionOptions& options, const VaultIndexer::Extract& extract,
                const platform::CancelFlag& cancel)
        : options_(options), extract_(extract), cancel_(cancel) {}

    ~Extractions() { abandon(); }

    int inFlight() const { return int(pool_.inFlight()); }

    void start(Job job) {
        pool_.start([this, job = std::move(job)] { return extract(job); });
    }

    // The next finished task; waits for one when asked to, else none when
    // nothing has finished yet.
    std::optional<Outcome> take(bool wait) { return pool_.take(wait); }

    // Tasks not yet under way end without extracting; those under way drop
    // their result.
    void abandon() { abandoned_ = true; }

    void awaitAll() { pool_.drain(); }

private:
    bool stopping() const { return abandoned_ || cancel_.isCancelled(); }

    // The file's status is taken before and after it is read: a file that
    // changed meanwhile (or was swapped for another) is written with what was
    // read but not as current, so the next run reads it again. A file gone
    // before it is read is written with no text, not as current either.
    Outcome extract(const Job& job) const {
        Outcome outcome{job.isNew, false, job.name, {}, nullptr};
        try {
            if (stopping()) throw platform::Cancelled();
            struct stat before {};
            const bool seen = ::lstat(job.path.c_str(), &before) == 0;
            const int64_t size = seen ? int64_t(before.st_size) : job.size;
            const Extraction extraction = extract_(job.path, job.ext, size, options_, cancel_);
            if (stopping()) throw platform::Cancelled();
            struct stat after {};
            const bool settled = seen && ::lstat(job.path.c_str(), &after) == 0 && sameStatus(before, after);
            outcome.record =
                FileRecord{job.path,           size,   seen ? secondsOf(before.st_mtim) : job.mtime, extraction.text,
                           extraction.ocrDone, settled};
            outcome.failed = extraction.failed;
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }

    const ExtractionOptions& options_;
    const VaultIndexer::Extract& extract_;
    platform::CancelFlag cancel_;
    std::atomic<bool> abandoned_{false};
    // Last, so it is gone (its tasks finished) before what they read.
    platform::TaskPool<Outcome> pool_{VaultIndexer::maxConcurrency};
};

Extraction extractWithSharedPool(const std::string& path, std::string_view ext, int64_t size,
                                 const ExtractionOptions& options, platform::CancelFlag cancel) {
    return Extractor::extract(path, ext, size, options, std::move(cancel));
}

// One run of an indexer: the rows the walk has not met yet, the finished
// files waiting for the next batch write, and the counts so far.
class IndexRun {
public:
    IndexRun(SearchIndex& index, std::string root, std::unordered_map<std::string, IndexedFile> existing,
             std::vector<std::string> protectedRoots, const ExtractionOptions& options,
             const VaultIndexer::Extract& extract, const VaultIndexer::Progress& progress,
             const platform::CancelFlag& cancel)
        : index_(index), root_(std::move(root)), existing_(std::move(existing)),
          protectedRoots_(std::move(protectedRoots)), options_(options), progress_(progress), cancel_(cancel),
          tasks_(options, extract, cancel) {}

    // Walks the vault, extracting and writing new and changed files as it
    // goes; what the walk meets is taken out of the rows it has yet to meet.
    void walk() {
        platform::TreeVisitor visitor;
        visitor.entry = [this](const platform::WalkEntry& walked) { return visit(walked); };
        // An entry that could not be examined is skipped; a folder that could not
        // be listed (the last entry lies in it) is passed over.
        visitor.failed = [this](const std::string& path, int) {
            if (path != root_ && !platform::isInside(lastEntry_, path)) ++summary_.skipped;
        };

        const auto walked = platform::walkTree(root_, visitor);
        if (walked.rootError != 0) {
            tasks_.abandon();
            tasks_.awaitAll();
            throw SearchIndexError("Could not read the vault folder.");
        }
        if (walked.stopped) { // the visitor stops the walk only for a cancel
            // What finished extracting is kept, as if each had been written when it finished.
            while (auto finished = tasks_.take(true))
                if (!finished->error) batch_.push_back(std::move(finished->record));
            flush();
            throw platform::Cancelled();
        }
        while (auto finished = tasks_.take(true)) account(std::move(*finished));
        flush();
        cancel_.throwIfCancelled();
    }

    // Removes the rows of the paths the walk no longer found.
    void removeVanished() {
        gate_.pass(true);
        report(Phase::finishing, {});
        std::vector<std::string> vanished;
        vanished.reserve(existing_.size());
        for (const auto& entry : existing_) vanished.push_back(entry.first);
        index_.remove(vanished);
        summary_.removed = int(vanished.size());
        // Removed and replaced rows (of this run or of one that ended early) leave
        // their words in the full-text index until it is rewritten.
        if (index_.mergeOwed()) index_.compact();
    }

    IndexSummary finish() {
        index_.setMeta("lastIndexedAt", fmt::format("{}", secondsSince1970(std::chrono::system_clock::now())));
        // The index is whole again: what a damaged one held is not kept.
        index_.removeSetAside();
        report(Phase::done, {});
        return summary_;
    }

private:
    // What the index holds of a file the walk met.
    enum class Stored { nothing, older, same };

    void report(Phase phase, std::string name) const {
        if (progress_)
            progress_(
                {phase, summary_.scanned, summary_.added + summary_.updated, summary_.unchanged, std::move(name)});
    }

    void tick(const std::string& name) {
        if (gate_.pass()) report(Phase::scanning, name);
    }

    bool isProtected(const std::string& path) const {
        for (const auto& protectedRoot : protectedRoots_)
            if (platform::isInside(path, protectedRoot)) return true;
        return false;
    }

    platform::WalkStep visit(const platform::WalkEntry& walked) {
        const std::string& path = walked.path;
        const struct stat& info = walked.info;
        if (++entries_ % kCheckEvery == 0) {
            if (cancel_.isCancelled()) return platform::WalkStep::stop;
            std::this_thread::yield();
        }
        lastEntry_ = path;
        const std::string_view name = walked.name;
        // Hidden entries are never reached, so they are not counted either.
        if (name.starts_with('.')) return platform::WalkStep::skipChildren;
        if (S_ISLNK(info.st_mode) || !platform::Text::isValidUtf8(name)) {
            ++summary_.skipped;
            return platform::WalkStep::skipChildren;
        }
        if (S_ISDIR(info.st_mode)) return enterFolder(path, name);
        if (!S_ISREG(info.st_mode)) return platform::WalkStep::proceed;
        if (IndexPolicy::shouldSkipFile(name) || isProtected(path) || path == root_ ||
            !platform::isInside(path, root_)) {
            ++summary_.skipped;
            return platform::WalkStep::proceed;
        }
        indexFile(path, name, info);
        return platform::WalkStep::proceed;
    }

    platform::WalkStep enterFolder(const std::string& path, std::string_view name) {
        // A package is one item of someone else's: neither entered nor counted.
        if (platform::isPackageFolderName(name)) return platform::WalkStep::skipChildren;
        if (IndexPolicy::shouldSkipDirectory(name) || isProtected(path)) {
            ++summary_.skipped;
            return platform::WalkStep::skipChildren;
        }
        return platform::WalkStep::proceed;
    }

    // A regular file that passed every skip rule: counted as unchanged, or
    // handed to an extraction task once one is free.
    void indexFile(const std::string& path, std::string_view name, const struct stat& info) {
        const int64_t size = info.st_size;
        const double mtime = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
        ++summary_.scanned;
        std::string ext = SearchIndex::extensionOf(name);
        const Stored stored = meet(path, size, mtime, ext);
        while (auto finished = tasks_.take(false)) account(std::move(*finished));
        if (stored == Stored::same) {
            ++summary_.unchanged;
            tick(std::string(name));
            return;
        }
        while (tasks_.inFlight() >= VaultIndexer::maxConcurrency) account(std::move(*tasks_.take(true)));
        tasks_.start(Job{path, std::move(ext), std::string(name), size, mtime, stored == Stored::nothing});
    }

    // Takes the file's row out of those the walk has yet to meet and says
    // whether it records the file as it is.
    Stored meet(const std::string& path, int64_t size, double mtime, const std::string& ext) {
        const auto known = existing_.find(path);
        if (known == existing_.end()) return Stored::nothing;
        const IndexedFile stored = known->second;
        existing_.erase(known);
        const bool unchanged = stored.current && stored.size == size && std::abs(stored.mtime - mtime) < 0.001 &&
                               !(options_.ocr && Extractor::isImage(ext) && !stored.ocrDone);
        return unchanged ? Stored::same : Stored::older;
    }

    // Takes a finished task's file into the batch, writing the batch once it is due.
    void account(Outcome outcome) {
        if (outcome.error) {
            // A task the cancel stopped has nothing to write; the run stops at its next look.
            if (cancel_.isCancelled()) return;
            fail(outcome.error);
        }
        if (batch_.empty()) batchStarted_ = std::chrono::steady_clock::now();
        batchBytes_ += outcome.record.body.size();
        batch_.push_back(std::move(outcome.record));
        if (batch_.size() >= kBatchFiles || batchBytes_ >= kBatchBytes ||
            std::chrono::steady_clock::now() - batchStarted_ >= kBatchAge) {
            try {
                flush();
            } catch (...) {
                fail(std::current_exception());
            }
        }
        ++(outcome.isNew ? summary_.added : summary_.updated);
        if (outcome.failed) ++summary_.extractionFailures;
        tick(outcome.name);
    }

    void flush() {
        if (batch_.empty()) return;
        index_.upsert(root_, batch_, std::chrono::system_clock::now());
        batch_.clear();
        batchBytes_ = 0;
    }

    [[noreturn]] void fail(std::exception_ptr error) {
        tasks_.abandon();
        tasks_.awaitAll();
        std::rethrow_exception(error);
    }

    SearchIndex& index_;
    const std::string root_;
    // The rows the walk has not met yet: at the end, the files that vanished.
    std::unordered_map<std::string, IndexedFile> existing_;
    const std::vector<std::string> protectedRoots_;
    const ExtractionOptions& options_;
    const VaultIndexer::Progress& progress_;
    platform::CancelFlag cancel_;
    IndexSummary summary_;
    int entries_ = 0;
    std::string lastEntry_;
    platform::ThrottleGate gate_{std::chrono::milliseconds(100)};
    // Finished files wait here for the next batch write.
    std::vector<FileRecord> batch_;
    size_t batchBytes_ = 0;
    std::chrono::steady_clock::time_point batchStarted_;
    Extractions tasks_;
};

} // namespace

std::span<const platform::EnumName<IndexProgress::Phase>> enumNames(IndexProgress::Phase) {
    return phaseNames;
}

VaultIndexer::VaultIndexer(std::shared_ptr<SearchIndex> index, std::string vaultRoot,
                           std::optional<std::vector<std::string>> protectedPaths, ExtractionOptions options)
    : index_(std::move(index)), vaultRoot_(std::move(vaultRoot)), options_(options), extract_(&extractWithSharedPool) {
    protectedPaths_ = protectedPaths
                          ? std::move(*protectedPaths)
                          : core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL()).protectedPaths;
}

std::optional<VaultIndexer> VaultIndexer::fromSettings(std::shared_ptr<SearchIndex> index, ExtractionOptions options) {
    auto settings = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL());
    if (!settings.vaultPath) return std::nullopt;
    return VaultIndexer(std::move(index), *settings.vaultPath, std::move(settings.protectedPaths), options);
}

std::string VaultIndexer::realPath(const std::string& path) {
    if (auto resolved = platform::realPath(path)) return *resolved;
    if (path.starts_with('/')) return platform::standardize(path);
    std::error_code error;
    const std::string cwd = std::filesystem::current_path(error).string();
    return platform::standardize((error ? std::string("/") : cwd) + "/" + path);
}

IndexSummary VaultIndexer::run(const Progress& progress, platform::CancelFlag cancel) const {
    const std::string root = realPath(vaultRoot_);
    struct stat rootInfo {};
    if (::stat(root.c_str(), &rootInfo) != 0 || !S_ISDIR(rootInfo.st_mode))
        throw SearchIndexError("The vault folder does not exist: " + vaultRoot_);
    if (core::PathSafety::isProtected(root, protectedPaths_))
        throw SearchIndexError("The vault folder is inside a protected location and will not be indexed.");
    index_->setMeta("vaultRoot", root);
    // A merge an earlier run left owed; should it fail again, the end of this run reports it.
    if (index_->mergeOwed()) try {
            index_->compact();
        } catch (const SearchIndexError&) {}
    auto existing = index_->existing();
    std::vector<std::string> protectedRoots;
    for (const auto& path : protectedPaths_) protectedRoots.push_back(realPath(path));

    IndexRun pass(*index_, root, std::move(existing), std::move(protectedRoots), options_, extract_, progress, cancel);
    pass.walk();
    pass.removeVanished();
    return pass.finish();
}

} // namespace orvel::search
