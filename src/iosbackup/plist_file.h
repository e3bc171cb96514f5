#pragma once
// Bounded reading of the small plists at the top of a backup folder.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/plist.h"

namespace orvel::iosbackup {

using platform::PlistDict;
using platform::PlistNode;
using platform::PlistPtr;

namespace PlistFile {

inline constexpr int64_t maxPlistBytes = 67'108'864;

// The whole file, refused above maxBytes ("File is too large to read: name").
// For a file at the top of a backup folder: a link is read only when it stays
// inside the folder (detail::topFileTarget); anything but a regular file is missing.
std::string readBounded(const std::string& path, int64_t maxBytes);
// The root dictionary; empty when the root is something else.
PlistDict readDictionary(const std::string& path);
// A value's boolean only when it is a true boolean (not the number 1).
std::optional<bool> boolValue(const PlistNode* value);

} // namespace PlistFile

// The text / date / data of a dictionary entry when it has that type.
const std::string* plistString(const PlistDict& dict, const std::string& key);
const platform::PlistData* plistData(const PlistDict& dict, const std::string& key);
const platform::PlistDate* plistDate(const PlistDict& dict, const std::string& key);
const PlistNode* plistEntry(const PlistDict& dict, const std::string& key);

} // namespace orvel::iosbackup
