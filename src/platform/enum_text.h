#pragma once
// Enum ↔ stored text. Each text enum lists its cases once, in a table beside
// the enum:
//
//     std::span<const platform::EnumName<Kind>> enumNames(Kind);   // in Kind's namespace
//
// (found by argument-dependent lookup, defined in the module's .cpp). The
// generic functions below read that table, so writing, reading and listing
// the cases can never disagree. The texts are what stored files hold: never
// change one.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvel::platform {

template <class E>
struct EnumName {
    E value;
    std::string_view raw;
};

template <class E>
concept TextEnum = std::is_enum_v<E> && requires(E e) {
    { enumNames(e) } -> std::convertible_to<std::span<const EnumName<E>>>;
};

// The case's stored text; empty for a value outside the table.
template <TextEnum E>
std::string_view rawValue(E value) {
    for (const auto& entry : enumNames(E{}))
        if (entry.value == value) return entry.raw;
    return {};
}

// Only an exact text gives a case; case matters.
template <TextEnum E>
std::optional<E> fromRaw(std::string_view raw) {
    for (const auto& entry : enumNames(E{}))
        if (entry.raw == raw) return entry.value;
    return std::nullopt;
}

// Every case in table order.
template <TextEnum E>
const std::vector<E>& all() {
    static const std::vector<E> values = [] {
        std::vector<E> out;
        for (const auto& entry : enumNames(E{})) out.push_back(entry.value);
        return out;
    }();
    return values;
}

} // namespace orvel::platform
