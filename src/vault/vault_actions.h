#pragma once
// Moving the files the user confirmed to the Trash, guarded again at the
// moment of the move: a path in a protected location (known by its folders'
// device and inode too, so a bind mount of one is still protected), inside an
// app or photo-library package, or no longer a plain file is refused, and
// every path gets its own outcome. The file checked is the file moved: it is
// judged once, from its folder opened without following a link, and handed
// to the Trash as judged. Nothing is deleted permanently.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/trash.h"

namespace orvel::vault {

class TrashService {
public:
    virtual ~TrashService() = default;
    // Moves the item, while it is still the one judged, to the Trash; where
    // it landed, when known. Throws on failure or refusal.
    virtual std::optional<std::string> trash(const platform::JudgedItem& item) = 0;
};

// The user's freedesktop Trash (platform::Trash::moveJudgedItem).
class SystemTrash final : public TrashService {
public:
    std::optional<std::string> trash(const platform::JudgedItem& item) override;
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
