/*
 * Ties an item's path, identity and fingerprint together from a single status read in an already
 * open folder, and hands the judged item to the Trash.
 */
#include "core/system_trash.h"

#include <cerrno>

#include "platform/file_identity.h"
#include "platform/paths.h"
#include "platform/posix_error.h"

namespace orvel::core {

namespace {

std::string resolvedFolder(const std::string& folder) {
    auto real = platform::realPath(folder);
    // errno is read straight after the failed call, before another can overwrite it.
    if (!real) throw platform::SystemError(errno, folder);
    return *real;
}

} // namespace

// folder_ is declared before fd_ and so is initialised first; opening needs the resolved path.
TrashJudge::TrashJudge(const std::string& folder)
    : folder_(resolvedFolder(folder)), fd_(platform::openJudgedFolder(folder_, folder_)) {}

std::optional<TrashCandidate> TrashJudge::judge(const std::string& name) const {
    struct stat info {};
    auto print = Fingerprint::at(fd_.get(), name, &info);
    if (!print) return std::nullopt;
    return TrashCandidate{{platform::joinPath(folder_, name), platform::FileIdentity::ofStatus(info)}, *print};
}

std::optional<std::string> SystemTrash::move(const platform::JudgedItem& item) {
    return platform::Trash().moveJudgedItem(item).trashedPath;
}

} // namespace orvel::core
