#include "search/natural_query.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <cmath>

#include "platform/formatters.h"
#include "platform/text.h"
#include "search/scalar_walk.h"

namespace orvel::search::NaturalQuery {

namespace {

using platform::CalendarUnit;

constexpr std::array<std::string_view, 12> kMonths{"january",   "february", "march",    "april",
                                                   "may",       "june",     "july",     "august",
                                                   "september", "october",  "november", "december"};

std::vector<std::string> splitAtWhiteSpace(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    forEachScalar(text, [&](int32_t c, std::string_view bytes) {
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word.append(bytes);
        }
    });
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::string matchForm(std::string_view typed) {
    std::string form = platform::Text::lowercased(typed);
    const auto trimmed = [](char c) { return c == ',' || c == ';' || c == '!' || c == '?'; };
    size_t first = 0;
    size_t last = form.size();
    while (first < last && trimmed(form[first])) ++first;
    while (last > first && trimmed(form[last - 1])) --last;
    return form.substr(first, last - first);
}

// Optional sign then decimal digits, the whole text.
std::optional<long long> integerValue(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text == "-") return std::nullopt;
    long long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

bool isDecimalNumber(std::string_view text) {
    size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    size_t digits = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
    }
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        size_t exponent = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++exponent;
        if (exponent == 0) return false;
    }
    return at == text.size();
}

std::string capitalized(std::string_view word) {
    std::string out(word);
    if (!out.empty()) out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

// The calendar throws for a zone it does not know or a moment out of range:
// such a date is simply not there.
template <class F>
auto attempt(F&& f) -> std::optional<std::decay_t<decltype(*f())>> {
    try {
        return f();
    } catch (const platform::CalendarError&) {
        return std::nullopt;
    }
}

std::optional<CalendarUnit> unitNamed(std::string_view word) {
    if (word == "day" || word == "days") return CalendarUnit::day;
    if (word == "week" || word == "weeks") return CalendarUnit::week;
    if (word == "month" || word == "months") return CalendarUnit::month;
    if (word == "year" || word == "years") return CalendarUnit::year;
    return std::nullopt;
}

} // namespace

const std::map<std::string, core::CatalogKind, std::less<>>& kindWords() {
    using K = core::CatalogKind;
    static const std::map<std::string, K, std::less<>> words{
        {"photo", K::photo},
        {"photos", K::photo},
        {"picture", K::photo},
        {"pictures", K::photo},
        {"image", K::photo},
        {"images", K::photo},
        {"video", K::video},
        {"videos", K::video},
        {"movie", K::video},
        {"movies", K::video},
        {"screenshot", K::screenshot},
        {"screenshots", K::screenshot},
        {"document", K::document},
        {"documents", K::document},
        {"doc", K::document},
        {"docs", K::document},
        {"audio", K::audio},
        {"music", K::audio},
        {"song", K::audio},
        {"songs", K::audio},
        {"book", K::book},
        {"books", K::book},
        {"ebook", K::book},
        {"ebooks", K::book},
        {"font", K::font},
        {"fonts", K::font},
        {"archive", K::archive},
        {"archives", K::archive},
        {"installer", K::installer},
        {"installers", K::installer},
    };
    return words;
}

const std::set<std::string, std::less<>>& extensionWords() {
    static const std::set<std::string, std::less<>> words{"pdf",  "docx", "csv", "txt", "md",   "rtf",
                                                          "xlsx", "pptx", "png", "jpg", "jpeg", "heic",
                                                          "gif",  "zip",  "mp4", "mov", "mp3"};
    return words;
}

const std::set<std::string, std::less<>>& fillers() {
    static const std::set<std::string, std::less<>> words{"show", "find", "me", "my", "all", "file", "files", "the"};
    return words;
}

std::optional<SizeDirection> sizeDirection(std::string_view word, std::optional<std::string_view> next) {
    static const std::set<std::string_view> larger{"over", "above", "bigger", "larger", "greater", ">"};
    static const std::set<std::string_view> smaller{"under", "below", "smaller", "less", "<"};
    const bool isLarger = larger.count(word) > 0;
    if (!isLarger && !smaller.count(word)) return std::nullopt;
    return SizeDirection{isLarger, next && *next == "than" ? 2 : 1};
}

std::optional<std::pair<std::string, std::string>> splitSize(std::string_view word) {
    size_t cut = 0;
    while (cut < word.size() && (std::isdigit(static_cast<unsigned char>(word[cut])) || word[cut] == '.')) ++cut;
    if (cut == 0 || cut == word.size()) return std::nullopt;
    return std::pair{std::string(word.substr(0, cut)), std::string(word.substr(cut))};
}

