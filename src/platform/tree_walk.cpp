#include "platform/tree_walk.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/dir_reader.h"

namespace orvel::platform {

namespace {

// Returns false when the walk must stop.
bool walkFolder(DirReader& folder, const std::string& path, const TreeVisitor& visitor) {
    while (auto item = folder.next()) {
        std::string child = path;
        child += '/';
        child += item->name;
        struct stat info;
        if (::fstatat(folder.fd(), item->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (visitor.failed) visitor.failed(child, errno);
            continue;
        }
        WalkStep step = visitor.entry(child, info);
        if (step == WalkStep::stop) return false;
        if (!S_ISDIR(info.st_mode) || step == WalkStep::skipChildren) continue;
        DirReader inner(folder.fd(), item->name, DirReader::Links::refuse);
        if (!inner.valid()) {
            if (visitor.failed) visitor.failed(child, inner.error());
            continue;
        }
        if (!walkFolder(inner, child, visitor)) return false;
    }
    if (folder.error() != 0 && visitor.failed) visitor.failed(path, folder.error());
    return true;
}

} // namespace

WalkOutcome walkTree(const std::string& root, const TreeVisitor& visitor) {
    WalkOutcome outcome;
    DirReader folder(root, DirReader::Links::follow);
    if (!folder.valid()) {
        outcome.rootError = folder.error();
        return outcome;
    }
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base == "/") base.clear();
    outcome.stopped = !walkFolder(folder, base, visitor);
    return outcome;
}

} // namespace orvel::platform
