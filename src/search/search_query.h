#pragma once
// The values that travel between the query parser, the index and the page: a
// query, one hit and one page of hits, text with matched stretches marked, and
// the rule that turns typed text into a full-text match expression.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/catalog.h"
#include "platform/calendar.h"

namespace orvel::search {

using platform::TimePoint;

struct SearchQuery {
    std::string text;
    std::set<core::CatalogKind> kinds;       // empty: every kind
    std::set<std::string> extensions;        // any case, with or without the dot; empty: every one
    std::optional<TimePoint> modifiedAfter;  // kept when at or after
    std::optional<TimePoint> modifiedBefore; // kept when strictly before
    std::optional<int64_t> minSize;          // inclusive
    std::optional<int64_t> maxSize;          // inclusive
    int limit = 50;                          // read as 1…500
    int offset = 0;                          // a negative offset reads as 0

    bool hasFilters() const;

    // The half-open range of a year, or of one month of it, starting at local
    // midnight of its first day in the calendar's zone. None when the calendar
    // cannot hold either end.
    static std::optional<std::pair<TimePoint, TimePoint>> dateRange(int year, std::optional<int> month,
                                                                    const platform::LocalCalendar& calendar);

    bool operator==(const SearchQuery&) const = default;
};

namespace FTSQuoting {

inline constexpr size_t maxTerms = 12;
inline constexpr size_t maxTermLength = 64;

// Runs of letters, marks and digits become quoted prefix terms joined by a
// blank ("tax return 2023!" → "tax"* "return"* "2023"*); everything else only
// separates terms, so nothing the user types can become an operator, a column
// filter or a bracket of the match language. None when no term is left.
std::optional<std::string> match(std::string_view text);
// The quoted prefix terms of match, in order; empty when it gives none.
std::vector<std::string> terms(std::string_view text);

} // namespace FTSQuoting

struct HighlightedText {
    struct Segment {
        std::string text;
        bool isMatch = false;
        bool operator==(const Segment&) const = default;
    };

    static constexpr char start = '\x01';
    static constexpr char end = '\x02';

    std::vector<Segment> segments;

    HighlightedText() = default;
    // Splits at the markers; segments are never empty.
    explicit HighlightedText(std::string_view marked);

    std::string plain() const;
    bool isEmpty() const { return segments.empty(); }
    bool hasMatch() const;

    bool operator==(const HighlightedText&) const = default;
};

struct SearchResult {
    std::string path; // also the result's identity
    std::string name;
    std::string ext;
    core::CatalogKind kind = core::CatalogKind::other;
    int64_t size = 0;
    TimePoint modified;
    HighlightedText nameHighlight;
    HighlightedText snippet;
    double rank = 0; // lower is better; 0 for a plain listing

    const std::string& id() const { return path; }
    bool operator==(const SearchResult&) const = default;
};

struct SearchResults {
    std::vector<SearchResult> items;
    int total = 0;
    int offset = 0;

    bool hasMore() const { return offset + int(items.size()) < total; }
    bool operator==(const SearchResults&) const = default;
};

} // namespace orvel::search
