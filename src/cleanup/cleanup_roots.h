#pragma once
// What cache cleanup may touch: a fixed list of roots inside the home folder
// (a few cache folders and the Trash) and, of each, only its direct children.
// Every path is checked here when it is offered and again right before it is
// removed, both as written and as its links resolve.
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/enum_text.h"
#include "platform/error.h"
#include "platform/trash.h"

namespace orvel::cleanup {

enum class CleanupKind { cache, trash };
std::span<const platform::EnumName<CleanupKind>> enumNames(CleanupKind);

struct CleanupRoot {
    std::string id;
    std::string title;
    std::string path;
    std::string detail;
    CleanupKind kind = CleanupKind::cache;

    // The four roots of a home: its XDG cache folder (platform::cacheHome:
    // never a folder of the person's own files), Xcode's DerivedData, the npm
    // cache and the home Trash's files folder.
    static std::vector<CleanupRoot> standard(const std::string& home);
    // The same with the cache folder and the Trash's files folder given.
    static std::vector<CleanupRoot> standard(const std::string& home, const std::string& cacheFolder,
                                             const std::string& trashFiles);
    bool operator==(const CleanupRoot&) const = default;
};

// The module's one error: every case carries the sentence shown to the user.
class CleanupError : public Error {
public:
    enum class Kind {
        trashPermissionDenied,
        unreadable,
        rootRejected,
        pathRejected,
        appRunning,
        notConfirmed,
        permanentDeleteNotAllowed,
        permanentDeleteNeedsConfirmation,
    };

    static CleanupError trashPermissionDenied(std::string path) {
        return {Kind::trashPermissionDenied, std::move(path)};
    }
    static CleanupError unreadable(std::string path, std::string reason) {
        return {Kind::unreadable, std::move(path), std::move(reason)};
    }
    static CleanupError rootRejected(std::string path, std::string reason) {
        return {Kind::rootRejected, std::move(path), std::move(reason)};
    }
    static CleanupError pathRejected(std::string path, std::string reason) {
        return {Kind::pathRejected, std::move(path), std::move(reason)};
    }
    // `program` is the running program that uses the item.
    static CleanupError appRunning(std::string path, std::string program) {
        return {Kind::appRunning, std::move(path), std::move(program)};
    }
    static CleanupError notConfirmed() { return {Kind::notConfirmed}; }
    static CleanupError permanentDeleteNotAllowed() { return {Kind::permanentDeleteNotAllowed}; }
    static CleanupError permanentDeleteNeedsConfirmation() { return {Kind::permanentDeleteNeedsConfirmation}; }

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    // The reason of a refusal or an unreadable place, the program of appRunning.
    const std::string& detail() const { return detail_; }
    // The whole sentence; what() ends at a NUL byte a refused path may hold.
    std::string errorDescription() const { return sentence(kind_, path_, detail_); }

    bool operator==(const CleanupError& other) const {
        return kind_ == other.kind_ && path_ == other.path_ && detail_ == other.detail_;
    }

private:
    CleanupError(Kind kind, std::string path = {}, std::string detail = {});
    static std::string sentence(Kind kind, const std::string& path, const std::string& detail);
    Kind kind_;
    std::string path_;
    std::string detail_;
};

class CleanupAllowlist {
public:
    // `home` as given; the standard roots of that home unless `roots` are given.
    explicit CleanupAllowlist(std::string home);
    CleanupAllowlist(std::string home, std::vector<CleanupRoot> roots);

    const std::string& home() const { return home_; }
    const std::vector<CleanupRoot>& roots() const { return roots_; }

    // Throws CleanupError::rootRejected with the first reason that applies.
    void validateRoot(const CleanupRoot& root) const;
    // The root `path` is a direct child of, among those of `kinds`; throws
    // CleanupError (pathRejected, or its root's rootRejected) otherwise.
    const CleanupRoot& validate(const std::string& path, const std::set<CleanupKind>& kinds) const;
    // validate(), then the item as checked, for the one move that may follow:
    // its path through the root's real folder, opened without following a
    // link, and who it is now (none when it is gone). Throws as validate().
    platform::JudgedItem judge(const std::string& path, const std::set<CleanupKind>& kinds) const;

    // A name that is never touched (keys, passwords, browser secrets), in any
    // letter case: the platform's one list of secret names.
    static bool isProtectedName(const std::string& name);

    // Refusal reasons.
    static constexpr const char* doesNotExist = "does not exist";
    static constexpr const char* isSymbolicLink = "is a symbolic link";
    static constexpr const char* outsideHome = "resolves outside the home folder";
    static constexpr const char* changedWhileChecking = "changed while checking";
    static constexpr const char* notPlainAbsolute = "not a plain absolute path";
    static constexpr const char* traversal = "contains traversal or empty components";
    static constexpr const char* protectedName = "protected name";
    static constexpr const char* notDirectChild = "not a direct child of an allowlisted folder";
    static constexpr const char* parentElsewhere = "parent resolves elsewhere";
    static constexpr const char* outsideFolder = "resolves outside its folder";

    bool operator==(const CleanupAllowlist&) const = default;

private:
    struct Resolved {
        std::string root;
        std::string home;
    };
    // validateRoot's checks; answers the resolved root and home.
    Resolved checkRoot(const CleanupRoot& root) const;
    struct Checked {
        const CleanupRoot* root = nullptr;
        std::string folder; // the path's folder, resolved: the root's real place
    };
    // validate's checks.
    Checked checkPath(const std::string& path, const std::set<CleanupKind>& kinds) const;

    std::string home_;
    std::vector<CleanupRoot> roots_;
};

} // namespace orvel::cleanup
