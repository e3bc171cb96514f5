/*
 * Counts, cuts, normalizes, folds, compares and checks UTF-8 text, mostly through ICU. Several
 * functions test for pure ASCII first and then work byte by byte; otherwise text goes through
 * toUnicode, a transformation and toUtf8, or is stepped through in place with U8_NEXT, which
 * yields a negative value for an ill-formed sequence. caselessKey is the common base of
 * foldForMatch and, by way of caselessCodePoints, of compareCaseInsensitiveNumeric, which in turn
 * is the fallback of compareLocalizedCaseInsensitive. The functions at the end order, split and
 * replace plain bytes without ICU.
 */
#include "platform/text.h"
#include "platform/icu_support.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace orvel::platform::Text {
namespace {

using icu_support::toUnicode;
using icu_support::toUtf8;

const icu::Normalizer2& nfcInstance() {
    UErrorCode status = U_ZERO_ERROR;
    return *icu::Normalizer2::getNFCInstance(status);
}

const icu::Normalizer2& nfdInstance() {
    UErrorCode status = U_ZERO_ERROR;
    return *icu::Normalizer2::getNFDInstance(status);
}

// When ICU reports a failure the text comes back as it was, and the caller is not told.
icu::UnicodeString normalized(const icu::Normalizer2& form, const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = form.normalize(text, status);
    return U_SUCCESS(status) ? out : text;
}

// Creating a character break iterator parses rules; each thread clones one.
icu::BreakIterator& characterBreaks() {
    static const std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    // Guards only the cloning of the shared prototype. After that each thread walks text on its
    // own iterator without a lock, which matters because setText changes the iterator's state.
    static std::mutex cloning;
    thread_local const std::unique_ptr<icu::BreakIterator> mine = [] {
        std::lock_guard lock(cloning);
        return std::unique_ptr<icu::BreakIterator>(prototype->clone());
    }();
    return *mine;
}

// Calls visit(endByteOffset) for each grapheme until it returns false.
template <typename Visit>
void forEachGrapheme(std::string_view text, Visit visit) {
    if (text.empty()) return;
    UErrorCode status = U_ZERO_ERROR;
    // The UText refers to the caller's bytes without copying them, and makes the iterator's
    // positions byte offsets into the UTF-8.
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    // On failure nothing is visited: graphemeCount then gives 0 and truncateGraphemes the whole
    // text.
    if (U_FAILURE(status)) return;
    icu::BreakIterator& breaks = characterBreaks();
    breaks.setText(ut, status);
    if (U_SUCCESS(status)) {
        breaks.first();
        // Only the ends are passed on, never the starting 0. For "e", a two-byte combining acute
        // and "x", visit gets 3 and then 4.
        for (int32_t end = breaks.next(); end != icu::BreakIterator::DONE; end = breaks.next()) {
            if (!visit(static_cast<std::size_t>(end))) break;
        }
    }
    // The iterator keeps a shallow copy; the next call replaces it before use.
    utext_close(ut);
}

// NFD(fold(NFD(x))): the canonical caseless form.
icu::UnicodeString caselessKey(std::string_view text) {
    // Folding can leave text that is no longer in NFD, so it is normalized again afterwards.
    // Without that, canonically equal inputs could give different keys.
    icu::UnicodeString s = normalized(nfdInstance(), toUnicode(text));
    s.foldCase(U_FOLD_CASE_DEFAULT);
    return normalized(nfdInstance(), s);
}

// The code points of the canonical caseless form. Plain ASCII, the usual file
// name, folds to lower case on its own; sorting thousands of names stays cheap.
std::vector<UChar32> caselessCodePoints(std::string_view text) {
    std::vector<UChar32> out;
    out.reserve(text.size());
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return out;
    }
    const icu::UnicodeString key = caselessKey(text);
    // moveIndex32 steps over a surrogate pair as one unit, so a character beyond U+FFFF is added
    // once.
    for (int32_t i = 0; i < key.length(); i = key.moveIndex32(i, 1)) out.push_back(key.char32At(i));
    return out;
}

bool isDigit(UChar32 c) {
    return u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}

} // namespace

