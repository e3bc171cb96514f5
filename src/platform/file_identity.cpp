/*
 * Tells whether a file found now is the one recorded earlier, by device and inode number backed by
 * a birth or change time and a size. Identities come from a single statx call in readIdentity or
 * from a status already at hand in ofStatus; text and parse carry them through a string, and
 * admits compares a recorded one with a fresh one. The fresh one must hold the same kind of stamp
 * to match, which is why identityLike asks for the recorded kind.
 */
#include "platform/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>

namespace orvel::platform {

namespace {

// 1 s and 500,000,000 ns give 1,500,000,000. Before 1970 the seconds are negative and the
// nanoseconds still count forward: -1 s with the same part gives -500,000,000.
int64_t nanoseconds(const struct statx_timestamp& time) {
    return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

// A decimal number at the start of `text`, consumed.
template <class Int>
bool take(std::string_view& text, Int& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out-of-range numbers fail here as well, and `text` is then left unconsumed.
    if (error != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

} // namespace

// Device 2049, inode 77, birth stamp 5 and size 0 give "2049:77:b5:s0". The size is tested for
// presence, not value, so an empty file keeps its ":s0".
std::string FileIdentity::text() const {
    std::string out = std::to_string(device) + ":" + std::to_string(inode);
    if (stamp != Stamp::none) out += (stamp == Stamp::birth ? ":b" : ":c") + std::to_string(stampNanoseconds);
    if (size) out += ":s" + std::to_string(*size);
    if (changeNanoseconds) out += ":t" + std::to_string(*changeNanoseconds);
    return out;
}

std::optional<FileIdentity> FileIdentity::parse(std::string_view text) {
    FileIdentity identity;
    if (!take(text, identity.device) || !text.starts_with(':')) return std::nullopt;
    text.remove_prefix(1);
    if (!take(text, identity.inode)) return std::nullopt;
    while (!text.empty()) {
        // A further part needs at least a colon, a letter and one digit.
        if (text.size() < 3 || text[0] != ':') return std::nullopt;
        const char kind = text[1];
        text.remove_prefix(2);
        int64_t value = 0;
        if (!take(text, value)) return std::nullopt;
        // Each kind is accepted once, and 'b' and 'c' share one slot, so "1:2:b5:c6" is refused by
        // the last branch, as is an unknown letter.
        if ((kind == 'b' || kind == 'c') && identity.stamp == Stamp::none) {
            identity.stamp = kind == 'b' ? Stamp::birth : Stamp::change;
            identity.stampNanoseconds = value;
        } else if (kind == 's' && !identity.size) {
            identity.size = value;
        } else if (kind == 't' && !identity.changeNanoseconds) {
            identity.changeNanoseconds = value;
        } else {
            return std::nullopt;
        }
    }
    return identity;
}

// Called on the recorded identity. What it lacks is not checked, but what it has must be present
// and equal in `now`. With movedSince the change times are passed over, since a rename may update
// them on its own; a birth stamp must still match.
bool FileIdentity::admits(const FileIdentity& now, bool movedSince) const {
    if (device != now.device || inode != now.inode) return false;
    if (size && now.size != size) return false;
    if (changeNanoseconds && !movedSince && now.changeNanoseconds != changeNanoseconds) return false;
    if (stamp == Stamp::none || (stamp == Stamp::change && movedSince)) return true;
    return now.stamp == stamp && now.stampNanoseconds == stampNanoseconds;
}

namespace {

std::optional<FileIdentity> readIdentity(int dirFd, const std::string& name, std::optional<FileIdentity::Stamp> wanted,
                                         bool withChange = false, int moreFlags = 0) {
    struct statx info {};
    // A link is identified as itself, not as its target.
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | moreFlags;
    constexpr unsigned mask = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_CTIME | STATX_BTIME;
    if (::statx(dirFd, name.c_str(), flags, mask, &info) != 0) return std::nullopt;
    FileIdentity identity;
    // Joined into one number so that it compares with the st_dev used by ofStatus.
    identity.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    identity.inode = info.stx_ino;
    // The kernel may fill in less than was asked for; stx_mask says which fields hold real values.
    const bool birth = info.stx_mask & STATX_BTIME;
    const bool change = info.stx_mask & STATX_CTIME;
    using Stamp = FileIdentity::Stamp;
    // Without a wanted kind, birth time is preferred because later writes and renames leave it
    // alone. A wanted kind that is not available leaves the stamp at none instead of falling back
    // to the other, so admits never compares a birth time with a change time.
    const Stamp stamp = wanted ? *wanted : birth ? Stamp::birth : change ? Stamp::change : Stamp::none;
    if (stamp == Stamp::birth && birth) {
        identity.stamp = Stamp::birth;
        identity.stampNanoseconds = nanoseconds(info.stx_btime);
    } else if (stamp == Stamp::change && change) {
        identity.stamp = Stamp::change;
        identity.stampNanoseconds = nanoseconds(info.stx_ctime);
    }
    // A folder's size depends on its entries, so it says nothing steady about which folder it is.
    if (!S_ISDIR(info.stx_mode)) identity.size = static_cast<int64_t>(info.stx_size);
    if (withChange && change && !S_ISDIR(info.stx_mode)) identity.changeNanoseconds = nanoseconds(info.stx_ctime);
    return identity;
}

} // namespace

FileIdentity FileIdentity::ofStatus(const struct stat& info) {
    FileIdentity identity;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    // struct stat carries no birth time, so the change time is the only stamp to be had here.
    identity.stamp = Stamp::change;
    identity.stampNanoseconds = int64_t{info.st_ctim.tv_sec} * 1'000'000'000 + info.st_ctim.tv_nsec;
    if (!S_ISDIR(info.st_mode)) identity.size = static_cast<int64_t>(info.st_size);
    return identity;
}

std::optional<FileIdentity> identityAt(int dirFd, const std::string& name) {
    return readIdentity(dirFd, name, std::nullopt);
}

std::optional<FileIdentity> identityAt(int dirFd, const std::string& name, FileIdentity::Stamp stamp) {
    return readIdentity(dirFd, name, stamp);
}

std::optional<FileIdentity> identityLike(int dirFd, const std::string& name, const FileIdentity& like) {
    // Reads the second change time only when `like` has one to compare.
    return readIdentity(dirFd, name, like.stamp, like.changeNanoseconds.has_value());
}

std::optional<FileIdentity> identityOfOpen(int fd) {
    // With AT_EMPTY_PATH the empty name means the descriptor itself, so a rename or swap at its
    // path does not matter.
    return readIdentity(fd, "", std::nullopt, true, AT_EMPTY_PATH);
}

std::optional<FileIdentity> identityOf(const std::string& path) {
    return identityAt(AT_FDCWD, path);
}

} // namespace orvel::platform
