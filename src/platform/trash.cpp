#include "platform/trash.h"

#include "platform/app_paths.h"
#include "platform/calendar.h"
#include "platform/counted_removal.h"
#include "platform/dir_reader.h"
#include "platform/durability.h"
#include "platform/file_lock.h"
#include "platform/file_url.h"
#include "platform/fs_ops.h"
#include "platform/outside_file.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/uuid.h"
#include "platform/volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

namespace orvel::platform {

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// Leaves room for " NNNNN" and ".trashinfo" within the 255 bytes of a name.
constexpr size_t kMaxTrashNameBytes = 200;

// $XDG_DATA_HOME, as AppPaths resolves it for Orvel's own folder.
std::string dataHomeFolder() {
    return parentPath(AppPaths::supportFolder());
}

std::string uidText() {
    return std::to_string(::geteuid());
}

std::string requireRealPath(const std::string& path) {
    auto real = realPath(path);
    if (!real) throw SystemError(errno, path);
    return *real;
}

// The item's path with its folder resolved; the item itself (maybe a link) is not.
std::string resolvedItemPath(const std::string& path) {
    return joinPath(requireRealPath(parentPath(path)), lastComponent(path));
}

// The item's path through its real folders (the item itself, maybe a link, kept).
std::string comparablePath(const std::string& path) {
    try {
        return resolvedItemPath(path);
    } catch (const SystemError&) {
        return resolveExistingPart(path);
    }
}

std::optional<dev_t> deviceOf(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_dev;
}

// The device of the path, or of its nearest existing folder above.
dev_t deviceOfExistingAncestor(std::string path) {
    while (true) {
        if (auto device = deviceOf(path)) return *device;
        if (path == "/" || path.empty()) return 0;
        path = parentPath(path);
    }
}

// The top folder of the volume holding a resolved path: the highest folder
// above it still on the same device.
std::string topdirOf(const std::string& resolvedPath, dev_t device) {
    std::string current = resolvedPath;
    while (current != "/") {
        std::string parent = parentPath(current);
        auto parentDevice = deviceOf(parent);
        if (!parentDevice || *parentDevice != device) return current;
        current = parent;
    }
    return "/";
}

// $topdir/.Trash is usable only as a real sticky folder; a link there could
// send trashed files anywhere.
bool sharedTrashIsValid(const std::string& topdir) {
    auto info = lstatPath(joinPath(topdir, ".Trash"));
    return info && S_ISDIR(info->st_mode) && (info->st_mode & S_ISVTX);
}

struct TrashPlace {
    std::string root;   // holds files/ and info/
    std::string topdir; // what relative Path= values are relative to
    bool relativePaths = false;
};

TrashPlace placeFor(const std::string& dataHome, const std::string& itemPath, dev_t itemDevice) {
    if (itemDevice == deviceOfExistingAncestor(dataHome)) return {joinPath(dataHome, "Trash"), "/", false};
    std::string topdir = topdirOf(itemPath, itemDevice);
    if (sharedTrashIsValid(topdir)) return {joinPath(joinPath(topdir, ".Trash"), uidText()), topdir, true};
    return {joinPath(topdir, ".Trash-" + uidText()), topdir, true};
}

// A Trash made ready for a move: its folders open, for the sync and for
// reading what landed.
struct ReadyTrash {
    UniqueFd info;
    UniqueFd files;
    dev_t device = 0;
};

// Makes the Trash's folders where missing and opens files/ and info/.
ReadyTrash prepare(const std::string& dataHome, const TrashPlace& place) {
    std::error_code ignored;
    if (place.root == joinPath(dataHome, "Trash")) {
        std::filesystem::create_directories(dataHome, ignored);
        if (::mkdir(place.root.c_str(), 0700) != 0 && errno != EEXIST) throw SystemError(errno, place.root);
    } else {
        // On a shared volume another user may have planted links: walk without following.
        std::string base = parentPath(place.root);
        makeFolderChainNoFollow(base, lastComponent(place.root), 0700);
        auto info = lstatPath(place.root);
        if (!info || info->st_uid != ::geteuid()) throw SystemError(EACCES, place.root);
    }
    ReadyTrash ready;
    ready.files = openFolderChainNoFollow(place.root, "files", 0700);
    ready.info = openFolderChainNoFollow(place.root, "info", 0700);
    struct stat where {};
    if (::fstat(ready.files.get(), &where) != 0) throw SystemError(errno, place.root);
    ready.device = where.st_dev;
    return ready;
}

std::string truncatedName(const std::string& name) {
    if (name.size() <= kMaxTrashNameBytes) return name;
    size_t cut = kMaxTrashNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

// "photo.jpg" → "photo 2.jpg"; a leading dot does not start an extension.
std::string numberedName(const std::string& name, int number) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + " " + std::to_string(number);
    return name.substr(0, dot) + " " + std::to_string(number) + name.substr(dot);
}

std::string deletionDate(std::time_t now) {
    std::tm local{};
    ::localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
}

std::optional<std::chrono::system_clock::time_point> parseDeletionDate(const std::string& text) {
    std::tm local{};
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &local.tm_year, &local.tm_mon, &local.tm_mday, &local.tm_hour,
                    &local.tm_min, &local.tm_sec) != 6)
        return std::nullopt;
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;
    std::time_t seconds = std::mktime(&local);
    if (seconds == -1) return std::nullopt;
    return timePointFromSeconds(seconds);
}

struct InfoFields {
    std::optional<std::string> path;
    std::optional<std::string> deletionDate;
};

