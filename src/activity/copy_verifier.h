#pragma once
// Checks that recorded copies are still present with the right size. Reads metadata only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "activity/activity_record.h"
#include "platform/cancel_flag.h"

namespace orvel::activity {

struct VerifyPair {
    enum class Mode { automatic, mirror };

    std::optional<std::string> source;
    std::string destination;
    Mode mode = Mode::automatic;
    // Decides whether the destination can be checked at all; none means its volume root.
    std::optional<std::string> root;
    // The size recorded at copy time, compared when the original is gone.
    std::optional<int64_t> expectedSize;
    // Where the copy run moved the original (inside a Trash); compared while it is there.
    std::optional<std::string> trashedSource;

    bool operator==(const VerifyPair&) const = default;
};

struct VerifyStatus {
    struct SizeMismatch {
        int64_t expected = 0;
        int64_t actual = 0;
        bool operator==(const SizeMismatch&) const = default;
    };
    struct Unreadable {
        std::string reason;
        bool operator==(const Unreadable&) const = default;
    };
    struct NotCompared {
        std::string note;
        bool operator==(const NotCompared&) const = default;
    };
    struct Unavailable {
        std::string message;
        bool operator==(const Unavailable&) const = default;
    };
    struct Ok {
        bool operator==(const Ok&) const = default;
    };
    struct Missing {
        bool operator==(const Missing&) const = default;
    };

    std::variant<SizeMismatch, Unreadable, NotCompared, Unavailable, Ok, Missing> value = Ok{};

    bool isIssue() const {
        return std::holds_alternative<SizeMismatch>(value) || std::holds_alternative<Unreadable>(value) ||
               std::holds_alternative<Missing>(value);
    }
    bool operator==(const VerifyStatus&) const = default;
};

struct VerifyItem {
    std::string path;
    std::string relativePath;
    VerifyStatus status;
    int64_t size = 0;
    bool operator==(const VerifyItem&) const = default;
};

// notChecked: every copy found was present but nothing was left to compare it with.
enum class VerifyResult { ok, issues, unavailable, cancelled, notChecked };
std::span<const platform::EnumName<VerifyResult>> enumNames(VerifyResult);

struct VerifyReport {
    std::vector<VerifyItem> items;
    int checkedFiles = 0;
    int64_t checkedBytes = 0;
    int issueCount = 0;
    VerifyResult result = VerifyResult::ok;
    std::vector<std::string> notes;

    bool passed() const { return result == VerifyResult::ok; }
    std::vector<VerifyItem> issues() const;
    std::string text() const;
    bool operator==(const VerifyReport&) const = default;
};

// One copied item as the transfer journal remembers it.
struct JournalledCopy {
    std::string source;
    std::string destination;
    int64_t sizeBytes = 0;
    bool isDirectory = false;
    bool reverted = false;
    std::optional<std::string> originalTrashURL; // where the run moved the original
};

// Looks up the items of a transfer journal entry by its id; none when there is no such entry.
using JournalLookup = std::function<std::optional<std::vector<JournalledCopy>>(const std::string& entryID)>;

namespace CopyVerifier {
inline constexpr size_t storedItemCap = 500;

// A copy record with a journal link gets one pair per journalled item still standing;
// without one (or when the entry is gone) the record's own source and destination,
// which name folders only and so can be checked for presence alone.
std::vector<VerifyPair> pairs(const ActivityRecord& record, const JournalLookup& lookup = {});

VerifyReport verify(const std::vector<VerifyPair>& pairs, platform::CancelFlag cancel = {});
} // namespace CopyVerifier

} // namespace orvel::activity
