#pragma once
// Folders the desktop shows as one item (applications, plug-ins, installer
// packages, photo, video and music libraries, project packages). Walks that
// look for a person's own files (the media scan, search, faces, duplicates,
// the vault's walk) do not enter them.
#include <span>
#include <string_view>

namespace orvel::platform {

// "app", "appex", "aplibrary", "band", "bundle", "fcpbundle", "framework",
// "imovielibrary", "kext", "logicx", "lrlibrary", "pkg", "photolibrary",
// "photoslibrary", "playground", "plugin", "prproj", "xcassets", "xcodeproj",
// "xcworkspace".
std::span<const std::string_view> packageFolderExtensions();

// Whether a folder of this name counts as one item: the text after its last
// ".", lower-cased, is one of packageFolderExtensions(). A leading dot starts
// no extension (".app" is a hidden folder, not a package).
bool isPackageFolderName(std::string_view name);

} // namespace orvel::platform
