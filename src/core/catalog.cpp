/*
 * Sorts files by name alone, without opening them: the lowercased last extension is looked up in a
 * table, and certain words turn a photo into a screenshot. Labels and titles come from a second
 * table indexed by the kind's value. Videos get a shelf from an episode pattern in the name and,
 * failing that, from their size. kind() never answers `project`; a caller that wants its label
 * must supply that kind itself.
 */
#include "core/catalog.h"

#include <algorithm>
#include <unordered_map>

#include "platform/text.h"

namespace orvel::core {

namespace {

constexpr std::array<platform::EnumName<CatalogKind>, 12> kKindNames{{
    {CatalogKind::photo, "photo"},
    {CatalogKind::video, "video"},
    {CatalogKind::screenshot, "screenshot"},
    {CatalogKind::document, "document"},
    {CatalogKind::audio, "audio"},
    {CatalogKind::book, "book"},
    {CatalogKind::font, "font"},
    {CatalogKind::model3d, "model3d"},
    {CatalogKind::archive, "archive"},
    {CatalogKind::installer, "installer"},
    {CatalogKind::project, "project"},
    {CatalogKind::other, "other"},
}};

struct KindInfo {
    CatalogKind kind;
    std::string_view label;
    std::string_view title;
};

// In declaration order.
constexpr std::array<KindInfo, 12> kKinds{{
    {CatalogKind::photo, "Photo", "Photos"},
    {CatalogKind::video, "Video", "Video"},
    {CatalogKind::screenshot, "Screenshot", "Screenshots"},
    {CatalogKind::document, "Document", "Documents"},
    {CatalogKind::audio, "Audio", "Audio"},
    {CatalogKind::book, "Book", "Books"},
    {CatalogKind::font, "Font", "Fonts"},
    {CatalogKind::model3d, "3D / CAD", "3D and CAD"},
    {CatalogKind::archive, "Archive", "Archives"},
    {CatalogKind::installer, "Installer", "Installers"},
    {CatalogKind::project, "Project", "Projects kept whole"},
    {CatalogKind::other, "Other", "Other files"},
}};

// The value is the index, so the rows of kKinds must follow the enum's order exactly; a kind
// inserted in one place only would shift the labels of those after it.
const KindInfo& info(CatalogKind kind) {
    return kKinds[static_cast<size_t>(kind)];
}

// Built once, on the first call, from Catalog::extensions(). emplace() keeps an existing entry, so
// an extension listed under two kinds would belong to the first.
const std::unordered_map<std::string, CatalogKind>& reverseMap() {
    static const auto map = [] {
        std::unordered_map<std::string, CatalogKind> m;
        for (const auto& [kind, exts] : Catalog::extensions())
            for (const auto& ext : exts) m.emplace(ext, kind);
        return m;
    }();
    return map;
}

// The case-insensitive pattern s\d{1,2}e\d{1,2}|season[\s._-]*\d|episode[\s._-]*\d
// anywhere in the name, matched by hand: compiling it as a regular expression
// cost a scan of a small inbox a tenth of its time. Letters compare by simple
// case folding ("ſ" is an "s"); no character whose full folding is longer
// than one letter could match inside these words, so simple folding suffices.
// Digits are those of any script, spaces Unicode White_Space.
bool namesAnEpisode(std::string_view name) {
    // Decoded first, so that i + 1 below means the next character and not the next byte.
    std::u32string text;
    text.reserve(name.size());
    for (size_t at = 0; at < name.size();) text.push_back(platform::Text::nextCodePoint(name, at));
    const size_t n = text.size();
    // This and the next two answer false past the end, so the patterns can look ahead without
    // testing the length.
    auto is = [&](size_t i, char letter) { return i < n && platform::Text::simpleFold(text[i]) == char32_t(letter); };
    auto digit = [&](size_t i) { return i < n && platform::Text::isDecimalDigit(text[i]); };
    auto separator = [&](size_t i) {
        return i < n && (text[i] == U'.' || text[i] == U'_' || text[i] == U'-' || platform::Text::isWhiteSpace(text[i]));
    };
    // `i` is a copy, so each word is tried from the same start. Separators can be skipped greedily
    // since none of them is a digit: "Season - 2" matches, "season two" does not.
    auto wordThenDigit = [&](size_t i, std::string_view word) {
        for (char letter : word)
            if (!is(i++, letter)) return false;
        while (separator(i)) ++i;
        return digit(i);
    };
    for (size_t i = 0; i < n; ++i) {
        // One digit before the "e" as in "s1e2", or two as in "S01E02". One digit after it is
        // enough, as a second would not change the answer. "s001e2" has three before the "e" and
        // does not match.
        if (is(i, 's') && digit(i + 1) &&
            ((is(i + 2, 'e') && digit(i + 3)) || (digit(i + 2) && is(i + 3, 'e') && digit(i + 4))))
            return true;
        if (wordThenDigit(i, "season") || wordThenDigit(i, "episode")) return true;
    }
    return false;
}

} // namespace

std::span<const platform::EnumName<CatalogKind>> enumNames(CatalogKind) {
    return kKindNames;
}

namespace Catalog {

// Entries need the leading dot and lower case, because kind() looks up exactly that form.
const std::vector<std::pair<CatalogKind, std::vector<std::string>>>& extensions() {
    static const std::vector<std::pair<CatalogKind, std::vector<std::string>>> table{
        {CatalogKind::photo,
         {".jpg", ".jpeg", ".png", ".heic", ".heif", ".gif", ".webp", ".tif", ".tiff", ".bmp", ".dng", ".raw", ".cr2",
          ".nef", ".arw", ".avif"}},
        {CatalogKind::video,
         {".mp4", ".mov", ".m4v", ".avi", ".mkv", ".wmv", ".mpg", ".mpeg", ".webm", ".flv", ".ts", ".m2ts", ".vob",
          ".3gp"}},
        {CatalogKind::document,
         {".pdf", ".doc", ".docx", ".txt", ".rtf", ".pages", ".numbers", ".key", ".ppt", ".pptx", ".xls", ".xlsx",
          ".odt", ".ods", ".odp", ".csv", ".md", ".tex"}},
        {CatalogKind::audio,
         {".mp3", ".m4a", ".aac", ".wav", ".flac", ".aif", ".aiff", ".ogg", ".opus", ".wma", ".mid", ".midi"}},
        {CatalogKind::book, {".epub", ".mobi", ".azw", ".azw3", ".fb2", ".cbz", ".cbr", ".djvu"}},
        {CatalogKind::font, {".ttf", ".otf", ".woff", ".woff2", ".eot"}},
        {CatalogKind::model3d,
         {".stl", ".3mf", ".obj", ".fbx", ".blend", ".dae", ".3ds", ".max", ".glb", ".gltf", ".usd", ".usdz", ".step",
          ".stp", ".iges", ".dxf", ".dwg"}},
        {CatalogKind::archive, {".zip", ".rar", ".7z", ".tar", ".gz", ".tgz", ".bz2", ".xz"}},
        {CatalogKind::installer, {".dmg", ".pkg", ".exe", ".msi", ".appimage", ".deb", ".rpm"}},
    };
    return table;
}

const std::array<std::string, 12>& monthNames() {
    static const std::array<std::string, 12> names{"01-January",   "02-February", "03-March",    "04-April",
                                                   "05-May",       "06-June",     "07-July",     "08-August",
                                                   "09-September", "10-October",  "11-November", "12-December"};
    return names;
}

// The dot is part of the answer: "A.TAR.GZ" gives ".gz", ".profile" gives ".profile" and "name."
// gives ".". Without a dot it is empty.
std::string extensionOf(std::string_view name) {
    auto lower = platform::Text::lowercased(name);
    auto dot = lower.rfind('.');
    if (dot == std::string::npos) return {};
    return lower.substr(dot);
}

CatalogKind kind(std::string_view name) {
    auto lower = platform::Text::lowercased(name);
    auto dot = lower.rfind('.');
    if (dot == std::string::npos) return CatalogKind::other;
    // Every extension in the table is ASCII, so a byte-wise look-up suffices.
    auto found = reverseMap().find(lower.substr(dot));
    if (found == reverseMap().end()) return CatalogKind::other;
    // Only photo extensions can become screenshots: "Screen Shot 1.png" does, while
    // "screenshot.pdf" stays a document.
    if (found->second != CatalogKind::photo) return found->second;
    for (std::string_view marker : {"screenshot", "screen shot", "screen-shot"})
        if (lower.find(marker) != std::string::npos) return CatalogKind::screenshot;
    return CatalogKind::photo;
}

// A folder's label is the kind's with " folder" added, as in "Photo folder"; `other` is a plain
// "Folder" instead of "Other folder".
std::string label(CatalogKind kind, bool isDirectory) {
    if (!isDirectory) return std::string(info(kind).label);
    if (kind == CatalogKind::other) return "Folder";
    if (kind == CatalogKind::project) return "Project folder";
    return std::string(info(kind).label) + " folder";
}

std::string title(CatalogKind kind) {
    return std::string(info(kind).title);
}

// An episode name wins over any size. The limit is 1.5 × 1024³ bytes; a file of exactly that size
// goes to Movies.
std::string videoShelf(std::string_view name, int64_t sizeBytes) {
    if (namesAnEpisode(name)) return "Video/TV Shows";
    return sizeBytes < 1'610'612'736 ? "Video/Clips" : "Video/Movies";
}

} // namespace Catalog

} // namespace orvel::core
