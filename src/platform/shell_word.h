#pragma once
// Text that goes into a command shown to the user to paste into a shell.
#include <string>
#include <string_view>

namespace orvel::platform {

// The text as one shell word: unchanged when it holds only letters, digits
// and "._+-", otherwise in single quotes with each ' written as '\''.
std::string shellWord(std::string_view text);

} // namespace orvel::platform
