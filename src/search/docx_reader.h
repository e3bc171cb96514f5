#pragma once
// The text of a Word (DOCX) document, read in process with libzip: the entry
// "word/document.xml" of the archive, at most maxBytes of it, stripped of its
// markup. No program is started and no name is matched as a pattern.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::search {

// Paragraph ends and breaks become newlines, tabs blanks; markup goes; the
// five predefined entities are decoded once (numeric references stay).
std::string stripXML(std::string_view xml);

// None for a damaged archive, one without the entry, an encrypted entry, or
// an entry that gives no bytes.
std::optional<std::string> docxText(int fd, size_t maxBytes);
// The same over the archive's bytes (for the fuzzer).
std::optional<std::string> docxTextFromBytes(std::string_view archive, size_t maxBytes);

} // namespace orvel::search
