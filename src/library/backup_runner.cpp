#include "library/backup_runner.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "library/backup_planner.h"
#include "library/library_folders.h"
#include "platform/durability.h"
#include "platform/file_hash.h"
#include "platform/fs_ops.h"
#include "platform/iso_time.h"
#include "platform/paths.h"
#include "platform/posix_error.h"

namespace orvel::library {

namespace BackupRunner {

namespace {

constexpr int kCopyTries = 5;
constexpr size_t kFailureLines = 5;
constexpr const char* kTooMany = "too many files with the same name";

// A failure of one item with the text the user sees.
class ItemFailure : public Error {
public:
    using Error::Error;
};

// What the check learnt of the copy before it was named.
struct Measured {
    int64_t size = -1;
    int64_t modified = 0;               // nanoseconds since 1970
    std::optional<std::string> ownHash; // of the bytes copied, for items the scan hashed
};

using MonthKey = std::tuple<bool, int, int>;

struct MonthFolder {
    ResolvedFolder folder;
    platform::UniqueFd fd;
};

int64_t currentSize(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

class Run {
public:
    Run(const BackupOptions& options, const platform::CancelFlag& cancel, const Progress& progress,
        const CopyFunction& copy)
        : options_(options), cancel_(cancel), progress_(progress), copy_(copy) {
        result_.total = static_cast<int64_t>(options.items.size());
    }

    BackupResult run() {
        const std::string& output = options_.outputPath;
        try {
            LibraryFolders::makeWithParents(output);
        } catch (const platform::SystemError&) {}
        outputFd_.reset(::open(output.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!outputFd_.valid()) {
            result_.error = "Cannot write to " + output + ": it is not a usable folder.";
            return std::move(result_);
        }

        for (const MediaItem& item : options_.items) {
            if (cancel_.isCancelled()) {
                result_.cancelled = true;
                break;
            }
            report(item.fileName);
            try {
                backUp(item);
            } catch (const Error& error) {
                fail(item, error.what());
            }
        }
        result_.foldersReused = static_cast<int64_t>(reused_.size());
        result_.foldersCreated = static_cast<int64_t>(created_.size());
        result_.folders.assign(filled_.begin(), filled_.end());
        record();
        report("");
        return std::move(result_);
    }

private:
    void report(const std::string& currentFile) const {
        if (!progress_) return;
        progress_({result_.total, result_.copied + result_.skipped + result_.failed, result_.copied, result_.skipped,
                   result_.failed, currentFile});
    }

    void fail(const MediaItem& item, const std::string& reason) {
        ++result_.failed;
        if (result_.failures.size() < kFailureLines) result_.failures.push_back(item.fileName + ": " + reason);
    }

    // The month folder of an item, resolved and opened once per run for each
    // (private, year, month); a folder removed meanwhile is resolved again.
    const MonthFolder& monthFolder(const MediaItem& item) {
        const MonthKey key{item.isPrivate, item.year, std::clamp(item.month, 1, 12)};
        if (auto found = months_.find(key); found != months_.end()) {
            struct stat info;
            if (::fstat(found->second.fd.get(), &info) == 0 && info.st_nlink > 0) return found->second;
            months_.erase(found);
        }
        ResolvedFolder folder =
            BackupPlanner::resolve(options_.outputPath, item.year, item.month, item.isPrivate, true);
        platform::UniqueFd fd =
            platform::makeFolderChainNoFollow(outputFd_.get(), options_.outputPath, folder.relativeDir);
        // Counted once the folder is there: a folder that could not be made was never created.
        if (folder.reused && !created_.contains(folder.relativeDir))
            reused_.insert(folder.relativeDir);
        else
            created_.insert(folder.relativeDir);
        return months_.insert_or_assign(key, MonthFolder{std::move(folder), std::move(fd)}).first->second;
    }

    void backUp(const MediaItem& item) {
        const MonthFolder& month = monthFolder(item);
        const ResolvedFolder& folder = month.folder;
        const int folderFd = month.fd.get();

        for (int attempt = 0; attempt < kCopyTries; ++attempt) {
            const PlacedName placed = BackupPlanner::placeName(folderFd, item, options_.skipDuplicates);
            if (placed.alreadyThere) {
                ++result_.skipped;
                addRecord(item, item.contentHash, folder.relativeDir + "/" + placed.name, item.sizeBytes,
                          placed.modified);
                return;
            }
            const std::string& name = placed.name;
            Measured measured;
            platform::CopyOutcome outcome;
            try {
                outcome = copy_(item.sourcePath, folderFd, folder.path, name, copyOptions(item, measured));
            } catch (const platform::SystemError& error) {
                throw ItemFailure(platform::errnoText(error.code()));
            }
            if (outcome.status == platform::CopyStatus::targetExists) continue;
            ++result_.copied;
            result_.bytesCopied += measured.size;
            filled_.insert(folder.relativeDir);
            // Recorded with the hash of what was copied, never the scan's: the
            // source may have changed since, even keeping its size.
            addRecord(item, measured.ownHash, folder.relativeDir + "/" + name, measured.size, measured.modified);
            return;
        }
        throw ItemFailure(kTooMany);
    }

    // The copy is built unnamed or under a hidden temporary, measured, and
    // only then given its name: a wrong size, a failure or a crash leaves
    // nothing under a name in the library.
    platform::CopyOptions copyOptions(const MediaItem& item, Measured& measured) const {
        platform::CopyOptions options;
        options.durable = false; // the whole run is synced once at the end
        options.dropSpecialModeBits = true;
        options.checkFinished = [&item, &measured](int fd, const struct stat& finished) {
            measured.size = finished.st_size;
            measured.modified = platform::nanosecondsOf(finished.st_mtim);
            if (measured.size != item.sizeBytes) {
                const int64_t now = currentSize(item.sourcePath);
                if (measured.size != now)
                    throw ItemFailure("copy is " + std::to_string(measured.size) + " bytes, expected " +
                                      std::to_string(now >= 0 ? now : item.sizeBytes));
            }
            if (item.contentHash) measured.ownHash = platform::sha256OfOpenFileIfWhole(fd);
        };
        return options;
    }

    void addRecord(const MediaItem& item, const std::optional<std::string>& hash, std::string destRelative,
                   int64_t size, int64_t modified) {
        if (!item.contentHash || !hash) return;
        result_.records.push_back({*hash, item.relativePath, size,
                                   platform::isoMillis(std::chrono::system_clock::now()), options_.outputPath,
                                   std::move(destRelative), modified});
    }

    // The copies reach the disk before the history says they are there: a
    // card wiped after the run must not lose what a power cut could take.
    void record() {
        if (result_.copied > 0)
            if (const int error = platform::durability().syncVolume(outputFd_.get())) {
                result_.error = "Files were copied, but sync history was not saved: " + platform::errnoText(error);
                return;
            }
        if (!options_.syncStore || result_.records.empty()) return;
        try {
            options_.syncStore->recordBackup(options_.sourceKey, options_.outputPath, result_.records,
                                             std::chrono::system_clock::now());
        } catch (const Error& error) {
            // A run that only found its files in the library still records them.
            result_.error = std::string(result_.copied > 0 ? "Files were copied, but sync history was not saved: "
                                                           : "Sync history was not saved: ") +
                            error.what();
        }
    }

    const BackupOptions& options_;
    const platform::CancelFlag& cancel_;
    const Progress& progress_;
    const CopyFunction& copy_;
    BackupResult result_;
    platform::UniqueFd outputFd_;
    std::map<MonthKey, MonthFolder> months_;
    std::set<std::string> created_, reused_, filled_;
};

} // namespace

BackupResult runSync(const BackupOptions& options, const platform::CancelFlag& cancel, const Progress& progress,
                     const CopyFunction& copy) {
    return Run(options, cancel, progress, copy).run();
}

platform::BlockingTask<BackupResult> run(BackupOptions options, Progress progress) {
    return platform::runBlocking([options = std::move(options), progress = std::move(progress)](
                                     platform::CancelFlag flag) { return runSync(options, flag, progress); });
}

} // namespace BackupRunner

} // namespace orvel::library
