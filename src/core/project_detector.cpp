/*
 * Sorts a folder by the names of its direct entries, without looking deeper. The rules in classify
 * run in a fixed order and the first match wins: games, code, creative work, then collections by
 * the kinds they hold. A folder with both project.godot and a makefile therefore goes to
 * Projects/Games; moving a rule changes where such folders land.
 */
#include "core/project_detector.h"

#include <algorithm>

#include "platform/text.h"

namespace orvel::core::ProjectDetector {

namespace {

bool hasExtensionFrom(const std::vector<std::string>& names, std::initializer_list<std::string_view> table) {
    for (const auto& name : names) {
        if (name.find('.') == std::string::npos) continue;
        const std::string ext = Catalog::extensionOf(name);
        // The tables list extensions without the dot, so the first character is dropped. substr(1)
        // throws on an empty text; names with no dot at all have been passed over above.
        const std::string_view bare = std::string_view(ext).substr(1);
        if (std::find(table.begin(), table.end(), bare) != table.end()) return true;
    }
    return false;
}

} // namespace

// Whole file names, which must be written in lower case: classify looks up lowered names, so
// "CMakeLists.txt" is found as "cmakelists.txt".
const std::set<std::string>& codeFiles() {
    static const std::set<std::string> names{"package.json",     "cargo.toml",     "go.mod",  "pyproject.toml",
                                             "requirements.txt", "composer.json",  "gemfile", "pubspec.yaml",
                                             "package.swift",    "cmakelists.txt", "pom.xml", "build.gradle",
                                             "mix.exs",          "makefile"};
    return names;
}

FolderPlan classify(const std::vector<std::string>& entryNames) {
    std::set<std::string> lower;
    for (const auto& name : entryNames) lower.insert(platform::Text::lowercased(name));

    if (lower.contains("project.godot") || hasExtensionFrom(entryNames, {"uproject", "unity"}))
        return {CatalogKind::project, "Projects/Games",
                "Game project. The folder is copied whole, including every image and document inside it."};
    // Both names are required, since a folder called "assets" alone says little.
    if (lower.contains("assets") && lower.contains("projectsettings"))
        return {CatalogKind::project, "Projects/Games",
                "Unity project. Copied as one folder so the asset layout stays intact."};
    const bool codeFile =
        std::any_of(lower.begin(), lower.end(), [](const std::string& n) { return codeFiles().contains(n); });
    if (codeFile || lower.contains(".git") || hasExtensionFrom(entryNames, {"xcodeproj", "xcworkspace", "sln"}))
        return {CatalogKind::project, "Projects/Code",
                "Code project. Copied as one folder. Files inside are not sorted into Documents or Photos."};
    if (hasExtensionFrom(entryNames, {"prproj", "aep", "fcpbundle", "logicx", "band"}))
        return {CatalogKind::project, "Projects/Design", "Creative project. Copied as one folder."};

    // Entries of kind other are not counted, so three photos beside one unknown file still make a
    // photo folder, while a photo and a PDF make a mix.
    std::set<CatalogKind> kinds;
    for (const auto& name : entryNames) {
        const CatalogKind kind = Catalog::kind(name);
        if (kind != CatalogKind::other) kinds.insert(kind);
    }
    // A collection is no project: it is called by what it holds ("Document
    // folder" for one of PDFs), or plainly "Folder" when that is a mix or nothing known.
    if (kinds.size() >= 2)
        return {CatalogKind::other, "Collections",
                "This folder already mixes file types, so it is copied whole and nothing inside is pulled out."};
    if (kinds.size() == 1 && *kinds.begin() == CatalogKind::photo)
        return {CatalogKind::photo, "Photos/Albums",
                "Photo folder. Copied whole so the pictures stay in the order you already made."};
    // None or one kind is left here; the set is dereferenced only when it is not empty.
    return {kinds.empty() ? CatalogKind::other : *kinds.begin(), "Collections",
            "Existing folder. Copied whole. Open it to look inside. Nothing in it is filed separately."};
}

} // namespace orvel::core::ProjectDetector
