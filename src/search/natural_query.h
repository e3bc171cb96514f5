#pragma once
// Turns what a person types in the search field ("photos from 2023 over
// 10mb") into a query and the list of phrases it understood, each with the
// label the page shows. English vocabulary; a pure function of its inputs.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog.h"
#include "platform/calendar.h"
#include "search/search_query.h"

namespace orvel::search {

struct RecognizedFilter {
    std::string phrase; // the words as typed, joined by one blank
    std::string label;
    bool operator==(const RecognizedFilter&) const = default;
};

struct ParsedQuery {
    SearchQuery query;
    std::vector<RecognizedFilter> recognized; // in the order the phrases stand
    bool operator==(const ParsedQuery&) const = default;
};

namespace NaturalQuery {

struct SizeDirection {
    bool larger = false;
    int consumed = 1;
    bool operator==(const SizeDirection&) const = default;
};

const std::map<std::string, core::CatalogKind, std::less<>>& kindWords();
const std::set<std::string, std::less<>>& extensionWords();
const std::set<std::string, std::less<>>& fillers();
// Words that only lead into a date or a kind ("photos from last year"): right
// before one they are part of its phrase, elsewhere they are searched for.
const std::set<std::string, std::less<>>& leadWords();

// Never fails. `now` is the one instant relative dates count from; the
// calendar gives days, weeks (and their first weekday), months and years.
ParsedQuery parse(std::string_view text, TimePoint now, const platform::LocalCalendar& calendar);

std::optional<SizeDirection> sizeDirection(std::string_view word, std::optional<std::string_view> next);
std::optional<std::pair<std::string, std::string>> splitSize(std::string_view word);
std::optional<int64_t> sizeBytes(std::string_view number, std::string_view unit);
std::optional<int> yearValue(std::optional<std::string_view> word);
std::optional<int> monthNumber(std::string_view word);

} // namespace NaturalQuery

} // namespace orvel::search
