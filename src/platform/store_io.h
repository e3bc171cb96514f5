#pragma once
// Reading and writing the JSON stores: whole-file atomic writes, bounded reads,
// the two JSON layouts, and moving an unreadable store aside.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "platform/outside_file.h"
#include "platform/posix_error.h"

namespace orvel::platform {

// Writing a store failed; code() and path() tell which call and where.
class StoreWriteError : public SystemError {
public:
    using SystemError::SystemError;
};

// Reading a store failed for another reason than "does not exist"; the file is
// left as it is and nothing may be written over it.
class StoreReadError : public SystemError {
public:
    using SystemError::SystemError;
};

// The outcome of a store call that can fail: the value, or the errno and path
// of the failure, so the caller can tell the user why.
template <class T = std::monostate>
class StoreResult {
public:
    StoreResult() requires std::is_same_v<T, std::monostate> : value_(T{}) {}
    StoreResult(T value) : value_(std::move(value)) {}
    static StoreResult failure(int error, std::string path) {
        StoreResult result{Failed{}};
        result.error_ = error;
        result.path_ = std::move(path);
        return result;
    }
    static StoreResult failure(const SystemError& error) { return failure(error.code(), error.path()); }

    explicit operator bool() const { return value_.has_value(); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    int error() const { return error_; }
    const std::string& path() const { return path_; }
    // "Permission denied: /path"; empty on success.
    std::string message() const { return value_ ? std::string() : SystemError(error_, path_).what(); }

private:
    struct Failed {};
    explicit StoreResult(Failed) {}
    std::optional<T> value_;
    int error_ = 0;
    std::string path_;
};

using StoreStatus = StoreResult<>;

// A value JSON cannot hold: a number that is not finite or text that is not UTF-8.
class JsonEncodeError : public Error {
public:
    using Error::Error;
};

// Writes the whole file or nothing: a temporary file created exclusively in the
// same folder, synced, renamed over the target, then the folder synced. Missing
// folders are created. A reader sees the old bytes or the new bytes, never a mix.
void writeFileAtomically(const std::string& path, std::string_view bytes);

struct AtomicWriteOptions {
    // The temporary's full path, in the file's folder; empty: "." + the file's
    // name + ".tmp-" + 8 hex digits, tried again while taken.
    std::string temporaryPath;
    // The mode (less the umask) of a file the write creates; a file it
    // replaces keeps its own.
    mode_t createMode = 0666;
};
void writeFileAtomically(const std::string& path, std::string_view bytes, const AtomicWriteOptions& options);

// A store file as its writer's last write left it: device, inode, size,
// modification and change times. While stat(2) still shows the same, no one
// else wrote it (an atomic replace brings a new inode), so a writer that keeps
// the file's entries in memory may rewrite them without reading it again.
struct StoreSignature {
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modifiedNs = 0, changedNs = 0;
    bool operator==(const StoreSignature&) const = default;
    // None when the file cannot be looked at.
    static std::optional<StoreSignature> of(const std::string& path);
};

inline constexpr int64_t kDefaultReadLimit = 512LL * 1024 * 1024;

// A store file, read with the bounded outside-file reader (links followed):
// missing means nothing is there (ENOENT, ENOTDIR); every other failure is unreadable.
ReadResult readWholeFile(const std::string& path, int64_t maxBytes = kDefaultReadLimit);

struct JsonStyle {
    bool pretty = false;        // two-space indentation, one member per line, "key" : value
    bool escapeSlashes = false; // "/" written as "\/"
};

// Keys are always sorted (byte order). Throws JsonEncodeError for NaN, infinity,
// invalid UTF-8 or nesting deeper than a store reader accepts (kMaxJsonDepth).
std::string writeJson(const nlohmann::json& value, JsonStyle style);

// How a bad store file is renamed within its folder:
//   millis               name.corrupt-<ms since 1970>
//   secondsNumberedJson  stem.corrupt-<s>.json, then stem.corrupt-<s>-1.json, -2 … while taken
//   secondsUuid6         name.corrupt-<s>-<first six characters of a new UUID>
//   bak                  name.bak, replacing an earlier one
enum class AsideNaming { millis, secondsNumberedJson, secondsUuid6, bak };

// Returns where the file went, or nothing when it could not be moved (missing,
// name taken, refused; *error then holds the errno). Apart from bak, an existing
// file is never replaced.
std::optional<std::string> moveAside(const std::string& path, AsideNaming naming,
                                     std::chrono::system_clock::time_point now, int* error = nullptr);

// A store kept as one JSON file written whole (settings, the last report, a
// checklist's progress), with the policy every such store follows: a missing
// file reads as nothing; a file that cannot be read reads as nothing and is
// never written over (saving fails with the reason); a file that does not
// decode reads as nothing and stays until the first save, which sets it aside
// first, so it is never silently replaced.
class WholeFileStore {
public:
    WholeFileStore(std::string path, AsideNaming naming, int64_t maxBytes = kDefaultReadLimit);

    const std::string& path() const { return path_; }

    // The file's JSON, or nothing when it is missing, unreadable or not JSON.
    std::optional<nlohmann::json> read();
    // The JSON read was not the store's record after all.
    void damaged() { found_ = Found::damaged; }
    // Writes the whole file atomically. Throws StoreReadError when the file
    // found cannot be read or, damaged, could not be set aside; StoreWriteError
    // or JsonEncodeError when writing fails (the file keeps what it had).
    void write(const nlohmann::json& value, JsonStyle style);

private:
    enum class Found { notRead, missing, readable, damaged, unreadable };

    std::string path_;
    AsideNaming naming_;
    int64_t maxBytes_;
    Found found_ = Found::notRead;
    int readError_ = 0;
};

} // namespace orvel::platform
