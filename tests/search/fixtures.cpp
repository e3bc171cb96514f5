#include "fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/imgproc.hpp>

#include "platform/paths.h"
#include "platform/process_runner.h"
#include "support/temp_home.h"
#include "support_images/test_images.h"

namespace orvel::search::fixtures {

std::string pdf(const std::vector<std::string>& pages) {
    std::vector<std::string> objects;
    const size_t count = pages.size();
    // 1 catalog, 2 pages, 3 font, then per page: page object and its content.
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (size_t i = 0; i < count; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (size_t i = 0; i < count; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> "
                          ">> /Contents " +
                          std::to_string(5 + 2 * i) + " 0 R >>");
        const std::string content =
            pages[i].empty() ? "0 0 1 rg 20 20 100 100 re f" : "BT /F1 18 Tf 20 100 Td (" + pages[i] + ") Tj ET";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

void run(const std::vector<std::string>& argv, const std::string& workingDirectory) {
    platform::ProcessOptions options;
    options.argv = argv;
    options.workingDirectory = workingDirectory;
    options.timeout = std::chrono::seconds(60);
    const auto result = platform::runProcess(options);
    ASSERT_TRUE(result.succeeded()) << argv[0] << ": " << result.standardError;
}

void docx(const std::string& path, const std::string& xml, const std::vector<std::string>& zipOptions) {
    const std::string scratch = path + ".parts";
    test::writeFile(scratch + "/word/document.xml", xml);
    test::writeFile(scratch + "/[Content_Types].xml", "<Types/>");
    std::vector<std::string> argv{"/usr/bin/zip", "-q", "-r"};
    argv.insert(argv.end(), zipOptions.begin(), zipOptions.end());
    argv.push_back(path);
    argv.push_back(".");
    run(argv, scratch);
    std::filesystem::remove_all(scratch);
}

std::string renderedText(const std::string& words, bool heic) {
    cv::Mat canvas(160, 40 + 40 * int(words.size()), CV_8UC1, cv::Scalar(255));
    cv::putText(canvas, words, {20, 100}, cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(0), 4, cv::LINE_AA);
    const auto paint = [&](int x, int y) {
        const uint8_t v = canvas.at<uint8_t>(y, x);
        return test::images::Rgba{v, v, v, 255};
    };
    return heic ? test::images::heic(canvas.cols, canvas.rows, paint)
                : test::images::png(canvas.cols, canvas.rows, paint);
}

} // namespace orvel::search::fixtures
