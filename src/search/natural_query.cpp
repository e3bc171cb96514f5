/*
 * Turns a typed phrase into search filters plus the words left over for the text search. The
 * Parser splits the input once and walks it from left to right, trying a size, then dates, then a
 * kind or extension at each position; a step that succeeds narrows the query, records the phrase
 * with its label and moves the position on. A step that fails must leave both the query and the
 * position alone, because the next one starts from the same word. Lead words such as "from" are
 * held back until it is clear whether a filter follows them.
 */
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

// The order counts: monthNumber() takes the index plus one as the month, and month() goes the
// other way for its label.
constexpr std::array<std::string_view, 12> kMonths{"january",   "february", "march",    "april",
                                                   "may",       "june",     "july",     "august",
                                                   "september", "october",  "november", "december"};

std::vector<std::string> splitAtWhiteSpace(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    forEachScalar(text, [&](int32_t c, std::string_view bytes) {
        // A negative c is not handed to ICU; its bytes stay part of the word.
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has no guaranteed content, so it is emptied explicitly.
            word.clear();
        } else {
            word.append(bytes);
        }
    });
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// The form used for comparing: lower case, without , ; ! ? at either end, so "Photos," is found as
// "photos". The full stop stays, as ".pdf" and ".5" need it. A word of punctuation alone becomes
// empty but keeps its place.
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
    // from_chars takes a minus but no plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text == "-") return std::nullopt;
    long long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for long long and trailing characters as in "3rd" both mean no value.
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
    // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        size_t exponent = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++exponent;
        // An exponent needs digits of its own, so "1e" is refused.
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
    // The result type comes from *f(), so f has to return an optional; callers with a plain value
    // wrap it. Other exceptions pass through.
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

// The lookup is exact, without any stemming: a plural is understood only where it has its own
// entry.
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

// Written without the dot; kind() strips a typed one before it looks here.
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

// Several of these also open a date in year() or month(). Those steps run first, so a word is held
// as a lead only when they could not read it.
const std::set<std::string, std::less<>>& leadWords() {
    static const std::set<std::string, std::less<>> words{"from", "in", "since", "of", "during"};
    return words;
}

std::optional<SizeDirection> sizeDirection(std::string_view word, std::optional<std::string_view> next) {
    static const std::set<std::string_view> larger{"over", "above", "bigger", "larger", "greater", ">"};
    static const std::set<std::string_view> smaller{"under", "below", "smaller", "less", "<"};
    const bool isLarger = larger.count(word) > 0;
    if (!isLarger && !smaller.count(word)) return std::nullopt;
    // Reports only the comparison and its length, 2 with "than" and 1 without. Whether a size
    // follows is for the caller to check.
    return SizeDirection{isLarger, next && *next == "than" ? 2 : 1};
}

std::optional<std::pair<std::string, std::string>> splitSize(std::string_view word) {
    size_t cut = 0;
    while (cut < word.size() && (std::isdigit(static_cast<unsigned char>(word[cut])) || word[cut] == '.')) ++cut;
    // Both parts must be there: "10mb" gives "10" and "mb", while "10" and "mb" alone give
    // nothing. A malformed number such as "1..2" is left for sizeBytes() to refuse.
    if (cut == 0 || cut == word.size()) return std::nullopt;
    return std::pair{std::string(word.substr(0, cut)), std::string(word.substr(cut))};
}

// "1.5 gb" gives 1.5 times 1e9, so 1500000000 bytes; "1 kib" gives 1024. Units must already be in
// lower case, and a fraction of a byte is dropped.
std::optional<int64_t> sizeBytes(std::string_view number, std::string_view unit) {
    // "10 mb" means what a size shown as "10 MB" means; the binary units keep theirs.
    static const std::map<std::string_view, double> factors{
        {"b", 1.0}, {"byte", 1.0}, {"bytes", 1.0}, {"k", 1e3},  {"kb", 1e3},        {"kib", 1024.0},
        {"m", 1e6}, {"mb", 1e6},   {"g", 1e9},     {"gb", 1e9}, {"mib", 1048576.0}, {"gib", 1073741824.0}};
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
    // The limit in the check above rounds to 2 to the power of 63 as a double, so every value that
    // gets here fits and the cast is well defined.
    return int64_t(bytes);
}

// Four characters and a range from 1970 to 2100 keep other numbers from being taken for a year.
std::optional<int> yearValue(std::optional<std::string_view> word) {
    if (!word || word->size() != 4) return std::nullopt;
    const auto value = integerValue(*word);
    if (!value || *value < 1970 || *value > 2100) return std::nullopt;
    return int(*value);
}

