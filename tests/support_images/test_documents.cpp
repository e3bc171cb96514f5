/*
 * Assembles a PDF as one string. All objects are collected first, then written out while their
 * byte offsets are noted, and those offsets fill the cross-reference table near the end. An
 * object's number is its place in the list plus one, so the order of the pushes must match the
 * numbers written into the references.
 */
#include "support_images/test_documents.h"

#include <cstdio>

namespace orvel::test::documents {

namespace {

std::string pageContent(const std::string& text) {
    if (text.empty()) return "0 0 1 rg 20 20 100 100 re f";
    std::string content = "BT /F1 10 Tf 40 760 Td";
    // `<=` lets a text that ends in a newline give a last, empty line. "a\nb" yields starts 0 and
    // 2, then 4 ends the loop.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (start > 0) content += " 0 -12 Td";
        content += " (" + text.substr(start, end - start) + ") Tj";
        start = end + 1;
    }
    return content + " ET";
}

} // namespace

std::string pdf(const std::vector<std::string>& pages) {
    // 1 catalog, 2 pages, 3 font, then per page: page object and its content.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids;
    // Page i is object 4 + 2i and its content 5 + 2i, so two pages are objects 4 and 6.
    for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (size_t i = 0; i < pages.size(); ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                          ">> /Contents " +
                          std::to_string(5 + 2 * i) + " 0 R >>");
        const std::string content = pageContent(pages[i]);
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    // The table also counts object 0, the head of the free list, hence the plus one.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
        char line[32];
        // An entry must be exactly 20 bytes, which the space before the newline completes.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

} // namespace orvel::test::documents
