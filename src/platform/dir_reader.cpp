/*
 * Opens a folder by descriptor and hands out its entries one at a time from blocks that getdents64
 * writes into a lent or self-made buffer. The constructor only opens; the first next() call reads,
 * and further reads happen once the block's records are used up. A failed open or read leaves its
 * errno in the reader, and iteration then yields nothing. Reading can finish one system call early
 * if the caller has asked for that after checking the file system.
 */
#include "platform/dir_reader.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace orvel::platform {

namespace {

// Containers may filter openat2 out (EPERM) where the kernel has it.
std::atomic<bool> noOpenat2{false};

// The first ENOSYS or EPERM switches the whole process to plain openat, so later calls skip the
// doomed attempt. Other failures, such as ELOOP for a link, are returned with errno intact for the
// caller to record.
int openBeneath(int parentFd, const char* path, int flags) {
    if (!noOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        int fd = static_cast<int>(::syscall(SYS_openat2, parentFd, path, &how, sizeof how));
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
        noOpenat2.store(true, std::memory_order_relaxed);
    }
    return ::openat(parentFd, path, flags);
}

// The record of an entry with the longest name (255 bytes and its zero), 8-byte aligned.
constexpr size_t kLongestRecord = (offsetof(dirent64, d_name) + 256 + 7) / 8 * 8;

} // namespace

// A failed fstatfs answers false, which costs only one extra read per folder.
bool listsWholeWhenRoomLeft(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

DirReader::DirReader(int parentFd, const std::string& name, Links links) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (links != Links::follow) flags |= O_NOFOLLOW;
    fd_ = links == Links::refuseAnywhere ? openBeneath(parentFd, name.c_str(), flags)
                                         : ::openat(parentFd, name.c_str(), flags);
    if (fd_ < 0) error_ = errno;
}

DirReader::DirReader(const std::string& path, Links links) : DirReader(AT_FDCWD, path, links) {}

DirReader::~DirReader() {
    close();
}

// The array behind own_ keeps its address when moved, so the buffer_ span stays valid. The source
// is left with descriptor -1, so its destructor closes nothing.
DirReader::DirReader(DirReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::exchange(other.error_, 0)),
      atEnd_(std::exchange(other.atEnd_, false)), endAtRoomLeft_(std::exchange(other.endAtRoomLeft_, false)),
      lastRead_(std::exchange(other.lastRead_, false)), own_(std::move(other.own_)),
      buffer_(std::exchange(other.buffer_, {})), position_(std::exchange(other.position_, 0)),
      filled_(std::exchange(other.filled_, 0)) {}

DirReader& DirReader::operator=(DirReader&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        error_ = std::exchange(other.error_, 0);
        atEnd_ = std::exchange(other.atEnd_, false);
        endAtRoomLeft_ = std::exchange(other.endAtRoomLeft_, false);
        lastRead_ = std::exchange(other.lastRead_, false);
        own_ = std::move(other.own_);
        buffer_ = std::exchange(other.buffer_, {});
        position_ = std::exchange(other.position_, 0);
        filled_ = std::exchange(other.filled_, 0);
    }
    return *this;
}

void DirReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// filled_ never returns to 0 after a successful read, so lending is ignored from then on.
void DirReader::lendBuffer(std::span<std::byte> buffer) {
    // Names already read into the old buffer would be lost.
    if (filled_ == 0) buffer_ = buffer;
}

std::optional<DirEntry> DirReader::next() {
    if (fd_ < 0 || atEnd_) return std::nullopt;
    for (;;) {
        if (position_ >= filled_) {
            if (lastRead_) {
                atEnd_ = true;
                return std::nullopt;
            }
            if (buffer_.empty()) {
                own_ = std::make_unique_for_overwrite<std::byte[]>(bufferSize);
                buffer_ = {own_.get(), bufferSize};
            }
            const ssize_t got = ::getdents64(fd_, buffer_.data(), buffer_.size());
            // Zero is the end and negative a failure; both set atEnd_, so later calls do not
            // retry.
            if (got <= 0) {
                if (got < 0) error_ = errno;
                atEnd_ = true;
                return std::nullopt;
            }
            position_ = 0;
            filled_ = static_cast<size_t>(got);
            // With the 32768-byte buffer and a longest record of 280 bytes, a read of up to 32488
            // bytes counts as the last.
            lastRead_ = endAtRoomLeft_ && filled_ + kLongestRecord <= buffer_.size();
        }
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + position_);
        // Advancing before the dot check lets continue reach the next record.
        position_ += entry->d_reclen;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        return DirEntry{entry->d_name, entry->d_type};
    }
}

} // namespace orvel::platform
