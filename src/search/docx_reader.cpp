/*
 * Opens a DOCX archive from a descriptor or from memory, reads the main document entry up to a
 * byte limit and reduces its XML to plain text. Both entry points differ only in how they open the
 * archive; documentXml() does the reading and passes the bytes to stripXML(). Every failure on the
 * way comes back as no value.
 */
#include "search/docx_reader.h"

#include <unistd.h>
#include <zip.h>

#include "platform/text.h"

namespace orvel::search {

namespace {

std::optional<std::string> documentXml(zip_t* archive, size_t maxBytes) {
    zip_file_t* entry = zip_fopen(archive, "word/document.xml", 0);
    if (!entry) return std::nullopt; // missing, encrypted (no password given) or unreadable
    std::string bytes;
    char chunk[65536];
    while (bytes.size() < maxBytes) {
        // Asks for no more than what is left of maxBytes, so the limit holds exactly. A read error
        // ends the loop just as the end of the entry does, and the bytes before it are kept.
        const zip_int64_t got = zip_fread(entry, chunk, std::min(sizeof chunk, maxBytes - bytes.size()));
        if (got <= 0) break;
        bytes.append(chunk, size_t(got));
    }
    zip_fclose(entry);
    if (bytes.empty()) return std::nullopt;
    // The limit can fall inside a character, so the bytes are repaired first.
    return stripXML(platform::Text::sanitizeUtf8(bytes));
}

} // namespace

std::string stripXML(std::string_view xml) {
    using platform::Text::replacingAll;
    // These tags must become newlines and blanks before the loop below drops all markup, or
    // neighbouring paragraphs would run together.
    std::string text = replacingAll(xml, "</w:p>", "\n");
    text = replacingAll(text, "<w:tab/>", " ");
    text = replacingAll(text, "<w:br/>", "\n");

    std::string bare;
    bare.reserve(text.size());
    bool inMarkup = false;
    for (const char c : text) {
        if (c == '<')
            inMarkup = true;
        else if (c == '>')
            inMarkup = false;
        else if (!inMarkup)
            bare += c;
    }

    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    out.reserve(bare.size());
    // Entities are decoded only now, so that a decoded < cannot start a tag. The scan continues
    // behind each replacement: &amp;lt; becomes &lt; and stays so.
    for (size_t at = 0; at < bare.size();) {
        bool replaced = false;
        if (bare[at] == '&') {
            for (const auto& [entity, character] : kEntities) {
                if (std::string_view(bare).substr(at, entity.size()) == entity) {
                    out += character;
                    at += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += bare[at++];
    }
    return out;
}

std::optional<std::string> docxText(int fd, size_t maxBytes) {
    // libzip owns the descriptor it is given once the open succeeds.
    const int own = ::dup(fd);
    if (own < 0) return std::nullopt;
    int error = 0;
    zip_t* archive = zip_fdopen(own, ZIP_RDONLY, &error);
    if (!archive) {
        ::close(own);
        return std::nullopt;
    }
    auto text = documentXml(archive, maxBytes);
    // Closes the archive together with the duplicate; the caller's fd stays open.
    zip_discard(archive);
    return text;
}

std::optional<std::string> docxTextFromBytes(std::string_view bytes, size_t maxBytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: bytes must live until the archive is discarded.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) return std::nullopt;
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!archive) {
        // The archive takes over the source only when the open succeeds.
        zip_source_free(source);
        return std::nullopt;
    }
    auto text = documentXml(archive, maxBytes);
    zip_discard(archive);
    return text;
}

} // namespace orvel::search