// Another program may have put anything at the name: a FIFO or a huge file is no info.
InfoFields readInfo(int infoFd, const std::string& infoName) {
    InfoFields fields;
    ReadResult read = readOutsideFileAt(infoFd, infoName, 64 * 1024, LinkPolicy::refuse);
    if (!read.ok()) return fields;
    const std::string& text = read.bytes;
    bool inGroup = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inGroup = line == "[Trash Info]";
            continue;
        }
        if (!inGroup) continue;
        if (line.starts_with("Path=") && !fields.path) fields.path = line.substr(5);
        if (line.starts_with("DeletionDate=") && !fields.deletionDate) fields.deletionDate = line.substr(13);
    }
    return fields;
}

bool isVirtualFileSystem(const std::string& type) {
    static const std::set<std::string> kTypes = {"autofs",    "proc",     "sysfs",   "cgroup",   "cgroup2",
                                                 "devpts",    "mqueue",   "debugfs", "tracefs",  "securityfs",
                                                 "pstore",    "bpf",      "fusectl", "configfs", "binfmt_misc",
                                                 "hugetlbfs", "devtmpfs", "nsfs",    "efivarfs", "rpc_pipefs"};
    return kTypes.count(type) > 0;
}

struct KnownTrash {
    std::string root;
    std::string topdir;
    bool home = false;
};

bool ownedFolder(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// A Trash counts only as a folder the user owns, reached without a link (the
// home Trash may be a link the user made), whose files/ and info/ are owned
// real folders or absent. Everything below it is then reached from these
// descriptors, so nobody can swap a link in between the check and the use.
struct OpenTrash {
    UniqueFd root;
    UniqueFd files;     // invalid when absent or refused
    UniqueFd info;      // invalid when absent or refused
    int filesError = 0; // errno when files/ is there but could not be opened (no permission)
};

// Nothing when `root` is no Trash Orvel may use; `why` then says why when
// something is there.
std::optional<OpenTrash> openTrash(const std::string& root, bool isHome, std::string* why = nullptr) {
    auto refuse = [&](const std::string& reason) -> std::optional<OpenTrash> {
        if (why) *why = "The Trash at " + root + " is left alone: " + reason + ".";
        return std::nullopt;
    };
    OpenTrash trash;
    trash.root.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isHome ? 0 : O_NOFOLLOW)));
    if (!trash.root.valid()) {
        if (errno == ELOOP || errno == ENOTDIR) return refuse("it is not a folder");
        return std::nullopt;
    }
    // Another user can plant a Trash on a shared volume, never in the user's own data folder.
    if (!isHome && !ownedFolder(trash.root.get())) return refuse("it does not belong to you");
    for (auto [name, fd] : {std::pair{"files", &trash.files}, std::pair{"info", &trash.info}}) {
        fd->reset(::openat(trash.root.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd->valid()) {
            if (!isHome && !ownedFolder(fd->get()))
                return refuse(std::string("its \u201c") + name + "\u201d folder does not belong to you");
        } else if (errno == ELOOP || errno == ENOTDIR) {
            struct stat info {};
            const bool link =
                ::fstatat(trash.root.get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
            return refuse(std::string("its \u201c") + name + "\u201d folder is " +
                          (link ? "a symbolic link" : "not a folder"));
        } else if (errno == EACCES || errno == EPERM) {
            if (fd == &trash.files) trash.filesError = errno;
        } else if (errno != ENOENT) {
            return std::nullopt;
        }
    }
    return trash;
}

std::mutex gTestVolumesLock;
std::optional<std::vector<std::string>> gTestVolumes;

std::optional<std::vector<std::string>> testVolumes() {
    std::lock_guard hold(gTestVolumesLock);
    return gTestVolumes;
}

// A Trash left alone, and why.
struct LeftAlone {
    bool home = false;
    std::string why;
};

std::vector<KnownTrash> knownTrashes(const std::string& dataHome,
                                     const std::optional<std::vector<std::string>>& volumeTopdirs,
                                     std::vector<LeftAlone>* notes = nullptr) {
    std::vector<KnownTrash> found;
    std::set<std::pair<dev_t, ino_t>> seen;
    const std::string homeTrash = joinPath(dataHome, "Trash");
    auto consider = [&](const std::string& root, const std::string& topdir) {
        std::string why;
        auto trash = openTrash(root, root == homeTrash, &why);
        if (!trash && notes && !why.empty()) notes->push_back({root == homeTrash, why});
        struct stat info {};
        if (!trash || ::fstat(trash->root.get(), &info) != 0) return;
        if (!seen.insert({info.st_dev, info.st_ino}).second) return;
        found.push_back({root, topdir, root == homeTrash});
    };
    consider(homeTrash, "/");
    std::vector<std::string> topdirs;
    if (volumeTopdirs) {
        topdirs = *volumeTopdirs;
    } else {
        for (const auto& volume : mountedVolumes())
            if (!isVirtualFileSystem(volume.fileSystemType)) topdirs.push_back(volume.mountPoint);
    }
    for (const auto& topdir : topdirs) {
        if (sharedTrashIsValid(topdir)) consider(joinPath(joinPath(topdir, ".Trash"), uidText()), topdir);
        consider(joinPath(topdir, ".Trash-" + uidText()), topdir);
    }
    return found;
}

// Moves without replacing, the item's own rename going through durability()
// (so a crash test sees the order of syncs and moves). Moving a folder to
// another parent rewrites its ".." entry, which needs write permission on the
// folder itself: read-only folders the user owns (module caches, for one) are
// made writable for the move and get their mode back after.
bool moveNoReplace(int fromFd, const std::string& fromName, int toFd, const std::string& toName) {
    auto rename = [&] {
        const int err = durability().rename(fromFd, fromName, toFd, toName, RENAME_NOREPLACE);
        if (err == 0) return true;
        if (err == EEXIST) return false;
        if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP)
            return renameNoReplaceAt(fromFd, fromName, toFd, toName);
        throw SystemError(err, fromName);
    };
    try {
        return rename();
    } catch (const SystemError& error) {
        struct stat info {};
        if (error.code() != EACCES || ::fstatat(fromFd, fromName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & S_IWUSR))
            throw;
        if (::fchmodat(fromFd, fromName.c_str(), (info.st_mode & 07777) | S_IWUSR, 0) != 0) throw;
        bool moved = false;
        try {
            moved = rename();
        } catch (...) {
            ::fchmodat(fromFd, fromName.c_str(), info.st_mode & 07777, 0);
            throw;
        }
        if (moved)
            ::fchmodat(toFd, toName.c_str(), info.st_mode & 07777, 0);
        else
            ::fchmodat(fromFd, fromName.c_str(), info.st_mode & 07777, 0);
        return moved;
    }
}

