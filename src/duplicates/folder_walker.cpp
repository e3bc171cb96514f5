/*
 * Collects the regular files under a list of folders, with a reason for many of the places passed
 * over. One Walk object serves the whole call, so the paths and device and inode pairs it
 * remembers keep overlapping roots and hard links from being listed twice. For each root,
 * platform::walkTree calls back into it: the folder callback judges a folder by its names through
 * reasonFor, and visit sorts out single entries and hands fitting files to accept. skipReason
 * applies the same judgement to one folder outside a walk.
 */
#include "duplicates/folder_walker.h"

#include <sys/stat.h>

#include <algorithm>
#include <span>
#include <unordered_set>

#include "core/organizer_settings.h"
#include "core/path_safety.h"
#include "core/project_detector.h"
#include "platform/calendar.h"
#include "platform/package_folders.h"
#include "platform/paths.h"
#include "platform/secret_names.h"
#include "platform/task_pool.h"
#include "platform/text.h"
#include "platform/tree_walk.h"

namespace orvel::duplicates::FolderWalker {

namespace {

constexpr int64_t kProgressEvery = 200;

// The text after the last dot of a name, unless the dot leads it or ends it.
std::string extensionOf(const std::string& name) {
    // "archive.tar.gz" gives "gz", while ".git" and "name." give nothing.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

// skipReason over a folder path whose links are already resolved and
// protected paths already normalised.
std::optional<std::string> reasonFor(const std::string& dir, const std::string& resolvedDir,
                                     std::span<const std::string> names,
                                     const std::vector<std::string>& normalizedProtected) {
    // The first matching test decides the reason, so a package that also holds a project marker is
    // reported as a package.
    const std::string last = platform::lastComponent(dir);
    const std::string extension = platform::Text::lowercased(extensionOf(last));
    if (platform::isPackageFolderName(last))
        return extension == "photoslibrary" ? std::string("Photos library") : "package folder (." + extension + ")";
    if (skippedDirNames().contains(platform::Text::lowercased(last))) return std::string("dependency folder");
    // Compares the resolved path, because the protected roots were normalised too; the path as
    // spelled could reach a protected place through a linked parent and not match.
    for (const auto& root : normalizedProtected)
        if (platform::isInside(resolvedDir, root)) return std::string("protected path");
    if (platform::isSecretFolderName(last)) return std::string("secret name");
    for (const auto& name : names) {
        const std::string lower = platform::Text::lowercased(name);
        const std::string ext = extensionOf(lower);
        // ".git" has no extension by extensionOf, so it can match by whole name only, while
        // "App.xcodeproj" matches by its extension. The reason shows the name in its own case.
        if (markerNames().contains(lower) || (!ext.empty() && markerExtensions().contains(ext)))
            return "project folder (" + name + ")";
    }
    return std::nullopt;
}

// A time that cannot be converted becomes the default TimePoint, so the file is still listed.
TimePoint modifiedOf(const struct stat& info) {
    return platform::timePointFrom(info.st_mtim).value_or(TimePoint{});
}

// The standard library has no hash for a pair. The multiplication wraps and spreads neighbouring
// inode numbers; a collision costs only time, since the set still compares whole pairs.
struct KeyHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& key) const {
        return std::hash<uint64_t>{}(key.second * 0x9E3779B97F4A7C15ULL ^ key.first);
    }
};

// One walk: its sets span every root.
class Walk {
public:
    Walk(const std::vector<std::string>& protectedPaths, int64_t minSize, const platform::CancelFlag& cancel,
         const std::function<void(int64_t)>& onFile)
        : minSize_(minSize), onFile_(onFile) {
        // Normalised once here, so that reasonFor need not repeat it for every folder.
        for (const auto& p : protectedPaths) protected_.push_back(core::PathSafety::normalize(p));
        // Names in byte order, folders read ahead beside the walk, which
        // mostly finds them read; more than two threads ahead only wait
        // their turn at the read-ahead's lock.
        options_.sortKey = [](const std::string& name) { return name; };
        // One or two reader threads give one thread ahead, three or four give two.
        options_.readAhead = int(std::clamp<size_t>(readerThreads(), 2, 3) - 1);
        options_.cancel = cancel;
    }

