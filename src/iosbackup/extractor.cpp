/*
 * Copies backup entries to disk, one at a time or as a batch that records what it had to skip. An
 * entry's destination is checked first, then its domain and path become a target below the
 * resolved root, folders are made from descriptors, and the content is opened before an unused
 * file name is reserved. Bytes go through the kernel where possible and in checked pieces
 * otherwise. A failure after the reservation removes the new file, though folders already made
 * remain.
 */
#include "iosbackup/extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "iosbackup/discovery.h"
#include "iosbackup/errors.h"
#include "iosbackup/safe_paths.h"
#include "platform/app_paths.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/text.h"

namespace orvel::iosbackup::BackupExtractor {

namespace {

[[noreturn]] void unsafeDestination(const char* sentence) {
    throw IOSBackupError::unsafeDestination(sentence);
}

// Walks from the root's descriptor to `relative`, creating what is missing;
// a link or a file on the way is refused.
platform::UniqueFd folderChain(int rootFd, const std::string& root, const std::string& relative) {
    try {
        return platform::makeFolderChainNoFollow(rootFd, root, relative, 0777);
    } catch (const platform::SystemError& error) {
        // These codes mean that something already in the export folder blocks the path, so they
        // get their own sentences; other codes go through the general translation.
        if (error.code() == ELOOP) throw IOSBackupError::unsafePath("A folder in the export path is a symbolic link.");
        if (error.code() == ENOTDIR || error.code() == EEXIST)
            throw IOSBackupError::unsafePath("A file is in the way of a folder in the export path.");
        throw classifyErrno(error.code(), error.path());
    }
}

// The descriptor is what gets written, the bare name is for removal relative to the parent folder,
// and the full path is for errors and the final answer.
struct Reserved {
    platform::UniqueFd fd;
    std::string name;
    std::string path;
};

Reserved reserveFile(int dirFd, const std::string& dirPath, const std::string& name) {
    const size_t dot = name.rfind('.');
    // A leading or trailing dot does not start an extension. A second "photo.jpg" becomes "photo
    // (2).jpg", "a.tar.gz" becomes "a.tar (2).gz", and ".profile" becomes ".profile (2)".
    const bool hasExt = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
    const std::string base = hasExt ? name.substr(0, dot) : name;
    const std::string ext = hasExt ? name.substr(dot + 1) : std::string();
    for (int n = 1; n <= maxNameTries; ++n) {
        std::string candidate = n == 1 ? name : base + " (" + std::to_string(n) + ")" + (hasExt ? "." + ext : "");
        // O_EXCL makes testing for the name and creating it one step, so a file that appears at
        // the same moment gives EEXIST and the next number is tried, never an overwrite.
        int fd = ::openat(dirFd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) return {platform::UniqueFd(fd), candidate, dirPath + "/" + candidate};
        if (errno != EEXIST) throw classifyErrno(errno, dirPath + "/" + candidate);
    }
    throw IOSBackupError::unsafePath("Too many files with the same name.");
}

// Removes the name we created, unless something else has taken its place.
void removeReserved(int dirFd, const Reserved& file) {
    struct stat ours, there;
    // Device and inode together identify a file, so the name is unlinked only if it still leads to
    // the one held open.
    if (::fstat(file.fd.get(), &ours) == 0 && ::fstatat(dirFd, file.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        ours.st_ino == there.st_ino && ours.st_dev == there.st_dev)
        ::unlinkat(dirFd, file.name.c_str(), 0);
}

} // namespace

std::string resolved(const std::string& path) {
    std::string current = platform::standardize(path);
    std::vector<std::string> missing;
    struct stat info;
    // Climbs until something exists, keeping the missing names in order. With /a/link pointing to
    // /b and no x in it, /a/link/x/y stops at /a/link, which resolves to /b, and the result is
    // /b/x/y. Using lstat makes a dangling link count as existing.
    while (::lstat(current.c_str(), &info) != 0 && platform::components(current).size() >= 2) {
        missing.insert(missing.begin(), platform::lastComponent(current));
        current = platform::parentPath(current);
    }
    // realpath allocates its answer with malloc, hence the free deleter. If it fails, the
    // unresolved ancestor is used instead.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(current.c_str(), nullptr), &std::free);
    std::string result = real ? real.get() : current;
    for (const auto& part : missing) result += "/" + part;
    return platform::standardize(result);
}

bool isInside(const std::string& a, const std::string& b) {
    // On a volume that ignores case, two spellings can name one folder. On one that does not, this
    // may refuse a folder that differs only by case.
    return platform::isInside(platform::Text::lowercased(platform::standardize(a)),
                              platform::Text::lowercased(platform::standardize(b)));
}

void checkDestination(const std::string& destination, const std::string& backup) {
    // Both sides are resolved before comparing, so a link cannot hide that one folder lies in the
    // other.
    const std::string d = resolved(destination);
    const std::string b = resolved(backup);
    for (const auto& part : platform::components(d))
        if (platform::Text::lowercased(part) == "mobilesync")
            unsafeDestination("Exports cannot be written inside a MobileSync folder.");
    if (isInside(d, b)) unsafeDestination("Exports cannot be written inside the backup folder.");
    if (isInside(b, d)) unsafeDestination("The export folder would contain the backup.");
    // A standard root may itself be a link to a folder without MobileSync in its path, which the
    // name test above would miss.
    for (const RootCandidate& root : BackupDiscovery::standardRoots({}, platform::AppPaths::homeFolder()))
        if (isInside(d, resolved(root.path)))
            unsafeDestination("Exports cannot be written inside a MobileSync folder.");
}

std::string extract(const ManifestEntry& entry, const BackupSession& session, const std::string& destination) {
    checkDestination(destination, session.info().path);
    // The batch form filters links out beforehand; this covers direct calls.
    if (entry.isSymlink()) throw IOSBackupError::unsafePath("Symbolic links are never followed or created.");
    auto domain = SafePaths::safeSegment(entry.domain);
    if (!domain) throw IOSBackupError::unsafePath("Domain name is not usable.");
    std::vector<std::string> segments = {*domain};
    for (auto& segment : SafePaths::safeRelativeSegments(entry.relativePath)) segments.push_back(std::move(segment));
    const std::string root = resolved(destination);
    const std::string target = SafePaths::containedJoin(root, segments);
    // Drops the root and its separator: with root "/out", "/out/D/a.txt" loses five characters and
    // leaves "D/a.txt". The root "/" already ends in the separator, so only one is dropped.
    const std::string relativeTarget = target.substr(root == "/" ? 1 : root.size() + 1);

    // The root is the user's own choice (links in it already resolved); below
    // it every step goes from a descriptor and refuses links.
    platform::makeFolderChainNoFollow("/", root.substr(1));
    platform::UniqueFd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!rootFd.valid()) throw platform::SystemError(errno, root);
    if (entry.isDirectory()) {
        folderChain(rootFd.get(), root, relativeTarget);
        return target;
    }
    // For "D/Library/a.txt" the parent is "D/Library". Without a slash the relative path is empty
    // and the root itself is the parent.
    const size_t slash = relativeTarget.rfind('/');
    platform::UniqueFd parent =
        folderChain(rootFd.get(), root, slash == std::string::npos ? std::string() : relativeTarget.substr(0, slash));
    const std::string parentPath = platform::parentPath(target);

