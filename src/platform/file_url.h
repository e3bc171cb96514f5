#pragma once
// File URLs for the desktop's URL openers.
#include <string>
#include <string_view>

namespace orvel::platform {

// The path with every byte outside the unreserved set and "/" percent-encoded,
// upper-case digits ("/a b" → "/a%20b"): the form of a file URL's path and of
// a .trashinfo's Path=.
std::string percentEncodedPath(std::string_view path);

// A "file://" URL for an absolute path, encoded as above ("/a b" → "file:///a%20b").
std::string fileURL(std::string_view path);

} // namespace orvel::platform