// Whether the item at `name` in the folder is still the one a check judged.
// A folder's change time moves with every entry made or removed in it, so a
// folder is known by device, inode and birth time.
bool isJudgedItem(int folderFd, const std::string& name, const FileIdentity& judged) {
    const auto now = identityLike(folderFd, name, judged);
    return now && judged.admits(*now, !judged.size);
}

// The largest group of one move: its .trashinfo files are written before any
// of its items moves, so a move stopped half-way leaves at most this many
// behind (each described by the caller's record, and swept later).
constexpr size_t kMoveGroup = 1024;

// An item on its way to the Trash and the name it claimed there.
struct Outbound {
    size_t index = 0;
    std::string root; // the Trash folder holding files/ and info/
    std::string baseName;
    std::string infoText;
    int number = 0; // of the claimed name; 1 is the name itself
    std::string name;
    std::string infoPath;
    std::string trashedPath;
    std::optional<FileIdentity> infoIdentity; // of the .trashinfo written for it
};

// Claims the first free name after the last one tried: creating the
// .trashinfo exclusively reserves it against other trashers.
void claimName(Outbound& out) {
    for (int number = out.number + 1; number < 100000; ++number) {
        const std::string name = number == 1 ? out.baseName : numberedName(out.baseName, number);
        const std::string infoPath = out.root + "/info/" + name + std::string(kInfoSuffix);
        const std::string trashedPath = out.root + "/files/" + name;
        UniqueFd fd(createExclusive(infoPath, 0600));
        if (!fd.valid()) continue;
        try {
            if (lexists(trashedPath)) {
                ::unlink(infoPath.c_str());
                continue;
            }
            if (const int error = writeAll(fd.get(), out.infoText)) throw SystemError(error, infoPath);
        } catch (...) {
            ::unlink(infoPath.c_str());
            throw;
        }
        out.number = number;
        out.name = name;
        out.infoPath = infoPath;
        out.trashedPath = trashedPath;
        out.infoIdentity = identityOf(infoPath);
        return;
    }
    throw SystemError(EEXIST, out.root + "/files/" + out.baseName);
}

// The .trashinfo files a move wrote, named in Orvel's own record before any
// of their items moves: a move killed half-way leaves info files naming
// nothing, which file managers list as broken items. The next look at the
// Trash (a move, a listing, emptying) removes those of a record whose move is
// no longer running, and only an info file that is still the very one the
// record names; another program's .trashinfo is never touched.
//
// One record file per move, locked while the move runs (a killed move's lock
// goes with it), made under a temporary name and locked before it takes its
// ".claims" name, so a look never takes a running move's record. It holds
// the group in flight only: emptied once each group has moved.
constexpr std::string_view kClaimsSuffix = ".claims";

std::string claimsFolder() {
    return joinPath(AppPaths::supportFolder(), "trash-claims");
}

class ClaimsRecord {
public:
    ClaimsRecord() = default;
    ClaimsRecord(const ClaimsRecord&) = delete;
    ClaimsRecord& operator=(const ClaimsRecord&) = delete;
    ~ClaimsRecord() {
        if (lock_) ::unlink(path_.c_str());
    }

    // Names the claims; a record that cannot be written leaves the move to go
    // on without it, as it always could.
    void add(const std::vector<const Outbound*>& claims) {
        if (!open()) return;
        std::string lines;
        for (const Outbound* out : claims)
            if (out->infoIdentity) lines += out->infoIdentity->text() + "\t" + out->infoPath + "\n";
        if (writeAll(lock_->fd(), lines) != 0) failed_ = true;
    }
    // The group in flight has moved or failed: its info files describe items or are gone.
    void settled() {
        if (lock_ && ::ftruncate(lock_->fd(), 0) == 0) ::lseek(lock_->fd(), 0, SEEK_SET);
    }
    int fd() const { return lock_ ? lock_->fd() : -1; }

private:
    bool open() {
        if (lock_ || failed_) return !failed_;
        failed_ = true;
        try {
            const std::string folder = claimsFolder();
            makePrivateFolders(folder);
            const std::string base = joinPath(folder, std::to_string(::getpid()) + "-" + newUUID());
            UniqueFd file(createExclusive(base + ".new", 0600));
            if (!file.valid()) return false;
            auto lock = FileLock::tryAcquire(std::move(file));
            if (!lock || ::rename((base + ".new").c_str(), (base + std::string(kClaimsSuffix)).c_str()) != 0) {
                ::unlink((base + ".new").c_str());
                return false;
            }
            lock_ = std::move(lock);
            path_ = base + std::string(kClaimsSuffix);
            failed_ = false;
        } catch (const std::exception&) {}
        return !failed_;
    }

