/*
 * Keeps the login item as one desktop file, which is the sole record of its state: status() reads
 * it afresh, so edits made by the desktop's own settings show at once. Registering writes the
 * program's built-in entry with its Exec line replaced by the quoted executable path, and
 * unregistering deletes the file.
 */
#include "app/services/xdg_autostart.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "app/shell/desktop_entry.h"
#include "platform/app_paths.h"
#include "platform/posix_error.h"
#include "platform/store_io.h"

namespace orvel::app {
namespace {

// An unreadable link gives an empty string, which is kept as the executable: status() then answers
// notFound and registerItem() throws.
std::string runningExecutable() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

} // namespace

XdgAutostartService::XdgAutostartService() : XdgAutostartService(defaultEntryPath(), runningExecutable()) {}

XdgAutostartService::XdgAutostartService(std::string entryPath, std::string executable)
    : entryPath_(std::move(entryPath)), executable_(std::move(executable)) {}

// With a configFolder() of /home/u/.config/Orvel the result is
// /home/u/.config/autostart/orvel.desktop.
std::string XdgAutostartService::defaultEntryPath() {
    // configFolder() is $XDG_CONFIG_HOME/Orvel; autostart sits beside it.
    return std::filesystem::path(platform::AppPaths::configFolder()).parent_path().string() +
           "/autostart/orvel.desktop";
}

std::string XdgAutostartService::quoteExecArgument(std::string_view argument) {
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    if (argument.find_first_of(kReserved) == std::string_view::npos) {
        quoted = argument;
    } else {
        quoted = "\"";
        for (char c : argument) {
            // These four keep a special meaning inside double quotes, so they need a backslash
            // there; the other reserved characters are covered by the quotes alone.
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    }
    // Field codes start with %, and the string escapes of the value apply after quoting.
    std::string escaped;
    // This has to run second, so that the backslashes added by the quoting are doubled too and
    // survive when the reader undoes the string escapes. The path /opt/a$b is first quoted as
    // "/opt/a\$b" and ends as "/opt/a\\$b".
    for (char c : quoted) {
        switch (c) {
        case '%': escaped += "%%"; break;
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string XdgAutostartService::entryText(std::string_view executable) {
    return DesktopEntry::withExec(quoteExecArgument(executable), "X-GNOME-Autostart-enabled=true\n");
}

LaunchAtLoginStatus XdgAutostartService::status() const {
    if (executable_.empty()) return LaunchAtLoginStatus::notFound;
    const platform::ReadResult read = platform::readWholeFile(entryPath_);
    if (!read.ok()) return LaunchAtLoginStatus::disabled;
    const std::string& text = read.bytes;
    // The leading newline ties the match to the start of a line, so a commented #Hidden=true does
    // not count.
    if (text.find("\nHidden=true") != std::string::npos ||
        text.find("\nX-GNOME-Autostart-enabled=false") != std::string::npos) {
        return LaunchAtLoginStatus::disabled;
    }
    return LaunchAtLoginStatus::enabled;
}

void XdgAutostartService::registerItem() {
    if (executable_.empty()) throw Error("The application's executable could not be found.");
    // The whole file is replaced, so registering again also updates a moved executable's path and
    // drops lines the desktop had added.
    platform::writeFileAtomically(entryPath_, entryText(executable_));
}

void XdgAutostartService::unregisterItem() {
    if (::unlink(entryPath_.c_str()) != 0 && errno != ENOENT) {
        throw platform::SystemError(errno, entryPath_);
    }
}

} // namespace orvel::app
