/*
 * Builds real folder trees in a temporary home, walks them with FolderWalker and compares the
 * listed files and skipped entries with literal expectations. Tests create their tree with the
 * fixture's helpers, which hand back full paths, then run a walk and reduce its result to plain
 * paths or to the reason for one path. Most expectations compare whole vectors, so they pin the
 * order of the results as well as their content. Tests that need protected paths or a cancel flag
 * call FolderWalker directly, because the fixture's shortcut passes neither.
 */
#include "duplicates/folder_walker.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

namespace orvel::duplicates {
namespace {

class FolderWalkerTest : public ::testing::Test {
protected:
    // Returns the full path so that a test can use it in its expectations. The default text is
    // four bytes, enough to pass the size minimums of 1 and 2 used in this suite.
    std::string put(const std::string& relative, const std::string& text = "data") {
        test::writeFile(home_.path(relative), text);
        return home_.path(relative);
    }
    std::string folder(const std::string& relative) {
        std::filesystem::create_directories(home_.path(relative));
        return home_.path(relative);
    }
    // Runs a walk with no protected paths and an empty cancel flag. Progress numbers are dropped
    // unless the caller passes a vector, which has to outlive the call because the callback writes
    // through the pointer.
    static WalkResult walk(const std::vector<std::string>& roots, int64_t minSize = 1,
                           std::vector<int64_t>* counts = nullptr) {
        return FolderWalker::walk(roots, {}, minSize, {}, [counts](int64_t n) {
            if (counts) counts->push_back(n);
        });
    }
    static std::vector<std::string> paths(const WalkResult& result) {
        std::vector<std::string> out;
        for (const auto& f : result.files) out.push_back(f.path);
        return out;
    }
    // Gives the reason of the first entry with exactly this path, or nullopt if the walk did not
    // report it. Comparing the result with a text therefore fails both for a wrong reason and for
    // a missing entry.
    static std::optional<std::string> reasonFor(const WalkResult& result, const std::string& path) {
        for (const auto& s : result.skipped)
            if (s.path == path) return s.reason;
        return std::nullopt;
    }