std::size_t graphemeCount(std::string_view text) {
    // ASCII is one grapheme a byte, except CR LF; most paths are ASCII.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::size_t count = text.size();
        // "a\r\nb" has four bytes and one such pair, so the count is 3.
        for (std::size_t i = 1; i < text.size(); ++i)
            if (text[i - 1] == '\r' && text[i] == '\n') --count;
        return count;
    }
    std::size_t count = 0;
    forEachGrapheme(text, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string truncateGraphemes(std::string_view text, std::size_t maxGraphemes) {
    if (maxGraphemes == 0) return {};
    if (text.size() <= maxGraphemes) return std::string(text); // at most one grapheme per byte
    std::size_t count = 0;
    // Stays at the end when the text has fewer graphemes than allowed: an "e" with a two-byte
    // accent is 3 bytes, passes the size check for a maximum of 2, but is visited once and
    // returned whole.
    std::size_t cut = text.size();
    forEachGrapheme(text, [&](std::size_t end) {
        if (++count < maxGraphemes) return true;
        // The end of the last grapheme that fits. For "abc" and a maximum of 2, the second visit
        // sets the cut to 2 and stops the walk.
        cut = end;
        return false;
    });
    return std::string(text.substr(0, cut));
}

std::string nfc(std::string_view text) {
    // ASCII is already composed; most names are, so they skip the round trip through UTF-16.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    return toUtf8(normalized(nfcInstance(), toUnicode(text)));
}

std::string nfd(std::string_view text) {
    return toUtf8(normalized(nfdInstance(), toUnicode(text)));
}

std::string foldCase(std::string_view text) {
    icu::UnicodeString s = toUnicode(text);
    // No normalization takes place here, so composed and decomposed spellings of a letter stay
    // different; foldForMatch is the one that brings them together.
    s.foldCase(U_FOLD_CASE_DEFAULT);
    return toUtf8(s);
}

std::string foldForMatch(std::string_view text) {
    icu::UnicodeString key = caselessKey(text);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < key.length(); i = key.moveIndex32(i, 1)) {
        UChar32 c = key.char32At(i);
        // NFD has split accents from their letters, so leaving out the non-spacing marks leaves
        // the bare letters. Spacing and enclosing marks are kept.
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
    }
    // Composes again what NFD took apart and the loop kept, such as Hangul syllables.
    return toUtf8(normalized(nfcInstance(), bare));
}

std::string lowercased(std::string_view text) {
    // Plain ASCII (most paths) lowers byte by byte, as the root locale does.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString s = toUnicode(text);
    s.toLower(icu::Locale::getRoot());
    return toUtf8(s);
}

// Walks both keys side by side, taking a pair of digit runs as one step. A result of 0 does not
// mean identical texts: "a007" and "A7" compare equal, so a caller that needs a fixed order must
// break such ties itself.
int compareCaseInsensitiveNumeric(std::string_view a, std::string_view b) {
    const std::vector<UChar32> x = caselessCodePoints(a);
    const std::vector<UChar32> y = caselessCodePoints(b);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < x.size() && j < y.size()) {
        if (isDigit(x[i]) && isDigit(y[j])) {
            // Leading zeros carry no value; then the longer run is larger,
            // and runs of equal length compare digit by digit.
            while (i < x.size() && u_charDigitValue(x[i]) == 0 && i + 1 < x.size() && isDigit(x[i + 1])) ++i;
            while (j < y.size() && u_charDigitValue(y[j]) == 0 && j + 1 < y.size() && isDigit(y[j + 1])) ++j;
            // Skipping zeros stops at the last digit of a run, so "000" and "0" are both left with
            // a single 0 and compare equal.
            std::size_t endI = i;
            std::size_t endJ = j;
            while (endI < x.size() && isDigit(x[endI])) ++endI;
            while (endJ < y.size() && isDigit(y[endJ])) ++endJ;
            // For "file2" and "file10" the runs have lengths 1 and 2, which gives -1. As no number
            // is ever built, a run of any length is compared without overflow.
            if (endI - i != endJ - j) return endI - i < endJ - j ? -1 : 1;
            for (; i < endI; ++i, ++j) {
                // Digit values rather than code points are compared, so the same number written in
                // two scripts is equal.
                const int dx = u_charDigitValue(x[i]);
                const int dy = u_charDigitValue(y[j]);
                if (dx != dy) return dx < dy ? -1 : 1;
            }
            continue;
        }
        // Reached when at least one side is not a digit; the order is then that of the code point
        // numbers.
        if (x[i] != y[j]) return x[i] < y[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // Everything before matched, so the text with something left comes second: "a" sorts before
    // "ab".
    if (i < x.size()) return 1;
    if (j < y.size()) return -1;
    return 0;
}

char32_t nextCodePoint(std::string_view text, std::size_t& at) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int64_t>(text.size());
    auto i = static_cast<int64_t>(at);
    UChar32 c = 0;
    // Moves i by at least one byte even over an ill-formed sequence, so a caller looping until the
    // end always gets there.
    U8_NEXT(bytes, i, length, c);
    at = static_cast<std::size_t>(i);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

std::string withoutDefaultIgnorables(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int64_t>(text.size());
    // No ASCII character is default-ignorable.
    if (std::none_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; }))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (int64_t i = 0; i < length;) {
        const int64_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // An ill-formed sequence has a negative c and falls through to the append, which copies
        // its original bytes.
        if (c >= 0 && u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) continue;
        out.append(text.substr(size_t(start), size_t(i - start)));
    }
    return out;
}

