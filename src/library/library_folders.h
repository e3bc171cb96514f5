#pragma once
// Making folders for the library's copies. The folder the user chose is
// trusted as given (links on the way to it followed, as any program opening
// it would); below it nothing follows a link, so a folder swapped for a link
// cannot send copies elsewhere.
#include <string>

#include "platform/fs_ops.h"

namespace orvel::library::LibraryFolders {

// Makes the folder and any missing folder above it; an existing folder is
// fine. Throws SystemError.
void makeWithParents(const std::string& folder);

// Makes `root` as above and every folder of `relative` below it one
// component at a time, refusing a link or a file on the way (SystemError
// ELOOP or ENOTDIR). Returns the last folder, open.
platform::UniqueFd makeBelow(const std::string& root, const std::string& relative);

} // namespace orvel::library::LibraryFolders
