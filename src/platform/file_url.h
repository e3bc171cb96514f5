#pragma once
// File URLs for the desktop's URL openers.
#include <string>
#include <string_view>

namespace orvel::platform {

// A "file://" URL for an absolute path, every byte outside the unreserved
// set and "/" percent-encoded ("/a b" → "file:///a%20b").
std::string fileURL(std::string_view path);

} // namespace orvel::platform
