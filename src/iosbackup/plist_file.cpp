#include "iosbackup/plist_file.h"

#include <cerrno>

#include "iosbackup/errors.h"
#include "iosbackup/outside_io.h"
#include "platform/outside_file.h"
#include "platform/paths.h"

namespace orvel::iosbackup {

std::string PlistFile::readBounded(const std::string& path, int64_t maxBytes) {
    auto read = platform::readOutsideFile(detail::topFileTarget(path), maxBytes, platform::LinkPolicy::refuse);
    if (read.ok()) return std::move(read.bytes);
    if (read.error == EFBIG)
        throw IOSBackupError::formatError("File is too large to read: " + platform::lastComponent(path));
    if (read.error == EISDIR || read.error == EINVAL || read.error == ELOOP) throw IOSBackupError::fileMissing(path);
    throw classifyErrno(read.error, path);
}

PlistDict PlistFile::readDictionary(const std::string& path) {
    std::string bytes = readBounded(path, maxPlistBytes);
    PlistPtr root;
    try {
        root = platform::parsePlist(bytes);
    } catch (const platform::PlistError&) {
        throw IOSBackupError::formatError("Property list is not valid: " + platform::lastComponent(path));
    }
    if (const auto* dict = root->get<PlistDict>()) return *dict;
    return {};
}

std::optional<bool> PlistFile::boolValue(const PlistNode* value) {
    if (!value) return std::nullopt;
    if (const bool* flag = value->get<bool>()) return *flag;
    return std::nullopt;
}

const PlistNode* plistEntry(const PlistDict& dict, const std::string& key) {
    auto found = dict.find(key);
    return found == dict.end() ? nullptr : found->second.get();
}
const std::string* plistString(const PlistDict& dict, const std::string& key) {
    const auto* value = plistEntry(dict, key);
    return value ? value->get<std::string>() : nullptr;
}
const platform::PlistData* plistData(const PlistDict& dict, const std::string& key) {
    const auto* value = plistEntry(dict, key);
    return value ? value->get<platform::PlistData>() : nullptr;
}
const platform::PlistDate* plistDate(const PlistDict& dict, const std::string& key) {
    const auto* value = plistEntry(dict, key);
    return value ? value->get<platform::PlistDate>() : nullptr;
}

} // namespace orvel::iosbackup
