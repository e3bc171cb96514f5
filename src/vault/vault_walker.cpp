#include "vault/vault_walker.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "core/path_safety.h"
#include "platform/calendar.h"
#include "platform/dir_reader.h"
#include "platform/package_folders.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "vault/vault_error.h"

namespace orvel::vault {

namespace {

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string orderKey(const std::string& text) {
    return isAscii(text) ? text : platform::Text::nfc(text);
}

} // namespace

bool plainTextLess(const std::string& a, const std::string& b) {
    const std::string ka = orderKey(a), kb = orderKey(b);
    if (ka != kb) return ka < kb;
    return a < b;
}

void sortPlainText(std::vector<std::string>& texts) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(texts.size());
    for (auto& text : texts) {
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
    if (root.empty() || ::stat(prepared.root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw VaultError::rootUnavailable(root);
    for (const auto& path : prepared.protectedPaths)
        if (platform::isInside(prepared.root, path)) throw VaultError::rootProtected(root);
    return prepared;
}

namespace {

struct Frame {
    platform::DirReader reader;
    std::string path;
    std::vector<std::string> subfolders;
    size_t next = 0;
};

class Walk {
public:
    Walk(const PreparedRoot& prepared, const std::function<void(const WalkedFile&)>& visit, const WalkOptions& options)
        : prepared_(prepared), visit_(visit), options_(options),
          buffer_(new std::byte[platform::DirReader::bufferSize]) {}

    WalkStats run() {
        std::vector<Frame> stack;
        options_.cancel.throwIfCancelled();
        platform::DirReader rootReader(AT_FDCWD, prepared_.root, platform::DirReader::Links::refuse);
        if (auto frame = list(std::move(rootReader), prepared_.root)) stack.push_back(std::move(*frame));
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.subfolders.size()) {
                stack.pop_back();
                continue;
            }
            const std::string name = top.subfolders[top.next++];
            options_.cancel.throwIfCancelled();
            platform::DirReader child(top.reader.fd(), name, platform::DirReader::Links::refuse);
            std::string path = platform::joinPath(top.path, name);
            if (auto frame = list(std::move(child), std::move(path))) stack.push_back(std::move(*frame));
        }
        return stats_;
    }

private:
    // Lists one folder, visits its files and keeps its subfolders in name order.
    std::optional<Frame> list(platform::DirReader reader, std::string path) {
        if (!reader.valid()) {
            ++stats_.unreadableFolders;
            return std::nullopt;
        }
        reader.lendBuffer({buffer_.get(), platform::DirReader::bufferSize});
        std::vector<std::string> names;
        while (auto entry = reader.next()) names.push_back(std::move(entry->name));
        if (reader.error() != 0) {
            ++stats_.unreadableFolders;
            return std::nullopt;
        }
        sortPlainText(names);
        Frame frame{std::move(reader), std::move(path), {}, 0};
        for (const auto& name : names) {
            options_.cancel.throwIfCancelled();
            decide(frame, name);
        }
        return frame;
    }

    void decide(Frame& frame, const std::string& name) {
        if (!platform::Text::isValidUtf8(name)) {
            ++stats_.unreadableFolders;
            return;
        }
        struct stat info {};
        if (::fstatat(frame.reader.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            ++stats_.unreadableFolders;
            return;
        }
        if (S_ISLNK(info.st_mode)) {
            ++stats_.skippedSymlinks;
            return;
        }
        const std::string path = platform::joinPath(frame.path, name);
        if (name.starts_with('.') || systemNames().contains(name) || (options_.hidden && options_.hidden(path))) {
            ++stats_.skippedHidden;
            return;
        }
        for (const auto& protectedPath : prepared_.protectedPaths) {
            if (platform::isInside(path, protectedPath)) {
                ++stats_.skippedProtected;
                return;
            }
        }
        if (S_ISDIR(info.st_mode)) {
            if (isSkippedPackage(name))
                ++stats_.skippedPackages;
            else
                frame.subfolders.push_back(name);
            return;
        }
        if (!S_ISREG(info.st_mode) || options_.excluding.contains(path)) return;
        WalkedFile file;
        file.relativePath = path.substr(prepared_.root == "/" ? 1 : prepared_.root.size() + 1);
        file.path = path;
        file.size = static_cast<int64_t>(info.st_size);
        file.modified = platform::timePointFrom(info.st_mtim);
        file.accessed = platform::timePointFrom(info.st_atim);
        visit_(file);
    }

    const PreparedRoot& prepared_;
    const std::function<void(const WalkedFile&)>& visit_;
    const WalkOptions& options_;
    std::unique_ptr<std::byte[]> buffer_;
    WalkStats stats_;
};

} // namespace

WalkStats walk(const std::string& root, const std::vector<std::string>& protectedPaths,
               const std::function<void(const WalkedFile&)>& visit, const WalkOptions& options) {
    const PreparedRoot prepared = prepareRoot(root, protectedPaths);
    return Walk(prepared, visit, options).run();
}

} // namespace VaultWalker

} // namespace orvel::vault
