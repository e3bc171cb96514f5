#pragma once
// How both vault readers put a recorded file back: only under a safe relative
// path, never over anything, never through a link, and only whole (written to
// a temporary beside it and renamed into place without replacing).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs_ops.h"

namespace orvel::library {

struct VaultUnlockResult {
    std::vector<std::string> restored;
    std::vector<std::string> skipped;
    bool operator==(const VaultUnlockResult&) const = default;
};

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
    // The safe, still free place of `relative`, or nothing (skip the entry).
    std::optional<Place> vacant(std::string_view relative) const;
    // Makes the folders (a link or file on the way: false, nothing written),
    // creates ".orvel-<UUID>.tmp" beside the place, hands its descriptor to
    // `write`, syncs it and renames it to the place without replacing (false
    // when something appeared there). A throw of `write` removes the temporary
    // and passes on.
    bool place(const Place& place, const std::function<void(int fd)>& write) const;

private:
    std::string root_;
    platform::UniqueFd rootFd_;
};

// Writes the whole buffer, retrying short writes and EINTR; SystemError otherwise.
void writeAll(int fd, const uint8_t* bytes, size_t size, const std::string& path);

} // namespace detail

} // namespace orvel::library
