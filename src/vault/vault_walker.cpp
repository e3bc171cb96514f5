/*
 * Walks a vault root and hands the regular files that pass its filters to a visitor, counting most
 * of what it leaves out. walk resolves and checks the root through prepareRoot, then gives the
 * platform's tree walk a function that decides about each entry. The walk and the two plain text
 * helpers share orderKey, so lists sorted elsewhere agree with the order of names within a folder.
 */
#include "vault/vault_walker.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/path_safety.h"
#include "platform/calendar.h"
#include "platform/package_folders.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/tree_walk.h"
#include "vault/vault_error.h"

namespace orvel::vault {

namespace {

// Without the cast a signed char would make bytes from 0x80 up negative, and they would pass as
// ASCII.
bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII text is already in NFC, so skipping the conversion gives the same key at less cost.
std::string orderKey(const std::string& text) {
    return isAscii(text) ? text : platform::Text::nfc(text);
}

} // namespace

bool plainTextLess(const std::string& a, const std::string& b) {
    const std::string ka = orderKey(a), kb = orderKey(b);
    if (ka != kb) return ka < kb;
    // An "é" stored as one code point and one stored as "e" plus an accent share a key. The raw
    // bytes then decide: 0x65 comes before 0xC3, so the decomposed name is first.
    return a < b;
}

void sortPlainText(std::vector<std::string>& texts) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(texts.size());
    for (auto& text : texts) {
        // Made before the text is moved away, and once per text instead of at each comparison.
        // Comparing the pairs gives the order of plainTextLess.
        std::string key = orderKey(text);
        keyed.emplace_back(std::move(key), std::move(text));
    }
    std::sort(keyed.begin(), keyed.end());
    for (size_t i = 0; i < texts.size(); ++i) texts[i] = std::move(keyed[i].second);
}

namespace VaultWalker {

const std::set<std::string>& systemNames() {
    static const std::set<std::string> names{"Thumbs.db", "desktop.ini", "$RECYCLE.BIN", "System Volume Information",
                                             "Icon\r"};
    return names;
}

std::string resolve(const std::string& path) {
    return core::PathSafety::normalize(path);
}

bool isSkippedPackage(const std::string& name) {
    return platform::isPackageFolderName(name);
}

PreparedRoot prepareRoot(const std::string& root, const std::vector<std::string>& protectedPaths) {
    PreparedRoot prepared;
    prepared.root = resolve(root);
    for (const auto& path : protectedPaths) prepared.protectedPaths.push_back(resolve(path));
    struct stat info {};
    // An empty root is refused whatever resolve makes of it.
    if (root.empty() || ::stat(prepared.root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw VaultError::rootUnavailable(root);
    // Only a root inside a protected path is refused: /p/v with /p protected throws. With /v as
    // root and /v/p protected the walk goes ahead and skips /v/p.
    for (const auto& path : prepared.protectedPaths)
        if (platform::isInside(prepared.root, path)) throw VaultError::rootProtected(root);
    return prepared;
}

WalkStats walk(const std::string& root, const std::vector<std::string>& protectedPaths,
               const std::function<void(const WalkedFile&)>& visit, const WalkOptions& options) {
    const PreparedRoot prepared = prepareRoot(root, protectedPaths);
    // For the root /srv/v this is 7, so /srv/v/a/b.txt becomes a/b.txt. The root "/" already ends
    // in its slash and needs no extra character.
    const size_t rootChars = prepared.root == "/" ? 1 : prepared.root.size() + 1;
    WalkStats stats;
    // The first row of the table that matches decides about an entry.
    const auto decide = [&](const platform::WalkEntry& entry) {
        using platform::WalkStep;
        // Such a name cannot be a key of the manifest.
        if (!platform::Text::isValidUtf8(entry.name)) {
            ++stats.unreadableFolders;
            return WalkStep::skipChildren;
        }
        const struct stat& info = entry.info;
        // The order of these tests settles the counts: a link named .x counts as a symbolic link,
        // and a protected folder named .p as hidden.
        if (S_ISLNK(info.st_mode)) {
            ++stats.skippedSymlinks;
            return WalkStep::skipChildren;
        }
        const std::string& path = entry.path;
        if (entry.name.starts_with('.') || systemNames().contains(std::string(entry.name)) ||
            (options.hidden && options.hidden(path))) {
            ++stats.skippedHidden;
            return WalkStep::skipChildren;
        }
        for (const auto& protectedPath : prepared.protectedPaths) {
            if (platform::isInside(path, protectedPath)) {
                ++stats.skippedProtected;
                return WalkStep::skipChildren;
            }
        }
        if (S_ISDIR(info.st_mode)) {
            // Only folders are tested, so a regular file with a package name is still visited.
            if (!isSkippedPackage(std::string(entry.name))) return WalkStep::proceed;
            ++stats.skippedPackages;
            return WalkStep::skipChildren;
        }
        // Sockets, pipes, devices and excluded paths are passed over without being counted. An
        // exclusion must equal the full path below the resolved root.
        if (!S_ISREG(info.st_mode) || options.excluding.contains(path)) return WalkStep::proceed;
        WalkedFile file;
        file.relativePath = path.substr(rootChars);
        file.path = path;
        file.size = static_cast<int64_t>(info.st_size);
        file.modified = platform::timePointFrom(info.st_mtim);
        file.accessed = platform::timePointFrom(info.st_atim);
        visit(file);
        return WalkStep::proceed;
    };
    // A folder's files in plain text order before any of its subfolders,
    // which follow one after another in the same order.
    const auto outcome =
        platform::walkTreeAt(AT_FDCWD, prepared.root, prepared.root,
                             {.entry = decide,
                              // A folder that cannot be listed and an entry whose status cannot be read count alike.
                              .failed = [&](const std::string&, int) { ++stats.unreadableFolders; }},
                             {.sortKey = orderKey, .subfoldersLast = true, .cancel = options.cancel});
    if (outcome.rootError != 0) ++stats.unreadableFolders;
    // Thrown only once the tree walk has returned. The counts are lost, but the visits already
    // made stand.
    if (outcome.cancelled) throw platform::Cancelled();
    return stats;
}

} // namespace VaultWalker

} // namespace orvel::vault
