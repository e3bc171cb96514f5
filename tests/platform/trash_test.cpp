#include "platform/trash.h"

#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/process_runner.h"
#include "support/crash_simulator.h"
#include "support/file_times.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orvel::platform {
namespace {

using namespace std::chrono_literals;
using test::readFile;
using test::TempHome;
using test::writeFile;

// No volume Trash is looked at, so tests never list or empty a real one.
const std::vector<std::string> kHomeOnly;

std::string runTool(const std::vector<std::string>& argv) {
    ProcessOptions options;
    options.argv = argv;
    options.timeout = std::chrono::seconds(30);
    ProcessResult result = runProcess(options);
    EXPECT_TRUE(result.succeeded()) << argv[0] << ": " << result.standardError;
    return result.standardOutput;
}

const TrashEntry* findEntry(const std::vector<TrashEntry>& entries, const std::string& original) {
    for (const auto& entry : entries)
        if (entry.originalPath == original) return &entry;
    return nullptr;
}

TEST(Trash, MoveListAndPutBackRoundTrip) {
    TempHome home;
    const std::string file = home.path("Downloads/report.pdf");
    writeFile(file, "12345");
    writeFile(home.path("Downloads/Album/a.jpg"), "aaa");
    writeFile(home.path("Downloads/Album/sub/b.jpg"), "bb");
    Trash trash(kHomeOnly);

    auto before = std::chrono::system_clock::now();
    TrashedItem trashedFile = trash.moveToTrash(file);
    TrashedItem trashedFolder = trash.moveToTrash(home.path("Downloads/Album"));
    const std::string files = home.dataHome() + "/Trash/files";
    EXPECT_EQ(trashedFile.trashedPath, files + "/report.pdf");
    EXPECT_EQ(trashedFile.infoPath, home.dataHome() + "/Trash/info/report.pdf.trashinfo");
    EXPECT_FALSE(lexists(file));
    EXPECT_EQ(readFile(trashedFile.trashedPath), "12345");
    EXPECT_TRUE(std::regex_match(
        readFile(trashedFile.infoPath),
        std::regex("\\[Trash Info\\]\nPath=" + file + "\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")));

    auto entries = trash.list();
    ASSERT_EQ(entries.size(), 2u);
    const TrashEntry* listedFile = findEntry(entries, file);
    const TrashEntry* listedFolder = findEntry(entries, home.path("Downloads/Album"));
    ASSERT_TRUE(listedFile && listedFolder);
    EXPECT_EQ(listedFile->trashedPath, trashedFile.trashedPath);
    EXPECT_EQ(listedFile->sizeBytes, 5);
    EXPECT_EQ(listedFolder->sizeBytes, 5);
    ASSERT_TRUE(listedFile->deletedAt);
    // The date is stored to the second in local time, from time(), whose coarse
    // clock may still read the second before `before`.
    EXPECT_GE(*listedFile->deletedAt, std::chrono::floor<std::chrono::seconds>(before) - 1s);
    EXPECT_LE(*listedFile->deletedAt, std::chrono::system_clock::now());
    EXPECT_GT(trash.measure(), 0);

    EXPECT_TRUE(trash.isInsideTrashFiles(trashedFile.trashedPath));
    EXPECT_TRUE(trash.isInsideTrashFiles(trashedFolder.trashedPath + "/sub/b.jpg"));
    EXPECT_FALSE(trash.isInsideTrashFiles(files));
    EXPECT_FALSE(trash.isInsideTrashFiles(home.dataHome() + "/Trash/info/report.pdf.trashinfo"));
    EXPECT_FALSE(trash.isInsideTrashFiles(home.path("Downloads")));
    EXPECT_EQ(trash.filesFolderFor(home.path("Downloads/anything")), files);

    EXPECT_EQ(trash.putBack(trashedFile.trashedPath, file), file);
    EXPECT_EQ(readFile(file), "12345");
    EXPECT_FALSE(lexists(trashedFile.infoPath));
    EXPECT_EQ(trash.list().size(), 1u);
}

TEST(Trash, PutBackNeverOverwrites) {
    TempHome home;
    const std::string file = home.path("notes.txt");
    writeFile(file, "original");
    Trash trash(kHomeOnly);
    TrashedItem trashed = trash.moveToTrash(file);
    writeFile(file, "newer");

    try {
        trash.putBack(trashed.trashedPath, file);
        FAIL() << "put back over an existing file";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.code(), EEXIST);
    }
    EXPECT_EQ(readFile(file), "newer");
    EXPECT_EQ(readFile(trashed.trashedPath), "original");
    EXPECT_TRUE(lexists(trashed.infoPath));
}

