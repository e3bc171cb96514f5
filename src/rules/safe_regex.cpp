/*
 * A pattern goes through check(), which answers with either a problem text or a compiled regex;
 * validate() and compile() each hand out one half of that answer. The length is checked first,
 * then two guard expressions search the pattern's own text, and only what passes them is compiled.
 * matches() cuts the text and bounds the time of the search.
 */
#include "rules/safe_regex.h"

#include <fmt/format.h>

#include "platform/text.h"

namespace orvel::rules::SafeRegex {

namespace {

// The guards run over at most 120 characters, so this limit is never reached
// in practice; a guard that did run out counts as a refusal.
constexpr std::chrono::milliseconds kGuardLimit{1000};

bool finds(const platform::Regex& guard, std::string_view pattern) {
    return guard.search(pattern, kGuardLimit) != platform::MatchOutcome::noMatch;
}

// Exactly one of the two is set on every return of check().
struct Checked {
    std::optional<std::string> problem;
    std::optional<platform::Regex> regex;
};

Checked check(std::string_view pattern) {
    static const auto backReference = platform::Regex::compile(R"(\\[1-9]|\\k<)", {});
    // Finds a group that holds a repetition and is itself repeated: in (a+)+ the inner + comes
    // before the closing bracket and another + follows it. (a+)? passes, because ? is not in the
    // last class.
    static const auto nestedRepetition =
        platform::Regex::compile(R"(\((?:[^()\\]|\\.)*[+*}](?:[^()\\]|\\.)*\)\s*[+*{])", {});
    if (pattern.empty()) return {"The pattern is empty.", std::nullopt};
    if (platform::Text::graphemeCount(pattern) > maxPatternLength)
        return {fmt::format("Pattern is longer than {} characters.", maxPatternLength), std::nullopt};
    if (finds(backReference, pattern)) return {"Back-references are not allowed.", std::nullopt};
    if (finds(nestedRepetition, pattern))
        return {"Nested repetition like (a+)+ is not allowed; it can hang.", std::nullopt};
    try {
        return {std::nullopt, platform::Regex::compile(pattern, {.caseInsensitive = true})};
    } catch (const platform::RegexError&) {
        return {"Not a valid regular expression.", std::nullopt};
    }
}

} // namespace

std::optional<std::string> validate(std::string_view pattern) {
    return check(pattern).problem;
}

std::optional<platform::Regex> compile(std::string_view pattern) {
    return check(pattern).regex;
}

bool matches(const platform::Regex& regex, std::string_view text, std::chrono::milliseconds limit) {
    const std::string kept = platform::Text::truncateGraphemes(text, maxInputLength);
    return regex.search(kept, limit) == platform::MatchOutcome::matched;
}

bool matches(std::string_view pattern, std::string_view text) {
    // Compiles anew on each call and answers false for a refused pattern; for many texts,
    // compile() once and use the other overload.
    const auto regex = compile(pattern);
    return regex && matches(*regex, text, timeout);
}

} // namespace orvel::rules::SafeRegex
