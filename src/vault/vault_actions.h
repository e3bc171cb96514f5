#pragma once
// Moving the files the user confirmed to the Trash, guarded again at the
// moment of the move: a path in a protected location, inside an app or
// photo-library package, or no longer a plain file is refused, and every path
// gets its own outcome. Nothing is deleted permanently.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvel::reclaim {
class ReclaimTrasher;
}

namespace orvel::vault {

class TrashService {
public:
    virtual ~TrashService() = default;
    // Moves the item to the Trash; where it landed, when known. Throws on failure.
    virtual std::optional<std::string> trash(const std::string& path) = 0;
};

// The user's freedesktop Trash through reclaim's trasher: the item's folder is
// resolved and opened without following links.
class SystemTrash final : public TrashService {
public:
    SystemTrash();
    explicit SystemTrash(std::shared_ptr<reclaim::ReclaimTrasher> trasher);
    std::optional<std::string> trash(const std::string& path) override;

private:
    std::shared_ptr<reclaim::ReclaimTrasher> trasher_;
};

struct TrashOutcome {
    std::string path;
    std::optional<std::string> trashedTo;
    std::optional<std::string> error;
    bool operator==(const TrashOutcome&) const = default;
};

namespace VaultActions {

struct TrashRequest {
    std::vector<std::string> paths;
    bool operator==(const TrashRequest&) const = default;
};

inline constexpr const char* kProtectedRefusal = "Protected location: not touched.";
inline constexpr const char* kPackageRefusal = "Inside an app or photo library package: not touched.";
inline constexpr const char* kNotPlainRefusal = "Not a plain file any more: not touched.";

// One outcome per requested path, in request order; never throws.
std::vector<TrashOutcome> trash(const TrashRequest& request, const std::vector<std::string>& protectedPaths,
                                TrashService& service);

} // namespace VaultActions

} // namespace orvel::vault
