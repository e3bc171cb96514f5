#include "platform/package_folders.h"

#include <algorithm>
#include <array>
#include <string>

namespace orvel::platform {

namespace {

constexpr std::array<std::string_view, 9> kExtensions = {"app", "bundle",        "framework",    "plugin",   "kext",
                                                         "pkg", "photoslibrary", "photolibrary", "aplibrary"};

} // namespace

std::span<const std::string_view> packageFolderExtensions() {
    return kExtensions;
}

bool isPackageFolderName(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = name.substr(dot + 1);
    // Every listed extension is plain ASCII, so ASCII lower case decides.
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return std::find(kExtensions.begin(), kExtensions.end(), lower) != kExtensions.end();
}

} // namespace orvel::platform
