#include "core/system_trash.h"

#include "platform/trash.h"

namespace orvel::core {

std::optional<std::string> SystemTrash::move(const std::string& path) {
    return platform::Trash().moveToTrash(path).trashedPath;
}

} // namespace orvel::core
