#pragma once
// How both vault readers put a recorded file back: only under a safe relative
// path, never over anything, never through a link, and only whole (written to
// a temporary beside it and renamed into place without replacing).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/fs_ops.h"

namespace orvel::library {

struct VaultUnlockResult {
    std::vector<std::string> restored;
    std::vector<std::string> skipped;
    // Why each entry of `skipped` was left out, in the same order.
    std::vector<std::string> reasons;
    // Blobs in the vault that no entry names (an older list put back with its
    // count): left in place, and told of by unlistedNotice().
    int64_t unlisted = 0;
    bool operator==(const VaultUnlockResult&) const = default;

    void skip(std::string path, std::string reason) {
        skipped.push_back(std::move(path));
        reasons.push_back(std::move(reason));
    }
    // "2 encrypted files in the vault are not in its list.", or nothing.
    std::optional<std::string> unlistedNotice() const;
};

// Why an entry was left out of an unlock.
namespace SkipReason {
inline constexpr const char* unsafePath = "Its recorded path would leave the destination folder.";
inline constexpr const char* taken = "Something is already there.";
inline constexpr const char* linkOnTheWay = "A link or a file stands where a folder of its path should be.";
inline constexpr const char* nameTooLong = "A name in its path is too long for this file system.";
inline constexpr const char* unknownId = "Its blob identifier is not one this vault writes.";
} // namespace SkipReason

// The place of `relative` inside `root`, or nothing when the path starts with
// "/", has no component, has a "." or ".." component, or holds a backslash or
// a NUL anywhere. Empty components ("a//b") are dropped.
std::optional<std::string> safeDestination(const std::string& root, std::string_view relative);

namespace detail {

// The destination folder, opened once; each file is placed through its descriptor.
class RestoreTarget {
public:
    // Throws SystemError when the folder cannot be opened.
    explicit RestoreTarget(std::string root);
    const std::string& root() const { return root_; }

    struct Place {
        std::vector<std::string> folders; // components below root
        std::string name;
    };
    // The safe, still free place of `relative`, or the reason (a SkipReason)
    // to leave the entry out: an unsafe path, a name longer than the
    // destination's file system takes, a link on the way, a taken name.
    std::variant<Place, const char*> vacant(std::string_view relative) const;
    // Makes the folders, creates ".orvel-<UUID>.tmp" beside the place, hands
    // its descriptor to `write`, syncs it and renames it to the place without
    // replacing. Nothing when it was placed, else the SkipReason: a link or
    // file on the way (nothing written), a name the file system refuses as too
    // long, or something that appeared there meanwhile. A throw of `write`
    // removes the temporary and passes on.
    std::optional<const char*> place(const Place& place, const std::function<void(int fd)>& write) const;

    // How both readers take an entry: its free place, or nothing when it is
    // left out (recorded in `result` with its reason) for an id the vault
    // does not write (`knownId` false) or whatever vacant() refuses.
    std::optional<Place> admit(VaultUnlockResult& result, const std::string& relative, bool knownId) const;
    // place(), recording the entry in `result` as restored or skipped;
    // answers whether it was restored.
    bool put(VaultUnlockResult& result, const std::string& relative, const Place& place,
             const std::function<void(int fd)>& write) const;

private:
    std::string root_;
    platform::UniqueFd rootFd_;
    long nameMax_;
};

} // namespace detail

} // namespace orvel::library