std::optional<int64_t> sizeBytes(std::string_view number, std::string_view unit) {
    static const std::map<std::string_view, double> factors{
        {"b", 1.0},         {"byte", 1.0},       {"bytes", 1.0},       {"k", 1024.0},
        {"kb", 1024.0},     {"kib", 1024.0},     {"m", 1048576.0},     {"mb", 1048576.0},
        {"mib", 1048576.0}, {"g", 1073741824.0}, {"gb", 1073741824.0}, {"gib", 1073741824.0}};
    if (!isDecimalNumber(number)) return std::nullopt; // no hexadecimal, infinity or NaN
    const auto factor = factors.find(unit);
    if (factor == factors.end()) return std::nullopt;
    double value = 0;
    std::string_view digits = number;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size() || value < 0) return std::nullopt;
    const double bytes = std::trunc(value * factor->second);
    // Above the largest signed 64-bit count there is no size to filter by.
    if (!std::isfinite(bytes) || bytes >= 9223372036854775807.0) return std::nullopt;
    return int64_t(bytes);
}

std::optional<int> yearValue(std::optional<std::string_view> word) {
    if (!word || word->size() != 4) return std::nullopt;
    const auto value = integerValue(*word);
    if (!value || *value < 1970 || *value > 2100) return std::nullopt;
    return int(*value);
}

std::optional<int> monthNumber(std::string_view word) {
    if (word == "sept") return 9;
    for (size_t i = 0; i < kMonths.size(); ++i)
        if (kMonths[i] == word) return int(i + 1);
    return std::nullopt;
}