// Apart from "sept", only full names count; "jan" is an ordinary word.
std::optional<int> monthNumber(std::string_view word) {
    if (word == "sept") return 9;
    for (size_t i = 0; i < kMonths.size(); ++i)
        if (kMonths[i] == word) return int(i + 1);
    return std::nullopt;
}

namespace {

// One pass over the typed words: each step below tries the phrase at the
// current word and, when it reads one, records it and moves past it.
class Parser {
public:
    // calendar_ and zone_ are references into the caller's calendar, which must outlive the
    // Parser.
    Parser(std::string_view text, TimePoint now, const platform::LocalCalendar& calendar)
        : typed_(splitAtWhiteSpace(text)), now_(now), calendar_(calendar), zone_(calendar.timeZone) {
        // One entry per typed word, even an empty one, so that an index means the same word in
        // words_ and typed_.
        for (const auto& w : typed_) words_.push_back(matchForm(w));
        // Without a usable zone startOfToday_ stays empty and today_ falls back to now_, and
        // weekStart_ to today_. day() checks startOfToday_ because "yesterday" needs the true
        // start of the day.
        startOfToday_ = attempt([&] { return std::optional(platform::startOfDay(now_, zone_)); });
        today_ = startOfToday_.value_or(now_);
        weekStart_ = attempt([&] { return std::optional(platform::startOfWeek(now_, calendar_)); }).value_or(today_);
    }

    // Every turn of the loop moves i_ on, through record() or directly. Take "photos from the last
    // year": "photos" is a kind, "from" is held as the lead, "the" is passed over, and "last year"
    // is read by period(). The recorded phrase then becomes "from the last year". Call it once, as
    // it moves the result out.
    ParsedQuery run() {
        // A word such as "from" that may only lead into the date or kind after
        // it: held until the next word shows whether it did.
        constexpr size_t none = size_t(-1);
        size_t lead = none;
        const auto keepLead = [&] {
            if (lead != none) freeWords_.push_back(typed_[lead]);
            lead = none;
        };
        while (i_ < words_.size()) {
            if (size()) {
                // A lead word does not belong to a size, so one still waiting goes to the search
                // text.
                keepLead();
                continue;
            }
            // Remembered because a successful step moves i_, and the lead-in ends here.
            const size_t at = i_;
            // "since last week" runs from that week's start on, as "since 2019" does.
            since_ = lead != none && words_[lead] == "since";
            bool recognized = day() || period();
            // Reset before year() runs, which reads "since" as its own first word and builds that
            // label itself; with the flag still set, record() would prefix the label a second
            // time.
            since_ = false;
            recognized = recognized || year() || month() || kind();
            if (recognized) {
                // "photos from the last year": the lead word (and the fillers after
                // it) belong to the filter, so removing its chip takes them out too.
                if (lead != none) {
                    std::string leadIn;
                    for (size_t k = lead; k < at; ++k) leadIn += typed_[k] + " ";
                    // The step that just succeeded has added the last entry, so back() is its
                    // phrase.
                    parsed_.recognized.back().phrase.insert(0, leadIn);
                }
                lead = none;
                continue;
            }
            // A filler between a lead word and its filter keeps the lead word waiting.
            if (lead != none && fillers().count(words_[i_])) {
                // The filler is gone even if no filter follows: "of the moon" leaves "of moon" as
                // the search text.
                ++i_;
                continue;
            }
            // Comes before a new lead is stored and before the current word is added, which keeps
            // the free words in typed order.
            keepLead();
            if (leadWords().count(words_[i_])) {
                lead = i_++;
                continue;
            }
            // 10, 11. Fillers go; every other word is searched for.
            if (!fillers().count(words_[i_])) freeWords_.push_back(typed_[i_]);
            ++i_;
        }
        // A lead at the very end, as in "songs of", has nothing to lead into and is searched for.
        keepLead();
        for (const auto& f : freeWords_) query().text += (query().text.empty() ? "" : " ") + f;
        return std::move(parsed_);
    }

private:
    SearchQuery& query() { return parsed_.query; }
    std::optional<std::string_view> word(size_t k) const {
        if (k < words_.size()) return std::string_view(words_[k]);
        return std::nullopt;
    }
    void setAfter(TimePoint d) {
        // Several dates narrow each other: the latest start wins here and the earliest end in
        // setBefore(), whatever their order.
        query().modifiedAfter = query().modifiedAfter ? std::max(*query().modifiedAfter, d) : d;
    }
    // Within "since …" a period has a start and no end.
    void setBefore(TimePoint d) {
        if (since_) return;
        query().modifiedBefore = query().modifiedBefore ? std::min(*query().modifiedBefore, d) : d;
    }
    void setBetween(const std::pair<TimePoint, TimePoint>& r) {
        setAfter(r.first);
        setBefore(r.second);
    }
    std::optional<TimePoint> adding(TimePoint from, CalendarUnit unit, int amount) const {
        return attempt([&] { return platform::addingUnits(from, unit, amount, zone_); });
    }
    auto range(int year, std::optional<int> month) const {
        return attempt([&] { return SearchQuery::dateRange(year, month, calendar_); });
    }
    // The next `count` typed words, read as `label`.
    void record(size_t count, std::string label) {
        if (since_) {
            // Fits the label into the sentence, "Last week" becoming "Since last week". The label
            // must not be empty.
            label[0] = char(std::tolower(static_cast<unsigned char>(label[0])));
            label.insert(0, "Since ");
        }
        // Built from the typed words, so the phrase keeps the user's case and punctuation. i_
        // moves only afterwards, since the loop counts from it.
        std::string phrase;
        for (size_t k = i_; k < i_ + count; ++k) phrase += (k == i_ ? "" : " ") + typed_[k];
        parsed_.recognized.push_back({std::move(phrase), std::move(label)});
        i_ += count;
    }