TEST(Trash, NamesAreMadeUniqueWithoutOverwriting) {
    TempHome home;
    Trash trash(kHomeOnly);
    writeFile(home.path("a/photo.jpg"), "first");
    writeFile(home.path("b/photo.jpg"), "second");
    writeFile(home.path("c/photo.jpg"), "third");
    writeFile(home.path("a/.env"), "x");
    writeFile(home.path("b/.env"), "y");
    // An item left in files/ without its .trashinfo still holds its name.
    writeFile(home.dataHome() + "/Trash/files/photo 2.jpg", "stray");

    EXPECT_EQ(lastComponent(trash.moveToTrash(home.path("a/photo.jpg")).trashedPath), "photo.jpg");
    EXPECT_EQ(lastComponent(trash.moveToTrash(home.path("b/photo.jpg")).trashedPath), "photo 3.jpg");
    EXPECT_EQ(lastComponent(trash.moveToTrash(home.path("c/photo.jpg")).trashedPath), "photo 4.jpg");
    EXPECT_EQ(lastComponent(trash.moveToTrash(home.path("a/.env")).trashedPath), ".env");
    EXPECT_EQ(lastComponent(trash.moveToTrash(home.path("b/.env")).trashedPath), ".env 2");

    EXPECT_EQ(readFile(home.dataHome() + "/Trash/files/photo 2.jpg"), "stray");
    EXPECT_FALSE(lexists(home.dataHome() + "/Trash/info/photo 2.jpg.trashinfo"));
    auto entries = trash.list();
    EXPECT_EQ(entries.size(), 5u);
    ASSERT_TRUE(findEntry(entries, home.path("b/photo.jpg")));
    EXPECT_EQ(readFile(findEntry(entries, home.path("b/photo.jpg"))->trashedPath), "second");
}

TEST(Trash, LinksAreTrashedThemselvesAndFailuresLeaveNoInfo) {
    TempHome home;
    Trash trash(kHomeOnly);
    const std::string target = home.path("target.txt");
    writeFile(target, "kept");
    ASSERT_EQ(::symlink(target.c_str(), home.path("link").c_str()), 0);

    TrashedItem link = trash.moveToTrash(home.path("link"));
    EXPECT_TRUE(S_ISLNK(lstatPath(link.trashedPath)->st_mode));
    EXPECT_EQ(readFile(target), "kept");

    EXPECT_THROW(trash.moveToTrash(home.path("missing")), SystemError);
    EXPECT_EQ(trash.list().size(), 1u);
}

// More items than one group, a missing one and a taken name among them: every
// item gets its own result, in order, and nothing is left half-done.
TEST(Trash, ManyItemsOfAFolderMoveTogether) {
    TempHome home;
    Trash trash(kHomeOnly);
    const std::string folder = home.path("Library/Caches/Many");
    std::vector<TrashMove> moves;
    for (int i = 0; i < 150; ++i) {
        const std::string name = "f" + std::to_string(i);
        if (i != 70) writeFile(folder + "/" + name, name);
        moves.push_back({name, folder + "/" + name});
    }
    writeFile(home.dataHome() + "/Trash/files/f5", "stray");
    UniqueFd parent = openFolderNoFollow(folder);

    auto results = trash.moveAllToTrashAt(parent.get(), moves);
    ASSERT_EQ(results.size(), moves.size());
    const std::string trashFolder = home.dataHome() + "/Trash";
    for (size_t i = 0; i < moves.size(); ++i) {
        SCOPED_TRACE(moves[i].itemName);
        if (i == 70) {
            EXPECT_FALSE(results[i].moved);
            try {
                std::rethrow_exception(results[i].error);
            } catch (const SystemError& error) {
                EXPECT_EQ(error.code(), ENOENT);
                EXPECT_EQ(error.path(), moves[i].path);
            }
            EXPECT_FALSE(lexists(trashFolder + "/info/f70.trashinfo"));
            continue;
        }
        ASSERT_TRUE(results[i].moved);
        EXPECT_FALSE(results[i].error);
        const std::string landed = i == 5 ? "f5 2" : moves[i].itemName;
        EXPECT_EQ(results[i].moved->trashedPath, trashFolder + "/files/" + landed);
        EXPECT_EQ(results[i].moved->infoPath, trashFolder + "/info/" + landed + ".trashinfo");
        EXPECT_EQ(readFile(results[i].moved->trashedPath), moves[i].itemName);
        EXPECT_NE(readFile(results[i].moved->infoPath).find("\nPath=" + moves[i].path + "\n"), std::string::npos);
        EXPECT_FALSE(lexists(moves[i].path));
    }
    EXPECT_EQ(readFile(trashFolder + "/files/f5"), "stray");
    EXPECT_EQ(trash.list().size(), 149u);
}

