#pragma once
// Regular expressions in ICU syntax. A compiled expression never changes and
// may be shared between threads; each search runs its own matcher.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace orvel::platform {

class RegexError : public orvel::Error {
public:
    using orvel::Error::Error;
};

enum class MatchOutcome {
    matched,
    noMatch,
    // Given up before an answer: the time limit passed, or the engine ran out
    // of its backtracking memory. Either way nothing is known to match.
    timedOut,
};

// The first match of a search: its text and its capture groups.
struct RegexMatch {
    std::string text;
    // groups[0] is group 1; none for a group that took no part in the match.
    std::vector<std::optional<std::string>> groups;

    // Group n (1-based); none when it took no part or does not exist.
    std::optional<std::string> group(size_t n) const {
        return n >= 1 && n <= groups.size() ? groups[n - 1] : std::nullopt;
    }
};

struct RegexOptions {
    bool caseInsensitive = false;
};

class Regex {
public:
    using Options = RegexOptions;

    // Throws RegexError when ICU refuses the pattern.
    static Regex compile(std::string_view pattern, Options options = {});

    // Unanchored search; gives up once `limit` has passed, checked at the
    // engine's progress reports (every few thousand steps).
    MatchOutcome search(std::string_view text, std::chrono::milliseconds limit) const;
    // Unanchored search without a limit, for the program's own patterns only.
    bool contains(std::string_view text) const;
    // The first match with its groups, or none; for the program's own patterns.
    std::optional<RegexMatch> firstMatch(std::string_view text) const;
    // Every match replaced; `replacement` in ICU syntax ("$1" a group, "\$" a dollar).
    std::string replaceAll(std::string_view text, std::string_view replacement) const;

    const std::string& pattern() const;

private:
    struct Compiled;
    explicit Regex(std::shared_ptr<const Compiled> compiled);
    std::shared_ptr<const Compiled> compiled_;
};

} // namespace orvel::platform
