#pragma once
// The one error type of the device backup reader and the mapping of
// file-system failures onto it. Each case carries its whole user-facing text.
#include <optional>
#include <string>

#include "platform/error.h"

namespace orvel::iosbackup {

class IOSBackupError : public Error {
public:
    enum class Kind {
        permissionDenied,
        notABackup,
        formatError,
        fileMissing,
        unsafePath,
        unsafeDestination,
        io,
        wrongPassword,
        passwordRequired,
        legacyFormat,
    };

    static IOSBackupError permissionDenied(std::string path) { return {Kind::permissionDenied, std::move(path)}; }
    static IOSBackupError notABackup(std::string path) { return {Kind::notABackup, std::move(path)}; }
    // With the reason in place of "no Manifest.plist".
    static IOSBackupError notABackup(std::string path, std::string reason) {
        return {Kind::notABackup, std::move(path), std::move(reason)};
    }
    static IOSBackupError formatError(std::string sentence) { return {Kind::formatError, std::move(sentence)}; }
    static IOSBackupError fileMissing(std::string path) { return {Kind::fileMissing, std::move(path)}; }
    static IOSBackupError unsafePath(std::string sentence) { return {Kind::unsafePath, std::move(sentence)}; }
    static IOSBackupError unsafeDestination(std::string sentence) {
        return {Kind::unsafeDestination, std::move(sentence)};
    }
    static IOSBackupError io(std::string sentence) { return {Kind::io, std::move(sentence)}; }
    static IOSBackupError wrongPassword() { return {Kind::wrongPassword, {}}; }
    static IOSBackupError passwordRequired() { return {Kind::passwordRequired, {}}; }
    static IOSBackupError legacyFormat() { return {Kind::legacyFormat, {}}; }

    Kind kind() const { return kind_; }
    // The path or sentence the case carries; empty for the three fixed cases.
    const std::string& text() const { return text_; }
    // The user-facing sentence (also what()).
    std::string description() const { return what(); }

    bool operator==(const IOSBackupError& other) const {
        return kind_ == other.kind_ && text_ == other.text_ && reason_ == other.reason_;
    }

private:
    IOSBackupError(Kind kind, std::string text, std::string reason = {});
    Kind kind_;
    std::string text_;
    std::string reason_;
};

// errno of a failed call on `path`: a refusal is permissionDenied, nothing
// there fileMissing, anything else an io failure with the system's sentence.
IOSBackupError classifyErrno(int err, const std::string& path);
// Any exception: an IOSBackupError comes back unchanged, a SystemError is read
// by its errno, anything else is an io failure with its what().
IOSBackupError classifyIOError(const std::exception& error, const std::string& path);

} // namespace orvel::iosbackup
