/*
 * Wraps ICU's regular expression engine for UTF-8 callers: text is converted to UTF-16, searched,
 * and results are converted back. The compiled pattern is immutable and shared by copies of a
 * Regex, while each search or replacement builds its own matcher, so no search state outlives a
 * call. Only the time-limited search installs deadline hooks; the others run until ICU answers or
 * fails. ICU failures surface as RegexError, except that the limited search turns running out of
 * time or stack into an outcome.
 */
#include "platform/regex.h"

#include <fmt/format.h>
#include <unicode/regex.h>
#include <unicode/utypes.h>

#include "platform/icu_support.h"

namespace orvel::platform {

using icu_support::toUnicode;
using icu_support::toUtf8;

struct Regex::Compiled {
    std::string source;
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

using Clock = std::chrono::steady_clock;

// Both hooks read this through a raw pointer, so it has to outlive the find call it limits. The
// steady clock keeps wall-clock changes from stretching or cutting the limit.
struct Deadline {
    Clock::time_point at;
    bool passed() const { return Clock::now() > at; }
};

// Both hooks ask the same question: the match callback fires inside one long
// match attempt, the find-progress callback between attempts.
UBool U_CALLCONV keepMatching(const void* context, int32_t) {
    // False stops ICU, which then reports U_REGEX_STOPPED_BY_CALLER.
    return !static_cast<const Deadline*>(context)->passed();
}

UBool U_CALLCONV keepFinding(const void* context, int64_t) {
    return !static_cast<const Deadline*>(context)->passed();
}

// The matcher refers to `text` without copying it, so callers keep the converted string in a local
// that outlives the matcher; a temporary would leave it dangling.
std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
    if (U_FAILURE(status)) throw RegexError(fmt::format("Could not start a search: {}", u_errorName(status)));
    return matcher;
}

} // namespace

Regex::Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

Regex Regex::compile(std::string_view pattern, Options options) {
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    const uint32_t flags = options.caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(toUnicode(pattern), flags, where, status));
    if (U_FAILURE(status)) {
        throw RegexError(
            fmt::format("Not a valid regular expression ({} at offset {})", u_errorName(status), where.offset));
    }
    // The source is copied because the caller's view may end before the Regex does.
    return Regex(std::make_shared<const Compiled>(Compiled{std::string(pattern), std::move(compiled)}));
}

MatchOutcome Regex::search(std::string_view text, std::chrono::milliseconds limit) const {
    const icu::UnicodeString input = toUnicode(text);
    std::unique_ptr<icu::RegexMatcher> matcher = matcherFor(*compiled_->pattern, input);
    const Deadline deadline{Clock::now() + limit};
    UErrorCode status = U_ZERO_ERROR;
    matcher->setMatchCallback(keepMatching, &deadline, status);
    matcher->setFindProgressCallback(keepFinding, &deadline, status);
    const bool found = matcher->find(0, status);
    // U_FAILURE is true for these codes too, so they have to be sorted out before the throw below.
    if (status == U_REGEX_STOPPED_BY_CALLER || status == U_REGEX_STACK_OVERFLOW || status == U_REGEX_TIME_OUT) {
        return MatchOutcome::timedOut;
    }
    if (U_FAILURE(status)) throw RegexError(fmt::format("Search failed: {}", u_errorName(status)));
    return found ? MatchOutcome::matched : MatchOutcome::noMatch;
}

bool Regex::contains(std::string_view text) const {
    const icu::UnicodeString input = toUnicode(text);
    std::unique_ptr<icu::RegexMatcher> matcher = matcherFor(*compiled_->pattern, input);
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher->find(0, status);
    // With no hooks set, running out of backtracking stack lands here and throws, where search()
    // would answer timedOut.
    if (U_FAILURE(status)) throw RegexError(fmt::format("Search failed: {}", u_errorName(status)));
    return found;
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
    const icu::UnicodeString input = toUnicode(text);
    std::unique_ptr<icu::RegexMatcher> matcher = matcherFor(*compiled_->pattern, input);
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher->find(0, status);
    if (U_FAILURE(status)) throw RegexError(fmt::format("Search failed: {}", u_errorName(status)));
    if (!found) return std::nullopt;
    RegexMatch match;
    match.text = toUtf8(matcher->group(status));
    const int32_t count = matcher->groupCount();
    for (int32_t n = 1; n <= count; ++n) {
        // A start of -1 marks a group that took no part, which group() alone would give as an
        // empty string: (a)(b)? on "a" yields "a" and none.
        if (matcher->start(n, status) < 0) {
            match.groups.emplace_back(std::nullopt);
        } else {
            match.groups.emplace_back(toUtf8(matcher->group(n, status)));
        }
    }
    // One check covers the whole loop, since ICU calls do nothing once status holds a failure.
    if (U_FAILURE(status)) throw RegexError(fmt::format("Search failed: {}", u_errorName(status)));
    return match;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    const icu::UnicodeString input = toUnicode(text);
    std::unique_ptr<icu::RegexMatcher> matcher = matcherFor(*compiled_->pattern, input);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = matcher->replaceAll(toUnicode(replacement), status);
    // A replacement naming a group the pattern lacks fails here, not when the pattern is compiled.
    if (U_FAILURE(status)) throw RegexError(fmt::format("Replacement failed: {}", u_errorName(status)));
    return toUtf8(out);
}

const std::string& Regex::pattern() const {
    return compiled_->source;
}

} // namespace orvel::platform
