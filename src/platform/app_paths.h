#pragma once
// Where Orvel keeps its files: the support folder is $XDG_DATA_HOME/Orvel;
// user defaults live under $XDG_CONFIG_HOME.
#include <map>
#include <string>
#include <string_view>

namespace orvel::platform {

enum class TildeExpansion { expand, none };

namespace AppPaths {

// $HOME when set and not empty, else the account's home from the password database.
std::string homeFolder();

// The account's short login name; empty when it cannot be found.
std::string userName();

// $XDG_DATA_HOME/Orvel, or ~/.local/share/Orvel when the variable is unset or not absolute.
std::string supportFolder();

// $XDG_CONFIG_HOME/Orvel, or ~/.config/Orvel.
std::string configFolder();

// The application's read-only resources: ../share/orvel beside the folder of the
// running executable (/usr/bin/orvel → /usr/share/orvel). Empty when unknown.
std::string resourcesFolder();

// "~" and "~/…" become the home folder; "~name/…" that account's home. Anything
// else, including an unknown account, comes back unchanged.
std::string expandTilde(const std::string& path);

// A store's file: the environment variable's value when set and not empty (it
// replaces the whole path); else, when besideVariable names another store's
// variable that is set, fileName in that file's folder; else supportFolder()/fileName.
std::string storePath(const char* envVariable, std::string_view fileName, TildeExpansion tilde,
                      const char* besideVariable = nullptr);

// An environment as a map of names to values; the process's own, copied.
using Environment = std::map<std::string, std::string>;
Environment processEnvironment();

// storePath's rule over a given environment instead of the process's.
std::string storePath(const Environment& environment, const char* envVariable, std::string_view fileName,
                      TildeExpansion tilde);

} // namespace AppPaths

} // namespace orvel::platform
