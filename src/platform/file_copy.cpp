#include "platform/file_copy.h"

#include "platform/dir_reader.h"
#include "platform/durability.h"
#include "platform/fs_ops.h"
#include "platform/posix_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <vector>

namespace orvel::platform {

namespace {

std::mutex cloneRefusalsLock;
std::set<dev_t> cloneRefusals;

bool cloneInto(int out, int in, dev_t sourceDevice) {
    if (::ioctl(out, FICLONE, in) == 0) return true;
    noteCloneRefused(sourceDevice, errno);
    return false;
}

// A source that is most likely a regular file is opened at once and its status
// read from the descriptor: the one status a file costs. Anything else (a link,
// refused by O_NOFOLLOW; a folder; a pipe, never opened unless it was taken for
// a file) gets its status by path and is returned closed.
UniqueFd openSource(const std::string& path, bool likelyFile, struct stat& info) {
    int openError = 0;
    if (likelyFile) {
        UniqueFd in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (in.valid()) {
            if (::fstat(in.get(), &info) != 0) throw SystemError(errno, path);
            if (S_ISREG(info.st_mode)) return in;
            return {};
        }
        openError = errno;
    }
    if (::lstat(path.c_str(), &info) != 0) throw SystemError(errno, path);
    if (S_ISREG(info.st_mode) && openError != 0 && openError != ELOOP) throw SystemError(openError, path);
    return {};
}

// Who the source is as its copy begins: from the descriptor a file is read
// through, else from one opened on the item itself, and only while that is
// the item `info` describes. A file not open yet is opened again by path, so
// nothing tells which one that will read.
std::optional<FileIdentity> sourceIdentity(const std::string& path, int in, const struct stat& info) {
    UniqueFd opened;
    if (in < 0) {
        if (S_ISREG(info.st_mode)) return std::nullopt;
        opened.reset(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        in = opened.get();
    }
    auto identity = in >= 0 ? identityOfOpen(in) : std::nullopt;
    if (!identity || identity->device != info.st_dev || identity->inode != info.st_ino) return std::nullopt;
    return identity;
}

// The permissions a copy of a file is created with where no one else can
// reach it yet: the source's, writable by its owner so its attributes can be
// written (the final mode comes after them).
mode_t createMode(const struct stat& info) {
    return (info.st_mode & 0777) | S_IWUSR;
}

// A file system without Unix owners and modes (FAT, exFAT, some network and
// user-space ones) refuses them with one of these; the copy goes on without.
bool cannotHoldPermissions(int error) {
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
}

class Copier {
public:
    explicit Copier(const CopyOptions& options) : options_(options) {}

    void checkCancelled() const {
        if (options_.cancel.isCancelled()) throw CopyCancelled();
    }

    // Copies `source` to `name` in the folder open as parentFd, where nothing
    // is at that name and the folder is ours. `target` only names it in errors.
    // `in` is the source when it is open already as a regular file, else -1.
    void copyEntry(const std::string& source, int parentFd, const std::string& name, const std::string& target,
                   const struct stat& info, int in = -1) {
        checkCancelled();
        if (S_ISREG(info.st_mode))
            copyFile(source, in, info, parentFd, name, target);
        else if (S_ISDIR(info.st_mode))
            copyFolder(source, parentFd, name, target, info);
        else if (S_ISLNK(info.st_mode))
            copyLink(source, parentFd, name, target, info);
        else if (S_ISFIFO(info.st_mode))
            copyFifo(parentFd, name, target, info);
        else
            throw SystemError(ENOTSUP, source);
    }

    // Copies a regular file's data and metadata into an open, empty target,
    // then syncs it: the copy may be all that is left once the original goes.
    void copyFileInto(const std::string& source, int targetFd, const std::string& target) {
        UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!in.valid()) throw SystemError(errno, source);
        struct stat info;
        if (::fstat(in.get(), &info) != 0) throw SystemError(errno, source);
        if (!S_ISREG(info.st_mode)) throw SystemError(ENOTSUP, source);
        copyOpenFileInto(in.get(), info, source, targetFd, target);
    }

    // The same from a source already open as `in`, whose status is `info`.
    void copyOpenFileInto(int in, const struct stat& info, const std::string& source, int targetFd,
                          const std::string& target) {
        fileModified_ = {static_cast<int64_t>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec};
        copyData(in, targetFd, info, source, target);
        // A file created with the source's permissions often has its owner and
        // mode already: then they are not set again (two journalled changes).
        struct stat made;
        if (::fstat(targetFd, &made) != 0) throw SystemError(errno, target);
        copyMetadata(in, targetFd, info, target, modeMask(), &made);
        if (int err = options_.durable ? durability().syncFile(targetFd) : 0) throw SystemError(err, target);
    }

    // The copy's own temporary, never copied into itself.
    void skip(const struct stat& info) {
        skipDevice_ = info.st_dev;
        skipInode_ = info.st_ino;
    }

    bool allCloned() const { return files_ > 0 && cloned_ == files_; }
    int64_t bytes() const { return bytes_; }
    // The modification time of the last file copied.
    const std::pair<int64_t, long>& fileModified() const { return fileModified_; }

    void fillFolder(const std::string& source, int targetFd, const std::string& target) {
        std::vector<DirEntry> entries;
        {
            DirReader folder(source, DirReader::Links::refuse);
            if (!folder.valid()) throw SystemError(folder.error(), source);
            while (auto entry = folder.next()) entries.push_back(std::move(*entry));
            if (folder.error() != 0) throw SystemError(folder.error(), source);
        }
        std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
        std::string from = source + "/";
        const size_t stem = from.size();
        for (const auto& entry : entries) {
            from.resize(stem);
            from += entry.name;
            struct stat info;
            UniqueFd in = openSource(from, entry.type == DT_REG, info);
            // A folder copied into itself would otherwise copy its own copy without end.
            if (info.st_dev == skipDevice_ && info.st_ino == skipInode_) continue;
            copyEntry(from, targetFd, entry.name, target + "/" + entry.name, info, in.get());
        }
    }

    // The folder's own metadata, once its contents are in place; then its
    // entries are synced.
    void finishFolder(const std::string& source, int targetFd, const std::string& target,
                      const struct stat& info) const {
        UniqueFd in(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid()) throw SystemError(errno, source);
        copyMetadata(in.get(), targetFd, info, target, modeMask());
        if (int err = options_.durable ? durability().syncFolder(targetFd) : 0) throw SystemError(err, target);
    }

    // The finished copy, before it is named: the caller's check, if any.
    void checkFinished(int fd, const std::string& target) const {
        if (!options_.checkFinished) return;
        struct stat info;
        if (::fstat(fd, &info) != 0) throw SystemError(errno, target);
        options_.checkFinished(fd, info);
    }

private:
    void report() {
        if (options_.progress) options_.progress(bytes_);
    }

    // Files are made only inside the copy's own folder, still private to its
    // owner, so a file may have the source's permissions from the start.
    void copyFile(const std::string& source, int in, const struct stat& info, int parentFd, const std::string& name,
                  const std::string& target) {
        UniqueFd out(
            ::openat(parentFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode(info)));
        if (!out.valid()) throw SystemError(errno, target);
        if (in >= 0)
            copyOpenFileInto(in, info, source, out.get(), target);
        else
            copyFileInto(source, out.get(), target);
    }

    void copyData(int in, int out, const struct stat& inInfo, const std::string& source, const std::string& target) {
        ++files_;
        // A clone shares the blocks; any refusal means the plain copy below.
        if (mayClone(inInfo.st_dev) && cloneInto(out, in, inInfo.st_dev)) {
            struct stat info;
            if (::fstat(out, &info) != 0) throw SystemError(errno, target);
            ++cloned_;
            bytes_ += info.st_size;
            report();
            return;
        }
        if (copySparse(in, out, inInfo, source, target)) return;
        const size_t chunk = static_cast<size_t>(std::max<int64_t>(options_.chunkBytes, 4096));
        bool useRange = true;
        std::vector<char> buffer;
        int64_t copied = 0;
        while (true) {
            checkCancelled();
            ssize_t done = -1;
            if (useRange) {
                done = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
                if (done < 0 &&
                    (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
                    useRange = false;
                    continue;
                }
                if (done < 0 && errno == EINTR) continue;
                if (done < 0) throw SystemError(errno, target);
            } else {
                buffer.resize(std::min<size_t>(chunk, 1 << 20));
                done = ::read(in, buffer.data(), buffer.size());
                if (done < 0 && errno == EINTR) continue;
                if (done < 0) throw SystemError(errno, source);
                if (const int error = writeAll(out, std::string_view(buffer.data(), static_cast<size_t>(done))))
                    throw SystemError(error, target);
            }
            if (done == 0) return;
            bytes_ += done;
            copied += done;
            report();
            // The length seen at the start is reached: no call to find the end.
            if (inInfo.st_size > 0 && copied >= inInfo.st_size) return;
        }
    }

    // A file with holes is copied region by region (as cp does), so the holes
    // stay holes and the copy takes no more room than the original. False,
    // with nothing written, for a file without holes or a file system that
    // cannot say where they are.
    bool copySparse(int in, int out, const struct stat& info, const std::string& source, const std::string& target) {
        if (info.st_size == 0 || static_cast<int64_t>(info.st_blocks) * 512 >= static_cast<int64_t>(info.st_size))
            return false;
        const off_t end = info.st_size;
        if (::lseek(in, 0, SEEK_DATA) < 0 && errno != ENXIO) return false;
        const size_t chunk = static_cast<size_t>(std::max<int64_t>(options_.chunkBytes, 4096));
        std::vector<char> buffer;
        const int64_t start = bytes_;
        off_t at = 0;
        while (at < end) {
            checkCancelled();
            off_t data = ::lseek(in, at, SEEK_DATA);
            if (data < 0 && errno == ENXIO) break; // only a hole is left
            if (data < 0) throw SystemError(errno, source);
            off_t hole = ::lseek(in, data, SEEK_HOLE);
            if (hole < 0) throw SystemError(errno, source);
            if (hole > end) hole = end;
            off_t inOffset = data;
            while (inOffset < hole) {
                checkCancelled();
                const size_t wanted = static_cast<size_t>(std::min<off_t>(hole - inOffset, static_cast<off_t>(chunk)));
                buffer.resize(std::min<size_t>(wanted, 1 << 20));
                const ssize_t done = ::pread(in, buffer.data(), buffer.size(), inOffset);
                if (done < 0 && errno == EINTR) continue;
                if (done < 0) throw SystemError(errno, source);
                if (done == 0) break; // the file shrank meanwhile
                writeAllAt(out, buffer.data(), static_cast<size_t>(done), inOffset, target);
                inOffset += done;
                bytes_ = start + inOffset;
                report();
            }
            at = hole;
        }
        // The trailing hole: the length without data.
        if (::ftruncate(out, end) != 0) throw SystemError(errno, target);
        bytes_ = start + end;
        report();
        return true;
    }

    static void writeAllAt(int fd, const char* data, size_t size, off_t offset, const std::string& target) {
        while (size > 0) {
            ssize_t written = ::pwrite(fd, data, size, offset);
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) throw SystemError(errno, target);
            data += written;
            offset += written;
            size -= static_cast<size_t>(written);
        }
    }

    // Owner first (it clears set-id bits), then extended attributes (ACLs
    // among them), then the mode, then the times, which the others would touch.
    mode_t modeMask() const { return options_.dropSpecialModeBits ? 0777 : 07777; }

    // `made`, when given, is the target's status as it is now.
    static void copyMetadata(int in, int out, const struct stat& info, const std::string& target, mode_t mask,
                             const struct stat* made = nullptr) {
        const bool ownerKept = made && made->st_uid == info.st_uid && made->st_gid == info.st_gid;
        if (!ownerKept && ::fchown(out, info.st_uid, info.st_gid) != 0 && !cannotHoldPermissions(errno))
            throw SystemError(errno, target);
        // An ACL among the attributes can change the mode: it is then set again.
        const bool wroteXattrs = copyXattrs(in, out, target);
        const bool modeKept = made && !wroteXattrs && (made->st_mode & 07777) == (info.st_mode & mask);
        if (!modeKept && ::fchmod(out, info.st_mode & mask) != 0 && !cannotHoldPermissions(errno))
            throw SystemError(errno, target);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        if (::futimens(out, times) != 0) throw SystemError(errno, target);
    }

    // Whether any attribute was written.
    static bool copyXattrs(int in, int out, const std::string& target) {
        ssize_t size = ::flistxattr(in, nullptr, 0);
        if (size <= 0) return false;
        std::vector<char> names(static_cast<size_t>(size));
        size = ::flistxattr(in, names.data(), names.size());
        if (size <= 0) return false;
        bool wrote = false;
        std::vector<char> value;
        for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
            ssize_t length = ::fgetxattr(in, name, nullptr, 0);
            if (length < 0) continue;
            value.resize(static_cast<size_t>(length));
            length = ::fgetxattr(in, name, value.data(), value.size());
            if (length < 0) continue;
            if (::fsetxattr(out, name, value.data(), static_cast<size_t>(length), 0) != 0) {
                // A target without xattrs, or a namespace only the system may write.
                if (errno == ENOTSUP || errno == EPERM || errno == EACCES) continue;
                throw SystemError(errno, target);
            }
            wrote = true;
        }
        return wrote;
    }

