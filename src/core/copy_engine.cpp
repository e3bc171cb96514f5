#include "core/copy_engine.h"

namespace orvel::core {

bool CopyEngine::isSafeRelative(std::string_view destination) {
    if (destination.empty() || destination.front() == '/' || destination.front() == '~') return false;
    if (destination.find('\0') != std::string_view::npos) return false;
    size_t start = 0;
    while (true) {
        const size_t end = destination.find('/', start);
        const std::string_view piece = destination.substr(start, end == std::string_view::npos ? end : end - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

} // namespace orvel::core