    test::TempHome home_;
};

TEST_F(FolderWalkerTest, RootsThatAreNoFolders) {
    const auto file = put("file.txt");
    const auto pictures = folder("Pictures");
    const auto link = home_.path("link");
    ASSERT_EQ(::symlink(pictures.c_str(), link.c_str()), 0);
    // The link's target holds a file, so following the link would put a.jpg in the result and
    // break the check for an empty list.
    put("Pictures/a.jpg");
    const auto result = walk({file, home_.path("gone"), link});
    EXPECT_TRUE(result.files.empty());
    EXPECT_EQ(result.skipped,
              (std::vector<SkippedEntry>{
                  {file, "not a folder"}, {home_.path("gone"), "missing"}, {link, "symlink (not followed)"}}));
}

TEST_F(FolderWalkerTest, PackagesDependenciesProjectsAndProtectedFoldersAreNotEntered) {
    const auto root = folder("Root");
    put("Root/keep.txt");
    // The odd capitals here and in Y.APP matter: names are matched without regard to case, and the
    // package reason shows the ending in lower case.
    put("Root/Node_Modules/lib.js");
    put("Root/DerivedData/x.o");
    put("Root/Y.APP/Contents/bin");
    put("Root/Trip.photoslibrary/db");
    put("Root/code/Makefile");
    put("Root/code/main.c");
    put("Root/web/package.json");
    put("Root/repo/.git/config");
    // This marker is itself a folder and is known by its ending, not by a fixed name. The reason
    // names the entry that was found, App.xcodeproj.
    folder("Root/ios/App.xcodeproj");
    put("Root/ios/App.swift");
    put("Root/both/Makefile");
    put("Root/both/CMakeLists.txt");
    put("Root/secret/key.txt");
    put("Root/Old.PhotoLibrary/master.jpg");
    put("Root/Private_Keys/b.txt");
    put("Root/vault.kdbx");
    put("Root/id_rsa");
    // Only Root/secret is passed as protected. The other folders must be turned away by their own
    // name or content.
    const auto result = FolderWalker::walk({root}, {home_.path("Root/secret")}, 1, {}, {});
    // One file is left from the whole tree. The files vault.kdbx and id_rsa sit directly in the
    // root next to it, so this line also checks that secret files are left out, not just folders.
    EXPECT_EQ(paths(result), std::vector<std::string>{root + "/keep.txt"});
    EXPECT_EQ(reasonFor(result, root + "/Node_Modules"), "dependency folder");
    EXPECT_EQ(reasonFor(result, root + "/DerivedData"), "dependency folder");
    EXPECT_EQ(reasonFor(result, root + "/Y.APP"), "package folder (.app)");
    EXPECT_EQ(reasonFor(result, root + "/Trip.photoslibrary"), "Photos library");
    EXPECT_EQ(reasonFor(result, root + "/code"), "project folder (Makefile)");
    EXPECT_EQ(reasonFor(result, root + "/web"), "project folder (package.json)");
    EXPECT_EQ(reasonFor(result, root + "/repo"), "project folder (.git)");
    EXPECT_EQ(reasonFor(result, root + "/ios"), "project folder (App.xcodeproj)");
    // Only the start of the reason is compared because the folder has two markers, Makefile and
    // CMakeLists.txt, and either may be the one named.
    EXPECT_TRUE(reasonFor(result, root + "/both")->starts_with("project folder ("));
    EXPECT_EQ(reasonFor(result, root + "/secret"), "protected path");
    // The platform's lists: every walk skips the same packages and secret names.
    EXPECT_EQ(reasonFor(result, root + "/Old.PhotoLibrary"), "package folder (.photolibrary)");
    EXPECT_EQ(reasonFor(result, root + "/Private_Keys"), "secret name");

    // A root is judged like any folder.
    EXPECT_EQ(reasonFor(walk({root + "/code"}), root + "/code"), "project folder (Makefile)");
    // Nothing is created at these paths: the path and the entry names passed in are enough for a
    // verdict. Ordinary names, even a hidden one such as .DS_Store, do not make a folder a
    // project.
    EXPECT_EQ(FolderWalker::skipReason("/x/Lib.bundle", {}, {}), "package folder (.bundle)");
    EXPECT_FALSE(FolderWalker::skipReason("/x/plain", {"a.txt", ".DS_Store"}, {}));
}

TEST_F(FolderWalkerTest, HiddenLinksHardLinksAndSizes) {
    const auto root = folder("Root");
    // Four bytes is above the minimum of 2 used below, so this file can only be left out for being
    // hidden.
    put("Root/.hidden.txt");
    put("Root/.cache/inside.txt");
    put("Root/empty.txt", "");
    // The minimum is inclusive: with 2 as the limit, two.txt with two bytes is listed and one.txt
    // with one byte is not.
    put("Root/two.txt", "xy");
    put("Root/one.txt", "x");
    const auto first = put("Root/a/original.txt");
    // Which name of a hard-linked file is listed depends on the walk's order. Folder "a" sorts
    // before "b-link.txt", so a/original.txt is met first and the link becomes the skipped one.
    ASSERT_EQ(::link(first.c_str(), (root + "/b-link.txt").c_str()), 0);
    ASSERT_EQ(::symlink(first.c_str(), (root + "/c-symlink.txt").c_str()), 0);
    const auto result = walk({root}, 2);
    EXPECT_EQ(paths(result), (std::vector<std::string>{root + "/a/original.txt", root + "/two.txt"}));
    // The full comparison also shows what is left out silently: hidden entries and files below the
    // minimum size get no skipped entry.
    EXPECT_EQ(result.skipped, (std::vector<SkippedEntry>{{root + "/b-link.txt", "hard link to a file already listed"},
                                                         {root + "/c-symlink.txt", "symlink (not followed)"}}));
    struct stat info {};
    ASSERT_EQ(::stat(first.c_str(), &info), 0);
    // The key is the device number and the inode number joined by a colon. Hard links to one file
    // share both numbers, whatever their paths are.
    EXPECT_EQ(result.files[0].fileKey, std::to_string(uint64_t(info.st_dev)) + ":" + std::to_string(info.st_ino));
    EXPECT_EQ(result.files[1].size, 2);
}

TEST_F(FolderWalkerTest, OverlappingRootsAndHardLinksAcrossRootsListEachFileOnce) {
    const auto outer = folder("Outer");
    const auto inner = put("Outer/Inner/photo.jpg");
    const auto other = folder("Other");
    ASSERT_EQ(::link(inner.c_str(), (other + "/same.jpg").c_str()), 0);
    // The inner folder is walked first and met again through its parent, which is given with a
    // trailing slash. Meeting the same path twice adds neither a second file nor a skipped entry,
    // while the hard link under another path is reported.
    const auto result = walk({home_.path("Outer/Inner"), outer + "/", other});
    EXPECT_EQ(paths(result), std::vector<std::string>{inner});
    EXPECT_EQ(result.skipped, (std::vector<SkippedEntry>{{other + "/same.jpg", "hard link to a file already listed"}}));
}

TEST_F(FolderWalkerTest, FoldersListedAheadGiveTheOrderOfAWalkOneFolderAtATime) {
    // Wide and deep enough that folders are listed on other threads before
    // the walk reaches them; one root inside another, walked first.
    const auto root = folder("Tree");
    // Makes 40 x 3 x 3 = 360 files in 120 lowest folders.
    for (int t = 0; t < 40; ++t)
        for (int s = 0; s < 3; ++s)
            for (int f = 0; f < 3; ++f)
                put("Tree/t" + std::to_string(t) + "/s" + std::to_string(s) + "/f" + std::to_string(f));
    put("Tree/t7/Tool.app/Contents/inside");
    // This name separates two orders. Sorted as full paths, "t7 2/beside" would come before
    // "t7/s0/f0", because a space is a lower byte than a slash. Compared name by name, "t7" comes
    // before "t7 2", and that is the order expected here.
    put("Tree/t7 2/beside");
    // A plain single-threaded reference walk: depth first, files and folders mixed in name order.
    // It is a std::function because the lambda has to call itself.
    const std::function<void(const std::filesystem::path&, std::vector<std::string>&)> oneAtATime =
        [&](const std::filesystem::path& dir, std::vector<std::string>& out) {
            std::vector<std::filesystem::path> names;
            for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path());
            // directory_iterator promises no order, so the names are sorted by their bytes before
            // use.
            std::sort(names.begin(), names.end(),
                      [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
            for (const auto& path : names) {
                if (path.filename() == "Tool.app") continue;
                if (std::filesystem::is_directory(path))
                    oneAtATime(path, out);
                else
                    out.push_back(path.string());
            }
        };
    std::vector<std::string> expected;
    oneAtATime(root + "/t7", expected);
    std::vector<std::string> rest;
    oneAtATime(root, rest);
    // The second root contains the first, so files already listed under t7 are dropped from the
    // rest. The closing slash in the prefix keeps "t7 2/beside", which a test for "/t7" alone
    // would drop too.
    for (const auto& path : rest)
        if (!path.starts_with(root + "/t7/")) expected.push_back(path);
    // Thread timing can differ from run to run, so the same walk is repeated and has to give the
    // same order each time. Tool.app is reached from both roots but reported once.
    for (int round = 0; round < 5; ++round) {
        const auto result = walk({root + "/t7", root});
        ASSERT_EQ(paths(result), expected);
        EXPECT_EQ(result.skipped, (std::vector<SkippedEntry>{{root + "/t7/Tool.app", "package folder (.app)"}}));
    }
}

TEST_F(FolderWalkerTest, ProgressEveryTwoHundredAndAtTheEnd) {
    const auto root = folder("Many");
    // Starting at 1000 gives every name four digits, f1000 to f1399, so byte order and number
    // order agree.
    for (int i = 0; i < 400; ++i) put("Many/f" + std::to_string(1000 + i));
    std::vector<int64_t> counts;
    const auto result = walk({root}, 1, &counts);
    EXPECT_EQ(result.files.size(), 400u);
    // The closing report comes even when the last file has just completed a batch, which is why
    // 400 appears twice.
    EXPECT_EQ(counts, (std::vector<int64_t>{200, 400, 400}));
    EXPECT_EQ(result.files.front().path, root + "/f1000"); // names in byte order

    // Cancelled at the first report: what was found stays, and no report ends the walk.
    const auto cancel = platform::CancelFlag::make();
    counts.clear();
    // The flag is raised from inside the progress callback, while the walk is still running.
    const auto stopped = FolderWalker::walk({root}, {}, 1, cancel, [&](int64_t n) {
        counts.push_back(n);
        cancel.cancel();
    });
    EXPECT_TRUE(stopped.cancelled);
    // Only bounds are checked, not where exactly the walk stops. The single count of 200 below
    // shows that a cancelled walk makes no closing report.
    EXPECT_GT(stopped.files.size(), 0u);
    EXPECT_LT(stopped.files.size(), 400u);
    EXPECT_EQ(counts, std::vector<int64_t>{200});
}

TEST_F(FolderWalkerTest, UnreadableFoldersAndNamesThatAreNotText) {
    const auto root = folder("Root");
    put("Root/locked/inside.txt");
    // The byte 0xff never occurs in valid UTF-8, so this name cannot be read as text.
    put(std::string("Root/bad\xff.txt"));
    put("Root/fine.txt");
    // Mode 0 does not stop the superuser from reading, so the walk below runs as an unprivileged
    // user. The two chmod calls that follow let that user reach the tree through the temporary
    // home.
    ASSERT_EQ(::chmod((root + "/locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod(home_.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(home_.home().c_str(), 0755), 0);
    const bool passed = test::runAsUnprivileged([&] {
        const auto result = walk({root});
        EXPECT_EQ(paths(result), std::vector<std::string>{root + "/fine.txt"});
        EXPECT_EQ(reasonFor(result, root + "/locked"), "unreadable");
        EXPECT_EQ(reasonFor(result, root + std::string("/bad\xff.txt")), "unreadable");
    });
    EXPECT_TRUE(passed);
}

TEST_F(FolderWalkerTest, DefaultProtectedPaths) {
    // The whole list is compared in order, so adding, removing or moving a default path means
    // changing this expectation as well.
    EXPECT_EQ(FolderWalker::defaultProtectedPaths("/home/u"),
              (std::vector<std::string>{"/home/u/.ssh", "/home/u/.gnupg", "/home/u/.local/share/keyrings",
                                        "/home/u/private_keys", "/home/u/.private_keys", "/home/u/Library",
                                        "/home/u/.aws", "/home/u/.config/gcloud"}));
}

} // namespace
} // namespace orvel::duplicates