char32_t simpleFold(char32_t c) {
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

bool isDecimalDigit(char32_t c) {
    return isDigit(static_cast<UChar32>(c));
}

bool isWhiteSpace(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

bool isValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int64_t>(bytes.size());
    int64_t i = 0;
    // ASCII eight bytes at a time: nearly every name and path is ASCII.
    for (uint64_t word; i + 8 <= length; i += 8) {
        // Copied rather than read through a cast pointer, because s + i need not be aligned for a
        // uint64_t.
        std::memcpy(&word, s + i, 8);
        // The mask picks the top bit of each byte, which is set only outside ASCII. The break
        // leaves i at the start of this word, so the loop below reads these eight bytes again and
        // checks everything from there on, as it does a tail shorter than eight bytes.
        if (word & 0x8080808080808080ull) break;
    }
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    return toUtf8(toUnicode(bytes));
}

std::string trimmed(std::string_view text, bool newlines) {
    return std::string(trimmedView(text, newlines));
}

// The result points into the caller's bytes and is valid only as long as they are. Text made up of
// nothing but white space gives an empty view, as the first loop then reaches the end and the
// second does not run.
std::string_view trimmedView(std::string_view text, bool newlines) {
    auto isTrimmed = [newlines](UChar32 c) {
        if (newlines) return u_isUWhiteSpace(c) != 0;
        // The tab is named separately because Unicode classes it as a control character, not as a
        // space separator.
        return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
    };
    const auto length = static_cast<int32_t>(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        // An ill-formed sequence counts as content and ends the trimming, here and at the other
        // end.
        if (c < 0 || !isTrimmed(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c = 0;
        // Moves previous back to the start of the code point before it, so the cut never falls
        // inside a character.
        U8_PREV(bytes, 0, previous, c);
        if (c < 0 || !isTrimmed(c)) break;
        end = previous;
    }
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

int compareLocalizedCaseInsensitive(std::string_view a, std::string_view b, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu_support::localeNamed(locale), status));
    // The fallback ignores the locale and compares digit runs by value, so the order may differ
    // from a collator's.
    if (U_FAILURE(status) || !collator) return compareCaseInsensitiveNumeric(a, b);
    // Secondary strength: accents count, case does not.
    collator->setStrength(icu::Collator::SECONDARY);
    status = U_ZERO_ERROR;
    UCollationResult order = collator->compare(icu_support::toUnicode(a), icu_support::toUnicode(b), status);
    if (U_FAILURE(status)) return compareCaseInsensitiveNumeric(a, b);
    return order == UCOL_LESS ? -1 : order == UCOL_GREATER ? 1 : 0;
}

std::vector<uint32_t> bytewiseOrder(const std::vector<std::string>& texts) {
    struct Key {
        uint64_t head; // the first eight bytes, big-endian, zero-padded
        uint32_t index;
    };
    std::vector<Key> keys(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        unsigned char bytes[8] = {};
        // Shorter texts leave the rest of the array zero, so a prefix sorts before its extensions.
        std::memcpy(bytes, texts[i].data(), std::min<size_t>(8, texts[i].size()));
        uint64_t head;
        std::memcpy(&head, bytes, 8);
        // On a little-endian machine the swap makes the first byte the most significant, so
        // comparing numbers compares the bytes in order: "ab" becomes 0x6162000000000000, below
        // "b" at 0x6200000000000000.
        keys[i] = {__builtin_bswap64(head), uint32_t(i)};
    }
    // A zero byte inside a text pads like its end: equal heads fall back to the whole texts.
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.head != b.head) return a.head < b.head;
        // std::string compares bytes as unsigned, in agreement with the heads. Identical texts may
        // come out in either order, since std::sort is not stable.
        return texts[a.index] < texts[b.index];
    });
    std::vector<uint32_t> order;
    order.reserve(keys.size());
    for (const Key& key : keys) order.push_back(key.index);
    return order;
}

std::vector<std::string> splitNonEmpty(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        // With no separator left, end is the text's size and start moves one past it, which ends
        // the loop. For "a,b" start goes 0, 2, 4.
        start = end + 1;
    }
    return pieces;
}

std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
    // An empty pattern is found at every position without moving start on, so the loop below would
    // never end.
    if (from.empty()) return std::string(text);
    std::string out;
    size_t start = 0;
    for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start)).append(to);
        // The search goes on behind the match in the source text, so inserted text is never
        // searched: "aaa" with "aa" replaced by "b" gives "ba".
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

} // namespace orvel::platform::Text
