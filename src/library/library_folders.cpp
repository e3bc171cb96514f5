/*
 * Creates folders and reports failures as SystemError. makeBelow() makes the root first, because
 * it must be open before makeFolderChainNoFollow() can build the relative part from its
 * descriptor, which closes again on return.
 */
#include "library/library_folders.h"

#include <fcntl.h>

#include <filesystem>

#include "platform/posix_error.h"

namespace orvel::library::LibraryFolders {

void makeWithParents(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw platform::SystemError(error.value(), folder);
}

platform::UniqueFd makeBelow(const std::string& root, const std::string& relative) {
    makeWithParents(root);
    platform::UniqueFd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd.valid()) throw platform::SystemError(errno, root);
    return platform::makeFolderChainNoFollow(rootFd.get(), root, relative);
}

} // namespace orvel::library::LibraryFolders
