#pragma once
// Path text, worked out by text alone: nothing here touches the file system,
// so links are not resolved (core's PathSafety does that where it matters).
// Paths are "/"-separated std::strings.
#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

// The parent folder and the last component of a path ("/a/b" → "/a", "b";
// "/a/b/" the same; "/" → "/", "/"; "name" → ".", "name").
std::string parentPath(const std::string& path);
std::string lastComponent(const std::string& path);

// Trailing "/"s dropped; "/" itself stays.
std::string withoutTrailingSlash(std::string_view path);

// The non-empty components in order ("/a//b/" → "a", "b"; "/" → none).
std::vector<std::string> components(std::string_view path);

// The lower-cased text after the name's last dot; empty without one, or when
// the dot starts or ends the name (".bashrc", "name.").
std::string lowerExtension(std::string_view name);

// `name` below `folder`, with exactly one "/" between them.
std::string joinPath(std::string_view folder, std::string_view name);
// The same appended to `path`, a string of any allocator; sized once.
template <class String>
void appendJoinedPath(String& path, std::string_view folder, std::string_view name) {
    const bool slash = folder.empty() || folder.back() != '/';
    path.reserve(path.size() + folder.size() + (slash ? 1 : 0) + name.size());
    path.append(folder);
    if (slash) path += '/';
    path.append(name);
}

// Empty and "." components dropped, ".." resolved against the component
// before it, no trailing "/" except for "/" itself. Above the root ".." stays
// at the root; a relative path keeps its leading ".." and reads "." when
// nothing is left. The empty path stays empty.
std::string standardize(const std::string& path);

// Whether `path` is `root` or lies below it, compared as given (standardise
// first); "/a/bc" is not inside "/a/b".
bool isInside(std::string_view path, std::string_view root);
// Below `root` and not `root` itself.
bool isBelow(std::string_view path, std::string_view root);
// One of the two is the other or lies inside it.
bool overlaps(std::string_view a, std::string_view b);

// Whether `name` names one entry of a folder: not empty, neither "." nor
// "..", and without "/" or NUL.
bool isPlainName(std::string_view name);
// Whether every "/"-separated component of `path` is a plain name, so none is
// empty (no doubled, leading or trailing "/"), "." or "..". For an absolute
// path, ask of what follows its first "/".
bool hasPlainComponents(std::string_view path);

// Whether `relative` may be joined below a folder without leaving it: no
// leading "~" and every component a plain name.
bool isSafeRelative(std::string_view relative);

} // namespace orvel::platform