TEST(Trash, EmptyRemovesItemsAndInfoButNothingOutside) {
    TempHome home;
    Trash trash(kHomeOnly);
    const std::string outside = home.path("outside.txt");
    writeFile(outside, "kept");
    writeFile(home.path("old.log"), std::string(10000, 'x'));
    writeFile(home.path("Locked/inner/file"), "x");
    ASSERT_EQ(::symlink(outside.c_str(), home.path("Locked/link").c_str()), 0);
    ASSERT_EQ(::chmod(home.path("Locked/inner").c_str(), 0500), 0);
    trash.moveToTrash(home.path("old.log"));
    trash.moveToTrash(home.path("Locked"));
    // A .trashinfo whose item is already gone.
    writeFile(home.dataHome() + "/Trash/info/ghost.trashinfo", "[Trash Info]\nPath=/ghost\n");

    EmptyResult result = trash.empty();
    EXPECT_EQ(result.removed, 2);
    EXPECT_EQ(result.failed, 0);
    EXPECT_GE(result.bytesRemoved, 10000);
    EXPECT_TRUE(trash.list().empty());
    EXPECT_EQ(trash.measure(), 0);
    EXPECT_EQ(::rmdir((home.dataHome() + "/Trash/info").c_str()), 0) << "info folder not empty";
    EXPECT_EQ(readFile(outside), "kept");
}

// The copy engine trashes originals from several workers at once.
TEST(Trash, ConcurrentMovesOfOneNameAllLandUnderDistinctNames) {
    TempHome home;
    Trash trash(kHomeOnly);
    constexpr int kItems = 24;
    for (int i = 0; i < kItems; ++i) writeFile(home.path("in" + std::to_string(i) + "/IMG.jpg"), std::to_string(i));
    std::vector<std::string> landed(kItems);
    std::vector<std::thread> workers;
    for (int i = 0; i < kItems; ++i)
        workers.emplace_back(
            [&, i] { landed[i] = trash.moveToTrash(home.path("in" + std::to_string(i) + "/IMG.jpg")).trashedPath; });
    for (auto& worker : workers) worker.join();

    std::set<std::string> distinct(landed.begin(), landed.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kItems));
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(readFile(landed[i]), std::to_string(i));
    auto entries = trash.list();
    ASSERT_EQ(entries.size(), static_cast<size_t>(kItems));
    for (int i = 0; i < kItems; ++i) {
        const TrashEntry* entry = findEntry(entries, home.path("in" + std::to_string(i) + "/IMG.jpg"));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->trashedPath, landed[i]);
    }
}

