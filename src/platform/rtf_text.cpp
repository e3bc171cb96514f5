#include "platform/rtf_text.h"

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace orvel::platform {

namespace {

// Surrogates and values above U+10FFFF become U+FFFD, so no number in the document can produce
// malformed UTF-8.
void appendCodePoint(std::string& out, uint32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    char buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, UChar32(c), error);
    if (!error) out.append(buffer, size_t(length));
}

// Bytes of the document's code page to UTF-8 through ICU; Windows-1252 when
// ICU does not know the page.
class CodePage {
public:
    void select(int page) {
        // Only the number is kept here; append() opens the converter when there are bytes to
        // convert.
        page_ = page;
        converter_.reset();
    }
    void append(std::string& out, std::string_view bytes) {
        if (bytes.empty()) return;
        if (!converter_) {
            UErrorCode status = U_ZERO_ERROR;
            converter_.reset(ucnv_open(("windows-" + std::to_string(page_)).c_str(), &status));
            if (U_FAILURE(status)) {
                status = U_ZERO_ERROR;
                converter_.reset(ucnv_open("windows-1252", &status));
            }
            if (U_FAILURE(status)) converter_.reset();
        }
        if (!converter_) {
            // Without a converter each byte stands for the code point of the same value, as in
            // Latin-1.
            for (const char c : bytes) appendCodePoint(out, static_cast<unsigned char>(c));
            return;
        }
        std::vector<UChar> units(bytes.size() * 2 + 2);
        UErrorCode status = U_ZERO_ERROR;
        // ucnv_toUChars resets the converter first, so a run is decoded on its own and an
        // incomplete multi-byte character is not carried into the next one.
        const int32_t count = ucnv_toUChars(converter_.get(), units.data(), int32_t(units.size()), bytes.data(),
                                            int32_t(bytes.size()), &status);
        if (U_FAILURE(status)) return;
        for (int32_t i = 0; i < count;) {
            UChar32 c = 0;
            U16_NEXT(units.data(), i, count, c);
            appendCodePoint(out, uint32_t(c));
        }
    }

private:
    struct Close {
        void operator()(UConverter* c) const { ucnv_close(c); }
    };
    int page_ = 1252;
    std::unique_ptr<UConverter, Close> converter_;
};

// Control words whose group holds no body text. The views point at string literals, so they stay
// valid as long as the static set does.
const std::set<std::string_view>& skippedDestinations() {
    static const std::set<std::string_view> names{
        "fonttbl",   "colortbl",          "stylesheet", "info",      "pict",     "object",      "header",
        "footer",    "headerl",           "headerr",    "headerf",   "footerl",  "footerr",     "footerf",
        "listtable", "listoverridetable", "rsidtbl",    "generator", "xmlnstbl", "themedata",   "colorschememapping",
        "datastore", "latentstyles",      "filetbl",    "revtbl",    "pgdsctbl", "operator",    "author",
        "title",     "fldinst",           "bkmkstart",  "bkmkend",   "mmathPr",  "listpicture", "wgrffmtfilter",
        "pnseclvl",  "nonshppict",        "private",
    };
    return names;
}

// The text a control word stands for ("par" is a line break), if any.
std::optional<std::string_view> wordText(std::string_view word) {
    static const std::map<std::string_view, std::string_view> texts{
        {"par", "\n"},           {"line", "\n"},          {"sect", "\n"},       {"page", "\n"},
        {"row", "\n"},           {"tab", "\t"},           {"cell", "\t"},       {"emdash", "\u2014"},
        {"endash", "\u2013"},    {"bullet", "\u2022"},    {"lquote", "\u2018"}, {"rquote", "\u2019"},
        {"ldblquote", "\u201C"}, {"rdblquote", "\u201D"},
    };
    const auto found = texts.find(word);
    if (found == texts.end()) return std::nullopt;
    return found->second;
}

// The state a brace scopes: '{' saves a copy and '}' brings it back, which also ends skipping
// begun inside the group.
struct Group {
    bool skip = false;
    int unicodeSkip = 1; // \ucN: characters that follow \uN as its fallback
};

// One pass over the document: groups, control words, control symbols and text.
class RtfReader {
public:
    RtfReader(std::string_view in, size_t at) : in_(in), at_(at) { groups_.reserve(64); }

    // Good for one call per reader, as it moves the output out. A document that ends with groups
    // still open returns the text read so far.
    std::optional<std::string> run() {
        for (; at_ < in_.size(); ++at_) {
            const char c = in_[at_];
            if (c == '{') {
                if (groups_.size() >= size_t(kMaxRtfGroupDepth)) return std::nullopt;
                // The outermost brace saves nothing, so an empty stack means only the document's
                // own group is open, and up to kMaxRtfGroupDepth groups may nest inside it.
                if (started_) groups_.push_back(current_);
                started_ = true;
                fallbackLeft_ = 0;
                continue;
            }
            if (c == '}') {
                if (groups_.empty()) break; // the document's own group ends
                current_ = groups_.back();
                groups_.pop_back();
                fallbackLeft_ = 0;
                continue;
            }
            if (c == '\\') {
                if (at_ + 1 >= in_.size()) break;
                if (std::isalpha(static_cast<unsigned char>(in_[at_ + 1])))
                    controlWord();
                else
                    controlSymbol();
                continue;
            }
            // Raw line breaks only lay out the source; they are no text and do not use up a
            // fallback character.
            if (c == '\r' || c == '\n') continue;
            if (fallbackLeft_ > 0) {
                --fallbackLeft_;
                continue;
            }
            emitByte(c);
        }
        flush();
        return std::move(out_);
    }

private:
    void flush() {
        // Converting the bytes together joins characters spread over several escapes: on page 932,
        // \'82\'a0 is one hiragana letter.
        codePage_.append(out_, pending_);
        pending_.clear();
    }
    void emit(std::string_view text) {
        if (current_.skip) return;
        flush();
        out_.append(text);
    }
    void emitByte(char c) {
        if (current_.skip) return;
        pending_.push_back(c);
    }
    void emitCodePoint(uint32_t c) {
        if (current_.skip) return;
        flush();
        appendCodePoint(out_, c);
    }

    // A backslash, a word of letters, an optional signed number and its delimiter.
    void controlWord() {
        size_t end = at_ + 1;
        while (end < in_.size() && std::isalpha(static_cast<unsigned char>(in_[end])) && end - at_ < 40) ++end;
        const std::string_view word = in_.substr(at_ + 1, end - at_ - 1);
        bool hasNumber = false;
        long long number = 0;
        bool negative = false;
        if (end < in_.size() && in_[end] == '-') {
            negative = true;
            ++end;
        }
        int digits = 0;
        while (end < in_.size() && std::isdigit(static_cast<unsigned char>(in_[end]))) {
            // Digits past the twelfth are consumed but not counted, so the number cannot overflow.
            if (digits < 12) number = number * 10 + (in_[end] - '0');
            ++digits;
            ++end;
            hasNumber = true;
        }
        if (negative) number = -number;
        if (end < in_.size() && in_[end] == ' ') ++end; // the delimiter belongs to the word
        at_ = end - 1;

        // After \* the next word marks its group as skipped, whether it is in the set or not.
        // Skipping lasts until the closing brace restores the outer state.
        if (destinationNext_ || skippedDestinations().count(word)) {
            destinationNext_ = false;
            current_.skip = true;
            return;
        }
        if (word == "bin" && hasNumber) {
            // Raw binary may contain braces and backslashes, so it is jumped over unread; the
            // count is clamped between zero and the bytes that remain.
            at_ += size_t(std::max<long long>(0, std::min<long long>(number, (long long)(in_.size() - at_ - 1))));
            return;
        }
        if (word == "u" && hasNumber) return unicode(number);
        // A control word ends a fallback early, so text that follows the word is not dropped.
        fallbackLeft_ = 0;
        if (word == "uc" && hasNumber) {
            current_.unicodeSkip = int(std::clamp<long long>(number, 0, 16));
        } else if (word == "ansicpg" && hasNumber) {
            // Bytes already collected belong to the old page and must be converted before the
            // switch.
            flush();
            codePage_.select(int(number));
        } else if (const auto text = wordText(word)) {
            emit(*text);
        }
    }

    // \uN: one UTF-16 unit; a surrogate pair arrives as two \u words.
    void unicode(long long number) {
        int32_t unit = int32_t(number);
        // RTF writes the number as signed 16-bit, so units above 32767 arrive negative: -10179 is
        // 0xD83D.
        if (unit < 0) unit += 65536;
        // A high surrogate is no character alone, so look ahead for its low half, leaving at_ in
        // place until one is found.
        if (unit >= 0xD800 && unit <= 0xDBFF && at_ + 3 < in_.size()) {
            size_t look = at_ + 1;
            // Skip this word's fallback before looking for the low half.
            for (int k = 0; k < current_.unicodeSkip && look < in_.size() && in_[look] != '\\' && in_[look] != '{' &&
                            in_[look] != '}';
                 ++k)
                ++look;
            if (in_.substr(look, 2) == "\\u") {
                size_t end = look + 2;
                const bool negative = end < in_.size() && in_[end] == '-';
                if (negative) ++end;
                long long low = 0;
                int digits = 0;
                while (end < in_.size() && std::isdigit(static_cast<unsigned char>(in_[end])) && digits < 12)
                    low = low * 10 + (in_[end++] - '0'), ++digits;
                if (negative) low = -low;
                if (low < 0) low += 65536;
                if (digits > 0 && low >= 0xDC00 && low <= 0xDFFF) {
                    emitCodePoint(0x10000 + ((uint32_t(unit) - 0xD800) << 10) + (uint32_t(low) - 0xDC00));
                    if (end < in_.size() && in_[end] == ' ') ++end;
                    at_ = end - 1;
                    // The low half has a fallback of its own, which the main loop drops.
                    fallbackLeft_ = current_.unicodeSkip;
                    return;
                }
            }
        }
        // A surrogate left without its partner comes out as U+FFFD.
        emitCodePoint(uint32_t(unit));
        fallbackLeft_ = current_.unicodeSkip;
    }

    // A backslash and one character that is not a letter.
    void controlSymbol() {
        // run() has already checked that a character follows the backslash.
        const char next = in_[at_ + 1];
        ++at_;
        if (next == '\'') {
            if (at_ + 2 < in_.size() && std::isxdigit(static_cast<unsigned char>(in_[at_ + 1])) &&
                std::isxdigit(static_cast<unsigned char>(in_[at_ + 2]))) {
                const char hex[3] = {in_[at_ + 1], in_[at_ + 2], 0};
                at_ += 2;
                // An escaped byte counts as one fallback character, not four.
                if (fallbackLeft_ > 0) {
                    --fallbackLeft_;
                    return;
                }
                // \'e9 adds the byte 0xE9, which page 1252 later turns into an e with an acute
                // accent.
                emitByte(char(std::strtol(hex, nullptr, 16)));
            }
            return;
        }
        if (next == '*') {
            destinationNext_ = true;
            return;
        }
        fallbackLeft_ = 0;
        if (next == '~')
            emit("\u00A0");
        else if (next == '_')
            emit("\u2011");
        else if (next == '\\' || next == '{' || next == '}')
            emit(std::string_view(&in_[at_], 1));
        else if (next == '\n' || next == '\r')
            emit("\n");
    }

    std::string_view in_;
    size_t at_;
    std::string out_;
    std::string pending_; // code-page bytes waiting to be converted together
    CodePage codePage_;
    std::vector<Group> groups_;
    // Settings of the innermost open group; groups_ holds those of the groups around it.
    Group current_;
    bool started_ = false;
    int fallbackLeft_ = 0; // characters still to drop after a \uN
    bool destinationNext_ = false;
};

} // namespace

std::optional<std::string> rtfPlainText(std::string_view in) {
    size_t at = 0;
    while (at < in.size() && std::isspace(static_cast<unsigned char>(in[at]))) ++at;
    if (in.substr(at, 5) != "{\\rtf") return std::nullopt;
    // The reader starts on the opening brace itself, which it has to see to know that the document
    // has begun.
    return RtfReader(in, at).run();
}

} // namespace orvel::platform
