/*
 * Gives the search code's version as a compile-time string constant.
 */
#pragma once
#include <string_view>

namespace orvel::search::OrvelSearchInfo {

inline constexpr std::string_view version = "0.1";

} // namespace orvel::search::OrvelSearchInfo
