/*
 * Tells package folders from plain ones by looking up a name's lower-cased extension in one fixed
 * table, which callers can also read as a span.
 */
#include "platform/package_folders.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/paths.h"

namespace orvel::platform {

namespace {

// Entries must be lower case and without a dot, since isPackageFolderName() compares them with
// lowerExtension()'s result.
constexpr std::array<std::string_view, 20> kExtensions = {
    "app",           "appex",  "aplibrary", "band",      "bundle",    "fcpbundle",    "framework",
    "imovielibrary", "kext",   "logicx",    "lrlibrary", "pkg",       "photolibrary", "photoslibrary",
    "playground",    "plugin", "prproj",    "xcassets",  "xcodeproj", "xcworkspace"};

} // namespace

std::span<const std::string_view> packageFolderExtensions() {
    return kExtensions;
}

bool isPackageFolderName(std::string_view name) {
    const std::string extension = lowerExtension(name);
    return !extension.empty() && std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

} // namespace orvel::platform
