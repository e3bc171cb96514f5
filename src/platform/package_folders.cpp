#include "platform/package_folders.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/paths.h"

namespace orvel::platform {

namespace {

constexpr std::array<std::string_view, 9> kExtensions = {"app", "bundle",        "framework",    "plugin",   "kext",
                                                         "pkg", "photoslibrary", "photolibrary", "aplibrary"};

} // namespace

std::span<const std::string_view> packageFolderExtensions() {
    return kExtensions;
}

bool isPackageFolderName(std::string_view name) {
    const std::string extension = lowerExtension(name);
    return !extension.empty() && std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

} // namespace orvel::platform
