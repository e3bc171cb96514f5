#include "platform/rtf_text.h"

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <set>
#include <vector>

namespace orvel::platform {

namespace {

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
            for (const char c : bytes) appendCodePoint(out, static_cast<unsigned char>(c));
            return;
        }
        std::vector<UChar> units(bytes.size() * 2 + 2);
        UErrorCode status = U_ZERO_ERROR;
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

struct Group {
    bool skip = false;
    int unicodeSkip = 1; // \ucN: characters that follow \uN as its fallback
};

} // namespace

std::optional<std::string> rtfPlainText(std::string_view in) {
    size_t at = 0;
    while (at < in.size() && std::isspace(static_cast<unsigned char>(in[at]))) ++at;
    if (in.substr(at, 5) != "{\\rtf") return std::nullopt;

    std::string out;
    std::string pending; // code-page bytes waiting to be converted together
    CodePage codePage;
    std::vector<Group> groups;
    groups.reserve(64);
    Group current;
    bool started = false;
    int fallbackLeft = 0; // characters still to drop after a \uN
    bool destinationNext = false;

    auto flush = [&] {
        codePage.append(out, pending);
        pending.clear();
    };
    auto emit = [&](std::string_view text) {
        if (current.skip) return;
        flush();
        out.append(text);
    };
    auto emitByte = [&](char c) {
        if (current.skip) return;
        pending.push_back(c);
    };

    for (; at < in.size(); ++at) {
        const char c = in[at];
        if (c == '{') {
            if (groups.size() >= size_t(kMaxRtfGroupDepth)) return std::nullopt;
            if (started) groups.push_back(current);
            started = true;
            fallbackLeft = 0;
            continue;
        }
        if (c == '}') {
            if (groups.empty()) break; // the document's own group ends
            current = groups.back();
            groups.pop_back();
            fallbackLeft = 0;
            continue;
        }
        if (c == '\\') {
            if (at + 1 >= in.size()) break;
            const char next = in[at + 1];
            if (std::isalpha(static_cast<unsigned char>(next))) {
                size_t end = at + 1;
                while (end < in.size() && std::isalpha(static_cast<unsigned char>(in[end])) && end - at < 40) ++end;
                const std::string_view word = in.substr(at + 1, end - at - 1);
                bool hasNumber = false;
                long long number = 0;
                bool negative = false;
                if (end < in.size() && in[end] == '-') {
                    negative = true;
                    ++end;
                }
                int digits = 0;
                while (end < in.size() && std::isdigit(static_cast<unsigned char>(in[end]))) {
                    if (digits < 12) number = number * 10 + (in[end] - '0');
                    ++digits;
                    ++end;
                    hasNumber = true;
                }
                if (negative) number = -number;
                if (end < in.size() && in[end] == ' ') ++end; // the delimiter belongs to the word
                at = end - 1;

                if (destinationNext || skippedDestinations().count(word)) {
                    destinationNext = false;
                    current.skip = true;
                    continue;
                }
                if (word == "bin" && hasNumber) {
                    at += size_t(std::max<long long>(0, std::min<long long>(number, (long long)(in.size() - at - 1))));
                    continue;
                }
                if (word == "u" && hasNumber) {
                    int32_t unit = int32_t(number);
                    if (unit < 0) unit += 65536;
                    // A surrogate pair arrives as two \u words.
                    if (unit >= 0xD800 && unit <= 0xDBFF && at + 3 < in.size()) {
                        size_t look = at + 1;
                        // Skip this word's fallback before looking for the low half.
                        for (int k = 0; k < current.unicodeSkip && look < in.size() && in[look] != '\\' &&
                                        in[look] != '{' && in[look] != '}';
                             ++k)
                            ++look;
                        if (in.substr(look, 2) == "\\u") {
                            size_t end2 = look + 2;
                            bool neg2 = end2 < in.size() && in[end2] == '-';
                            if (neg2) ++end2;
                            long long low = 0;
                            int d2 = 0;
                            while (end2 < in.size() && std::isdigit(static_cast<unsigned char>(in[end2])) && d2 < 12)
                                low = low * 10 + (in[end2++] - '0'), ++d2;
                            if (neg2) low = -low;
                            if (low < 0) low += 65536;
                            if (d2 > 0 && low >= 0xDC00 && low <= 0xDFFF) {
                                if (!current.skip) {
                                    flush();
                                    appendCodePoint(out, 0x10000 + ((uint32_t(unit) - 0xD800) << 10) +
                                                             (uint32_t(low) - 0xDC00));
                                }
                                if (end2 < in.size() && in[end2] == ' ') ++end2;
                                at = end2 - 1;
                                fallbackLeft = current.unicodeSkip;
                                continue;
                            }
                        }
                    }
                    if (!current.skip) {
                        flush();
                        appendCodePoint(out, uint32_t(unit));
                    }
                    fallbackLeft = current.unicodeSkip;
                    continue;
                }
                fallbackLeft = 0;
                if (word == "uc" && hasNumber)
                    current.unicodeSkip = int(std::clamp<long long>(number, 0, 16));
                else if (word == "ansicpg" && hasNumber) {
                    flush();
                    codePage.select(int(number));
                } else if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row")
                    emit("\n");
                else if (word == "tab" || word == "cell")
                    emit("\t");
                else if (word == "emdash")
                    emit("\u2014");
                else if (word == "endash")
                    emit("\u2013");
                else if (word == "bullet")
                    emit("\u2022");
                else if (word == "lquote")
                    emit("\u2018");
                else if (word == "rquote")
                    emit("\u2019");
                else if (word == "ldblquote")
                    emit("\u201C");
                else if (word == "rdblquote")
                    emit("\u201D");
                continue;
            }
            ++at; // a control symbol
            if (next == '\'') {
                if (at + 2 < in.size() + 0 && std::isxdigit(static_cast<unsigned char>(in[at + 1])) &&
                    std::isxdigit(static_cast<unsigned char>(in[at + 2]))) {
                    const char hex[3] = {in[at + 1], in[at + 2], 0};
                    at += 2;
                    if (fallbackLeft > 0) {
                        --fallbackLeft;
                        continue;
                    }
                    emitByte(char(std::strtol(hex, nullptr, 16)));
                }
                continue;
            }
            if (next == '*') {
                destinationNext = true;
                continue;
            }
            fallbackLeft = 0;
            if (next == '~')
                emit("\u00A0");
            else if (next == '_')
                emit("\u2011");
            else if (next == '\\' || next == '{' || next == '}')
                emit(std::string_view(&in[at], 1));
            else if (next == '\n' || next == '\r')
                emit("\n");
            continue;
        }
        if (c == '\r' || c == '\n') continue;
        if (fallbackLeft > 0) {
            --fallbackLeft;
            continue;
        }
        emitByte(c);
    }
    flush();
    return out;
}

} // namespace orvel::platform
