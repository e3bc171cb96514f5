#pragma once
// Copies one inbox item into the vault. The volume identity and the clone
// prediction are shared with the copy planner.
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/cancel_flag.h"
#include "platform/error.h"
#include "platform/file_identity.h"

namespace orvel::core {

// Links one running copy to the engine: progress out, cancellation in.
class CopyProbe {
public:
    // cancel: a flag of the caller's that stops the copy too (a run's, shared by its copies).
    explicit CopyProbe(std::function<void(int64_t)> onBytes = {},
                       platform::CancelFlag cancel = platform::CancelFlag::make())
        : onBytes_(std::move(onBytes)), cancel_(std::move(cancel)) {}

    void cancel() { cancel_.cancel(); }
    bool isCancelled() const { return cancel_.isCancelled(); }
    const platform::CancelFlag& cancelFlag() const { return cancel_; }
    int64_t bytes() const;
    // Stores the count, then tells onBytes outside the lock.
    void report(int64_t bytes);
    // What a copied file landed as: its size and the modification time given
    // to it, when the copier knows them (the caller then needs no status).
    void landed(int64_t size, const struct timespec& modified);
    std::optional<std::pair<int64_t, struct timespec>> landedFile() const;
    // Who the source was as the copy read it (from the descriptor it read),
    // when the copier can tell: the one original that may move after the copy.
    void readFrom(const platform::FileIdentity& source);
    std::optional<platform::FileIdentity> source() const;

private:
    mutable std::mutex lock_;
    int64_t bytes_ = 0;
    std::optional<std::pair<int64_t, struct timespec>> landed_;
    std::optional<platform::FileIdentity> source_;
    std::function<void(int64_t)> onBytes_;
    platform::CancelFlag cancel_ = platform::CancelFlag::make();
};

class FileCopierError : public Error {
public:
    enum class Kind { posix, sizeMismatch, cancelled };

    static FileCopierError posix(int code);
    static FileCopierError sizeMismatch(int64_t expected, int64_t actual);
    static FileCopierError cancelled();

    Kind kind() const { return kind_; }
    int code() const { return code_; }
    int64_t expected() const { return expected_; }
    int64_t actual() const { return actual_; }

private:
    FileCopierError(Kind kind, std::string text, int code, int64_t expected, int64_t actual)
        : Error(std::move(text)), kind_(kind), code_(code), expected_(expected), actual_(actual) {}

    Kind kind_;
    int code_;
    int64_t expected_;
    int64_t actual_;
};

// Where one copy lands: a name in a folder held open by the caller (the engine
// reaches it from the vault root without following links), and the folder's
// path for messages and the journal.
struct CopyTarget {
    int folderFd = -1;
    std::string folder;
    std::string name;
    // Synced before returning (the original is to be moved away).
    bool durable = true;

    std::string path() const { return folder + "/" + name; }
};

struct FileCopier {
    // Identity of the volume holding the path; none when it cannot be read.
    static std::optional<uint64_t> volumeID(const std::string& path);
    // Whether a copy into destinationFolder (which may not exist yet) can be a
    // copy-on-write clone: same volume, and a file system that really clones.
    static bool canClone(const std::string& source, const std::string& destinationFolder);
    // The destination half of canClone, for a caller that asks for many
    // sources into one folder: the volume of the folder's nearest existing
    // ancestor, and whether that volume clones.
    struct CloneTarget {
        std::optional<uint64_t> volume;
        bool clones = false;
        bool folderExists = false;
    };
    static CloneTarget cloneTarget(const std::string& destinationFolder);
    static bool canClone(std::optional<uint64_t> sourceVolume, const CloneTarget& target) {
        return sourceVolume && target.volume && *sourceVolume == *target.volume && target.clones;
    }

    // Copies `from` to the new name in the target folder, relative to its
    // descriptor. Never replaces anything: when the name is taken it throws
    // posix(EEXIST) and leaves nothing behind; a failed or cancelled copy
    // removes only what it created. With to.durable the copy is synced before
    // this returns. The result is whether the file system cloned the copy.
    static bool copy(const std::string& from, const CopyTarget& to, bool isDirectory, int64_t expectedSize,
                     CopyProbe& probe);
    // The same into the path `to`, whose folder is opened as it is (tests, tools).
    static bool copy(const std::string& from, const std::string& to, bool isDirectory, int64_t expectedSize,
                     CopyProbe& probe);
};

} // namespace orvel::core
