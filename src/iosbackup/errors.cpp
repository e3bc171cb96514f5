/*
 * Builds the user-facing sentence of each error and turns errno values and foreign exceptions into
 * IOSBackupError. classifyIOError passes system errors on to classifyErrno, so both give the same
 * kind for the same errno.
 */
#include "iosbackup/errors.h"

#include <cerrno>

#include "platform/posix_error.h"

namespace orvel::iosbackup {

namespace {
std::string describe(IOSBackupError::Kind kind, const std::string& text, const std::string& reason) {
    using Kind = IOSBackupError::Kind;
    switch (kind) {
    case Kind::permissionDenied: return "Your user may not read " + text + ". Its permissions decide who may read it.";
    case Kind::notABackup:
        return text + " is not an iPhone backup folder (" + (reason.empty() ? "no Manifest.plist" : reason) + ").";
    case Kind::fileMissing: return "File is not in the backup folder: " + text;
    case Kind::wrongPassword: return "That password does not open this backup.";
    case Kind::passwordRequired: return "This backup is encrypted. Enter its password.";
    case Kind::legacyFormat: return "This backup was made by iOS 9 or earlier and is not supported.";
    // For these kinds the text is already a whole sentence and is returned unchanged.
    case Kind::formatError:
    case Kind::unsafePath:
    case Kind::unsafeDestination:
    case Kind::io: break;
    }
    return text;
}
} // namespace

// The base class is initialized before the members, so describe reads text and reason before they
// are moved from.
IOSBackupError::IOSBackupError(Kind kind, std::string text, std::string reason)
    : Error(describe(kind, text, reason)), kind_(kind), text_(std::move(text)), reason_(std::move(reason)) {}

IOSBackupError classifyErrno(int err, const std::string& path) {
    if (err == EPERM || err == EACCES) return IOSBackupError::permissionDenied(path);
    // ENOTDIR means that a parent in the path is not a folder, so nothing can exist at that path
    // either.
    if (err == ENOENT || err == ENOTDIR) return IOSBackupError::fileMissing(path);
    return IOSBackupError::io("Could not read " + path + ": " + platform::errnoText(err));
}

IOSBackupError classifyIOError(const std::exception& error, const std::string& path) {
    // Tested first so that an error that already has a kind keeps it and its own path.
    if (const auto* own = dynamic_cast<const IOSBackupError*>(&error)) return *own;
    if (const auto* system = dynamic_cast<const platform::SystemError*>(&error))
        return classifyErrno(system->code(), path);
    return IOSBackupError::io("Could not read " + path + ": " + error.what());
}

} // namespace orvel::iosbackup