TEST(Trash, PercentEncodingKeepsEveryByte) {
    struct Case {
        std::string path;
        std::string encoded;
    };
    for (const Case& c : {Case{"/home/ann/a b%c#.txt", "/home/ann/a%20b%25c%23.txt"},
                          Case{"/x/Ünïcödé", "/x/%C3%9Cn%C3%AFc%C3%B6d%C3%A9"},
                          Case{"/x/new\nline\x01", "/x/new%0Aline%01"}, Case{"/x/-_.~", "/x/-_.~"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(detail::encodeTrashPath(c.path), c.encoded);
        EXPECT_EQ(detail::decodeTrashPath(c.encoded), c.path);
    }
    EXPECT_EQ(detail::decodeTrashPath("/a%2fb%zz%4"), "/a/b%zz%4");
}

TEST(TrashInterop, TrashCliSeesOrvelsItemsAndOrvelSeesTrashCliItems) {
    TempHome home;
    Trash trash(kHomeOnly);
    const std::string ours = home.path("Desk top/ünïcode report.pdf");
    writeFile(ours, "ours");
    trash.moveToTrash(ours);
    std::string listed = runTool({"/usr/bin/trash-list"});
    EXPECT_NE(listed.find(ours), std::string::npos) << listed;

    const std::string theirs = home.path("Downloads/their file.txt");
    writeFile(theirs, "theirs!");
    runTool({"/usr/bin/trash-put", theirs});
    ASSERT_FALSE(lexists(theirs));
    auto entries = trash.list();
    const TrashEntry* entry = findEntry(entries, theirs);
    ASSERT_TRUE(entry) << "trash-put item not listed";
    EXPECT_EQ(entry->sizeBytes, 7);
    EXPECT_TRUE(entry->deletedAt);
    EXPECT_TRUE(trash.isInsideTrashFiles(entry->trashedPath));

    trash.putBack(entry->trashedPath, theirs);
    EXPECT_EQ(readFile(theirs), "theirs!");
    EXPECT_EQ(runTool({"/usr/bin/trash-list"}).find(theirs), std::string::npos);
}

// As an ordinary user: read-only folders are trashed, put back and emptied; an item
// the user may not remove is counted as failed and keeps its .trashinfo.
TEST(Trash, ReadOnlyFoldersAndRefusedItemsAsOrdinaryUser) {
    TempHome home;
    ASSERT_EQ(::chmod(home.root().c_str(), 0711), 0);
    const std::string data = home.path("user-data");
    ASSERT_EQ(::mkdir(data.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
    const std::string files = data + "/Trash/files";

    EXPECT_TRUE(test::runAsUnprivileged([&] {
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        writeFile(data + "/work/Locked/inner/file.txt", "x");
        ASSERT_EQ(::chmod((data + "/work/Locked/inner").c_str(), 0555), 0);
        ASSERT_EQ(::chmod((data + "/work/Locked").c_str(), 0555), 0);
        Trash trash(kHomeOnly);
        // Moving a read-only folder to another parent needs it writable for a moment.
        TrashedItem locked = trash.moveToTrash(data + "/work/Locked");
        EXPECT_EQ(lstatPath(locked.trashedPath)->st_mode & 07777, 0555u);
        trash.putBack(locked.trashedPath, data + "/work/Locked");
        EXPECT_EQ(lstatPath(data + "/work/Locked")->st_mode & 07777, 0555u);
        trash.moveToTrash(data + "/work/Locked");
        writeFile(data + "/work/Stuck/keep.txt", "x");
        trash.moveToTrash(data + "/work/Stuck");
    }));
    // A file inside the trashed folder that only root may remove.
    writeFile(files + "/Stuck/root-owned/file.txt", "x");
    ASSERT_EQ(::chmod((files + "/Stuck/root-owned").c_str(), 0755), 0);

    EXPECT_TRUE(test::runAsUnprivileged([&] {
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        Trash trash(kHomeOnly);
        EmptyResult result = trash.empty();
        if (::geteuid() == 0) return; // nothing refuses root
        EXPECT_EQ(result.removed, 1);
        EXPECT_EQ(result.failed, 1);
        ASSERT_EQ(result.errors.size(), 1u);
        EXPECT_NE(result.errors[0].find("Permission denied"), std::string::npos) << result.errors[0];
        EXPECT_FALSE(lexists(files + "/Locked"));
        auto left = trash.list();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].originalPath, data + "/work/Stuck");
    }));
}

// A move killed between writing the .trashinfo and moving the item leaves an
// info file other Trash tools list; the next move clears ours older than a minute.
// A deletion date the clock cannot hold is no date, not a wrapped one that wins "newest".
TEST(Trash, ADeletionDateBeyondTheClockIsNoDate) {
    TempHome home;
    const std::string trash = home.dataHome() + "/Trash";
    writeFile(trash + "/files/far.txt", "f");
    writeFile(trash + "/info/far.txt.trashinfo", "[Trash Info]\nPath=/x/far.txt\nDeletionDate=4052-01-01T00:00:00\n");
    auto entries = Trash(kHomeOnly).list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].deletedAt, std::nullopt);
}

