#include "faces/face_listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/dir_reader.h"
#include "platform/fs_ops.h"
#include "platform/package_folders.h"
#include "platform/paths.h"
#include "platform/regex.h"
#include "platform/secret_names.h"
#include "platform/text.h"

namespace orvel::faces::FaceFileListing {

namespace {

const platform::Regex& privatePhotosPattern() {
    static const platform::Regex pattern = platform::Regex::compile("^Private Photos", {.caseInsensitive = true});
    return pattern;
}

std::string resolved(const std::string& path) {
    return platform::realPath(path).value_or(path);
}

bool isProtected(const std::string& path, const std::vector<std::string>& prepared) {
    const std::string real = resolved(path);
    return std::any_of(prepared.begin(), prepared.end(), [&](const std::string& p) {
        return real == p || (real.size() > p.size() && real.starts_with(p) && real[p.size()] == '/');
    });
}

} // namespace

const std::set<std::string>& imageExtensions() {
    static const std::set<std::string> extensions = {"jpg", "jpeg", "png",  "webp", "bmp",
                                                     "gif", "heic", "heif", "tif",  "tiff"};
    return extensions;
}

bool isPrivateVaultName(std::string_view name) {
    if (privatePhotosPattern().contains(name)) return true;
    if (platform::Text::lowercased(name).ends_with(".dornwhisk")) return true;
    return name == "node_modules";
}

bool isSensitiveName(std::string_view name) {
    return platform::isSecretName(name);
}

FaceListing list(const std::string& root, const std::vector<std::string>& protectedPaths, int limit,
                 const std::function<bool()>& isCancelled) {
    FaceListing out;
    std::vector<std::string> prepared;
    prepared.reserve(protectedPaths.size());
    for (const std::string& path : protectedPaths) prepared.push_back(resolved(path));

    const auto rootInfo = platform::lstatPath(root);
    if (platform::isSecretFolderName(platform::lastComponent(root)) || isProtected(root, prepared) ||
        (rootInfo && S_ISLNK(rootInfo->st_mode))) {
        out.skippedDirs.push_back(root);
        return out;
    }

    std::vector<std::string> stack{root};
    bool stopped = false;
    while (!stack.empty() && !stopped) {
        const std::string folder = std::move(stack.back());
        stack.pop_back();
        if (isCancelled && isCancelled()) break;
        platform::DirReader reader(folder);
        if (!reader.valid()) continue;
        while (auto entry = reader.next()) {
            const std::string& name = entry->name;
            if (name.starts_with('.')) continue;
            // A name that is not UTF-8 cannot be stored in the database's text.
            if (!platform::Text::isValidUtf8(name)) continue;
            unsigned char type = entry->type;
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(reader.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISLNK(info.st_mode)   ? DT_LNK
                       : S_ISDIR(info.st_mode) ? DT_DIR
                       : S_ISREG(info.st_mode) ? DT_REG
                                               : DT_UNKNOWN;
            }
            const std::string path = platform::joinPath(folder, name);
            if (type == DT_LNK) continue;
            if (type == DT_DIR) {
                if (isPrivateVaultName(name) || platform::isSecretFolderName(name) ||
                    platform::isPackageFolderName(name) || isProtected(path, prepared))
                    out.skippedDirs.push_back(path);
                else
                    stack.push_back(path);
                continue;
            }
            if (type != DT_REG) continue;
            if (!imageExtensions().contains(platform::lowerExtension(name)) || isSensitiveName(name)) continue;
            if (static_cast<int>(out.files.size()) >= limit) {
                out.truncated = true;
                stopped = true;
                break;
            }
            out.files.push_back(path);
        }
    }
    std::stable_sort(out.files.begin(), out.files.end());
    return out;
}

} // namespace orvel::faces::FaceFileListing
