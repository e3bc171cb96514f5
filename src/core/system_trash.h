#pragma once
// Moving one item to the user's Trash, as the copy engine and the copy reverter need it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/trash.h"

namespace orvel::core {

// Moves the item at a path to the Trash and returns where it landed (none when
// unknown); throws on failure.
using TrashMove = std::function<std::optional<std::string>(const std::string& path)>;

namespace SystemTrash {
std::optional<std::string> move(const std::string& path);
// Moves many items; those of one folder (next to each other in `paths`) move
// together, with one sync for each group of their .trashinfo files instead of
// one per item. One result per path, in order.
std::vector<platform::TrashMoveResult> moveAll(const std::vector<std::string>& paths);
} // namespace SystemTrash

} // namespace orvel::core
