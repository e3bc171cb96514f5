/*
 * Turns typed text into a full-text expression and marked-up text back into segments, and works
 * out a query's date range. The text is scanned once into quoted prefix terms, which are then
 * joined into one expression. Highlighting goes the other way: marker characters are consumed and
 * the stretches between them become segments flagged as matching or not.
 */
#include "search/search_query.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/text.h"
#include "search/scalar_walk.h"

namespace orvel::search {

bool SearchQuery::hasFilters() const {
    // The text, limit and offset do not count as filters.
    return !kinds.empty() || !extensions.empty() || modifiedAfter || modifiedBefore || minSize || maxSize;
}

std::optional<std::pair<TimePoint, TimePoint>> SearchQuery::dateRange(int year, std::optional<int> month,
                                                                      const platform::LocalCalendar& calendar) {
    const auto start = platform::startOfLocalDay(year, month.value_or(1), 1, calendar.timeZone);
    if (!start) return std::nullopt;
    // The end is the first instant after the range: December 2023 ends where January 2024 starts.
    const auto end = platform::addingUnits(*start, month ? platform::CalendarUnit::month : platform::CalendarUnit::year,
                                           1, calendar.timeZone);
    if (!end) return std::nullopt;
    return std::pair{*start, *end};
}

namespace FTSQuoting {

std::vector<std::string> terms(std::string_view text) {
    std::vector<std::string> terms;
    std::string term;
    auto close = [&] {
        if (term.empty()) return;
        // Terms past the limit are dropped, but the scan still runs to the end.
        if (terms.size() < maxTerms) terms.push_back(platform::Text::truncateGraphemes(term, maxTermLength));
        term.clear();
    };
    forEachScalar(text, [&](int32_t c, std::string_view bytes) {
        // Ill-formed bytes (c < 0) separate terms, as any other non-letter does.
        if (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0)
            term.append(bytes);
        else
            close();
    });
    // Text that ends in a letter has no separator to close its last term.
    close();
    // A term holds only letters, marks and numbers, so it needs no quote escaping.
    for (auto& t : terms) t = '"' + t + "\"*";
    return terms;
}

std::optional<std::string> match(std::string_view text) {
    const auto quoted = terms(text);
    if (quoted.empty()) return std::nullopt;
    std::string expression;
    for (const auto& t : quoted) expression += (expression.empty() ? "" : " ") + t;
    return expression;
}

} // namespace FTSQuoting

HighlightedText::HighlightedText(std::string_view marked) {
    std::string buffer;
    bool matching = false;
    auto close = [&] {
        if (buffer.empty()) return;
        segments.push_back({std::move(buffer), matching});
        // A moved-from string has no promised content, so it is emptied before reuse.
        buffer.clear();
    };
    for (const char c : marked) {
        if (c == start || c == end) {
            // The text gathered so far belongs to the old state, so it is closed before the flag
            // changes.
            close();
            matching = c == start;
        } else {
            buffer += c;
        }
    }
    close();
}

std::string HighlightedText::plain() const {
    std::string out;
    for (const auto& s : segments) out += s.text;
    return out;
}

bool HighlightedText::hasMatch() const {
    for (const auto& s : segments)
        if (s.isMatch) return true;
    return false;
}

} // namespace orvel::search
