#include "iosbackup/safe_paths.h"

#include <algorithm>

#include "iosbackup/errors.h"
#include "iosbackup/manifest.h"
#include "platform/paths.h"
#include "platform/regex.h"
#include "platform/text.h"

namespace orvel::iosbackup::SafePaths {

namespace {

const platform::Regex& reservedNames() {
    static const platform::Regex regex = platform::Regex::compile(
        "^(con|prn|aux|nul|com[0-9\u00B9\u00B2\u00B3]|lpt[0-9\u00B9\u00B2\u00B3]|conin\\$|conout\\$)(\\..*)?$",
        {.caseInsensitive = true});
    return regex;
}

bool illegal(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*' ||
           c == '\\';
}

// The longest run of whole characters from the start within `bytes`.
std::string headWithin(const std::string& text, size_t bytes) {
    const size_t count = platform::Text::graphemeCount(text);
    size_t low = 0, high = count;
    while (low < high) { // the largest n whose first n characters fit
        size_t mid = (low + high + 1) / 2;
        if (platform::Text::truncateGraphemes(text, mid).size() <= bytes)
            low = mid;
        else
            high = mid - 1;
    }
    return platform::Text::truncateGraphemes(text, low);
}

// The bidirectional formatting characters (U+061C, U+200E-U+200F,
// U+202A-U+202E, U+2066-U+2069): in a file name they make a file manager show
// "x\u202Etxt.exe" as ending in ".exe.txt". Valid UTF-8 in, each one becomes "_".
void replaceBidiControls(std::string& text) {
    std::string out;
    size_t copied = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(text[i]), b1 = static_cast<unsigned char>(text[i + 1]);
        size_t length = 0;
        if (b0 == 0xD8 && b1 == 0x9C) {
            length = 2;
        } else if (b0 == 0xE2 && i + 2 < text.size()) {
            const auto b2 = static_cast<unsigned char>(text[i + 2]);
            if ((b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) ||
                (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9))
                length = 3;
        }
        if (!length) continue;
        out.append(text, copied, i - copied);
        out += '_';
        copied = i + length;
        i += length - 1;
    }
    if (copied == 0) return;
    out.append(text, copied);
    text = std::move(out);
}

[[noreturn]] void unsafe(const char* sentence) {
    throw IOSBackupError::unsafePath(sentence);
}

} // namespace

std::optional<std::string> safeSegment(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) return std::nullopt;
    std::string result = name;
    // Multi-byte UTF-8 sequences hold no ASCII bytes, so a byte walk sees every ASCII scalar.
    for (char& c : result)
        if (illegal(static_cast<unsigned char>(c))) c = '_';
    for (auto it = result.rbegin(); it != result.rend() && (*it == '.' || *it == ' '); ++it) *it = '_';
    result = platform::Text::sanitizeUtf8(result);
    replaceBidiControls(result);
    if (reservedNames().contains(result)) result.insert(0, "_");
    if (result.size() > maxSegmentBytes) {
        const size_t dot = result.rfind('.');
        std::string ext = dot == std::string::npos || dot == 0 ? std::string() : result.substr(dot + 1);
        std::string suffix = ext.empty() ? std::string() : "." + platform::Text::truncateGraphemes(ext, 16);
        // Sixteen characters can pass the whole budget; keep the suffix to what fits.
        const size_t hashPart = 9; // "~" and eight hex digits
        if (suffix.size() > maxSegmentBytes - hashPart) suffix = headWithin(suffix, maxSegmentBytes - hashPart);
        const std::string hash = sha1Hex(name).substr(0, 8);
        const size_t budget = maxSegmentBytes - hashPart - suffix.size();
        result = headWithin(result, budget) + "~" + hash + suffix;
    }
    if (result == "." || result == "..") return std::nullopt;
    return result;
}

std::vector<std::string> safeRelativeSegments(const std::string& path) {
    if (path.find('\0') != std::string::npos) unsafe("Path contains a NUL byte.");
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) unsafe("Path is absolute.");
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])) &&
        static_cast<unsigned char>(path[0]) < 0x80)
        unsafe("Path starts with a drive letter.");
    if (path.starts_with("~/") || path.starts_with("~\\")) unsafe("Path starts with a home reference.");
    std::vector<std::string> segments;
    for (const std::string& part : platform::components(path)) {
        if (part == ".") continue;
        if (part == "..") unsafe("Path climbs out of its folder.");
        if (part.starts_with("..") && part.find_first_not_of(". ") == std::string::npos)
            unsafe("Path climbs out of its folder.");
        auto segment = safeSegment(part);
        if (!segment) unsafe("Path has an invalid name.");
        segments.push_back(std::move(*segment));
    }
    return segments;
}

std::string containedJoin(const std::string& root, const std::vector<std::string>& segments) {
    std::string joined = root;
    for (const auto& segment : segments) joined += "/" + segment;
    const std::string base = platform::standardize(root);
    const std::string result = platform::standardize(joined);
    if (!platform::isBelow(result, base)) unsafe("Path would leave the export folder.");
    return result;
}

} // namespace orvel::iosbackup::SafePaths
