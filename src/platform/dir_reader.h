#pragma once
// Reads the names in one folder from a descriptor, so a walk below a folder
// another program can change goes on with openat() from what it opened, never
// by path. The folder is closed with the reader; a failed read is reported with
// its errno instead of looking like the end of the folder.
#include <dirent.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace orvel::platform {

struct DirEntry {
    std::string name;
    unsigned char type = DT_UNKNOWN; // d_type; DT_UNKNOWN where the file system does not say
};

class DirReader {
public:
    // refuse: a symbolic link at the last component is not followed (error()
    // is ENOTDIR or ELOOP). refuseAnywhere: a relative path below parentFd
    // with no symbolic link in any component and never leaving parentFd's
    // folder (error() ELOOP or EXDEV); on a kernel without openat2 it falls
    // back to refuse.
    enum class Links { follow, refuse, refuseAnywhere };

    // Opens `name` in the folder open as parentFd (AT_FDCWD: a path). Check
    // valid() or error() before reading.
    DirReader(int parentFd, const std::string& name, Links links = Links::refuse);
    explicit DirReader(const std::string& path, Links links = Links::follow);
    ~DirReader();
    DirReader(DirReader&& other) noexcept;
    DirReader& operator=(DirReader&& other) noexcept;
    DirReader(const DirReader&) = delete;
    DirReader& operator=(const DirReader&) = delete;

    bool valid() const { return fd_ >= 0; }
    // errno of the failed open or of the last failed read; 0 while all is well.
    int error() const { return error_; }
    // The folder's descriptor, for openat()/fstatat() of its entries; -1 when not open.
    int fd() const { return fd_; }

    // Reads the names through `buffer` instead of a 32 KiB buffer of the
    // reader's own, so a walk listing many folders one after another on a
    // thread allocates once. It must outlive the reading; at least 1 KiB.
    void lendBuffer(std::span<std::byte> buffer);
    static constexpr size_t bufferSize = 32 * 1024;

    // Takes a read that leaves room for one more entry of the longest name as
    // the folder's end, sparing the read that would give nothing. Only for a
    // folder on a file system for which listsWholeWhenRoomLeft() holds.
    void endAtReadWithRoomLeft() { endAtRoomLeft_ = true; }

    // The next entry, "." and ".." left out; none at the end or on a failed read (see error()).
    std::optional<DirEntry> next();

private:
    void close();

    int fd_ = -1;
    int error_ = 0;
    bool atEnd_ = false;
    bool endAtRoomLeft_ = false;
    bool lastRead_ = false;
    std::unique_ptr<std::byte[]> own_;
    std::span<std::byte> buffer_;
    size_t position_ = 0; // within the bytes the last read gave
    size_t filled_ = 0;
};

// Whether the file system of the open descriptor fills a listing read until
// the folder ends or the buffer is full (ext4, XFS, btrfs, tmpfs). FUSE and
// network file systems may give less and are never counted in.
bool listsWholeWhenRoomLeft(int fd);

} // namespace orvel::platform
