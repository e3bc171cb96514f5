#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "fixtures.h"
#include "platform/imaging/image_pool.h"
#include "platform/imaging/sanitized.h"
#include "search/docx_reader.h"
#include "search/extractor.h"
#include "support/temp_home.h"

namespace orvel::search {
namespace {

using platform::imaging::ImagePool;
using platform::imaging::PoolOptions;

class ExtractorTest : public ::testing::Test {
protected:
    test::TempHome home;
    std::string folder = home.path("vault");
    ExtractionOptions options{true, 204800, 52428800, 26214400, 300};

    static ImagePool& pool() {
        static ImagePool shared(
            PoolOptions{ImagePool::selfCommand(), 3, std::chrono::seconds(60), std::chrono::seconds(120)});
        return shared;
    }
    std::string put(const std::string& name, const std::string& bytes) {
        const std::string path = folder + "/" + name;
        test::writeFile(path, bytes);
        return path;
    }
    Extraction extract(const std::string& path, const std::string& ext) {
        return Extractor::extract(path, ext, int64_t(std::filesystem::file_size(path)), options, {}, &pool());
    }
};

TEST_F(ExtractorTest, DispatchesByExtensionAndSize) {
    const std::string note = put("note.TXT", "Hello plain text");
    EXPECT_EQ(extract(note, "TXT"), (Extraction{"Hello plain text", false, false}));
    for (const char* ext : {"htm", "doc", "odt", ""})
        EXPECT_EQ(Extractor::extract(note, ext, 16, options, {}, &pool()), Extraction{}) << ext;
    EXPECT_EQ(Extractor::extract(note, "txt", 0, options, {}, &pool()), Extraction{});
    options.maxExtractFileBytes = 15;
    EXPECT_EQ(Extractor::extract(note, "txt", 16, options, {}, &pool()), Extraction{});
    EXPECT_EQ(Extractor::extract(folder + "/missing.txt", "txt", 10, options, {}, &pool()),
              (Extraction{"", false, true}));
    // Links are not followed and only regular files are read (a FIFO would block).
    ::symlink(note.c_str(), (folder + "/link.txt").c_str());
    EXPECT_TRUE(Extractor::extract(folder + "/link.txt", "txt", 10, options, {}, &pool()).failed);
    ::mkfifo((folder + "/pipe.txt").c_str(), 0600);
    EXPECT_TRUE(Extractor::extract(folder + "/pipe.txt", "txt", 10, options, {}, &pool()).failed);
}

TEST_F(ExtractorTest, PlainTextZeroBytesAndTheBudget) {
    std::string early(6000, 'a');
    early[100] = '\0';
    std::string late(6000, 'b');
    late[5000] = '\0';
    EXPECT_EQ(extract(put("early.txt", early), "txt"), Extraction{});
    EXPECT_EQ(extract(put("late.txt", late), "txt").text.size(), 6000u);

    // 300,000 bytes of two-byte characters with an odd budget: the cut falls inside one.
    std::string wide;
    while (wide.size() < 300000) wide += "\xC3\xA9";
    options.maxTextBytes = 204801;
    const Extraction cut = extract(put("wide.md", wide), "md");
    EXPECT_FALSE(cut.failed);
    EXPECT_EQ(cut.text, wide.substr(0, 204800) + "\xEF\xBF\xBD");
    EXPECT_EQ(Extractor::cutToBudget("abc", 3), "abc");
}

TEST_F(ExtractorTest, RtfIsReadInProcess) {
    const std::string doc =
        R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0 Helvetica;}}\f0 Caf\'e9 \b menu\b0\par Price\tab 5\u8364?})";
    EXPECT_EQ(extract(put("menu.rtf", doc), "rtf"), (Extraction{"Café menu\nPrice\t5€", false, false}));
    EXPECT_TRUE(extract(put("fake.rtf", "plain words"), "rtf").failed);
    EXPECT_TRUE(extract(put("deep.rtf", "{\\rtf1" + std::string(5000, '{')), "rtf").failed);
}

TEST_F(ExtractorTest, DocxIsReadWithoutStartingAProgram) {
    const std::string xml = "<w:document><w:body><w:p><w:r><w:t>a &amp;lt; b</w:t><w:tab/><w:t>c &quot;d&quot;"
                            "</w:t></w:r></w:p><w:p><w:t>second</w:t><w:br/><w:t>line</w:t></w:p></w:body>"
                            "</w:document>";
    fixtures::docx(folder + "/Report.docx", xml);
    EXPECT_EQ(extract(folder + "/Report.docx", "docx"), (Extraction{"a &lt; b c \"d\"\nsecond\nline\n", false, false}));

    // Names are names, never patterns.
    fixtures::docx(folder + "/Report1.docx", "<w:p>plain one</w:p>");
    fixtures::docx(folder + "/Report[1].docx", "<w:p>bracketed</w:p>");
    fixtures::docx(folder + "/xpasswords.docx", "<w:p>hunter2</w:p>");
    fixtures::docx(folder + "/x*.docx", "<w:p>starred</w:p>");
    EXPECT_EQ(extract(folder + "/Report[1].docx", "docx").text, "bracketed\n");
    EXPECT_EQ(extract(folder + "/x*.docx", "docx").text, "starred\n");

    fixtures::docx(folder + "/locked.docx", "<w:p>secret</w:p>", {"-P", "pw"});
    EXPECT_EQ(extract(folder + "/locked.docx", "docx"), (Extraction{"", false, true}));
    test::writeFile(folder + "/empty/readme.txt", "x");
    fixtures::run({"/usr/bin/zip", "-q", "-r", folder + "/noentry.docx", "readme.txt"}, folder + "/empty");
    EXPECT_TRUE(extract(folder + "/noentry.docx", "docx").failed);
    std::string damaged = test::readFile(folder + "/Report.docx");
    damaged.resize(damaged.size() / 2);
    EXPECT_TRUE(extract(put("damaged.docx", damaged), "docx").failed);

    EXPECT_EQ(stripXML("<a>x</a>>&amp;amp;&#65;"), "x&amp;&#65;");
}

