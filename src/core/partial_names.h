#pragma once
// Names of unfinished downloads and temporary files. The inbox watcher never
// counts them and the inbox scan never offers them: filed before it is done,
// an incomplete file would reach the vault as if it were whole.
#include <set>
#include <string>
#include <string_view>

namespace orvel::core {

// Lower-case extensions: "crdownload", "download", "part", "partial", "tmp",
// "temp", "opdownload".
const std::set<std::string, std::less<>>& partialExtensions();

// The text after the name's last ".", lower-cased, is one of them.
bool isPartialName(std::string_view name);

} // namespace orvel::core
