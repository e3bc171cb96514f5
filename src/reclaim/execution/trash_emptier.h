#pragma once
// Lists the top-level items of the user's Trashes (the home one and that of
// each mounted volume) with their sizes, and deletes for good the items the
// user reviewed, each checked again to lie inside a Trash and to be the very
// item that was listed.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reclaim/scan/reclaim_candidate.h"

namespace orvel::reclaim {

struct TrashEntry {
    std::string path;
    int64_t bytes = 0; // allocated; 0 for a link
    bool isDirectory = false;
    std::string identity; // platform::FileIdentity text when listed; empty skips the check
    std::string volume;   // top folder of the volume whose Trash holds it; empty for the home Trash
    bool operator==(const TrashEntry&) const = default;
};

struct TrashListing {
    std::vector<TrashEntry> entries; // the home Trash's, then each volume's; by name (byte order) within each
    bool needsFullDiskAccess = false;
    std::vector<std::string> notes; // a Trash left alone (its files or info folder is a link …), and why

    int64_t totalBytes() const;
    int64_t itemCount() const { return static_cast<int64_t>(entries.size()); }
    bool operator==(const TrashListing&) const = default;
};

struct TrashFailure {
    std::string path;
    std::string reason;
    bool operator==(const TrashFailure&) const = default;
};

struct TrashReceipt {
    TimePoint date;
    int64_t requested = 0;
    int64_t deletedCount = 0;
    int64_t bytesFreed = 0;
    std::vector<TrashFailure> failures;

    std::string summary() const;
    bool operator==(const TrashReceipt&) const = default;
};

class PermanentDeleter {
public:
    virtual ~PermanentDeleter() = default;
    // Removes the item (a folder with everything in it); throws on failure.
    virtual void remove(const std::string& path) = 0;
    // The same, adding the allocated bytes of each entry removed to `freedBytes`
    // as it goes (every name counted); false, having done nothing, where the
    // deleter cannot count.
    virtual bool removeCounting(const std::string& path, int64_t& freedBytes);
};

// Removes from a descriptor of the item's folder, reached from its Trash
// without following a link; a top-level item loses its .trashinfo too.
class SystemPermanentDeleter final : public PermanentDeleter {
public:
    void remove(const std::string& path) override;
    bool removeCounting(const std::string& path, int64_t& freedBytes) override;
};

class TrashEmptier {
public:
    explicit TrashEmptier(std::shared_ptr<PermanentDeleter> deleter = std::make_shared<SystemPermanentDeleter>(),
                          std::function<TimePoint()> now = {});

    // The home Trash's files folder and its canonical form.
    const std::string& trashDir() const { return trashDir_; }
    const std::string& resolvedTrash() const { return resolvedTrash_; }

    // Never fails; walks every item.
    TrashListing list() const;
    // Why the path must not be deleted, or nothing.
    std::optional<std::string> refusal(const std::string& path) const;
    // Deletes the listed items; one whose identity changed since the listing
    // is refused. A repeated path is handled once.
    TrashReceipt empty(const std::vector<TrashEntry>& items) const;

private:
    std::string trashDir_;
    std::string resolvedTrash_;
    // Every Trash files folder (the home one first): as found, and canonical.
    std::vector<std::pair<std::string, std::string>> filesFolders_;
    std::shared_ptr<PermanentDeleter> deleter_;
    std::function<TimePoint()> now_;
};

} // namespace orvel::reclaim
