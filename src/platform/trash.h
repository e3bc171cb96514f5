#pragma once
// The user's Trash, as the freedesktop.org Trash specification lays it out:
// $XDG_DATA_HOME/Trash for the home volume, $topdir/.Trash/$uid (only when
// .Trash is a real sticky folder) or $topdir/.Trash-$uid on other volumes.
// Each trashed item has files/NAME and info/NAME.trashinfo, so file managers
// and trash-cli see what Orvel trashed and the other way round.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "platform/fs_ops.h"

namespace orvel::platform {

struct TrashedItem {
    std::string trashedPath;              // the item's new place inside the Trash's files folder
    std::string infoPath;                 // its .trashinfo
    std::optional<FileIdentity> identity; // of the item as it landed there
    bool operator==(const TrashedItem&) const = default;
};

// The place claimed in the Trash for items[index] of a move, before it moves.
struct TrashClaim {
    size_t index = 0;
    std::string trashedPath;
    std::string infoPath;
};

// Called once per group of a move, after the group's .trashinfo files are
// written and before any item of the group moves, so that the caller can
// record what is about to move. Answers a descriptor of a file it wrote to
// (-1 for none), made durable in the same sync as the .trashinfo files.
// Throwing keeps the whole group in place, each item failing with the error.
using BeforeMoving = std::function<int(const std::vector<TrashClaim>&)>;

// One item of a folder to move: its name there, and its path (for the
// .trashinfo and errors).
struct TrashMove {
    std::string itemName;
    std::string path;
};

// Where one item went, or what stopped it (the SystemError moveToTrashAt throws).
struct TrashMoveResult {
    std::optional<TrashedItem> moved;
    std::exception_ptr error;
};

// An item as a check judged it, handed to the move as it is: its path, every
// folder on it real (no link from "/" down; the item itself may be a link),
// and who it was then. Nothing resolves the path again on the way.
struct JudgedItem {
    std::string path;
    std::optional<FileIdentity> identity; // none: nothing was there
    bool operator==(const JudgedItem&) const = default;
};

// An item judged, with its folder still open for checks that must see that
// very folder (what is above it, what the item is).
struct OpenJudged {
    UniqueFd folder;
    JudgedItem item;
};

// Judges the item at `path`, whose folders must already be real (a check
// resolved them): the folder is opened from "/" without following a link, the
// item's identity is read there. Throws MoveRefused for a link or a file on
// the way, SystemError when the folder cannot be opened.
OpenJudged judgeItem(const std::string& path);
// judgeItem for a path whose folders may be reached through links: they are
// resolved once, then the item (a link stays a link) is judged in its real
// folder. Nothing when the folder cannot be resolved or opened; `why`, when
// given, then holds the reason in a sentence.
std::optional<JudgedItem> judgeInRealFolder(const std::string& path, std::string* why = nullptr);
// The folder of items to judge one by one from a single descriptor (each
// item's identity read there), opened as judgeItem opens an item's: from "/"
// without following a link. Throws MoveRefused about `itemPath` for a link or
// a file on the way, SystemError when the folder cannot be opened.
UniqueFd openJudgedFolder(const std::string& folder, const std::string& itemPath);

// Why a move to the Trash did not happen, in a sentence: a folder on the way
// turned into a link (ELOOP) or no folder (ENOTDIR), or the item there is not
// the one judged (ESTALE). Nothing moved.
class MoveRefused : public SystemError {
public:
    MoveRefused(int err, std::string path);
};

// An erase refused because the item lies in no Trash Orvel may use: its Trash
// is left alone (a folder of it is a link or not the user's) or it is in none.
// what() says which in words (EXDEV).
class NotInUsableTrash : public SystemError {
public:
    // `why`: the Trash's own sentence, when one was left alone.
    explicit NotInUsableTrash(std::string path, const std::string& why = {});
};

struct TrashEntry {
    std::string trashedPath;
    std::string infoPath;
    std::string originalPath;
    // None when the .trashinfo holds no readable date.
    std::optional<std::chrono::system_clock::time_point> deletedAt;
    int64_t sizeBytes = 0; // apparent bytes of the item (all files of a folder), links not followed
    bool operator==(const TrashEntry&) const = default;
};

// A top-level item of a Trash's files folder, read from descriptors.
struct TrashItem {
    std::string path;   // the Trash folder + "/files/" + name
    std::string volume; // top folder of the volume whose Trash holds it; empty for the home Trash
    bool isDirectory = false;
    bool isSymlink = false;
    int64_t allocatedBytes = 0; // 0 for a link, and when not measured
    std::optional<FileIdentity> identity;
    bool operator==(const TrashItem&) const = default;
};

struct TrashContents {
    std::vector<TrashItem> items;        // the home Trash's first, then each volume's; by name within each
    std::vector<std::string> notes;      // a Trash left out, and why
    std::optional<std::string> homeNote; // the note when it is the home Trash
    int homeError = 0;                   // errno when the home Trash's files folder could not be listed
};

struct EmptyResult {
    int removed = 0;                 // items removed from files folders
    int failed = 0;                  // items that could not be removed (left in place with their .trashinfo)
    int64_t bytesRemoved = 0;        // allocated bytes of the removed items
    std::vector<std::string> errors; // one sentence per failed item
    bool operator==(const EmptyResult&) const = default;
};

class Trash {
public:
    // The home Trash follows $XDG_DATA_HOME as it is when the object is made.
    // Listing, measuring and emptying cover the home Trash and the Trash of
    // every mounted volume.
    Trash();
    // Covers the home Trash and the Trashes of the given volume top folders
    // only; tests pass none so that they never reach a real volume's Trash.
    explicit Trash(std::vector<std::string> volumeTopdirs);