ParsedQuery parse(std::string_view text, TimePoint now, const platform::LocalCalendar& calendar) {
    const std::string& zone = calendar.timeZone;
    ParsedQuery parsed;
    SearchQuery& query = parsed.query;
    const std::vector<std::string> typed = splitAtWhiteSpace(text);
    std::vector<std::string> words;
    for (const auto& w : typed) words.push_back(matchForm(w));
    std::vector<std::string> freeWords;

    const auto startOfToday = attempt([&] { return std::optional(platform::startOfDay(now, zone)); });
    const TimePoint today = startOfToday.value_or(now);
    const TimePoint weekStart =
        attempt([&] { return std::optional(platform::startOfWeek(now, calendar)); }).value_or(today);

    auto setAfter = [&](TimePoint d) {
        query.modifiedAfter = query.modifiedAfter ? std::max(*query.modifiedAfter, d) : d;
    };
    auto setBefore = [&](TimePoint d) {
        query.modifiedBefore = query.modifiedBefore ? std::min(*query.modifiedBefore, d) : d;
    };
    auto adding = [&](TimePoint from, CalendarUnit unit, int amount) {
        return attempt([&] { return platform::addingUnits(from, unit, amount, zone); });
    };
    auto range = [&](int year, std::optional<int> month) {
        return attempt([&] { return SearchQuery::dateRange(year, month, calendar); });
    };
    auto word = [&](size_t k) -> std::optional<std::string_view> {
        if (k < words.size()) return std::string_view(words[k]);
        return std::nullopt;
    };
    size_t i = 0;
    auto record = [&](size_t count, std::string label) {
        std::string phrase;
        for (size_t k = i; k < i + count; ++k) phrase += (k == i ? "" : " ") + typed[k];
        parsed.recognized.push_back({std::move(phrase), std::move(label)});
        i += count;
    };

    while (i < words.size()) {
        const std::string& w = words[i];

        // 1. Sizes: "over 10mb", "smaller than 2 gb".
        if (const auto direction = sizeDirection(w, word(i + 1))) {
            const size_t j = i + size_t(direction->consumed);
            std::optional<int64_t> count;
            size_t used = 0;
            if (j < words.size()) {
                if (const auto split = splitSize(words[j]))
                    if ((count = sizeBytes(split->first, split->second))) used = size_t(direction->consumed) + 1;
                if (!count && j + 1 < words.size())
                    if ((count = sizeBytes(words[j], words[j + 1]))) used = size_t(direction->consumed) + 2;
            }
            if (count) {
                if (direction->larger)
                    query.minSize = query.minSize ? std::max(*query.minSize, *count) : *count;
                else
                    query.maxSize = query.maxSize ? std::min(*query.maxSize, *count) : *count;
                record(used,
                       (direction->larger ? "Larger than " : "Smaller than ") + platform::byteCountMemory(*count));
                continue;
            }
        }

        // 2, 3. Today and yesterday.
        if (w == "today") {
            setAfter(today);
            record(1, "Today");
            continue;
        }
        if (w == "yesterday" && startOfToday) {
            if (const auto y = adding(today, CalendarUnit::day, -1)) {
                setAfter(*y);
                setBefore(today);
                record(1, "Yesterday");
                continue;
            }
        }

        // 4. "this week", "last month", "past 3 days".
        if ((w == "last" || w == "this" || w == "past") && i + 1 < words.size()) {
            const bool last = w != "this";
            const std::string& next = words[i + 1];
            if (next == "week" || next == "month" || next == "year") {
                TimePoint start = weekStart;
                CalendarUnit unit = CalendarUnit::week;
                if (next == "month") {
                    unit = CalendarUnit::month;
                    start = attempt([&] { return std::optional(platform::startOfMonth(now, zone)); }).value_or(today);
                } else if (next == "year") {
                    unit = CalendarUnit::year;
                    start = attempt([&] { return std::optional(platform::startOfYear(now, zone)); }).value_or(today);
                }
                if (!last) {
                    setAfter(start);
                } else if (const auto earlier = adding(start, unit, -1)) {
                    setAfter(*earlier);
                    setBefore(start);
                }
                record(2, (last ? "Last " : "This ") + next);
                continue;
            }
            if (last && i + 2 < words.size()) {
                const auto n = integerValue(next);
                const auto unit = unitNamed(words[i + 2]);
                if (n && *n >= 1 && *n <= 3650 && unit) {
                    if (const auto from = adding(now, *unit, -int(*n))) {
                        setAfter(*from);
                        record(3, "Last " + std::to_string(*n) + " " + words[i + 2]);
                        continue;
                    }
                }
            }
        }

        // 5. Years: "in 2023", "before 2020".
        static const std::set<std::string_view> dateWords{"from", "in", "during", "since", "before", "after", "year"};
        if (dateWords.count(w)) {
            if (const auto year = yearValue(word(i + 1))) {
                if (const auto r = range(*year, std::nullopt)) {
                    const std::string y = std::to_string(*year);
                    if (w == "since") {
                        setAfter(r->first);
                        record(2, "Since " + y);
                    } else if (w == "after") {
                        setAfter(r->second);
                        record(2, "After " + y);
                    } else if (w == "before") {
                        setBefore(r->first);
                        record(2, "Before " + y);
                    } else {
                        setAfter(r->first);
                        setBefore(r->second);
                        record(2, y);
                    }
                    continue;
                }
            }
        }

        // 6. Months: "in march 2023", "during december".
        if ((w == "from" || w == "in" || w == "during") && i + 1 < words.size()) {
            if (const auto month = monthNumber(words[i + 1])) {
                const std::string name = capitalized(kMonths[size_t(*month - 1)]);
                bool matched = false;
                if (const auto year = yearValue(word(i + 2))) {
                    if (const auto r = range(*year, *month)) {
                        setAfter(r->first);
                        setBefore(r->second);
                        record(3, name + " " + std::to_string(*year));
                        matched = true;
                    }
                }
                if (!matched) {
                    const auto current = attempt([&] { return std::optional(platform::localDate(now, zone)); });
                    if (current) {
                        const int year = *month > current->month ? current->year - 1 : current->year;
                        if (const auto r = range(year, *month)) {
                            setAfter(r->first);
                            setBefore(r->second);
                            record(2, name + " " + std::to_string(year));
                            matched = true;
                        }
                    }
                }
                if (matched) continue;
            }
        }

        // 7–9. Kinds and extensions.
        if (const auto kind = kindWords().find(w); kind != kindWords().end()) {
            query.kinds.insert(kind->second);
            record(1, core::Catalog::title(kind->second));
            continue;
        }
        if (extensionWords().count(w)) {
            query.extensions.insert(w);
            record(1, "." + w);
            continue;
        }
        if (w.size() > 1 && w[0] == '.' && extensionWords().count(std::string_view(w).substr(1))) {
            query.extensions.insert(w.substr(1));
            record(1, w);
            continue;
        }

        // 10, 11. Fillers go; every other word is searched for.
        if (!fillers().count(w)) freeWords.push_back(typed[i]);
        ++i;
    }
    for (const auto& f : freeWords) query.text += (query.text.empty() ? "" : " ") + f;
    return parsed;
}

} // namespace orvel::search::NaturalQuery