    // 1. Sizes: "over 10mb", "smaller than 2 gb".
    bool size() {
        const auto direction = sizeDirection(words_[i_], word(i_ + 1));
        if (!direction) return false;
        // The first word after the comparison. In "over 10mb" it holds number and unit, and 2
        // words are used; in "smaller than 2 gb" the number and unit are two words, which makes 4.
        const size_t j = i_ + size_t(direction->consumed);
        std::optional<int64_t> count;
        size_t used = 0;
        if (j < words_.size()) {
            if (const auto split = splitSize(words_[j]))
                if ((count = sizeBytes(split->first, split->second))) used = size_t(direction->consumed) + 1;
            if (!count && j + 1 < words_.size())
                if ((count = sizeBytes(words_[j], words_[j + 1]))) used = size_t(direction->consumed) + 2;
        }
        // "over 100 people" ends here with nothing consumed, so "over" can still become a search
        // word.
        if (!count) return false;
        if (direction->larger)
            query().minSize = query().minSize ? std::max(*query().minSize, *count) : *count;
        else
            query().maxSize = query().maxSize ? std::min(*query().maxSize, *count) : *count;
        record(used, (direction->larger ? "Larger than " : "Smaller than ") + platform::byteCountFile(*count));
        return true;
    }

    // 2, 3. Today and yesterday.
    bool day() {
        const std::string& w = words_[i_];
        if (w == "today") {
            // Sets no end: today is open towards the future.
            setAfter(today_);
            record(1, "Today");
            return true;
        }
        if (w != "yesterday" || !startOfToday_) return false;
        const auto y = adding(today_, CalendarUnit::day, -1);
        if (!y) return false;
        setAfter(*y);
        setBefore(today_);
        record(1, "Yesterday");
        return true;
    }

    // 4. "this week", "last month", "past 3 days".
    bool period() {
        const std::string& w = words_[i_];
        if ((w != "last" && w != "this" && w != "past") || i_ + 1 >= words_.size()) return false;
        // "past" and "last" mean the same.
        const bool last = w != "this";
        const std::string& next = words_[i_ + 1];
        if (next == "week" || next == "month" || next == "year") {
            // Begins with the week; the branches below replace start and unit for a month or a
            // year.
            TimePoint start = weekStart_;
            CalendarUnit unit = CalendarUnit::week;
            if (next == "month") {
                unit = CalendarUnit::month;
                start = attempt([&] { return std::optional(platform::startOfMonth(now_, zone_)); }).value_or(today_);
            } else if (next == "year") {
                unit = CalendarUnit::year;
                start = attempt([&] { return std::optional(platform::startOfYear(now_, zone_)); }).value_or(today_);
            }
            if (!last) {
                setAfter(start);
            } else if (const auto earlier = adding(start, unit, -1)) {
                // The whole previous unit, not a span back from now: on 15 March, "last month"
                // runs from 1 February to 1 March.
                setAfter(*earlier);
                setBefore(start);
            }
            record(2, (last ? "Last " : "This ") + next);
            return true;
        }
        // A counted span needs "last" or "past" and a third word; "this 3 days" is no period.
        if (!last || i_ + 2 >= words_.size()) return false;
        const auto n = integerValue(next);
        const auto unit = unitNamed(words_[i_ + 2]);
        // The upper limit also keeps the conversion to int below within range.
        if (!n || *n < 1 || *n > 3650 || !unit) return false;
        // Counted back from the present moment, not from midnight, and left without an end.
        const auto from = adding(now_, *unit, -int(*n));
        if (!from) return false;
        setAfter(*from);
        record(3, "Last " + std::to_string(*n) + " " + words_[i_ + 2]);
        return true;
    }