    WalkResult result;

    // False when cancelled.
    bool walkRoot(const std::string& root) {
        if (options_.cancel.isCancelled()) return false;
        if (!visited_.insert(root).second) return true; // reached before through an overlapping root
        // Both root fields must be set before walkTree starts, because the folder callback builds
        // resolved paths from them.
        rootLength_ = root.size();
        resolvedRoot_ = core::PathSafety::normalize(root);
        const platform::TreeVisitor visitor{.entry = [this](const platform::WalkEntry& entry) { return visit(entry); },
                                            .failed = {}, // an entry that cannot be examined is passed over
                                            .unlisted =
                                                [this](const std::string& path, int) {
                                                    result.skipped.push_back({path, "unreadable"});
                                                },
                                            .folder =
                                                [this](const std::string& path, std::span<const std::string> names) {
                                                    // With root "/link/a" resolved to "/data/a", the
                                                    // folder "/link/a/b" becomes "/data/a/b". Swapping
                                                    // the prefix is enough because links below the root
                                                    // are not followed, and it saves resolving each
                                                    // folder anew.
                                                    const std::string resolved =
                                                        resolvedRoot_ + path.substr(rootLength_);
                                                    if (auto reason = reasonFor(path, resolved, names, protected_)) {
                                                        result.skipped.push_back({path, *reason});
                                                        return platform::WalkStep::skipChildren;
                                                    }
                                                    return platform::WalkStep::proceed;
                                                }};
        const auto outcome = platform::walkTree(root, visitor, options_);
        // A root that passed the check in walk can still fail to open here; it is recorded and the
        // remaining roots go on.
        if (outcome.rootError != 0) result.skipped.push_back({root, "unreadable"});
        return !outcome.cancelled;
    }

    // The count covers all roots walked so far, and an empty handler is allowed.
    void reportCount() const {
        if (onFile_) onFile_(int64_t(result.files.size()));
    }

private:
    platform::WalkStep visit(const platform::WalkEntry& entry) {
        // Hidden entries only count as project markers.
        if (entry.name.starts_with('.')) return platform::WalkStep::skipChildren;
        if (!platform::Text::isValidUtf8(entry.name)) {
            // Such a name could not be stored or shown as it is.
            result.skipped.push_back({entry.path, "unreadable"});
            return platform::WalkStep::skipChildren;
        }
        // What matches no branch below, such as a socket, a file under minSize_ or one with a
        // secret name, is left out without a skipped entry.
        const auto& info = entry.info;
        if (S_ISLNK(info.st_mode)) {
            result.skipped.push_back({entry.path, "symlink (not followed)"});
        } else if (S_ISDIR(info.st_mode)) {
            // A folder reached before through an overlapping root is not listed twice.
            if (!visited_.insert(entry.path).second) return platform::WalkStep::skipChildren;
        } else if (S_ISREG(info.st_mode) && info.st_size >= minSize_ && !platform::isSecretName(entry.name)) {
            accept(entry.path, info);
        }
        return platform::WalkStep::proceed;
    }

    // The first path that reaches a file wins; later hard links to it are only recorded as
    // skipped.
    void accept(const std::string& path, const struct stat& info) {
        // Inode numbers are unique only within one device, so the device is part of the key.
        const auto key = std::make_pair(uint64_t(info.st_dev), uint64_t(info.st_ino));
        if (!keys_.insert(key).second) {
            result.skipped.push_back({path, "hard link to a file already listed"});
            return;
        }
        // Size, time, key and identity come from the same status record, so they describe the file
        // at one moment.
        result.files.push_back({path, int64_t(info.st_size), modifiedOf(info),
                                std::to_string(key.first) + ":" + std::to_string(key.second),
                                platform::FileIdentity::ofStatus(info)});
        if (int64_t(result.files.size()) % kProgressEvery == 0) reportCount();
    }

