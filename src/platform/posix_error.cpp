#include "platform/posix_error.h"

#include <cerrno>
#include <cstring>

namespace orvel::platform {

bool isPermissionDenied(int err) {
    return err == EPERM || err == EACCES;
}

std::string errnoText(int err) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    return ::strerror_r(err, buffer, sizeof buffer);
}

namespace {
std::string describe(int err, const std::string& path) {
    return path.empty() ? errnoText(err) : errnoText(err) + ": " + path;
}
} // namespace

SystemError::SystemError(int err, std::string path) : Error(describe(err, path)), code_(err), path_(std::move(path)) {}

SystemError::SystemError(int err, std::string path, const std::string& sentence)
    : Error(sentence), code_(err), path_(std::move(path)) {}

} // namespace orvel::platform
