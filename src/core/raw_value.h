#pragma once
// Text enums of the organizer are read back with fromRaw<Enum>(text); each
// enum specialises it next to its rawValue() overload.
#include <optional>
#include <string_view>

namespace orvel::core {

template <class Enum>
std::optional<Enum> fromRaw(std::string_view raw);

} // namespace orvel::core
