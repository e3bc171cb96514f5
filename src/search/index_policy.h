#pragma once
// Which files and folders of the vault stay out of the search index, by name
// alone: system clutter, Office lock files, and anything whose name marks it
// as a key, certificate, keystore, password store or credential (the
// platform's one list of secret names). A skipped file is never read.
#include <string>
#include <string_view>
#include <unordered_set>

namespace orvel::search::IndexPolicy {

// Every entry is lower case and compared with the lower-cased name.
const std::unordered_set<std::string>& systemNames();
const std::unordered_set<std::string>& skippedDirectories();

bool shouldSkipFile(std::string_view name);
// A folder skipped here is not entered either.
bool shouldSkipDirectory(std::string_view name);

} // namespace orvel::search::IndexPolicy
