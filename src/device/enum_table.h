/*
 * Scans a small table of value and text pairs from the front, so the first matching row wins and
 * casesOf lists values in row order.
 */
#pragma once
// Stored text of the module's enums: one table per enum, read both ways.
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::device::detail {

template <class E>
using EnumTable = std::span<const std::pair<E, std::string_view>>;

template <class E>
std::string_view rawOf(EnumTable<E> table, E value) {
    for (const auto& [v, raw] : table)
        if (v == value) return raw;
    // A value without a row gives empty text, whereas caseOf reports unknown text as nullopt.
    return {};
}

template <class E>
std::optional<E> caseOf(EnumTable<E> table, std::string_view raw) {
    for (const auto& [v, text] : table)
        if (text == raw) return v;
    return std::nullopt;
}

template <class E>
std::vector<E> casesOf(EnumTable<E> table) {
    std::vector<E> out;
    for (const auto& entry : table) out.push_back(entry.first);
    return out;
}

} // namespace orvel::device::detail
