/*
 * Copies one item into a folder held open by descriptor and predicts whether such a copy could be
 * a clone. The path overload of copy opens the parent folder and hands over to the descriptor
 * overload, which turns platform exceptions into FileCopierError and checks the size of what
 * landed. Progress, source identity and landed size travel back through the CopyProbe, whose lock
 * guards those fields. cloneTarget keeps its answers per volume in a map shared by all callers in
 * the process, under its own mutex.
 */
#include "core/file_copier.h"

#include <cerrno>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/file_copy.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/volume.h"

namespace orvel::core {

std::optional<uint64_t> FileCopier::volumeID(const std::string& path) {
    try {
        return platform::volumeID(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool FileCopier::canClone(const std::string& source, const std::string& destinationFolder) {
    return canClone(volumeID(source), cloneTarget(destinationFolder));
}

FileCopier::CloneTarget FileCopier::cloneTarget(const std::string& destinationFolder) {
    // The target folder is usually created only at copy time: ask its nearest
    // existing ancestor.
    CloneTarget target;
    // With "/vault/a/b" where only "/vault" exists, the loop tries "/vault/a/b", then "/vault/a",
    // and stops at "/vault". It ends at "/" at the latest, which is never tested for existence.
    std::string ancestor = destinationFolder.empty() ? "/" : destinationFolder;
    while (ancestor != "/" && !platform::lexists(ancestor)) {
        const auto slash = ancestor.rfind('/');
        ancestor = slash == 0 || slash == std::string::npos ? "/" : ancestor.substr(0, slash);
    }
    // True only when the loop did not have to climb, so the folder asked about is itself the
    // ancestor.
    target.folderExists = ancestor == (destinationFolder.empty() ? "/" : destinationFolder);
    target.volume = volumeID(ancestor);
    if (!target.volume) return target;
    // The answer belongs to the mounted volume, and finding it reads the whole mount table.
    static std::mutex mutex;
    static std::map<uint64_t, bool> known;
    {
        // The lock covers the lookup only, not the slow query below. Two threads may therefore
        // both query a new volume, and the later one just overwrites the entry.
        std::lock_guard guard(mutex);
        if (auto found = known.find(*target.volume); found != known.end()) {
            target.clones = found->second;
            return target;
        }
    }
    try {
        target.clones = platform::canClone(ancestor);
    } catch (const std::exception&) {
        // A failed query is not remembered: clones stays false for this caller and the next call
        // asks again.
        return target;
    }
    std::lock_guard guard(mutex);
    known[*target.volume] = target.clones;
    return target;
}

int64_t CopyProbe::bytes() const {
    std::lock_guard guard(lock_);
    return bytes_;
}

void CopyProbe::report(int64_t bytes) {
    {
        std::lock_guard guard(lock_);
        bytes_ = bytes;
    }
    // The lock is already released here, so a callback that calls bytes() does not deadlock on the
    // non-recursive mutex.
    if (onBytes_) onBytes_(bytes);
}

void CopyProbe::landed(int64_t size, const struct timespec& modified) {
    std::lock_guard guard(lock_);
    landed_.emplace(size, modified);
}

std::optional<std::pair<int64_t, struct timespec>> CopyProbe::landedFile() const {
    std::lock_guard guard(lock_);
    return landed_;
}

void CopyProbe::readFrom(const platform::FileIdentity& source) {
    std::lock_guard guard(lock_);
    source_ = source;
}

std::optional<platform::FileIdentity> CopyProbe::source() const {
    std::lock_guard guard(lock_);
    return source_;
}

FileCopierError FileCopierError::posix(int code) {
    return FileCopierError(Kind::posix, platform::errnoText(code), code, 0, 0);
}

FileCopierError FileCopierError::sizeMismatch(int64_t expected, int64_t actual) {
    return FileCopierError(Kind::sizeMismatch,
                           "Copied size " + std::to_string(actual) + " does not match source size " +
                               std::to_string(expected),
                           0, expected, actual);
}

FileCopierError FileCopierError::cancelled() {
    return FileCopierError(Kind::cancelled, "Cancelled", 0, 0, 0);
}

bool FileCopier::copy(const std::string& from, const std::string& to, bool isDirectory, int64_t expectedSize,
                      CopyProbe& probe) {
    const std::string folder = platform::parentPath(to);
    // folderFd must stay in scope until the inner copy returns, because CopyTarget carries only
    // the raw descriptor number.
    platform::UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.valid()) throw FileCopierError::posix(errno);
    return copy(from, CopyTarget{folderFd.get(), folder, platform::lastComponent(to)}, isDirectory, expectedSize,
                probe);
}

bool FileCopier::copy(const std::string& from, const CopyTarget& to, bool isDirectory, int64_t expectedSize,
                      CopyProbe& probe) {
    const std::string& folder = to.folder;

    platform::CopyOptions options;
    options.progress = [&probe](int64_t bytes) { probe.report(bytes); };
    options.cancel = probe.cancelFlag();
    options.durable = to.durable;
    options.likelyFile = !isDirectory;
    platform::CopyOutcome outcome;
    try {
        outcome = platform::copyItemAt(from, to.folderFd, folder, to.name, options);
    } catch (const platform::CopyCancelled&) {
        throw FileCopierError::cancelled();
    } catch (const platform::SystemError& error) {
        // Once the probe is cancelled, a system error counts as the cancellation, whatever its
        // code.
        if (probe.isCancelled()) throw FileCopierError::cancelled();
        throw FileCopierError::posix(error.code());
    }
    // This must come before the size check: the removal below would otherwise delete an item that
    // was there before the copy.
    if (outcome.status == platform::CopyStatus::targetExists) throw FileCopierError::posix(EEXIST);

    // A file that changed since the scan is not the file the user reviewed. The
    // data bytes the copy wrote are the landed file's size; only a link or an
    // empty file is looked at again.
    if (!isDirectory && (outcome.bytes != expectedSize || expectedSize == 0)) {
        // NOFOLLOW measures a link itself, not its target. With 500 bytes expected and 480 landed,
        // the item is removed and the error carries both numbers; a failed status gives -1, which
        // matches no real size.
        struct stat info {};
        int64_t size = ::fstatat(to.folderFd, to.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                           ? static_cast<int64_t>(info.st_size)
                           : -1;
        if (size != expectedSize) {
            // A failed removal is swallowed so that the caller still gets the size mismatch.
            try {
                platform::removeTreeAt(to.folderFd, to.name, to.path());
            } catch (const std::exception&) {}
            throw FileCopierError::sizeMismatch(expectedSize, size);
        }
    }
    // The probe learns of the source and the landed file only after the size check, so a rejected
    // copy leaves neither behind.
    if (outcome.source) probe.readFrom(*outcome.source);
    if (!isDirectory && outcome.fileModified)
        probe.landed(outcome.bytes, timespec{static_cast<time_t>(outcome.fileModified->first),
                                             outcome.fileModified->second});
    probe.report(expectedSize);
    // What happened, not what the volumes allow: ext4 copies on one volume too.
    return outcome.cloned;
}

} // namespace orvel::core