    // Opened before a name is reserved, so content that cannot be opened leaves no empty file
    // behind.
    FileContent content = session.open(entry);
    // Plain content takes its size from the disk, so a file cut short would be
    // copied short and look whole. A live database may change size while the
    // device backs it up, which is no damage (the verifier says the same).
    if (!content.encrypted() && content.size() < entry.size) {
        const Bytes head = content.read(0, 16);
        if (!startsWithSQLiteHeader(head.data(), head.size()))
            throw IOSBackupError::formatError("File ended before its recorded size.");
    }
    // The name may gain a number here, so the answer at the end is this file's path and not the
    // target.
    Reserved file = reserveFile(parent.get(), parentPath, platform::lastComponent(target));
    try {
        // Plain content goes straight from file to file in the kernel; whatever
        // that could not copy is read and checked piece by piece below.
        int64_t copied = 0;
        if (const int plain = content.plainDescriptor(); plain >= 0)
            copied = platform::copyInKernel(plain, 0, file.fd.get(), content.size());
        Bytes piece;
        // Continues where the kernel copy stopped. With nothing copied, 2,500,000 bytes go as two
        // pieces of 1,048,576 and one of 402,848.
        for (int64_t offset = copied; offset < content.size(); offset += int64_t(piece.size())) {
            piece = content.read(offset, pieceBytes); // read errors name the content file
            // A short piece has to throw: an empty one would leave the offset unchanged and the
            // loop would never end.
            if (int64_t(piece.size()) != std::min(pieceBytes, content.size() - offset))
                throw IOSBackupError::formatError("File ended before its recorded size.");
            if (const int error = platform::writeAll(file.fd.get(), std::span<const uint8_t>(piece)))
                throw classifyErrno(error, file.path);
        }
        if (entry.modified) {
            // Set after the last write, because writing would change the modification time again.
            // UTIME_OMIT leaves the access time alone.
            const struct timespec times[2] = {{0, UTIME_OMIT}, {*entry.modified, 0}};
            ::futimens(file.fd.get(), times); // a date that cannot be set is not worth failing for
        }
    } catch (const IOSBackupError&) {
        // An IOSBackupError passes on unchanged, while other exceptions are first translated with
        // the output path. Both remove the partial file before leaving.
        removeReserved(parent.get(), file);
        throw;
    } catch (const std::exception& error) {
        removeReserved(parent.get(), file);
        throw classifyIOError(error, file.path);
    }
    return file.path;
}

Result extract(const std::vector<ManifestEntry>& entries, const BackupSession& session,
               const std::string& destination) {
    // Checked up front so that a bad destination fails even when the list is empty or holds only
    // links.
    checkDestination(destination, session.info().path);
    Result result;
    for (const ManifestEntry& entry : entries) {
        if (entry.isSymlink()) {
            result.skipped.push_back({entry, "symbolic link"});
            continue;
        }
        try {
            result.written.push_back(extract(entry, session, destination));
        } catch (const IOSBackupError& error) {
            // These two kinds end the whole batch. Files already written stay on disk, but the
            // list of them is lost with the exception. Other kinds cost only the one entry.
            if (error.kind() == IOSBackupError::Kind::permissionDenied ||
                error.kind() == IOSBackupError::Kind::unsafeDestination)
                throw;
            result.skipped.push_back({entry, error.description()});
        }
    }
    return result;
}

} // namespace orvel::iosbackup::BackupExtractor