    int64_t minSize_;
    // Held by reference, so the caller's function must outlive the Walk.
    const std::function<void(int64_t)>& onFile_;
    platform::WalkOptions options_;
    std::vector<std::string> protected_;
    // Roots and folders by their spelled path. After "/a" has been walked through "/a/b", a later
    // root "/a/b" returns at once; in the reverse order, the walk of "/a" passes over "b".
    std::set<std::string> visited_;
    // Hashed: a tree of 50,000 keys cost the walk a tenth of its time.
    std::unordered_set<std::pair<uint64_t, uint64_t>, KeyHash> keys_;
    size_t rootLength_ = 0;
    std::string resolvedRoot_;
};

} // namespace

size_t readerThreads() {
    return std::min<size_t>(platform::WorkerPool::cores(), 4);
}

// Names must be lower case here, because reasonFor lowercases the folder name before looking it
// up.
const std::set<std::string>& skippedDirNames() {
    static const std::set<std::string> names{"node_modules", "pods", "carthage", "deriveddata"};
    return names;
}

const std::set<std::string>& markerNames() {
    static const std::set<std::string> names = [] {
        std::set<std::string> out = core::ProjectDetector::codeFiles();
        out.insert({".git", "project.godot", ".hg", ".svn"});
        return out;
    }();
    return names;
}

const std::set<std::string>& markerExtensions() {
    // Written without the dot and in lower case, the form in which reasonFor looks them up.
    static const std::set<std::string> names{"xcodeproj", "xcworkspace", "sln",       "uproject", "unity",
                                             "prproj",    "aep",         "fcpbundle", "logicx",   "band"};
    return names;
}

// The check for duplicates compares plain strings, so a path spelled differently in the mandatory
// list is added again.
std::vector<std::string> defaultProtectedPaths(const std::string& home) {
    auto out = core::OrganizerSettings::mandatoryProtected(home);
    for (const char* name : {"Library", ".gnupg", ".aws", ".config/gcloud", ".local/share/keyrings"})
        if (std::find(out.begin(), out.end(), home + "/" + name) == out.end()) out.push_back(home + "/" + name);
    return out;
}

std::optional<std::string> skipReason(const std::string& dir, const std::vector<std::string>& names,
                                      const std::vector<std::string>& protectedPaths) {
    // Normalises the protected paths on every call, which is why the walk keeps its own prepared
    // list and calls reasonFor directly.
    std::vector<std::string> normalized;
    for (const auto& p : protectedPaths) normalized.push_back(core::PathSafety::normalize(p));
    return reasonFor(dir, core::PathSafety::normalize(dir), names, normalized);
}

WalkResult walk(const std::vector<std::string>& roots, const std::vector<std::string>& protectedPaths, int64_t minSize,
                const platform::CancelFlag& cancel, const std::function<void(int64_t)>& onFile) {
    Walk walk(protectedPaths, minSize, cancel, onFile);
    for (const auto& given : roots) {
        const std::string root = platform::standardize(given);
        struct stat info {};
        // lstat rather than stat, so that a root which is itself a link is seen as one and
        // reported instead of followed. Any failure of the call is reported as missing.
        if (::lstat(root.c_str(), &info) != 0) {
            walk.result.skipped.push_back({root, "missing"});
        } else if (S_ISLNK(info.st_mode)) {
            walk.result.skipped.push_back({root, "symlink (not followed)"});
        } else if (S_ISDIR(info.st_mode)) {
            // Cancelling ends the whole walk, not just this root: what was gathered so far is
            // returned with the flag set, and the final count is not reported.
            if (!walk.walkRoot(root)) {
                walk.result.cancelled = true;
                return std::move(walk.result);
            }
        } else {
            walk.result.skipped.push_back({root, "not a folder"});
        }
    }
    // Reports the remainder: 450 files give 200, 400 and then 450, and an empty walk still reports
    // 0.
    walk.reportCount();
    // A member of a local object is not moved implicitly, so without std::move both lists would be
    // copied.
    return std::move(walk.result);
}

} // namespace orvel::duplicates::FolderWalker
