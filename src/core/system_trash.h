#pragma once
// Judging items for the user's Trash, as the copy engine and the copy
// reverter need it: each item is judged once, where its check reads it, and
// moves as judged (platform::Trash::moveJudged), never by its path again.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/transfer_journal.h"
#include "platform/fs_ops.h"
#include "platform/trash.h"

namespace orvel::core {

// Moves an item, as its check judged it, to the Trash and returns where it
// landed (none when unknown); throws on failure. Tests stand in for the
// system's Trash (SystemTrash::move) with one.
using TrashMove = std::function<std::optional<std::string>(const platform::JudgedItem& item)>;

// An item judged for the Trash and its fingerprint, both from one status, so
// what the check compares is what moves.
struct TrashCandidate {
    platform::JudgedItem item;
    Fingerprint fingerprint;
};

// The items of one folder, named as the user gave it, judged from that folder:
// its links resolved once, then opened from "/" without following a link.
// Throws SystemError when the folder cannot be resolved or opened (MoveRefused
// for a link or a file on the way).
class TrashJudge {
public:
    explicit TrashJudge(const std::string& folder);
    // `name` in the folder as it stands (a link is judged as the link); none
    // when it cannot be read.
    std::optional<TrashCandidate> judge(const std::string& name) const;

private:
    std::string folder_; // resolved
    platform::UniqueFd fd_;
};

namespace SystemTrash {
// The system's Trash as a TrashMove (platform::Trash::moveJudgedItem).
std::optional<std::string> move(const platform::JudgedItem& item);
} // namespace SystemTrash

} // namespace orvel::core
