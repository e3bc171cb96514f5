/*
 * Builds small folder trees on disk and checks which image paths FaceFileListing::list returns,
 * which folders it reports as skipped and when it sets the truncated flag. GoogleTest makes a new
 * fixture for each test, so each one starts from its own temporary home, and root() points into
 * that home. touch() relies on writeFile to create missing parent folders, which lets one call
 * such as b/photo.png set up both the folder and the file.
 */
#include "faces/face_listing.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.h"

namespace orvel::faces {
namespace {

namespace fs = std::filesystem;

class FaceListingTest : public ::testing::Test {
protected:
    std::string root() const { return home_.path("Pictures"); }
    std::string at(const std::string& relative) const { return root() + "/" + relative; }
    void touch(const std::string& relative) const { test::writeFile(at(relative), "x"); }
    // The last argument is the cancel flag; the empty braces pass a default one that nobody
    // cancels.
    FaceListing list(int limit = 100, std::vector<std::string> protectedPaths = {}) const {
        return FaceFileListing::list(root(), protectedPaths, limit, {});
    }
    test::TempHome home_;
};

TEST_F(FaceListingTest, NamesThatAreRefusedOrEntered) {
    struct Case {
        const char* name;
        bool vault;
        bool sensitive;
    };
    // The vault words match from the start of the name and ignore case, so "My Private Photos" is
    // not a vault, while node_modules has to match exactly. Sensitive names also match inside a
    // longer name, as in my-passwords.csv, or by a stem with something after it, as in id_rsa.bak.
    const Case cases[] = {
        {"Private Photos 2019", true, false},
        {"PRIVATE PHOTOS", true, false},
        {"My Private Photos", false, false},
        {"Trip.DORNWHISK", true, false},
        {"node_modules", true, false},
        {"Node_Modules", false, false},
        {"id_rsa", false, true},
        {"id_ed25519.pub", false, true},
        {"id_rsa.bak", false, true},
        {"certs.pem", false, true},
        {"Login.KEYCHAIN-DB", false, true},
        {"passwords.csv", false, true},
        {"password.txt", false, true},
        {"my-passwords.csv", false, true},
        {"vault.KDBX", false, true},
        {"aws-credentials", false, true},
        {"private_keys", false, true},
        {".ssh", false, true},
        {"photo.jpg", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FaceFileListing::isPrivateVaultName(c.name), c.vault) << c.name;
        EXPECT_EQ(FaceFileListing::isSensitiveName(c.name), c.sensitive) << c.name;
    }
}

TEST_F(FaceListingTest, WalkKeepsAwayFromWhatMustNotBeAnalysed) {
    touch("IMG_0001.JPG");
    touch("b/photo.png");
    touch("photo.jpg.txt");
    touch("notes.txt");
    touch(".hidden.jpg");
    touch(".ssh/key.jpg");
    touch("Private Photos 2019/a.jpg");
    touch("node_modules/a.jpg");
    touch("Node_Modules/c.heic");
    touch("certs.pem/a.jpg");
    touch("Library/Photos/a.jpg");
    touch("Library2/d.tiff");
    touch("key.pem.jpg");
    touch("Cut.fcpbundle/frame.jpg");
    // Neither link may show up in the result: following "linked" would list b/photo.png twice, and
    // link.jpg would repeat IMG_0001.JPG.
    fs::create_symlink(at("b"), at("linked"));
    fs::create_symlink(at("IMG_0001.JPG"), at("link.jpg"));

    // Protecting Library must not protect Library2, so the path is compared by whole folder names
    // and not as a text prefix.
    const FaceListing listing = list(100, {at("Library")});
    // Files come back in byte order, capitals before small letters. key.pem.jpg stays because its
    // last extension is what counts.
    EXPECT_EQ(listing.files,
              (std::vector<std::string>{at("IMG_0001.JPG"), at("Library2/d.tiff"), at("Node_Modules/c.heic"),
                                        at("b/photo.png"), at("key.pem.jpg")}));
    EXPECT_FALSE(listing.truncated);
    // Sorted here so that the test does not depend on the order in which folders were refused.
    // Hidden folders such as .ssh are left out without being reported.
    std::vector<std::string> skipped = listing.skippedDirs;
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, (std::vector<std::string>{at("Cut.fcpbundle"), at("Library"), at("Private Photos 2019"),
                                                 at("certs.pem"), at("node_modules")}));
}

TEST_F(FaceListingTest, RefusedOrMissingRoot) {
    fs::create_directories(root());
    touch("a.jpg");
    EXPECT_EQ(list(100, {root()}).skippedDirs, std::vector<std::string>{root()});
    EXPECT_TRUE(list(100, {root()}).files.empty());

    // A root that is itself a link is refused under the path the caller gave, even though its
    // target could be listed.
    fs::create_symlink(root(), home_.path("link"));
    const auto viaLink = FaceFileListing::list(home_.path("link"), {}, 100, {});
    EXPECT_EQ(viaLink.skippedDirs, std::vector<std::string>{home_.path("link")});
    EXPECT_TRUE(viaLink.files.empty());

    // A protected path given through a link is compared resolved.
    EXPECT_EQ(list(100, {home_.path("link")}).skippedDirs, std::vector<std::string>{root()});

    // A missing root is not an error: the result equals an empty listing, with nothing skipped and
    // nothing truncated.
    const auto missing = FaceFileListing::list(home_.path("nothing"), {}, 100, {});
    EXPECT_EQ(missing, FaceListing{});
}

TEST_F(FaceListingTest, LimitAndCancel) {
    touch("a.jpg");
    touch("b.jpg");
    // Reaching the limit exactly is not truncation; it takes a third image beyond the limit of 2
    // to set the flag.
    EXPECT_FALSE(list(2).truncated);
    touch("c/d.jpg");
    const auto limited = list(2);
    EXPECT_EQ(limited.files.size(), 2u);
    EXPECT_TRUE(limited.truncated);

    // Cancelled before the first folder is read: nothing found, and not truncated.
    const auto cancel = platform::CancelFlag::make();
    cancel.cancel();
    const auto cancelled = FaceFileListing::list(root(), {}, 100, cancel);
    EXPECT_TRUE(cancelled.files.empty());
    EXPECT_FALSE(cancelled.truncated);
}

TEST_F(FaceListingTest, NamesThatAreNotUtf8ArePassedOver) {
    touch("ok.jpg");
    // The byte 0xFF cannot occur in UTF-8. The dot after it also ends the hex escape, which would
    // otherwise take in any hex digits that follow.
    touch("bad\xff.jpg");
    EXPECT_EQ(list().files, std::vector<std::string>{at("ok.jpg")});
}

} // namespace
} // namespace orvel::faces