    // Moves the item (a link is moved, not followed) into the Trash of its
    // volume. The .trashinfo is created exclusively first and removed again if
    // the move fails; names are made unique ("name 2.ext") without
    // overwriting. Throws SystemError (ENOENT for a missing item, EXDEV or the
    // refusal when the volume's Trash cannot be used).
    TrashedItem moveToTrash(const std::string& path);
    // The same for `itemName` in the folder open as parentFd (AT_FDCWD: it is a
    // path): the item moved is the one in that folder, whatever its path
    // names by now. `path` is the item's path, for the .trashinfo and errors.
    TrashedItem moveToTrashAt(int parentFd, const std::string& itemName, const std::string& path);
    // moveToTrashAt for many items of one folder, one result each, in order.
    // Items move a group at a time: the group's .trashinfo files are written,
    // `beforeMoving` is told, one sync makes all of it durable, then the items
    // move; so no item moves before its .trashinfo is on disk. A folder that
    // holds a mount point is refused (OnOtherVolume) and stays.
    std::vector<TrashMoveResult> moveAllToTrashAt(int parentFd, const std::vector<TrashMove>& items,
                                                  const BeforeMoving& beforeMoving = {});
    // The one way a checked item goes to the Trash (cache cleanup, the
    // vault's Large files, app removal, duplicates, free up space, the
    // originals of a copy into the vault and undoing that copy): each
    // item's folders are opened from "/" without following a link, the item
    // found there must still be the one judged (device, inode, birth or
    // change time, size as recorded), checked again right before it moves,
    // and it moves from that folder's descriptor. A link or another item on
    // the way refuses it with MoveRefused and nothing of it moves. Each run of
    // items in one folder moves together, from that folder opened once. One
    // result per item, in order; the claims `beforeMoving` is told carry
    // indexes into `items`.
    std::vector<TrashMoveResult> moveJudged(const std::vector<JudgedItem>& items,
                                            const BeforeMoving& beforeMoving = {});
    // moveJudged for one item, the call a module makes for a single checked
    // item: where it landed, or throws what kept it in place (MoveRefused,
    // SystemError), whose what() is the sentence to show.
    TrashedItem moveJudgedItem(const JudgedItem& item);

