#pragma once
// Documents made for the search tests: PDFs written by hand (then passed
// through qpdf where a test needs encryption), DOCX archives made with zip,
// and pictures of rendered words.
#include <string>
#include <vector>

namespace orvel::search::fixtures {

// One page per text; an empty text gives a page with only a drawn shape.
std::string pdf(const std::vector<std::string>& pages);
// Runs a tool by argv (no shell); fails the test when it does not exit 0.
void run(const std::vector<std::string>& argv, const std::string& workingDirectory = "");
// A DOCX at `path` whose word/document.xml is `xml`, made by zip in a scratch folder.
void docx(const std::string& path, const std::string& xml, const std::vector<std::string>& zipOptions = {});
// The words drawn large, black on white, as PNG or HEIC bytes.
std::string renderedText(const std::string& words, bool heic);

} // namespace orvel::search::fixtures
