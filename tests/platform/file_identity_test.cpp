/*
 * Tests how an item on disk is recognised again from its device, inode number, a birth or change
 * stamp, size and change time. The first tests work on plain values, covering the text form and
 * the rules of admits; the later ones read identities from real files. There the order is what
 * counts: record an identity, alter or replace the file, read the identity anew, and ask the
 * recorded one whether it admits the new one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/file_identity.h"
#include "platform/fs_ops.h"
#include "support/temp_home.h"

namespace orvel::platform {
namespace {

using Stamp = FileIdentity::Stamp;

TEST(FileIdentity, TextRoundTripsAndOlderTextStillReads) {
    const FileIdentity full{2049, 77, Stamp::birth, 1'700'000'000'123'456'789, 42};
    EXPECT_EQ(full.text(), "2049:77:b1700000000123456789:s42");
    EXPECT_EQ(FileIdentity::parse(full.text()), full);
    // A missing size must stay missing after the round trip and not come back as 0, which would be
    // the size of an empty file.
    const FileIdentity folder{2049, 78, Stamp::change, 5, std::nullopt};
    EXPECT_EQ(FileIdentity::parse(folder.text()), folder);
    const FileIdentity read{2049, 77, Stamp::birth, 9, 42, 11};
    EXPECT_EQ(read.text(), "2049:77:b9:s42:t11");
    EXPECT_EQ(FileIdentity::parse(read.text()), read);
    // What receipts held before: device and inode only.
    EXPECT_EQ(FileIdentity::parse("2049:77"), (FileIdentity{2049, 77, Stamp::none, 0, std::nullopt}));
    // Refused are missing or non-numeric parts, an unknown tag such as q, a tag without a number,
    // a repeated tag, and two stamps at once as in "1:2:b3:c4".
    for (const char* bad :
         {"", "2049", "2049:", "x:1", "1:2:", "1:2:q3", "1:2:b3:c4", "1:2:s3:s4", "1:2:b", "1:2:t3:t4"})
        EXPECT_FALSE(FileIdentity::parse(bad)) << bad;
}

TEST(FileIdentity, AdmitsOnlyWhatItRecorded) {
    const FileIdentity born{1, 7, Stamp::birth, 100, 10};
    const FileIdentity changed{1, 7, Stamp::change, 100, 10};
    // Holds a change time as well as a birth stamp, which catches a rewrite that leaves inode,
    // birth and size as they were.
    const FileIdentity read{1, 7, Stamp::birth, 100, 10, 300};
    struct Case {
        const char* what;
        FileIdentity recorded;
        FileIdentity now;
        bool movedSince;
        bool admitted;
    };
    // Renaming an item can move its change time, so with movedSince set a differing change time is
    // overlooked. Inode, device, birth time and size do not move with a rename and need no such
    // allowance.
    const Case cases[] = {
        {"the same item", born, born, false, true},
        {"another inode", born, {1, 8, Stamp::birth, 100, 10}, false, false},
        {"another device", born, {2, 7, Stamp::birth, 100, 10}, false, false},
        {"born later under the freed number", born, {1, 7, Stamp::birth, 101, 10}, false, false},
        {"another size", born, {1, 7, Stamp::birth, 100, 11}, false, false},
        {"an older record admits any stamp and size", {1, 7, Stamp::none, 0, std::nullopt}, born, false, true},
        {"a change time that moved", changed, {1, 7, Stamp::change, 200, 10}, false, false},
        {"a change time after a move tells nothing", changed, {1, 7, Stamp::change, 200, 10}, true, true},
        {"a birth time still tells after a move", born, {1, 7, Stamp::birth, 101, 10}, true, false},
        {"rewritten in place: the change time beside the birth",
         read,
         {1, 7, Stamp::birth, 100, 10, 301},
         false,
         false},
        {"a change time read the same", read, read, false, true},
        {"beside the birth, after a move, it tells nothing", read, {1, 7, Stamp::birth, 100, 10, 301}, true, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.recorded.admits(c.now, c.movedSince), c.admitted) << c.what;
}

// A file rewritten in place with the same size and its old modification time
// is the same inode born at the same time: only the change time tells.
TEST(FileIdentity, WhatAnOpenFileWasNoLongerAdmitsItRewrittenInPlace) {
    test::TempHome home;
    const std::string path = home.path("a.jpg");
    test::writeFile(path, "copied bytes");
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const auto was = identityOfOpen(fd.get());
    // "copied bytes" and the later "OTHER bytes!" both have 12 bytes, so the size cannot give the
    // rewrite away.
    ASSERT_TRUE(was && was->changeNanoseconds && was->size == 12);
    UniqueFd folder(::open(home.home().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto now = identityLike(folder.get(), "a.jpg", *was);
    ASSERT_TRUE(now);
    EXPECT_TRUE(was->admits(*now));

    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // File times advance in steps of some milliseconds, so without a pause the rewrite could carry
    // the same change time as the first write.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    test::writeFile(path, "OTHER bytes!");
    // Puts the old access and modification times back. The change time cannot be set this way; the
    // call itself moves it to the present.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    now = identityLike(folder.get(), "a.jpg", *was);
    ASSERT_TRUE(now);
    // Makes sure the rewrite kept the inode. Otherwise the refusal below could come from a new
    // number and would prove nothing about the change time.
    EXPECT_EQ(now->inode, was->inode);
    EXPECT_FALSE(was->admits(*now));
}

TEST(FileIdentity, OfAPathIsItsDeviceAndInodeAndMore) {
    test::TempHome home;
    const std::string path = home.path("x");
    test::writeFile(path, "x");
    auto info = lstatPath(path);
    const auto identity = identityOf(path);
    const auto text = identity ? std::optional(identity->text()) : std::nullopt;
    ASSERT_TRUE(text);
    // The closing colon makes the inode number match in full, so 7 is not taken for 77, and shows
    // that more fields follow.
    EXPECT_TRUE(text->starts_with(std::to_string(info->st_dev) + ":" + std::to_string(info->st_ino) + ":")) << *text;
    EXPECT_FALSE(identityOf(home.path("none")));
}

// On a real file system a new file often gets the number of one just removed.
TEST(FileIdentity, ANewFileUnderAFreedInodeNumberIsAnotherItem) {
    test::TempHome home;
    const std::string path = home.path("report.pdf");
    test::writeFile(path, "first");
    const auto first = identityOf(path);
    ASSERT_TRUE(first);
    // "first" and "other" are both 5 bytes long, so the refusal below cannot rest on the size.
    EXPECT_EQ(first->size, 5);
    EXPECT_TRUE(first->admits(*identityOf(path)));
    std::filesystem::remove(path);
    for (int attempt = 0; attempt < 200; ++attempt) {
        test::writeFile(path, "other");
        const auto now = identityOf(path);
        if (now->inode == first->inode) {
            EXPECT_FALSE(first->admits(*now));
            return;
        }
        // Renaming keeps this file and its number in use, so the next attempt is given another
        // number and the freed one may still turn up.
        std::filesystem::rename(path, home.path("spare" + std::to_string(attempt)));
    }
    GTEST_SKIP() << "this file system does not hand out a freed inode number again";
}

} // namespace
} // namespace orvel::platform
