#pragma once
// Moving one item to the user's Trash, as the copy engine and the copy reverter need it.
#include <functional>
#include <optional>
#include <string>

namespace orvel::core {

// Moves the item at a path to the Trash and returns where it landed (none when
// unknown); throws on failure.
using TrashMove = std::function<std::optional<std::string>(const std::string& path)>;

namespace SystemTrash {
std::optional<std::string> move(const std::string& path);
} // namespace SystemTrash

} // namespace orvel::core