    // Moves a trashed item back to `originalPath` without overwriting: throws
    // SystemError with EEXIST when something is there. The destination's
    // folders are opened from the home folder down without following a link
    // (SystemError ELOOP for one on the way; missing folders are made), and
    // the item moves from its Trash folder's descriptor into that folder's.
    // A path outside the home is reached through its real folders. Removes
    // the item's .trashinfo. Returns the restored path.
    std::string putBack(const std::string& trashedPath, const std::string& originalPath);

    // Removes the .trashinfo of a top-level item of a Trash's files folder
    // (one that was put back or deleted); nothing for any other path.
    static void removeInfoFor(const std::string& trashedPath);
    // When a top-level item of a Trash's files folder was deleted, as its
    // .trashinfo says; none without a .trashinfo or a readable date.
    static std::optional<std::chrono::system_clock::time_point> deletedAt(const std::string& trashedPath);

    // Every item with a .trashinfo in every Trash Orvel can find (home and
    // mounted volumes), sorted by trashed path. Info files whose item is gone
    // are left out.
    std::vector<TrashEntry> list() const;

    // Allocated bytes of everything in the files folders.
    int64_t measure() const;

    // The top-level items of every Trash's files folder (with or without a
    // .trashinfo), measured (allocated bytes) when asked. A Trash whose
    // files or info folder is a link, or not the user's, is left out with a note.
    TrashContents contents(bool measureItems = true) const;

    // Deletes a top-level item of a Trash's files folder (its folder compared
    // byte for byte with the Trash folders, resolved or as found) for good
    // with its .trashinfo, from the descriptor of that files folder; never
    // across a mount (OnOtherVolume: the rest is gone). Answers false, having
    // done nothing, for a path that is no such item; throws NotInUsableTrash
    // for an item of a Trash that is left alone. Throws SystemError.
    // With `freedBytes`, the allocated bytes removed are added to it as they go.
    bool removeItem(const std::string& path, int64_t* freedBytes = nullptr) const;

    // Removes everything from the files folders, then the .trashinfo files
    // whose item is gone.
    EmptyResult empty();

    // Whether the path lies inside (not at) the files folder of a Trash.
    bool isInsideTrashFiles(const std::string& path) const;

    // Whether the path is a Trash folder (the folder holding files/ and
    // info/, or either of them) or lies inside one, compared byte for byte
    // through resolved folders. The home Trash counts even before it exists.
    bool isAtOrInsideTrash(const std::string& path) const;

    // The files folder an item at `path` would be moved into (nothing is created).
    std::string filesFolderFor(const std::string& path) const;

    // The files folder of the home Trash ($XDG_DATA_HOME/Trash/files), whether
    // it exists or not.
    std::string homeFilesFolder() const;

    // The Trash folders (each holding files/ and info/) that exist now.
    std::vector<std::string> trashFolders() const;

private:
    // moveAllToTrashAt, each item checked against its judged identity (when
    // `judged` holds one for it) before anything is claimed for it and again
    // right before it moves. foldersReal: the items' folder paths need no
    // resolving for their .trashinfo.
    std::vector<TrashMoveResult> moveFrom(int parentFd, const std::vector<TrashMove>& items,
                                          const std::vector<const FileIdentity*>& judged, bool foldersReal,
                                          const BeforeMoving& beforeMoving);

    std::string dataHome_;
    std::optional<std::vector<std::string>> volumeTopdirs_;
};

// A Trash location as a "file://" URL (as older records keep it) in path
// form; any other text is returned unchanged.
std::string pathOfTrashLocation(const std::string& text);

namespace detail {
// The .trashinfo text form of a path: RFC 2396 escaping, "/" kept.
std::string encodeTrashPath(const std::string& path);
std::string decodeTrashPath(const std::string& text);

// Tests: the volume top folders a Trash made with Trash() looks at, instead of
// the mounted volumes, while the object lives.
class ScopedTrashVolumes {
public:
    explicit ScopedTrashVolumes(std::vector<std::string> topdirs);
    ~ScopedTrashVolumes();
    ScopedTrashVolumes(const ScopedTrashVolumes&) = delete;
    ScopedTrashVolumes& operator=(const ScopedTrashVolumes&) = delete;

private:
    std::optional<std::vector<std::string>> previous_;
};
} // namespace detail

} // namespace orvel::platform
