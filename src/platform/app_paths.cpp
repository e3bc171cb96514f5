/*
 * Works out where the application's files live from environment variables, the password database
 * and the path of the running executable. The support and config folders share one XDG rule that
 * falls back to the home folder, and both storePath overloads end at the support folder when no
 * variable names a file. Nothing here creates a folder or remembers an answer, so a changed
 * variable shows in the next call.
 */
#include "platform/app_paths.h"

#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace orvel::platform::AppPaths {

namespace {

// The result points into the process environment, so callers copy it into a string at once.
const char* nonEmptyEnv(const char* name) {
    const char* value = name ? std::getenv(name) : nullptr;
    return value && *value ? value : nullptr;
}

struct Account {
    std::string name;
    std::string home;
};

// Null means the account of the real user id. The fields of `entry` point into `buffer`, so they
// are copied into strings before it goes. An error or an unknown account gives two empty strings.
Account lookUp(const std::string* byName) {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int rc = byName ? ::getpwnam_r(byName->c_str(), &entry, buffer.data(), buffer.size(), &found)
                    : ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc != 0 || !found) return {};
    return {found->pw_name ? found->pw_name : "", found->pw_dir ? found->pw_dir : ""};
}

// XDG base folders must be absolute; a relative value is ignored.
std::string xdgFolder(const char* variable, const char* fallbackBelowHome) {
    const char* value = nonEmptyEnv(variable);
    if (value && value[0] == '/') return value;
    return homeFolder() + "/" + fallbackBelowHome;
}

} // namespace

std::string homeFolder() {
    if (const char* home = nonEmptyEnv("HOME")) return home;
    std::string home = lookUp(nullptr).home;
    return home.empty() ? "/" : home;
}

std::string userName() {
    // The password database comes first here, while homeFolder lets the variable win.
    std::string name = lookUp(nullptr).name;
    if (!name.empty()) return name;
    if (const char* user = nonEmptyEnv("USER")) return user;
    if (const char* logname = nonEmptyEnv("LOGNAME")) return logname;
    return {};
}

std::string supportFolder() {
    return xdgFolder("XDG_DATA_HOME", ".local/share") + "/Orvel";
}

std::string configFolder() {
    return xdgFolder("XDG_CONFIG_HOME", ".config") + "/Orvel";
}

std::string resourcesFolder() {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink neither ends the text with a zero nor reports a cut, so a completely filled buffer
    // counts as cut off.
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
    std::string exe(buffer.data(), static_cast<size_t>(n));
    auto slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    std::string bin = exe.substr(0, slash);
    slash = bin.rfind('/');
    if (slash == std::string::npos) return {};
    return bin.substr(0, slash) + "/share/orvel";
}

std::string expandTilde(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    size_t slash = path.find('/');
    // "~ann/docs" has its slash at 4, so the user is the 3 characters "ann" and the rest is
    // "/docs".
    std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
    std::string home = user.empty() ? homeFolder() : lookUp(&user).home;
    if (home.empty()) return path;
    if (!rest.empty()) home = withoutTrailingSlash(home);
    // The rest already starts with a slash: with "/" as home, "~/a" becomes "/a" and not "//a".
    if (!rest.empty() && home == "/") return rest;
    return home + rest;
}

std::string storePath(const char* envVariable, std::string_view fileName, TildeExpansion tilde,
                      const char* besideVariable) {
    auto expanded = [&](const char* value) {
        return tilde == TildeExpansion::expand ? expandTilde(value) : std::string(value);
    };
    if (const char* value = nonEmptyEnv(envVariable)) return expanded(value);
    if (const char* other = besideVariable ? nonEmptyEnv(besideVariable) : nullptr) {
        return joinPath(parentPath(expanded(other)), fileName);
    }
    return joinPath(supportFolder(), fileName);
}

Environment processEnvironment() {
    Environment out;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        const size_t eq = text.find('=');
        // Only the first "=" splits, so a value may hold more of them. For a repeated name the
        // first entry stays.
        if (eq != std::string_view::npos) out.emplace(text.substr(0, eq), text.substr(eq + 1));
    }
    return out;
}

std::string storePath(const Environment& environment, const char* envVariable, std::string_view fileName,
                      TildeExpansion tilde) {
    auto found = environment.find(envVariable);
    if (found != environment.end() && !found->second.empty())
        return tilde == TildeExpansion::expand ? expandTilde(found->second) : found->second;
    // The given environment decides only the named variable; this fallback still reads the
    // process's own.
    return joinPath(supportFolder(), fileName);
}

} // namespace orvel::platform::AppPaths