// A move killed after writing its .trashinfo files leaves them naming
// nothing. The next look removes those, as Orvel's record of its own move
// names them; another program's info file is never removed on a guess, nor
// the info files of a move still running.
TEST(Trash, TheNextLookRemovesOnlyInfoFilesAKilledMoveOfOursLeft) {
    TempHome home;
    Trash trash(kHomeOnly);
    const std::string info = home.dataHome() + "/Trash/info";
    writeFile(home.path("seed"), "s");
    trash.moveToTrash(home.path("seed"));
    writeFile(info + "/foreign.txt.trashinfo", "[Trash Info]\nPath=/x/foreign.txt\n");
    std::vector<JudgedItem> items;
    for (int i = 0; i < 3; ++i) {
        writeFile(home.path("K/f" + std::to_string(i)), "f");
        items.push_back(judgeItem(home.path("K/f" + std::to_string(i))).item);
    }
    auto infosOfK = [&] {
        int count = 0;
        for (int i = 0; i < 3; ++i) count += lexists(info + "/f" + std::to_string(i) + ".trashinfo") ? 1 : 0;
        return count;
    };

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed with its info files written, before any item moves.
        Trash(kHomeOnly).moveJudged(items, [](const std::vector<TrashClaim>&) -> int { ::_exit(0); });
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(infosOfK(), 3);

    trash.list();
    EXPECT_EQ(infosOfK(), 0);
    EXPECT_TRUE(lexists(info + "/foreign.txt.trashinfo"));
    EXPECT_TRUE(lexists(info + "/seed.trashinfo"));
    for (const auto& item : items) EXPECT_TRUE(lexists(item.path));

    // A look while a move runs leaves that move's info files alone.
    const auto moved = trash.moveJudged(items, [&](const std::vector<TrashClaim>& claims) {
        Trash(kHomeOnly).contents(false);
        for (const auto& claim : claims) EXPECT_TRUE(lexists(claim.infoPath)) << claim.infoPath;
        return -1;
    });
    for (const auto& result : moved) EXPECT_TRUE(result.moved);
    EXPECT_EQ(infosOfK(), 3);
    EXPECT_TRUE(folderNames(home.supportFolder() + "/trash-claims").empty());
}

// The one move of a checked item: only the item judged moves, from the folder
// judged; a link, a file or another item where the check saw the item
// refuses it in words, and nothing else moves in its place.
TEST(Trash, AJudgedItemMovesOnlyWhileItIsTheOneJudged) {
    TempHome home;
    Trash trash(kHomeOnly);
    for (const char* name : {"Same/ok.txt", "Linked/x.txt", "Elsewhere/x.txt", "Swapped/y.txt", "Filed/w.txt"})
        writeFile(home.path(name), "same");
    ::mkdir(home.path("Missing").c_str(), 0700);
    std::vector<JudgedItem> items;
    for (const char* name : {"Same/ok.txt", "Linked/x.txt", "Swapped/y.txt", "Missing/z.txt", "Filed/w.txt"})
        items.push_back(judgeItem(home.path(name)).item);

    // After the check: a folder turned into a link to a folder holding an
    // item of the same name, a file replaced by another of the same size, a
    // file made where nothing was judged, a folder replaced by a file.
    std::filesystem::rename(home.path("Linked"), home.path("Linked.away"));
    ASSERT_EQ(::symlink(home.path("Elsewhere").c_str(), home.path("Linked").c_str()), 0);
    std::filesystem::rename(home.path("Swapped/y.txt"), home.path("y.old"));
    writeFile(home.path("Swapped/y.txt"), "SAME");
    writeFile(home.path("Missing/z.txt"), "new");
    std::filesystem::rename(home.path("Filed"), home.path("Filed.away"));
    writeFile(home.path("Filed"), "a file now");

    const auto results = trash.moveJudged(items);
    ASSERT_EQ(results.size(), items.size());
    EXPECT_TRUE(results[0].moved);
    auto why = [&](size_t i) -> std::string {
        if (!results[i].error) return "moved";
        try {
            std::rethrow_exception(results[i].error);
        } catch (const std::exception& error) {
            return error.what();
        }
    };
    EXPECT_EQ(why(1), "A folder on the way to " + items[1].path +
                          " is now a symbolic link; Orvel never follows links, so it stays where it is");
    EXPECT_EQ(why(2), items[2].path + " is no longer the item that was checked, so it stays where it is");
    EXPECT_EQ(why(3), "No such file or directory: " + items[3].path);
    EXPECT_EQ(why(4), "A folder on the way to " + items[4].path + " is no longer a folder, so it stays where it is");
    for (const char* kept : {"Elsewhere/x.txt", "Swapped/y.txt", "Missing/z.txt", "Linked.away/x.txt"})
        EXPECT_TRUE(lexists(home.path(kept))) << kept;
    const auto listed = trash.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].originalPath, items[0].path);
}

