#pragma once
// Unicode text helpers over ICU. Texts are UTF-8; ill-formed bytes read as
// U+FFFD, so every function accepts any bytes (file names need not be UTF-8).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform::Text {

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);
// The first maxGraphemes characters; the original bytes, never a split cluster.
std::string truncateGraphemes(std::string_view text, std::size_t maxGraphemes);

std::string nfc(std::string_view text);
std::string nfd(std::string_view text);
// Full Unicode case folding ("Straße" → "strasse"), the same in every locale.
std::string foldCase(std::string_view text);
// Case- and diacritic-insensitive key: "Résumé" and "RESUME" give "resume".
std::string foldForMatch(std::string_view text);
// Lower case by the root locale (no Turkish dotless i surprises).
std::string lowercased(std::string_view text);
// Without the characters Unicode marks default-ignorable (zero-width spaces
// and joiners, the soft hyphen, direction marks, variation selectors …),
// which a reader never sees: "pa\u200Bssword" reads as "password". Other
// bytes, ill-formed ones included, stay as they are.
std::string withoutDefaultIgnorables(std::string_view text);

// Negative, zero or positive. Case-insensitive, canonical equivalents equal,
// runs of decimal digits compared by value ("file2" < "file10"); no locale.
int compareCaseInsensitiveNumeric(std::string_view a, std::string_view b);

// Negative, zero or positive, as the locale's collation orders the two texts
// ignoring case ("apple" < "Banana"; "É" and "é" equal). The empty locale is
// the user's current one.
int compareLocalizedCaseInsensitive(std::string_view a, std::string_view b, const std::string& locale = "");

// Without the white space at both ends: every Unicode White_Space character
// (line breaks included), or with newlines false only blanks (Zs) and tabs.
std::string trimmed(std::string_view text, bool newlines = true);
// The same part of `text`, without a copy.
std::string_view trimmedView(std::string_view text, bool newlines = true);

// One code point of `text` from byte `at` (before its end), moving `at` past
// it; an ill-formed sequence reads as U+FFFD, as everywhere here.
char32_t nextCodePoint(std::string_view text, std::size_t& at);
// Simple (one-to-one) case folding of one code point, the same in every
// locale: "S" and "ſ" give "s"; "ß" and "İ" stay as they are.
char32_t simpleFold(char32_t c);
// A decimal digit of any script (Nd).
bool isDecimalDigit(char32_t c);
// Unicode White_Space.
bool isWhiteSpace(char32_t c);

bool isValidUtf8(std::string_view bytes);
// Each ill-formed sequence becomes one U+FFFD; valid text is returned as is.
std::string sanitizeUtf8(std::string_view bytes);

// The positions of `texts` in plain byte order, as std::sort would order the
// texts, found on each text's first eight bytes as one number and the rest
// only on a tie: a folder of thousands of names is ordered without a text
// comparison per pair.
std::vector<uint32_t> bytewiseOrder(const std::vector<std::string>& texts);

// The pieces between separators, empty pieces dropped ("-a--b-" gives a, b).
std::vector<std::string> splitNonEmpty(std::string_view text, char separator);
// Every occurrence of `from` (not empty) replaced, left to right, without rescanning.
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to);

} // namespace orvel::platform::Text
