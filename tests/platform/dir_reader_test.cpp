/*
 * Checks a directory reader that opens a folder by path or relative to another folder's descriptor
 * and hands out entries one at a time. A failed open shows as valid() being false with the errno
 * value in error(), and next() then gives nothing. After a full listing error() must still be 0,
 * which tells the end of the folder from a failed read. Real folders and links in a temporary home
 * supply the cases.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dir_reader.h"
#include "support/temp_home.h"

using orvel::platform::DirReader;
using orvel::test::TempHome;
using orvel::test::writeFile;

TEST(DirReader, ListsNamesAndOpensEntriesFromTheFolderDescriptor) {
    TempHome home;
    writeFile(home.path("f/a.txt"), "a");
    writeFile(home.path("f/sub/b.txt"), "b");
    ASSERT_EQ(::symlink(home.path("f").c_str(), home.path("link").c_str()), 0);

    DirReader reader(home.path("f"));
    ASSERT_TRUE(reader.valid());
    std::vector<std::string> names;
    while (auto entry = reader.next()) names.push_back(entry->name);
    EXPECT_EQ(reader.error(), 0);
    // Directories have no promised order, so names are sorted before comparing. The exact match
    // also shows that "." and ".." are left out.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub"}));

    // The name is resolved from the descriptor, which still serves after its listing has been read
    // to the end.
    DirReader sub(reader.fd(), "sub");
    ASSERT_TRUE(sub.valid());
    auto only = sub.next();
    ASSERT_TRUE(only);
    EXPECT_EQ(only->name, "b.txt");
    EXPECT_FALSE(sub.next());

    struct Case {
        std::string path;
        DirReader::Links links;
        int error;
    };
    const Case cases[] = {
        {home.path("link"), DirReader::Links::follow, 0},
        {home.path("link"), DirReader::Links::refuse, ELOOP},
        {home.path("f/a.txt"), DirReader::Links::follow, ENOTDIR},
        {home.path("absent"), DirReader::Links::follow, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        DirReader opened(c.path, c.links);
        EXPECT_EQ(opened.valid(), c.error == 0);
        // O_NOFOLLOW|O_DIRECTORY on a link says ENOTDIR on some kernels, ELOOP on others.
        if (c.error == ELOOP)
            EXPECT_TRUE(opened.error() == ELOOP || opened.error() == ENOTDIR);
        else
            EXPECT_EQ(opened.error(), c.error);
        // next() is called just for readers that failed to open, and must then return nothing.
        EXPECT_FALSE(opened.valid() ? false : opened.next().has_value());
    }
}

TEST(DirReader, RefusingLinksAnywhereStaysBelowTheFolderAndOffEveryLink) {
    TempHome home;
    writeFile(home.path("f/sub/deep/x.txt"), "x");
    writeFile(home.path("outside/y.txt"), "y");
    // The link points inside the folder, so it is refused for being a link, not for where it
    // leads.
    ASSERT_EQ(::symlink(home.path("f/sub").c_str(), home.path("f/hop").c_str()), 0);
    DirReader anchor(home.path("f"));
    ASSERT_TRUE(anchor.valid());

    struct Case {
        std::string relative;
        std::vector<int> errors; // any of them; empty: opens
    };
    const Case cases[] = {
        {"sub/deep", {}},          {"hop/deep", {ELOOP}}, // a link in the middle
        {"hop", {ELOOP, ENOTDIR}},                        // a link at the end
        {"../outside", {EXDEV}},                          // leaving the folder
        {"sub/absent", {ENOENT}},
    };
    // O_NOFOLLOW by itself guards the last part of a path, which is why a link in the middle has
    // its own case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        DirReader opened(anchor.fd(), c.relative, DirReader::Links::refuseAnywhere);
        EXPECT_EQ(opened.valid(), c.errors.empty());
        if (!c.errors.empty()) {
            EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), opened.error()), c.errors.end()) << opened.error();
        }
    }
}

// Names of every length up to the longest, so some reads stop just short of
// one more entry; ending at a read with room left must still give them all.
TEST(DirReader, ALentBufferIsRefilledUntilEveryNameIsRead) {
    TempHome home;
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        const std::string number = "-" + std::to_string(i);
        // Gives 1 to 250 letters plus the number: i = 107 makes 250 + 4 = 254 bytes, within
        // Linux's limit of 255. The number keeps names distinct where lengths repeat, as for 0 and
        // 250.
        expected.push_back(std::string(static_cast<size_t>(1 + i * 7 % 250), 'n') + number);
        writeFile(home.path("f/" + expected.back()), "");
    }
    std::sort(expected.begin(), expected.end());
    // The plain mode runs first, because the skip below leaves the whole test.
    for (const bool endAtRoomLeft : {false, true}) {
        SCOPED_TRACE(endAtRoomLeft);
        // 1024 bytes hold a few of the longest names, so many refills are needed. Declared before
        // the reader, the buffer outlives it.
        auto buffer = std::make_unique<std::byte[]>(1024);
        DirReader reader(home.path("f"));
        if (endAtRoomLeft) {
            if (!orvel::platform::listsWholeWhenRoomLeft(reader.fd())) GTEST_SKIP() << "not a local file system";
            reader.endAtReadWithRoomLeft();
        }
        reader.lendBuffer({buffer.get(), 1024});
        std::vector<std::string> names;
        while (auto entry = reader.next()) names.push_back(entry->name);
        EXPECT_EQ(reader.error(), 0);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expected);
    }
}
