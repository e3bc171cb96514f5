#pragma once
// The steps that make written data survive a power cut: syncing a file's data,
// renaming it into place and syncing the folder that holds the new name. Every
// durable write (store files, journals, copies into the vault) takes these steps
// through durability(), so a test can stand in a layer that stops at any step
// and throws away whatever was not yet synced, as a crash would.
#include <string>

namespace orvel::platform {

class Durability {
public:
    virtual ~Durability() = default;
    // fsync(2) of an open file. Returns 0 or the errno.
    virtual int syncFile(int fd);
    // renameat2(2) with the given flags (0 or RENAME_NOREPLACE). Returns 0 or the errno.
    virtual int rename(int fromFolder, const std::string& from, int toFolder, const std::string& to, unsigned flags);
    // Gives the open file that has no name yet (O_TMPFILE) the name `to` in the
    // folder; never replaces (EEXIST). Returns 0 or the errno.
    virtual int link(int fd, int toFolder, const std::string& to);
    // fsync(2) of an open folder, making the names created or renamed in it durable.
    // Returns 0 or the errno.
    virtual int syncFolder(int folderFd);
    // syncfs(2) of the file system holding fd: every file and name written on it
    // so far. One call instead of one per file when many were written (as
    // `sync` after `cp`). Returns 0 or the errno.
    virtual int syncVolume(int fd);
};

// The layer in use: the system's own unless a test installed another.
Durability& durability();

// Installs a layer for the lifetime of the object (tests only; not thread-safe
// against writes in flight).
class ScopedDurability {
public:
    explicit ScopedDurability(Durability& layer);
    ~ScopedDurability();
    ScopedDurability(const ScopedDurability&) = delete;
    ScopedDurability& operator=(const ScopedDurability&) = delete;

private:
    Durability* previous_;
};

} // namespace orvel::platform