// A path that cannot be judged in its real folder says why, so the pages
// that judge that way can show it.
TEST(Trash, JudgingInTheRealFolderKeepsTheReason) {
    TempHome home;
    writeFile(home.path("Real/a.txt"), "a");
    writeFile(home.path("plain"), "p");
    ASSERT_EQ(::symlink(home.path("Real").c_str(), home.path("Link").c_str()), 0);
    std::string why;
    const auto judged = judgeInRealFolder(home.path("Link/a.txt"), &why);
    ASSERT_TRUE(judged);
    EXPECT_EQ(judged->path, home.path("Real/a.txt"));
    EXPECT_TRUE(why.empty());
    const struct {
        std::string path;
        std::string why;
    } refused[] = {
        {home.path("Gone/a.txt"), "No such file or directory: " + home.path("Gone/a.txt")},
        {home.path("plain/a.txt"),
         "A folder on the way to " + home.path("plain/a.txt") + " is no longer a folder, so it stays where it is"},
    };
    for (const auto& c : refused) {
        why.clear();
        EXPECT_FALSE(judgeInRealFolder(c.path, &why)) << c.path;
        EXPECT_EQ(why, c.why);
    }
}

// The check right before the rename: an item swapped once its .trashinfo is
// written and synced (replaced by another file of the same size, or rewritten
// in place with its time put back) stays where it is, as the file found
// there, and its claim in the Trash goes again.
TEST(Trash, AnItemSwappedAfterItsClaimStaysWhereItIs) {
    TempHome home;
    Trash trash(kHomeOnly);
    enum class Swap { replaced, rewrittenInPlace };
    for (const Swap swap : {Swap::replaced, Swap::rewrittenInPlace}) {
        const std::string path = home.path(swap == Swap::replaced ? "R/a.jpg" : "W/a.jpg");
        writeFile(path, "same");
        UniqueFd read(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        const JudgedItem item{path, identityOfOpen(read.get())};
        ASSERT_TRUE(item.identity && item.identity->changeNanoseconds);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        const auto moved = trash.moveJudged({item}, [&](const std::vector<TrashClaim>& claims) {
            EXPECT_TRUE(lexists(claims.at(0).infoPath));
            if (swap == Swap::replaced) {
                std::filesystem::rename(path, path + ".old");
            } else {
                std::this_thread::sleep_for(20ms);
            }
            writeFile(path, "SAME");
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
            return -1;
        });
        ASSERT_EQ(moved.size(), 1u);
        ASSERT_TRUE(moved[0].error) << int(swap);
        try {
            std::rethrow_exception(moved[0].error);
        } catch (const MoveRefused& error) {
            EXPECT_EQ(error.code(), ESTALE);
        }
        EXPECT_EQ(readFile(path), "SAME");
        EXPECT_TRUE(trash.list().empty());
        EXPECT_TRUE(folderNames(home.dataHome() + "/Trash/info").empty());
    }
}

// Another user on a shared volume plants Trash folders of ours: a files folder
// that links to our home, a FIFO as an info file. None of it may be trusted:
// emptying must not reach through the link, the guard before a put-back must
// not call our home "inside the Trash", and listing must not hang.
TEST(Trash, FoldersPlantedByAnotherUserOnASharedVolumeAreNotTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second user";
    TempHome home;
    ASSERT_EQ(::chmod(home.root().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(home.home().c_str(), 0711), 0);
    const std::string shared = home.path("shared"); // stands in for a mount such as /dev/shm
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string victim = home.path("victim");
    writeFile(victim + "/keep.txt", "mine");
    const std::string uid = std::to_string(::geteuid());

    ASSERT_TRUE(test::runAsUnprivileged([&] {
        for (const std::string& root : {shared + "/.Trash-" + uid, shared + "/.Trash/" + uid}) {
            ASSERT_EQ(::mkdir(parentPath(root).c_str(), 0777) == 0 || errno == EEXIST, true);
            ::chmod(parentPath(root).c_str(), 01777);
            ASSERT_EQ(::mkdir(root.c_str(), 0777), 0);
            ASSERT_EQ(::symlink(victim.c_str(), (root + "/files").c_str()), 0);
            ASSERT_EQ(::mkdir((root + "/info").c_str(), 0777), 0);
            ASSERT_EQ(::mkfifo((root + "/info/keep.txt.trashinfo").c_str(), 0666), 0);
        }
    }));

    Trash trash(std::vector<std::string>{shared});
    EXPECT_TRUE(trash.list().empty());
    EXPECT_FALSE(trash.isInsideTrashFiles(victim + "/keep.txt"));
    EXPECT_EQ(trash.empty().removed, 0);
    EXPECT_EQ(readFile(victim + "/keep.txt"), "mine");
    for (const auto& folder : trash.trashFolders()) EXPECT_EQ(folder.find(shared), std::string::npos) << folder;

    // A FIFO in the user's own Trash is skipped, not waited on.
    const std::string own = home.dataHome() + "/Trash";
    writeFile(own + "/files/x", "x");
    ASSERT_EQ(::mkdir((own + "/info").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((own + "/info/x.trashinfo").c_str(), 0600), 0);
    EXPECT_TRUE(Trash(kHomeOnly).list().empty());
}

// Items on another volume go to that volume's top folder. /dev/shm is a tmpfs
// of its own wherever this runs, so it stands in for an external drive.
class OtherVolumeTrash : public ::testing::Test {
protected:
    void SetUp() override {
        struct stat shm, data;
        if (::stat("/dev/shm", &shm) != 0 || ::stat(home.dataHome().c_str(), &data) != 0 || shm.st_dev == data.st_dev ||
            ::access("/dev/shm", W_OK) != 0)
            GTEST_SKIP() << "no writable second volume";
        if (lexists("/dev/shm/.Trash")) GTEST_SKIP() << "/dev/shm/.Trash belongs to someone else";
        char folder[] = "/dev/shm/orvel-trash-XXXXXX";
        ASSERT_TRUE(::mkdtemp(folder));
        work = folder;
        uidTrash = "/dev/shm/.Trash-" + std::to_string(::geteuid());
        createdUidTrash = !lexists(uidTrash);
    }
    void TearDown() override {
        if (work.empty()) return;
        for (const auto& entry : Trash(std::vector<std::string>{"/dev/shm"}).list())
            if (entry.originalPath.rfind(work + "/", 0) == 0) {
                removeTree(entry.trashedPath);
                ::unlink(entry.infoPath.c_str());
            }
        removeTree(work);
        removeTree("/dev/shm/.Trash");
        if (createdUidTrash) removeTree(uidTrash);
    }

    TempHome home;
    std::string work;
    std::string uidTrash;
    bool createdUidTrash = false;
};

// One test, since each test runs in a process of its own and /dev/shm is shared.
TEST_F(OtherVolumeTrash, UsesTheUsersOwnTopdirTrashWithRelativePaths) {
    Trash trash(std::vector<std::string>{"/dev/shm"});
    const std::string file = work + "/clip.mov";
    writeFile(file, "movie");
    TrashedItem trashed = trash.moveToTrash(file);
    EXPECT_EQ(parentPath(trashed.trashedPath), uidTrash + "/files");
    EXPECT_EQ(trash.filesFolderFor(work + "/other"), uidTrash + "/files");
    EXPECT_NE(readFile(trashed.infoPath).find("\nPath=" + work.substr(strlen("/dev/shm/")) + "/clip.mov\n"),
              std::string::npos);
    EXPECT_FALSE(lexists(home.dataHome() + "/Trash/files/clip.mov"));

    auto entries = trash.list();
    const TrashEntry* entry = findEntry(entries, file);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->trashedPath, trashed.trashedPath);
    EXPECT_TRUE(trash.isInsideTrashFiles(trashed.trashedPath));
    trash.putBack(trashed.trashedPath, file);
    EXPECT_EQ(readFile(file), "movie");

    // $topdir/.Trash is used only as a real sticky folder.
    const std::string elsewhere = work + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0777), 0);
    const std::string uid = std::to_string(::geteuid());
    struct Case {
        const char* name;
        std::function<void()> makeShared;
        std::string expectedFiles;
    };
    std::vector<Case> cases = {
        {"link to a sticky folder",
         [&] {
             ASSERT_EQ(::chmod(elsewhere.c_str(), 01777), 0);
             ASSERT_EQ(::symlink(elsewhere.c_str(), "/dev/shm/.Trash"), 0);
         },
         uidTrash + "/files"},
        {"folder without the sticky bit", [&] { ASSERT_EQ(::mkdir("/dev/shm/.Trash", 0777), 0); }, uidTrash + "/files"},
        {"sticky folder",
         [&] {
             ASSERT_EQ(::mkdir("/dev/shm/.Trash", 0777), 0);
             ASSERT_EQ(::chmod("/dev/shm/.Trash", 01777), 0);
         },
         "/dev/shm/.Trash/" + uid + "/files"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.makeShared();
        const std::string file = work + "/item" + std::to_string(++number);
        writeFile(file, "x");
        EXPECT_EQ(parentPath(trash.moveToTrash(file).trashedPath), c.expectedFiles);
        EXPECT_TRUE(findEntry(trash.list(), file));
        EXPECT_FALSE(lexists(elsewhere + "/" + uid));
        removeTree("/dev/shm/.Trash");
    }

    // A .Trash-$uid that someone else made could let them read what is trashed.
    if (::geteuid() != 0) return;
    const std::string planted = "/dev/shm/.Trash-65534";
    if (lexists(planted)) return;
    ASSERT_EQ(::mkdir(planted.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(planted.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(work.c_str(), 0777), 0);
    const std::string secret = work + "/private.txt";
    writeFile(secret, "private");
    ASSERT_EQ(::chown(secret.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(test::runAsUnprivileged([&] {
        try {
            Trash(std::vector<std::string>{"/dev/shm"}).moveToTrash(secret);
            ADD_FAILURE() << "trashed into a folder someone else owns";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.code(), EACCES);
        }
    }));
    EXPECT_EQ(readFile(secret), "private");
    EXPECT_TRUE(folderNames(planted).empty());
    removeTree(planted);
}

// A power cut at any step of a move leaves no item in the Trash without its
// .trashinfo: the group's info files are synced before any of its items moves.
TEST(Trash, NoItemMovesBeforeItsTrashInfoIsOnDisk) {
    TempHome home;
    Trash trash(kHomeOnly);
    const std::string folder = home.path("Library/Caches/Cut");
    const std::string trashFolder = home.dataHome() + "/Trash";
    writeFile(folder + "/seed", "x");
    trash.moveToTrash(folder + "/seed"); // the Trash's folders exist before the watch starts
    std::vector<TrashMove> moves;
    for (int i = 0; i < 4; ++i) moves.push_back({"f" + std::to_string(i), folder + "/f" + std::to_string(i)});
    const int steps = test::crashAtEveryStep(
        trashFolder + "/info",
        [&] {
            removeTree(trashFolder + "/files");
            removeTree(trashFolder + "/info");
            makeFolderChainNoFollow(trashFolder, "files", 0700);
            makeFolderChainNoFollow(trashFolder, "info", 0700);
            for (const auto& move : moves) writeFile(move.path, move.itemName);
        },
        [&] {
            UniqueFd parent = openFolderNoFollow(folder);
            trash.moveAllToTrashAt(parent.get(), moves);
        },
        [&](int step) {
            for (const auto& name : folderNames(trashFolder + "/files"))
                EXPECT_TRUE(lexists(trashFolder + "/info/" + name + ".trashinfo"))
                    << name << " has no .trashinfo after a crash at step " << step;
        });
    // One sync for the group, then each move.
    EXPECT_EQ(steps, 1 + static_cast<int>(moves.size()));
}

} // namespace
} // namespace orvel::platform