    void copyFolder(const std::string& source, int parentFd, const std::string& name, const std::string& target,
                    const struct stat& info) {
        if (::mkdirat(parentFd, name.c_str(), 0700) != 0) throw SystemError(errno, target);
        UniqueFd folder(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid()) throw SystemError(errno, target);
        fillFolder(source, folder.get(), target);
        finishFolder(source, folder.get(), target, info);
    }

    static void copyTimesAndOwner(int parentFd, const std::string& name, const std::string& target,
                                  const struct stat& info) {
        if (::fchownat(parentFd, name.c_str(), info.st_uid, info.st_gid, AT_SYMLINK_NOFOLLOW) != 0 &&
            !cannotHoldPermissions(errno))
            throw SystemError(errno, target);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        if (::utimensat(parentFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) throw SystemError(errno, target);
    }

    static void copyLink(const std::string& source, int parentFd, const std::string& name, const std::string& target,
                         const struct stat& info) {
        std::vector<char> text(static_cast<size_t>(std::max<off_t>(info.st_size, 255)) + 1);
        ssize_t length = ::readlink(source.c_str(), text.data(), text.size());
        if (length < 0) throw SystemError(errno, source);
        if (static_cast<size_t>(length) >= text.size()) throw SystemError(ENAMETOOLONG, source);
        std::string destination(text.data(), static_cast<size_t>(length));
        if (::symlinkat(destination.c_str(), parentFd, name.c_str()) != 0) throw SystemError(errno, target);
        copyTimesAndOwner(parentFd, name, target, info);
    }

    void copyFifo(int parentFd, const std::string& name, const std::string& target, const struct stat& info) const {
        if (::mkfifoat(parentFd, name.c_str(), info.st_mode & modeMask()) != 0) throw SystemError(errno, target);
        copyTimesAndOwner(parentFd, name, target, info);
    }

    const CopyOptions& options_;
    int files_ = 0;
    int cloned_ = 0;
    int64_t bytes_ = 0;
    std::pair<int64_t, long> fileModified_{0, 0};
    dev_t skipDevice_ = 0;
    ino_t skipInode_ = 0;
};

std::string randomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

// Moves the finished temporary to its final name without replacing anything;
// false when the name is taken. Where the file system has no no-replace rename,
// a non-folder is linked and unlinked instead; where it has no links either
// (FAT or exFAT in user space), the name is first taken by an empty file of
// the copy's own, which the rename then replaces.
bool renameIntoPlace(int folderFd, const std::string& temporary, const std::string& finalName, bool isFolder,
                     const std::string& finalPath) {
    int err = durability().rename(folderFd, temporary, folderFd, finalName, RENAME_NOREPLACE);
    if (err == 0) return true;
    if (err == EEXIST) return false;
    if (isFolder || (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)) throw SystemError(err, finalPath);
    if (::linkat(folderFd, temporary.c_str(), folderFd, finalName.c_str(), 0) == 0) {
        ::unlinkat(folderFd, temporary.c_str(), 0);
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) throw SystemError(errno, finalPath);
    UniqueFd reserved(
        ::openat(folderFd, finalName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!reserved.valid()) {
        if (errno == EEXIST) return false;
        throw SystemError(errno, finalPath);
    }
    reserved.reset();
    if ((err = durability().rename(folderFd, temporary, folderFd, finalName, 0)) != 0) {
        ::unlinkat(folderFd, finalName.c_str(), 0);
        throw SystemError(err, finalPath);
    }
    return true;
}

// A regular file is built as an unnamed file (O_TMPFILE) in the target folder
// and linked in once whole: no temporary name is created, renamed or left
// behind by a killed run. None where the file system has no unnamed files or
// /proc is missing; the caller then builds it under a temporary name.
// `in` is the source when it is open already (its status `info`), else -1.
std::optional<CopyOutcome> copyUnnamed(const std::string& source, int in, const struct stat& info, int folderFd,
                                       const std::string& folder, const std::string& name, const CopyOptions& options) {
    static const bool haveProc = ::access("/proc/self/fd", X_OK) == 0;
    if (!haveProc) return std::nullopt;
    // No one can open a file without a name: it may have the source's permissions from the start.
    UniqueFd file(::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, createMode(info)));
    if (!file.valid()) return std::nullopt;
    Copier copier(options);
    std::string finalPath;
    finalPath.reserve(folder.size() + 1 + name.size());
    finalPath.append(folder).append(1, '/').append(name);
    if (in >= 0)
        copier.copyOpenFileInto(in, info, source, file.get(), finalPath);
    else
        copier.copyFileInto(source, file.get(), finalPath);
    copier.checkFinished(file.get(), finalPath);
    const int err = durability().link(file.get(), folderFd, name);
    if (err == EEXIST)
        return CopyOutcome{CopyStatus::targetExists, std::move(finalPath), false, copier.bytes(), std::nullopt};
    if (err != 0) throw SystemError(err, finalPath);
    return CopyOutcome{CopyStatus::copied, std::move(finalPath), copier.allCloned(), copier.bytes(),
                       copier.fileModified()};
}

} // namespace

CopyOutcome copyItemAt(const std::string& source, int targetFolderFd, const std::string& targetFolder,
                       const std::string& targetName, const CopyOptions& options) {
    struct stat info;
    UniqueFd in = openSource(source, options.likelyFile, info);
    if (options.cancel.isCancelled()) throw CopyCancelled();
    const auto read = sourceIdentity(source, in.get(), info);
    if (S_ISREG(info.st_mode)) {
        if (auto outcome = copyUnnamed(source, in.get(), info, targetFolderFd, targetFolder, targetName, options)) {
            outcome->source = read;
            // The new name is durable only once its folder is synced.
            if (int err = outcome->status == CopyStatus::copied && options.durable
                              ? durability().syncFolder(targetFolderFd)
                              : 0)
                throw SystemError(err, targetFolder);
            return *outcome;
        }
    }
    Copier copier(options);

    // The temporary is hidden and claimed exclusively, so it is never someone else's.
    std::string temporary;
    UniqueFd itemFd;
    while (true) {
        temporary = std::string(kCopyTemporaryPrefix) + randomSuffix();
        const std::string temporaryPath = targetFolder + "/" + temporary;
        if (S_ISREG(info.st_mode)) {
            itemFd.reset(
                ::openat(targetFolderFd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (itemFd.valid()) break;
            if (errno != EEXIST) throw SystemError(errno, targetFolder);
        } else if (S_ISDIR(info.st_mode)) {
            if (::mkdirat(targetFolderFd, temporary.c_str(), 0700) == 0) {
                itemFd.reset(
                    ::openat(targetFolderFd, temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                struct stat made {};
                if (!itemFd.valid() || ::fstat(itemFd.get(), &made) != 0) {
                    int err = errno;
                    ::unlinkat(targetFolderFd, temporary.c_str(), AT_REMOVEDIR);
                    throw SystemError(err, temporaryPath);
                }
                copier.skip(made);
                break;
            }
            if (errno != EEXIST) throw SystemError(errno, targetFolder);
        } else {
            // A link or pipe is created in one call, which refuses a taken name.
            try {
                copier.copyEntry(source, targetFolderFd, temporary, temporaryPath, info);
                break;
            } catch (const SystemError& error) {
                if (error.code() == EEXIST && error.path() == temporaryPath) continue;
                // Anything else failed after the name was ours, or created nothing.
                try {
                    removeTreeAt(targetFolderFd, temporary, temporaryPath);
                } catch (const SystemError&) {}
                throw;
            }
        }
    }

    const std::string temporaryPath = targetFolder + "/" + temporary;
    const std::string finalPath = targetFolder + "/" + targetName;
    try {
        if (S_ISREG(info.st_mode)) {
            if (in.valid())
                copier.copyOpenFileInto(in.get(), info, source, itemFd.get(), temporaryPath);
            else
                copier.copyFileInto(source, itemFd.get(), temporaryPath);
        } else if (S_ISDIR(info.st_mode)) {
            copier.fillFolder(source, itemFd.get(), temporaryPath);
            copier.finishFolder(source, itemFd.get(), temporaryPath, info);
        }
        if (itemFd.valid()) copier.checkFinished(itemFd.get(), temporaryPath);
        itemFd.reset();
        if (!renameIntoPlace(targetFolderFd, temporary, targetName, S_ISDIR(info.st_mode), finalPath)) {
            removeTreeAt(targetFolderFd, temporary, temporaryPath);
            return {CopyStatus::targetExists, finalPath, false, copier.bytes(), std::nullopt, read};
        }
    } catch (...) {
        itemFd.reset();
        try {
            removeTreeAt(targetFolderFd, temporary, temporaryPath);
        } catch (const SystemError&) {}
        throw;
    }
    // The new name is durable only once its folder is synced.
    if (int err = options.durable ? durability().syncFolder(targetFolderFd) : 0) throw SystemError(err, targetFolder);
    std::optional<std::pair<int64_t, long>> modified;
    if (S_ISREG(info.st_mode)) modified = copier.fileModified();
    return {CopyStatus::copied, finalPath, copier.allCloned(), copier.bytes(), modified, read};
}

bool mayClone(dev_t sourceDevice) {
    std::lock_guard guard(cloneRefusalsLock);
    return !cloneRefusals.contains(sourceDevice);
}

void noteCloneRefused(dev_t sourceDevice, int error) {
    if (error != EOPNOTSUPP) return;
    std::lock_guard guard(cloneRefusalsLock);
    cloneRefusals.insert(sourceDevice);
}

CopyOutcome copyItem(const std::string& source, const std::string& targetFolder, const std::string& targetName,
                     const CopyOptions& options) {
    UniqueFd folder(::open(targetFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) throw SystemError(errno, targetFolder);
    return copyItemAt(source, folder.get(), targetFolder, targetName, options);
}

} // namespace orvel::platform
