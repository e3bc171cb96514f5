#include "fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/imgproc.hpp>

#include "platform/paths.h"
#include "platform/process_runner.h"
#include "support/temp_home.h"
#include "support_images/test_documents.h"
#include "support_images/test_images.h"

namespace orvel::search::fixtures {

std::string pdf(const std::vector<std::string>& pages) {
    return test::documents::pdf(pages);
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