    std::optional<FileLock> lock_;
    std::string path_;
    bool failed_ = false;
};

// Removes what killed moves left: see ClaimsRecord.
void sweepAbandonedClaims() {
    const std::string folder = claimsFolder();
    for (const auto& name : folderNames(folder)) {
        const bool record = name.ends_with(kClaimsSuffix);
        if (!record && !name.ends_with(".new")) continue;
        const std::string path = joinPath(folder, name);
        auto lock = FileLock::tryAcquire(UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)));
        if (!lock) continue; // its move is still running
        std::string text;
        if (record) {
            struct stat info {};
            if (::fstat(lock->fd(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
            char buffer[64 * 1024];
            int64_t got = 0;
            while ((got = readAll(lock->fd(), buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
        }
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) break; // a line cut short by the kill names nothing whole
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            const size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            const auto recorded = FileIdentity::parse(line.substr(0, tab));
            const std::string infoPath = line.substr(tab + 1);
            const std::string infoFolder = parentPath(infoPath);
            const std::string infoName = lastComponent(infoPath);
            if (!recorded || lastComponent(infoFolder) != "info" || !infoName.ends_with(kInfoSuffix)) continue;
            const std::string item =
                joinPath(parentPath(infoFolder) + "/files", infoName.substr(0, infoName.size() - kInfoSuffix.size()));
            if (lexists(item)) continue; // its item moved: the info describes it
            const auto now = identityOf(infoPath);
            if (now && recorded->admits(*now)) ::unlink(infoPath.c_str());
        }
        ::unlink(path.c_str());
    }
}

// Makes what the claims wrote durable, with the caller's record and Orvel's
// own: one syncfs per volume involved. Returns 0 or the errno.
int syncClaims(const std::vector<const Outbound*>& claims, const std::map<std::string, ReadyTrash>& ready,
               std::initializer_list<int> recordFds) {
    std::map<dev_t, int> volumes;
    for (const Outbound* out : claims) {
        const ReadyTrash& trash = ready.at(out->root);
        volumes.emplace(trash.device, trash.info.get());
    }
    for (const int recordFd : recordFds) {
        struct stat record {};
        if (recordFd >= 0 && ::fstat(recordFd, &record) == 0) volumes.emplace(record.st_dev, recordFd);
    }
    for (const auto& [device, fd] : volumes)
        if (int err = durability().syncVolume(fd)) return err;
    return 0;
}

std::vector<TrashClaim> claimsOf(const std::vector<const Outbound*>& outs) {
    std::vector<TrashClaim> claims;
    claims.reserve(outs.size());
    for (const Outbound* out : outs) claims.push_back({out->index, out->trashedPath, out->infoPath});
    return claims;
}

// Moves the item once its .trashinfo is durable, under the next free name
// (told and synced like the first) while the claimed one was taken in between.
TrashedItem moveClaimed(int parentFd, const std::string& itemName, const std::string& itemPath,
                        const FileIdentity* judged, Outbound& out, const std::map<std::string, ReadyTrash>& ready,
                        const BeforeMoving& beforeMoving, ClaimsRecord& record) {
    const ReadyTrash& trash = ready.at(out.root);
    while (true) {
        try {
            // Syncing took a while: the item is checked once more right before it moves.
            if (judged && !isJudgedItem(parentFd, itemName, *judged)) throw MoveRefused(ESTALE, itemPath);
            if (moveNoReplace(parentFd, itemName, trash.files.get(), out.name))
                return {out.trashedPath, out.infoPath, identityAt(trash.files.get(), out.name)};
        } catch (...) {
            ::unlinkat(trash.info.get(), (out.name + std::string(kInfoSuffix)).c_str(), 0);
            throw;
        }
        ::unlinkat(trash.info.get(), (out.name + std::string(kInfoSuffix)).c_str(), 0);
        claimName(out);
        try {
            record.add({&out});
            const int recordFd = beforeMoving ? beforeMoving(claimsOf({&out})) : -1;
            if (int err = syncClaims({&out}, ready, {recordFd, record.fd()})) throw SystemError(err, out.infoPath);
        } catch (...) {
            ::unlinkat(trash.info.get(), (out.name + std::string(kInfoSuffix)).c_str(), 0);
            throw;
        }
    }
}

// What one move keeps from item to item: the items share a folder, so it is
// resolved, and its Trash made ready, once.
struct MoveState {
    const std::string& dataHome;
    bool foldersReal = false; // the items' folder paths need no resolving for their .trashinfo
    std::map<std::string, std::string> resolvedFolders;
    std::map<std::string, ReadyTrash> ready;
    std::optional<std::vector<std::string>> mounts;
};

// The first check: the item is there and, when a check judged it, still the
// one judged. Its status.
struct stat checkedItem(int parentFd, const TrashMove& item, const FileIdentity* judged) {
    struct stat info {};
    if (::fstatat(parentFd, item.itemName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        throw SystemError(errno, item.path);
    if (judged && !isJudgedItem(parentFd, item.itemName, *judged)) throw MoveRefused(ESTALE, item.path);
    return info;
}

// The item's path through its real folders, for its .trashinfo and its
// Trash; a folder holding a mount point is refused (OnOtherVolume), as what
// is mounted inside would go along with it.
std::string placedPath(const TrashMove& item, const struct stat& info, MoveState& state) {
    const std::string folder = parentPath(item.path);
    auto resolved = state.resolvedFolders.find(folder);
    if (resolved == state.resolvedFolders.end())
        resolved = state.resolvedFolders.emplace(folder, state.foldersReal ? folder : requireRealPath(folder)).first;
    const std::string itemPath = joinPath(resolved->second, lastComponent(item.path));
    if (S_ISDIR(info.st_mode)) {
        if (!state.mounts) state.mounts = mountPoints();
        if (std::any_of(state.mounts->begin(), state.mounts->end(),
                        [&](const std::string& point) { return isInside(point, itemPath); }))
            throw OnOtherVolume(item.path);
    }
    return itemPath;
}

// The item's Trash made ready and a name claimed there, its .trashinfo written.
Outbound claimFor(size_t index, const std::string& itemPath, const struct stat& info, MoveState& state) {
    const TrashPlace place = placeFor(state.dataHome, itemPath, info.st_dev);
    if (!state.ready.count(place.root)) state.ready.emplace(place.root, prepare(state.dataHome, place));
    std::string recorded = itemPath;
    if (place.relativePaths && place.topdir != "/")
        recorded = itemPath.substr(place.topdir.size() + 1);
    else if (place.relativePaths)
        recorded = itemPath.substr(1);
    Outbound out;
    out.index = index;
    out.root = place.root;
    out.baseName = truncatedName(lastComponent(itemPath));
    out.infoText = "[Trash Info]\nPath=" + detail::encodeTrashPath(recorded) +
                   "\nDeletionDate=" + deletionDate(std::time(nullptr)) + "\n";
    claimName(out);
    return out;
}

// Nothing of a group moves unless Orvel's record, the caller's (told by
// `beforeMoving`) and the group's .trashinfo files are on disk. False, each
// item failing with the error and its .trashinfo gone again, when they are not.
bool madeDurable(const std::vector<Outbound>& group, ClaimsRecord& record, const BeforeMoving& beforeMoving,
                 const std::map<std::string, ReadyTrash>& ready, std::vector<TrashMoveResult>& results) {
    std::vector<const Outbound*> claimed;
    for (const auto& out : group) claimed.push_back(&out);
    try {
        record.add(claimed);
        const int recordFd = beforeMoving ? beforeMoving(claimsOf(claimed)) : -1;
        if (int err = syncClaims(claimed, ready, {recordFd, record.fd()}))
            throw SystemError(err, group.front().infoPath);
    } catch (...) {
        for (const auto& out : group) {
            ::unlinkat(ready.at(out.root).info.get(), (out.name + std::string(kInfoSuffix)).c_str(), 0);
            results[out.index].error = std::current_exception();
        }
        return false;
    }
    return true;
}

} // namespace

namespace {

std::string refusalSentence(int err, const std::string& path) {
    switch (err) {
    case ELOOP:
        return "A folder on the way to " + path +
               " is now a symbolic link; Orvel never follows links, so it stays where it is";
    case ENOTDIR: return "A folder on the way to " + path + " is no longer a folder, so it stays where it is";
    default: return path + " is no longer the item that was checked, so it stays where it is";
    }
}

} // namespace

MoveRefused::MoveRefused(int err, std::string path) : SystemError(err, path, refusalSentence(err, path)) {}

NotInUsableTrash::NotInUsableTrash(std::string path, const std::string& why)
    : SystemError(EXDEV, path,
                  why.empty()
                      ? path + " is in no Trash folder Orvel can reach without following a link, so it is "
                               "not deleted"
                      : (why.ends_with('.') ? why.substr(0, why.size() - 1) : why) + ", so nothing in it is deleted") {}

UniqueFd openJudgedFolder(const std::string& folder, const std::string& itemPath) {
    try {
        return openFolderNoFollow(folder);
    } catch (const SystemError& error) {
        if (error.code() == ELOOP || error.code() == ENOTDIR) throw MoveRefused(error.code(), itemPath);
        throw;
    }
}

OpenJudged judgeItem(const std::string& path) {
    OpenJudged judged;
    judged.folder = openJudgedFolder(parentPath(path), path);
    judged.item.path = path;
    judged.item.identity = identityAt(judged.folder.get(), lastComponent(path));
    return judged;
}

std::optional<JudgedItem> judgeInRealFolder(const std::string& path, std::string* why) {
    try {
        const auto folder = realPath(parentPath(path));
        if (!folder) throw SystemError(errno, path);
        return judgeItem(joinPath(*folder, lastComponent(path))).item;
    } catch (const std::exception& error) {
        if (why) *why = error.what();
        return std::nullopt;
    }
}

namespace detail {

std::string encodeTrashPath(const std::string& path) {
    return percentEncodedPath(path);
}

std::string decodeTrashPath(const std::string& text) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hexValue(text[i + 1]);
            int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

detail::ScopedTrashVolumes::ScopedTrashVolumes(std::vector<std::string> topdirs) {
    std::lock_guard hold(gTestVolumesLock);
    previous_ = std::exchange(gTestVolumes, std::move(topdirs));
}

detail::ScopedTrashVolumes::~ScopedTrashVolumes() {
    std::lock_guard hold(gTestVolumesLock);
    gTestVolumes = std::move(previous_);
}

} // namespace detail

std::string pathOfTrashLocation(const std::string& text) {
    static const std::string scheme = "file://";
    if (!text.starts_with(scheme)) return text;
    std::string rest = text.substr(scheme.size());
    if (rest.starts_with("localhost/")) rest = rest.substr(9);
    if (!rest.starts_with('/')) return text;
    return detail::decodeTrashPath(rest);
}

Trash::Trash() : dataHome_(dataHomeFolder()), volumeTopdirs_(testVolumes()) {}

Trash::Trash(std::vector<std::string> volumeTopdirs)
    : dataHome_(dataHomeFolder()), volumeTopdirs_(std::move(volumeTopdirs)) {}

namespace {

TrashedItem movedOrThrown(const TrashMoveResult& result) {
    if (result.error) std::rethrow_exception(result.error);
    return *result.moved;
}

} // namespace

TrashedItem Trash::moveToTrash(const std::string& path) {
    return moveToTrashAt(AT_FDCWD, path, path);
}

TrashedItem Trash::moveToTrashAt(int parentFd, const std::string& itemName, const std::string& path) {
    return movedOrThrown(moveAllToTrashAt(parentFd, {{itemName, path}}).at(0));
}

std::vector<TrashMoveResult> Trash::moveAllToTrashAt(int parentFd, const std::vector<TrashMove>& items,
                                                     const BeforeMoving& beforeMoving) {
    return moveFrom(parentFd, items, std::vector<const FileIdentity*>(items.size(), nullptr), false, beforeMoving);
}

std::vector<TrashMoveResult> Trash::moveFrom(int parentFd, const std::vector<TrashMove>& items,
                                             const std::vector<const FileIdentity*>& judged, bool foldersReal,
                                             const BeforeMoving& beforeMoving) {
    std::vector<TrashMoveResult> results(items.size());
    sweepAbandonedClaims();
    ClaimsRecord record;
    MoveState state{dataHome_, foldersReal, {}, {}, std::nullopt};
    for (size_t start = 0; start < items.size(); start += kMoveGroup) {
        std::vector<Outbound> group;
        for (size_t i = start; i < std::min(items.size(), start + kMoveGroup); ++i) {
            try {
                const struct stat info = checkedItem(parentFd, items[i], judged[i]);
                group.push_back(claimFor(i, placedPath(items[i], info, state), info, state));
            } catch (...) {
                results[i].error = std::current_exception();
            }
        }
        if (group.empty() || !madeDurable(group, record, beforeMoving, state.ready, results)) continue;
        for (auto& out : group) {
            try {
                const TrashMove& item = items[out.index];
                results[out.index].moved = moveClaimed(parentFd, item.itemName, item.path, judged[out.index], out,
                                                       state.ready, beforeMoving, record);
            } catch (...) {
                results[out.index].error = std::current_exception();
            }
        }
        record.settled();
    }
    return results;
}

namespace {

// Runs of consecutive items in one folder, each handed to `move` with the
// folder and the range [start, end); a throw of `move` fails the whole run.
template <class Item, class FolderOf, class Move>
void byFolder(const std::vector<Item>& items, std::vector<TrashMoveResult>& results, FolderOf folderOf, Move move) {
    for (size_t start = 0, end = 0; start < items.size(); start = end) {
        const std::string folder = folderOf(items[start]);
        for (end = start + 1; end < items.size() && folderOf(items[end]) == folder;) ++end;
        try {
            move(folder, start, end);
        } catch (...) {
            for (size_t i = start; i < end; ++i) results[i].error = std::current_exception();
        }
    }
}

} // namespace

std::vector<TrashMoveResult> Trash::moveJudged(const std::vector<JudgedItem>& items, const BeforeMoving& beforeMoving) {
    std::vector<TrashMoveResult> results(items.size());
    byFolder(
        items, results, [](const JudgedItem& item) { return parentPath(item.path); },
        [&](const std::string& folder, size_t start, size_t end) {
            UniqueFd parent = openJudgedFolder(folder, items[start].path);
            std::vector<TrashMove> moves;
            std::vector<const FileIdentity*> judged;
            std::vector<size_t> at; // the run's index of each move
            for (size_t i = start; i < end; ++i) {
                if (!items[i].identity) {
                    // Nothing was there when it was checked: whatever is there now was never judged.
                    results[i].error = std::make_exception_ptr(SystemError(ENOENT, items[i].path));
                    continue;
                }
                moves.push_back({lastComponent(items[i].path), items[i].path});
                judged.push_back(&*items[i].identity);
                at.push_back(i);
            }
            BeforeMoving told;
            if (beforeMoving)
                told = [&](const std::vector<TrashClaim>& claims) {
                    std::vector<TrashClaim> mapped = claims;
                    for (auto& claim : mapped) claim.index = at[claim.index];
                    return beforeMoving(mapped);
                };
            auto moved = moveFrom(parent.get(), moves, judged, true, told);
            for (size_t k = 0; k < moved.size(); ++k) results[at[k]] = std::move(moved[k]);
        });
    return results;
}

TrashedItem Trash::moveJudgedItem(const JudgedItem& item) {
    return movedOrThrown(moveJudged({item}).at(0));
}

namespace {

// The folder a trashed item goes back into: from the home folder down (the
// home itself may be reached through a link) without following a link, made
// where missing; outside the home, through its real folders.
UniqueFd openPutBackFolder(const std::string& folder) {
    const std::string home = withoutTrailingSlash(AppPaths::homeFolder());
    std::vector<std::string> roots = {home};
    if (auto real = realPath(home); real && *real != home) roots.push_back(*real);
    for (const auto& root : roots) {
        if (!isInside(folder, root)) continue;
        UniqueFd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!rootFd.valid()) throw SystemError(errno, root);
        return makeFolderChainNoFollow(rootFd.get(), root, folder == root ? "" : folder.substr(root.size() + 1));
    }
    return openFolderNoFollow(requireRealPath(folder));
}

} // namespace

std::string Trash::putBack(const std::string& trashedPath, const std::string& originalPath) {
    // The Trash folder is reached through its real folders: the home Trash may be a link the user made.
    UniqueFd from = openFolderNoFollow(requireRealPath(parentPath(trashedPath)));
    const std::string name = lastComponent(trashedPath);
    struct stat info {};
    if (::fstatat(from.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) throw SystemError(errno, trashedPath);
    UniqueFd to = openPutBackFolder(parentPath(originalPath));
    if (!moveNoReplace(from.get(), name, to.get(), lastComponent(originalPath)))
        throw SystemError(EEXIST, originalPath);
    removeInfoFor(trashedPath);
    return originalPath;
}

namespace {

// The info folder beside the files folder holding a trashed item; not open
// for any other path.
UniqueFd infoFolderFor(const std::string& trashedPath) {
    const std::string filesFolder = parentPath(trashedPath);
    if (lastComponent(filesFolder) != "files") return UniqueFd();
    return UniqueFd(
        ::open((parentPath(filesFolder) + "/info").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

} // namespace

void Trash::removeInfoFor(const std::string& trashedPath) {
    UniqueFd info = infoFolderFor(trashedPath);
    if (info.valid()) ::unlinkat(info.get(), (lastComponent(trashedPath) + std::string(kInfoSuffix)).c_str(), 0);
}

std::optional<std::chrono::system_clock::time_point> Trash::deletedAt(const std::string& trashedPath) {
    UniqueFd info = infoFolderFor(trashedPath);
    if (!info.valid()) return std::nullopt;
    const InfoFields fields = readInfo(info.get(), lastComponent(trashedPath) + std::string(kInfoSuffix));
    return fields.deletionDate ? parseDeletionDate(*fields.deletionDate) : std::nullopt;
}

std::vector<TrashEntry> Trash::list() const {
    sweepAbandonedClaims();
    std::vector<TrashEntry> entries;
    for (const auto& trash : knownTrashes(dataHome_, volumeTopdirs_)) {
        auto open = openTrash(trash.root, trash.home);
        if (!open || !open->info.valid() || !open->files.valid()) continue;
        const std::string infoFolder = trash.root + "/info";
        DirReader infos(open->info.get(), ".");
        while (auto found = infos.next()) {
            const std::string& infoName = found->name;
            if (infoName.size() <= kInfoSuffix.size() ||
                infoName.compare(infoName.size() - kInfoSuffix.size(), kInfoSuffix.size(), kInfoSuffix) != 0)
                continue;
            const std::string name = infoName.substr(0, infoName.size() - kInfoSuffix.size());
            TrashEntry entry;
            entry.trashedPath = trash.root + "/files/" + name;
            entry.infoPath = infoFolder + "/" + infoName;
            struct stat item {};
            if (::fstatat(open->files.get(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) continue;
            InfoFields fields = readInfo(open->info.get(), infoName);
            if (!fields.path) continue;
            std::string original = detail::decodeTrashPath(*fields.path);
            entry.originalPath = !original.empty() && original[0] == '/' ? original : joinPath(trash.topdir, original);
            if (fields.deletionDate) entry.deletedAt = parseDeletionDate(*fields.deletionDate);
            entry.sizeBytes = measureTreeAt(open->files.get(), name, entry.trashedPath).apparentBytes;
            entries.push_back(std::move(entry));
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const TrashEntry& a, const TrashEntry& b) { return a.trashedPath < b.trashedPath; });
    return entries;
}

int64_t Trash::measure() const {
    int64_t total = 0;
    for (const auto& item : contents(true).items) total += item.allocatedBytes;
    return total;
}

TrashContents Trash::contents(bool measureItems) const {
    sweepAbandonedClaims();
    TrashContents contents;
    std::vector<LeftAlone> leftAlone;
    const auto trashes = knownTrashes(dataHome_, volumeTopdirs_, &leftAlone);
    for (const auto& note : leftAlone) {
        contents.notes.push_back(note.why);
        if (note.home) contents.homeNote = note.why;
    }
    for (const auto& trash : trashes) {
        auto open = openTrash(trash.root, trash.home);
        if (open && open->filesError && trash.home) contents.homeError = open->filesError;
        if (!open || !open->files.valid()) continue;
        std::vector<std::string> names;
        DirReader reader(open->files.get(), ".");
        while (auto found = reader.next()) names.push_back(std::move(found->name));
        if (reader.error() != 0) {
            if (trash.home) contents.homeError = reader.error();
            continue;
        }
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            TrashItem item;
            item.path = trash.root + "/files/" + name;
            if (!trash.home) item.volume = trash.topdir;
            struct stat info {};
            if (::fstatat(open->files.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
                item.isDirectory = S_ISDIR(info.st_mode);
                item.isSymlink = S_ISLNK(info.st_mode);
            }
            item.identity = identityAt(open->files.get(), name);
            if (measureItems && !item.isSymlink)
                item.allocatedBytes = measureTreeAt(open->files.get(), name, item.path).allocatedBytes;
            contents.items.push_back(std::move(item));
        }
    }
    return contents;
}

bool Trash::removeItem(const std::string& path, int64_t* freedBytes) const {
    if (path.empty() || path[0] != '/') return false;
    const std::string folder = parentPath(path);
    const std::string name = lastComponent(path);
    if (!isPlainName(name)) return false;
    // Nothing when the item is not in this Trash, else whether it went.
    auto removeFrom = [&](const std::string& root, bool home) -> std::optional<bool> {
        const std::string files = root + "/files";
        if (folder != files) {
            auto real = realPath(files);
            if (!real || folder != *real) return std::nullopt;
        }
        std::string why;
        auto open = openTrash(root, home, &why);
        if (!open) {
            // A Trash that is left alone is never reached through: say so rather than "not found".
            if (!why.empty()) throw NotInUsableTrash(path, why);
            return std::nullopt;
        }
        if (!open->files.valid()) return false;
        if (freedBytes)
            removeTreeAtCounting(open->files.get(), name, path, *freedBytes);
        else
            removeTreeAt(open->files.get(), name, path);
        if (open->info.valid()) ::unlinkat(open->info.get(), (name + std::string(kInfoSuffix)).c_str(), 0);
        return true;
    };
    // The home Trash first: most items are there, and finding the volumes'
    // Trashes reads the mount table.
    const std::string homeTrash = joinPath(dataHome_, "Trash");
    if (auto done = removeFrom(homeTrash, true)) return *done;
    for (const auto& trash : knownTrashes(dataHome_, volumeTopdirs_))
        if (!trash.home)
            if (auto done = removeFrom(trash.root, false)) return *done;
    return false;
}

EmptyResult Trash::empty() {
    EmptyResult result;
    for (const auto& trash : knownTrashes(dataHome_, volumeTopdirs_)) {
        auto open = openTrash(trash.root, trash.home);
        if (!open) continue;
        const std::string files = trash.root + "/files";
        if (open->files.valid()) {
            std::vector<std::string> names;
            DirReader items(open->files.get(), ".");
            while (auto found = items.next()) names.push_back(std::move(found->name));
            std::sort(names.begin(), names.end());
            for (const auto& name : names) {
                const std::string item = files + "/" + name;
                int64_t bytes = measureTreeAt(open->files.get(), name, item).allocatedBytes;
                try {
                    removeTreeAt(open->files.get(), name, item);
                    ++result.removed;
                    result.bytesRemoved += bytes;
                    if (open->info.valid()) ::unlinkat(open->info.get(), (name + std::string(kInfoSuffix)).c_str(), 0);
                } catch (const SystemError& error) {
                    ++result.failed;
                    result.errors.push_back(error.what());
                }
            }
        }
        // Info files left without an item describe nothing any more.
        if (open->info.valid()) {
            std::vector<std::string> orphans;
            DirReader infos(open->info.get(), ".");
            while (auto found = infos.next()) {
                const std::string& infoName = found->name;
                if (infoName.size() <= kInfoSuffix.size()) continue;
                const std::string name = infoName.substr(0, infoName.size() - kInfoSuffix.size());
                struct stat item {};
                if (infoName.compare(name.size(), kInfoSuffix.size(), kInfoSuffix) == 0 &&
                    (!open->files.valid() ||
                     ::fstatat(open->files.get(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0))
                    orphans.push_back(infoName);
            }
            for (const auto& infoName : orphans) ::unlinkat(open->info.get(), infoName.c_str(), 0);
        }
        ::unlinkat(open->root.get(), "directorysizes", 0);
    }
    return result;
}

bool Trash::isInsideTrashFiles(const std::string& path) const {
    if (path.empty() || path[0] != '/') return false;
    const std::string target = comparablePath(path);
    for (const auto& trash : knownTrashes(dataHome_, volumeTopdirs_)) {
        std::string files = trash.root + "/files";
        try {
            files = requireRealPath(files);
        } catch (const SystemError&) {
            continue;
        }
        if (isBelow(target, files)) return true;
    }
    return false;
}

bool Trash::isAtOrInsideTrash(const std::string& path) const {
    if (path.empty() || path[0] != '/') return false;
    const std::string target = comparablePath(path);
    std::vector<std::string> roots = {resolveExistingPart(joinPath(dataHome_, "Trash"))};
    for (const auto& trash : knownTrashes(dataHome_, volumeTopdirs_))
        if (auto real = realPath(trash.root)) roots.push_back(*real);
    return std::any_of(roots.begin(), roots.end(), [&](const std::string& root) { return isInside(target, root); });
}

std::string Trash::filesFolderFor(const std::string& path) const {
    std::string itemPath;
    try {
        itemPath = resolvedItemPath(path);
    } catch (const SystemError&) {
        itemPath = path;
    }
    dev_t device = 0;
    if (auto info = lstatPath(itemPath))
        device = info->st_dev;
    else
        device = deviceOfExistingAncestor(parentPath(itemPath));
    return placeFor(dataHome_, itemPath, device).root + "/files";
}

std::string Trash::homeFilesFolder() const {
    return joinPath(joinPath(dataHome_, "Trash"), "files");
}

std::vector<std::string> Trash::trashFolders() const {
    std::vector<std::string> folders;
    for (const auto& trash : knownTrashes(dataHome_, volumeTopdirs_)) folders.push_back(trash.root);
    return folders;
}

} // namespace orvel::platform
