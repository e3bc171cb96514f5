#include "core/file_copier.h"

#include "platform/fs_ops.h"
#include "platform/volume.h"

namespace orvel::core {

std::optional<uint64_t> FileCopier::volumeID(const std::string& path) {
    try {
        return platform::volumeID(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool FileCopier::canClone(const std::string& source, const std::string& destinationFolder) {
    // The target folder is usually created only at copy time: ask its nearest
    // existing ancestor.
    std::string ancestor = destinationFolder.empty() ? "/" : destinationFolder;
    while (ancestor != "/" && !platform::lexists(ancestor)) {
        const auto slash = ancestor.rfind('/');
        ancestor = slash == 0 || slash == std::string::npos ? "/" : ancestor.substr(0, slash);
    }
    const auto sourceVolume = volumeID(source);
    const auto targetVolume = volumeID(ancestor);
    if (!sourceVolume || !targetVolume || *sourceVolume != *targetVolume) return false;
    try {
        return platform::canClone(ancestor);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace orvel::core
