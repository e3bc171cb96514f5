#pragma once
// Classifying and describing errno values. Permission refusals matter on their
// own because pages report them as needing Full Disk Access.
#include <string>

#include "platform/error.h"

namespace orvel::platform {

// EPERM and EACCES: the system refused, as opposed to the item being absent or broken.
bool isPermissionDenied(int err);

// The system's sentence for an errno value ("Permission denied").
std::string errnoText(int err);

// A failed system call on a path. what() is the system's sentence followed by the path.
class SystemError : public Error {
public:
    SystemError(int err, std::string path);
    int code() const { return code_; }
    const std::string& path() const { return path_; }
    bool isPermissionDenied() const { return platform::isPermissionDenied(code_); }

protected:
    // A sentence of the caller's own in place of the system's.
    SystemError(int err, std::string path, const std::string& sentence);

private:
    int code_;
    std::string path_;
};

} // namespace orvel::platform