    // 5. Years: "in 2023", "before 2020".
    bool year() {
        static const std::set<std::string_view> dateWords{"from", "in", "during", "since", "before", "after", "year"};
        const std::string& w = words_[i_];
        // A year needs one of these words before it. A bare "2023" stays a search word, as it may
        // be part of a name.
        if (!dateWords.count(w)) return false;
        const auto year = yearValue(word(i_ + 1));
        if (!year) return false;
        const auto r = range(*year, std::nullopt);
        if (!r) return false;
        const std::string y = std::to_string(*year);
        if (w == "since") {
            setAfter(r->first);
            record(2, "Since " + y);
        } else if (w == "after") {
            // The end of the year's range is where "after" starts, so "after 2020" leaves out all
            // of 2020, while "since 2020" begins with it.
            setAfter(r->second);
            record(2, "After " + y);
        } else if (w == "before") {
            setBefore(r->first);
            record(2, "Before " + y);
        } else {
            setBetween(*r);
            record(2, y);
        }
        return true;
    }

    // 6. Months: "in march 2023", "during december" (the last one past).
    bool month() {
        const std::string& w = words_[i_];
        // The preceding word is required, which keeps a plain "may" or "march" in the search text.
        if ((w != "from" && w != "in" && w != "during") || i_ + 1 >= words_.size()) return false;
        const auto month = monthNumber(words_[i_ + 1]);
        if (!month) return false;
        const std::string name = capitalized(kMonths[size_t(*month - 1)]);
        // A year right after the month is tried first; without a usable one the words are read as
        // month alone.
        if (const auto year = yearValue(word(i_ + 2)))
            if (const auto r = range(*year, *month)) {
                setBetween(*r);
                record(3, name + " " + std::to_string(*year));
                return true;
            }
        const auto current = attempt([&] { return std::optional(platform::localDate(now_, zone_)); });
        if (!current) return false;
        // A month later than the current one belongs to last year: in March 2024, "during
        // december" means December 2023, while "in march" means March 2024 itself.
        const int year = *month > current->month ? current->year - 1 : current->year;
        const auto r = range(year, *month);
        if (!r) return false;
        setBetween(*r);
        record(2, name + " " + std::to_string(year));
        return true;
    }

    // 7–9. Kinds and extensions.
    bool kind() {
        const std::string& w = words_[i_];
        if (const auto kind = kindWords().find(w); kind != kindWords().end()) {
            // Kinds and extensions are collected in sets, so "photos and videos" asks for both and
            // a repeated word changes nothing.
            query().kinds.insert(kind->second);
            record(1, core::Catalog::title(kind->second));
            return true;
        }
        if (extensionWords().count(w)) {
            query().extensions.insert(w);
            record(1, "." + w);
            return true;
        }
        if (w.size() > 1 && w[0] == '.' && extensionWords().count(std::string_view(w).substr(1))) {
            // Stored without the dot, so "pdf" and ".pdf" give the same filter.
            query().extensions.insert(w.substr(1));
            record(1, w);
            return true;
        }
        return false;
    }

    // Parallel to words_: this one supplies phrases and search text, the other is only compared.
    const std::vector<std::string> typed_;
    std::vector<std::string> words_;
    std::vector<std::string> freeWords_;
    const TimePoint now_;
    const platform::LocalCalendar& calendar_;
    const std::string& zone_;
    std::optional<TimePoint> startOfToday_;
    TimePoint today_;
    TimePoint weekStart_;
    ParsedQuery parsed_;
    // The word being read; record() and run() alone move it.
    size_t i_ = 0;
    bool since_ = false; // the filter being read follows "since"
};

} // namespace

ParsedQuery parse(std::string_view text, TimePoint now, const platform::LocalCalendar& calendar) {
    // The Parser lives for this one call, well within the lifetime of the calendar it refers to.
    return Parser(text, now, calendar).run();
}

} // namespace orvel::search::NaturalQuery