TEST_F(ExtractorTest, PdfTextComesFromAHelper) {
    EXPECT_EQ(extract(put("hello.pdf", fixtures::pdf({"Hello PDF", "", "Second page"})), "pdf"),
              (Extraction{"Hello PDF\nSecond page\n", false, false}));
    // A scan without a text layer is empty, not a failure (pages are not recognised).
    EXPECT_EQ(extract(put("scan.pdf", fixtures::pdf({""})), "pdf"), Extraction{});
    EXPECT_TRUE(extract(put("junk.pdf", "%PDF-1.4 not really"), "pdf").failed);

    std::vector<std::string> pages;
    for (int i = 1; i <= 1000; ++i) pages.push_back("Page" + std::to_string(i));
    const std::string thousand = put("thousand.pdf", fixtures::pdf(pages));
    const std::string text = extract(thousand, "pdf").text;
    EXPECT_NE(text.find("Page300\n"), std::string::npos);
    EXPECT_EQ(text.find("Page301"), std::string::npos);
    options.maxTextBytes = 20; // the page that fills the budget is the last one read
    EXPECT_EQ(extract(thousand, "pdf").text, "Page1\nPage2\nPage3\nPa");

    const std::string plain = put("plain.pdf", fixtures::pdf({"Locked words"}));
    fixtures::run({"/usr/bin/qpdf", "--encrypt", "user", "owner", "256", "--", plain, folder + "/locked.pdf"});
    EXPECT_EQ(extract(folder + "/locked.pdf", "pdf"), (Extraction{"", false, true}));
}

TEST_F(ExtractorTest, TextRecognitionInPictures) {
    const std::string png = put("words.png", fixtures::renderedText("INVOICE 2023", false));
    const std::string heic = put("words.heic", fixtures::renderedText("INVOICE 2023", true));
    for (const auto& [path, ext] : {std::pair{png, "png"}, std::pair{heic, "HEIC"}}) {
        const Extraction read = extract(path, ext);
        EXPECT_TRUE(read.ocrDone) << path;
        EXPECT_FALSE(read.failed) << path;
        EXPECT_NE(read.text.find("INVOICE"), std::string::npos) << path << ": " << read.text;
    }
    EXPECT_EQ(extract(put("blank.png", fixtures::renderedText("", false)), "png"), (Extraction{"", true, false}));
    std::mt19937 random(3);
    std::string noise(4000, '\0');
    for (char& c : noise) c = char(random());
    EXPECT_EQ(extract(put("noise.png", noise), "png"), (Extraction{"", true, true}));

    options.ocr = false;
    EXPECT_EQ(extract(png, "png"), Extraction{});
    options.ocr = true;
    options.maxOCRImageBytes = 10;
    EXPECT_EQ(extract(png, "png"), Extraction{});
}

TEST_F(ExtractorTest, AHelperThatCrashesHangsOrHogsMemoryFailsOnlyItsFile) {
    ImagePool strict(PoolOptions{ImagePool::selfCommand(), 1, std::chrono::seconds(60), std::chrono::seconds(2)});
    const std::string good = put("good.pdf", fixtures::pdf({"Fine"}));
    std::vector<std::string> names{"crash-a.pdf", "hang-a.pdf"};
#ifndef ORVEL_IMAGING_SANITIZED
    names.push_back("hog-a.pdf");
#endif
    for (const auto& name : names) {
        const std::string bad = put(name, fixtures::pdf({"Never"}));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(Extractor::extract(bad, "pdf", 100, options, {}, &strict), (Extraction{"", false, true})) << name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << name;
        EXPECT_EQ(Extractor::extract(good, "pdf", 100, options, {}, &strict).text, "Fine\n") << name;
    }
}

TEST_F(ExtractorTest, CancellingEndsTheRequestInFlight) {
    ImagePool patient(PoolOptions{ImagePool::selfCommand(), 1, std::chrono::seconds(60), std::chrono::seconds(60)});
    const std::string stuck = put("hang-b.png", "x");
    auto cancel = platform::CancelFlag::make();
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    const Extraction cut = Extractor::extract(stuck, "png", 1, options, cancel, &patient);
    canceller.join();
    EXPECT_TRUE(cut.failed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    const std::string good = put("good.pdf", fixtures::pdf({"Again"}));
    EXPECT_EQ(Extractor::extract(good, "pdf", 100, options, {}, &patient).text, "Again\n");
}

} // namespace
} // namespace orvel::search
