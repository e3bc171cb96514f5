#pragma once
// The one descriptor-based walk of a folder tree. It never follows a symbolic
// link, reports every entry with its lstat figures, lets the caller skip a
// folder's contents or stop the walk, and reports what it could not read.
// Each walk keeps its own rules (what counts, which folders it enters) in its
// visitor; the walk offers the order of visits, a rule per folder on all of
// its names, reading ahead on other threads and a cancel flag.
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/cancel_flag.h"

namespace orvel::platform {

enum class WalkStep { proceed, skipChildren, stop };

// One entry as the walk meets it; valid only during the call.
struct WalkEntry {
    const std::string& path; // the root's path + "/" + the names on the way
    std::string_view name;
    const struct stat& info; // of the entry itself, never of a link's target
    int folderFd;            // the folder holding the entry, for openat() and the like
};

struct TreeVisitor {
    // Every entry below the root, parents before their contents. The answer
    // for a non-folder only matters when it is stop.
    std::function<WalkStep(const WalkEntry& entry)> entry = {};
    // An entry whose figures could not be read, and, unless `unlisted` is
    // set, a folder below the root that could not be opened or read through;
    // the walk goes on. May be empty.
    std::function<void(const std::string& path, int error)> failed = {};
    // A folder (the root's reading too) that could not be opened or read
    // through; the walk goes on without its entries. May be empty.
    std::function<void(const std::string& path, int error)> unlisted = {};
    // Each folder, the root first, once all of its names are read and before
    // any entry of it is visited; the names are in the folder's own order.
    // skipChildren leaves its entries unvisited. Setting it makes the walk
    // read each folder whole before visiting it.
    std::function<WalkStep(const std::string& path, std::span<const std::string> names)> folder = {};
    // Each folder below the root that was entered, once all of its entries
    // were visited, as the walk climbs out of it to the folder holding it,
    // open as folderFd: where a walk that removes takes the emptied folder
    // away. stop ends the walk. May be empty.
    std::function<WalkStep(const std::string& path, std::string_view name, int folderFd)> left = {};
};

struct WalkOptions {
    // A folder's entries are visited in ascending order of sortKey(name),
    // names of equal keys by their bytes; without it, in the order the
    // folder gives them. Called on the read-ahead threads too.
    std::function<std::string(const std::string& name)> sortKey = {};
    // A folder's subfolders are entered after all of its other entries were
    // visited, in the same order, instead of as they are met.
    bool subfoldersLast = false;
    // Threads that read the folders the walk is about to enter (names and
    // figures) while it is busy elsewhere; 0 reads each folder on the
    // walk's thread. The visits stay on the walk's thread, in the same order.
    int readAhead = 0;
    // Asked before each entry and each folder; once it is cancelled the
    // walk ends and says so.
    CancelFlag cancel = {};
};

struct WalkOutcome {
    bool stopped = false;   // a visitor answered stop
    bool cancelled = false; // the options' flag ended the walk
    int rootError = 0;      // errno when the root folder could not be opened (nothing visited)
};

// Walks the contents of the folder at `root` (a link to a folder is entered:
// callers decide about the root themselves). Paths are `root` + "/" + names;
// the root itself is named without a trailing "/". An exception from a
// visitor ends the walk and passes on to the caller.
//
// Whatever the depth, a walk keeps at most 16 folders open and one path: a
// shallower folder has its remaining names read ahead and is closed, and is
// opened again through ".." (the same device and inode, or the walk ends with
// a failure for it) when the walk climbs back. Memory grows with the depth by
// one small record per level, plus the names read ahead. With any option
// but the cancel flag set, each folder is read whole before its entries are
// visited. Reading ahead keeps at most 32 folders read and not yet visited,
// and opens them from the root's descriptor with no symbolic link on the way
// (DirReader::Links::refuseAnywhere); a folder found changed since its
// parent was read is read again by the walk.
WalkOutcome walkTree(const std::string& root, const TreeVisitor& visitor, const WalkOptions& options = {});
// The same for `name` in the folder open as dirFd, never through a link;
// `path` is the folder's path for the visitor.
WalkOutcome walkTreeAt(int dirFd, const std::string& name, const std::string& path, const TreeVisitor& visitor,
                       const WalkOptions& options = {});

// The same walk on several threads, for measuring a tree bottom-up. `width`
// workers (the caller is one) take folders from one first-in, first-out queue
// and list them; no worker ever waits on another while a folder is queued.
// A folder's results are handed up once its own listing and all of its
// subfolders are done, so only the folders under way are held in memory.
//
// A folder below the root is opened from the root's descriptor with no
// symbolic link on the way (DirReader::Links::refuseAnywhere), however deep.

// One folder of a parallel walk; callers derive from it to carry what they
// gather. The walk owns it from makeFolder() until after finished().
class WalkFolder {
public:
    virtual ~WalkFolder() = default;

    std::string path;             // the root's path, or the parent's + "/" + name
    int depth = 0;                // 0 for the root
    WalkFolder* parent = nullptr; // null for the root; alive until this folder is finished

private:
    friend class ParallelWalk;
    std::atomic<int> pending_{1}; // its own listing plus each subfolder not yet finished
};

class ParallelTreeVisitor {
public:
    virtual ~ParallelTreeVisitor() = default;
    // A folder object for the root (parent null, name the root's path) or for a
    // subfolder that entry() let through; the walk fills in path, depth, parent.
    virtual std::unique_ptr<WalkFolder> makeFolder(const WalkFolder* parent, std::string_view name) = 0;
    // The folder was opened (`fd`) and is about to be listed; false leaves it
    // unlisted and empty.
    virtual bool enter(WalkFolder&, int /*fd*/) { return true; }
    // The folder could not be opened (errno).
    virtual void openFailed(WalkFolder&, int) {}
    // Each entry of the folder being listed, with its lstat figures, or null
    // and the errno when they could not be read. A folder is queued when the
    // answer is proceed; stop ends this listing only.
    virtual WalkStep entry(WalkFolder& folder, const char* name, const struct stat* info, int error) = 0;
    // The listing of an opened folder ended: 0, or the errno of a failed read.
    virtual void listed(WalkFolder&, int) {}
    // The folder and every subfolder are done. Called once per folder,
    // subfolders before their parent, possibly at the same time for siblings.
    virtual void finished(WalkFolder& folder) = 0;
};

struct ParallelWalkOutcome {
    bool cancelled = false;
};

// Once `cancel` is cancelled no further entry is read and no folder opened;
// what is held is freed without finished() and the walk returns cancelled.
// An exception from the visitor stops the walk the same way and is rethrown.
// The root is entered even through a symbolic link.
ParallelWalkOutcome walkTreeParallel(const std::string& root, int width, const CancelFlag& cancel,
                                     ParallelTreeVisitor& visitor);

} // namespace orvel::platform
