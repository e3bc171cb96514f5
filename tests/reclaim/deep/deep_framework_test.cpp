/*
 * Checks the shared base of the deep detectors: measuring with limits on time and reach, the last
 * filter before candidates leave a run, the only two simctl listings that may be started, and the
 * reading of simulator device folders. A DeepRun carries state from measure() to finish(): whether
 * time ran out, which places were refused and which notes were collected, so the tests measure
 * first and then look at what finish() makes of it. Tests that need a mount skip themselves where
 * mounting is not allowed.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <plist/plist.h>

#include "platform/formatters.h"
#include "reclaim/deep/deep_run.h"
#include "reclaim/support/deep_fixture.h"
#include "support/fake_home.h"
#include "support/run_as_unprivileged.h"

using namespace orvel::reclaim;
using namespace orvel::test::deep;
using orvel::test::FakeHome;
using orvel::test::TempHome;

TEST(DeepRun, MeasuresFilesAndFoldersWithoutFollowingLinks) {
    TempHome home;
    FakeHome fake(home);
    // The sizes differ so that each sum shows which file was counted or missed. The hard link
    // shares the data of a.bin, and both links lead to a folder much larger than all the rest.
    fake.file("m/a.bin", 10'000)
        .file("m/sub/b.log", 5'000)
        .file("m/sub/c.bin", 3'000)
        .file("m/Caches/x.bin", 20'000)
        .file("m/deep/Caches/y.bin", 7'000)
        .hardLink("m/hard", "m/a.bin")
        .file("big/huge.bin", 200'000)
        .link("m/link", fake.path("big"))
        .link("to-big", fake.path("big"));
    ASSERT_EQ(::mkfifo(fake.path("m/pipe").c_str(), 0644), 0);
    // Only b.log keeps a fresh time, so it alone decides the newest time of the tree. The hard
    // link ages along with a.bin because both names share one inode.
    for (const char* old : {"m/a.bin", "m/sub/c.bin", "m/Caches/x.bin", "m/deep/Caches/y.bin"}) fake.aged(old, 10);
    const int64_t a = blocks(fake.path("m/a.bin")), log = blocks(fake.path("m/sub/b.log")),
                  c = blocks(fake.path("m/sub/c.bin")), x = blocks(fake.path("m/Caches/x.bin")),
                  y = blocks(fake.path("m/deep/Caches/y.bin"));

    DeepRun run(contextAt(home.home()), DeepDetectorConfig{});
    auto link = run.measure(fake.path("to-big"));
    // A link given as the starting point counts as absent and is not resolved to its target.
    EXPECT_FALSE(link.exists);
    EXPECT_EQ(link.bytes, 0);

    auto file = run.measure(fake.path("m/a.bin"));
    EXPECT_TRUE(file.exists && file.complete());
    EXPECT_EQ(file.files, 1);
    EXPECT_EQ(file.bytes, a);
    EXPECT_EQ(file.newest, DeepFS::allocated(fake.path("m/a.bin"))->mtime);
    // The access time is collected for folders only; a single file leaves it unset.
    EXPECT_EQ(file.newestAccess, std::nullopt);

    auto all = run.measure(fake.path("m"));
    EXPECT_EQ(all.bytes, 2 * a + log + c + x + y); // every hard link counts, the link and the FIFO do not
    // a.bin, its hard link, b.log, c.bin, x.bin and y.bin.
    EXPECT_EQ(all.files, 6);
    EXPECT_TRUE(all.complete());
    EXPECT_TRUE(all.newestAccess.has_value());

    // The second argument judges by bare name and only the direct children of the measured folder,
    // so deep/Caches still counts.
    auto skipped = run.measure(fake.path("m"), [](const std::string& name) { return name == "Caches"; });
    EXPECT_EQ(skipped.bytes, 2 * a + log + c + y); // only the top-level Caches is left out

    // The third argument judges each file at any depth by its full path, and what it takes out is
    // counted separately instead of vanishing.
    auto excluded =
        run.measure(fake.path("m"), {}, [](const std::string& path, int64_t) { return path.ends_with(".log"); });
    EXPECT_EQ(excluded.bytes, 2 * a + c + x + y);
    EXPECT_EQ(excluded.excludedBytes, log);
    EXPECT_EQ(excluded.excludedFiles, 1);
    // The fresh log file would be the newest; excluded, it moves nothing.
    EXPECT_LT(*excluded.newest, *all.newest - std::chrono::hours(24 * 9));
    EXPECT_FALSE(run.stopped());
    EXPECT_TRUE(run.denied().empty());
}

TEST(DeepRun, ListsAnotherVolumeWithoutEnteringIt) {
    TempHome home;
    FakeHome fake(home);
    fake.file("m/own.bin", 8'192).folder("m/mnt");
    if (::mount("tmpfs", fake.path("m/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    orvel::test::writeFile(fake.path("m/mnt/on-tmpfs.bin"), std::string(8192, 't'));
    DeepRun run(contextAt(home.home()), DeepDetectorConfig{});
    // The trailing slash must not show up as a double slash in the reported path below. The
    // measuring has to come before the unmount, or the folder would be an ordinary empty one.
    auto measured = run.measure(fake.path("m") + "/");
    ::umount(fake.path("m/mnt").c_str());
    EXPECT_EQ(measured.otherVolumes, std::vector<std::string>{fake.path("m/mnt")});
    // Only own.bin: the file on the tmpfs is not counted, and the mount is named once in the
    // evidence instead.
    EXPECT_EQ(measured.files, 1);
    EXPECT_EQ(run.evidence(measured).back(), "1 folder on other volumes were not counted");
}

TEST(DeepRun, StopsAtTheDeadlineOrWhenCancelled) {
    TempHome home;
    FakeHome fake(home);
    // Enough files that a walk can be cut off in the middle even if it looks at the clock or the
    // cancel flag only now and then.
    for (int i = 0; i < 300; ++i) fake.file("m/f" + std::to_string(i), 1);

    DeepDetectorConfig late;
    // The deadline has passed as soon as the run begins, so the walk ends before it counts a byte.
    // The folder still exists in the result, which keeps "not measured" apart from "not there".
    late.budget = 0;
    DeepRun past(contextAt(home.home()), late);
    auto cut = past.measure(fake.path("m"));
    EXPECT_TRUE(cut.exists);
    EXPECT_FALSE(cut.complete());
    EXPECT_EQ(cut.bytes, 0);
    EXPECT_TRUE(past.stopped());
    EXPECT_EQ(past.evidence(cut)[0],
              "Size on disk: " + orvel::platform::byteCountFile(0) + " or more (measurement stopped early)");
    EXPECT_EQ(past.finish({}, {}, {}).notes,
              std::vector<std::string>{"Stopped early after the 0s time budget; sizes and results may be incomplete."});
    // A single file is measured whatever the deadline.
    EXPECT_TRUE(past.measure(fake.path("m/f1")).complete());

    DeepRun usual(contextAt(home.home()), DeepDetectorConfig{});
    // Sets the state directly, so the note with the usual budget of 90 seconds can be checked
    // without waiting.
    usual.markStopped();
    EXPECT_EQ(usual.finish({}, {}, {}).notes.back(),
              "Stopped early after the 90s time budget; sizes and results may be incomplete.");
    DeepDetectorConfig odd;
    // The fraction is cut off and not rounded: 12.7 appears as 12s.
    odd.budget = 12.7;
    DeepRun truncated(contextAt(home.home()), odd);
    truncated.markStopped();
    EXPECT_EQ(truncated.finish({}, {}, {}).notes.back(),
              "Stopped early after the 12s time budget; sizes and results may be incomplete.");

    // Cancelled before, and half-way through a walk: never marked stopped.
    DeepRun cancelled(contextAt(home.home(), {}, {}, true), DeepDetectorConfig{});
    EXPECT_FALSE(cancelled.measure(fake.path("m")).complete());
    EXPECT_FALSE(cancelled.stopped());
    EXPECT_EQ(cancelled.finish({}, {}, {}).notes,
              std::vector<std::string>{"Scan was cancelled; results may be incomplete."});
    auto context = contextAt(home.home());
    auto cancel = cancellable(context);
    DeepRun midway(context, DeepDetectorConfig{});
    int seen = 0;
    // The exclusion callback serves as a hook here: it excludes nothing but cancels at the tenth
    // file. The bounds below are wide because the walk need not stop at that very file.
    auto partial = midway.measure(fake.path("m"), {}, [&](const std::string&, int64_t) {
        if (++seen == 10) cancel();
        return false;
    });
    EXPECT_FALSE(partial.complete());
    EXPECT_GT(partial.files, 0);
    EXPECT_LT(partial.files, 300);
    // Cancelling and running out of time are kept apart, as they lead to different notes.
    EXPECT_FALSE(midway.stopped());
}

TEST(DeepRun, RecordsUnreadablePlacesAndGoesOn) {
    TempHome home;
    const std::string shared = FakeHome::sharedFolder(home);
    // Permission bits do not hold back root, so the body runs as another user in a folder shared
    // with that user. If it is still root, the check is skipped.
    EXPECT_TRUE(orvel::test::runAsUnprivileged([&] {
        FakeHome(shared).file("m/a.bin", 4'096).file("m/b/x.bin", 4'096).unreadable("m/b").unreadable("closed");
        if (::geteuid() == 0) GTEST_SKIP() << "nothing is refused to root";
        DeepRun run(contextAt(shared), DeepDetectorConfig{});
        auto measured = run.measure(shared + "/m");
        EXPECT_EQ(measured.denied, std::vector<std::string>{shared + "/m/b"});
        EXPECT_EQ(measured.files, 1);
        auto closed = run.measure(shared + "/closed");
        // Being refused does not make a measurement incomplete: complete() tells about stopping
        // early, and refusals are listed separately.
        EXPECT_TRUE(closed.exists && closed.complete());
        EXPECT_EQ(closed.denied, std::vector<std::string>{shared + "/closed"});
        // The run records the folder that was asked for, /m, while the measurement itself names
        // the exact place, /m/b. The list comes out sorted, not in the order of measuring.
        EXPECT_EQ(run.finish({}, {}, {}).denied, (std::vector<std::string>{shared + "/closed", shared + "/m"}));
    }));
}

TEST(DeepRun, FinishKeepsOnlySafePaths) {
    const std::string home = "/home/a";
    const std::string devices = home + "/Library/Developer/CoreSimulator/Devices/0A1B2C3D-0000-4000-8000-00000000ABCD";
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        std::vector<std::string> protectedPaths;
        bool kept;
    };
    // The test creates none of these paths. A candidate is kept only if it has at least one path
    // and each of them passes; one bad path drops the whole candidate.
    const Case cases[] = {
        {"no paths", {}, {}, false},
        {"relative", {"relative/path"}, {}, false},
        {"dot-dot", {home + "/x/../y"}, {}, false},
        {"the home itself", {home}, {}, false},
        {"key folder", {home + "/.ssh"}, {}, false},
        {"mail", {home + "/Library/Mail/V10"}, {}, false},
        {"password manager word", {home + "/Documents/KeePass backups"}, {}, false},
        {"gpg word", {home + "/GPGTools"}, {}, false},
        {"a simulator device", {devices}, {}, true},
        {"one bad path spoils the rest", {devices, home + "/.gnupg/x"}, {}, false},
        {"inside protected Library", {devices}, {home + "/Library/"}, false},
        {"the home above protected Library", {home}, {home + "/Library/"}, false},
        {"beside protected Library", {home + "/Library2/x"}, {home + "/Library/"}, true},
        {"inside the vault", {home + "/Stuff/Vault/2024/x"}, {}, false},
        {"containing the vault", {home + "/Stuff"}, {}, false},
        {"the vault itself", {home + "/Stuff/Vault"}, {}, false},
        {"allowed root", {"/Library/Developer/CoreSimulator"}, {}, true},
        {"inside the allowed root", {"/Library/Developer/CoreSimulator/Images/x.dmg"}, {}, true},
        {"beside the allowed root", {"/Library/Developer/CoreSimulatorX"}, {}, false},
        {"elsewhere", {"/tmp/x"}, {}, false},
    };
    for (const auto& test : cases) {
        auto context = contextAt(home + "/", test.protectedPaths);
        // The home is given with a trailing slash and the candidates' paths without one, so the
        // comparison must not depend on it. Library2 beside the protected Library/ likewise shows
        // that whole folder names are compared, not bare prefixes.
        context.vaultPath = home + "/Stuff/Vault";
        DeepRun run(context, DeepDetectorConfig{});
        // The second argument names roots outside the home that this call may touch.
        // CoreSimulatorX only shares the beginning of that name and is dropped.
        auto result = run.finish({candidate("c", test.paths)}, {"/Library/Developer/CoreSimulator"}, {});
        EXPECT_EQ(result.candidates.size(), test.kept ? 1u : 0u) << test.what;
    }
    // A vault outside the home holds every candidate back too.
    auto outside = contextAt(home);
    outside.vaultPath = "/Library/Developer/CoreSimulator/Images";
    // The allowed root covers the candidate here, so the vault lying inside the candidate is the
    // only thing that rules it out.
    EXPECT_TRUE(DeepRun(outside, DeepDetectorConfig{})
                    .finish({candidate("c", {"/Library/Developer/CoreSimulator"})}, {"/Library/Developer/"}, {})
                    .candidates.empty());
}

TEST(DeepRun, FinishOrdersBySizeThenIdAndAddsNotes) {
    DeepRun run(contextAt("/home/a"), DeepDetectorConfig{});
    run.notes().push_back("own note");
    run.denied() = {"/home/a/b", "/home/a/a"};
    auto result = run.finish(
        {candidate("b", {"/home/a/b"}, 5), candidate("a", {"/home/a/a"}, 5), candidate("z", {"/home/a/z"}, 9)}, {},
        {"extra"});
    // The largest, z with 9, comes first. The two of size 5 tie and are ordered by id, although b
    // was passed first.
    EXPECT_EQ(ids(result), (std::vector<std::string>{"z", "a", "b"}));
    // The run's own notes precede those passed to finish() and keep their order, whereas the
    // denied places are sorted.
    EXPECT_EQ(result.notes, (std::vector<std::string>{"own note", "extra"}));
    EXPECT_EQ(result.denied, (std::vector<std::string>{"/home/a/a", "/home/a/b"}));
}

TEST(DeepFS, SmallHelpers) {
    TempHome home;
    FakeHome fake(home);
    fake.file("f", 1).link("l", "f");
    auto one = DeepFS::allocated(fake.path("f"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->bytes, blocks(fake.path("f")));
    // Only a regular file gives a size; a link is not followed even though its target is one, and
    // a folder gives none.
    EXPECT_EQ(DeepFS::allocated(fake.path("l")), std::nullopt);
    EXPECT_EQ(DeepFS::allocated(home.home()), std::nullopt);

    EXPECT_TRUE(DeepFS::isUUID("0a1b2c3d-0000-4000-8000-00000000ABCD"));
    // The whole string must match, so a newline after a valid id or a letter before it is enough
    // to fail, and so is an underscore in place of a dash.
    for (const char* name : {"ABC", "0a1b2c3d-0000-4000-8000-00000000ABCD\n", "x0a1b2c3d-0000-4000-8000-00000000ABCD",
                             "0a1b2c3d_0000-4000-8000-00000000ABCD"})
        EXPECT_FALSE(DeepFS::isUUID(name)) << name;

    EXPECT_TRUE(DeepFS::isoDate(std::string("2024-05-01T10:00:00Z")).has_value());
    // Fractions of a second are not accepted; such a date is treated as absent, the same as plain
    // text or no value.
    EXPECT_EQ(DeepFS::isoDate(std::string("2024-05-01T10:00:00.5Z")), std::nullopt);
    EXPECT_EQ(DeepFS::isoDate(std::string("yesterday")), std::nullopt);
    EXPECT_EQ(DeepFS::isoDate(std::nullopt), std::nullopt);

    // Uses the real lookup instead of a replaced one. The type differs between machines, so only
    // its presence and length are checked.
    auto type = DeepDetectorConfig{}.fsType(home.home());
    ASSERT_TRUE(type);
    EXPECT_FALSE(type->empty());
    EXPECT_LE(type->size(), 16u);
    EXPECT_EQ(DeepDetectorConfig{}.fsType(home.home() + "/missing/deeper"), std::nullopt);
}

TEST(DeepReadOnly, OnlyTheTwoListingsRun) {
    const std::string xcrun = "/usr/bin/xcrun";
    struct Case {
        std::string executable;
        std::vector<std::string> arguments;
        bool allowed;
    };
    // A command passes only as a whole: the full path of the tool and the exact arguments in their
    // order and number. A different spelling of the flag, swapped words or one more argument are
    // all refused.
    const Case cases[] = {
        {xcrun, {"simctl", "list", "devices", "-j"}, true},
        {xcrun, {"simctl", "runtime", "list", "-j"}, true},
        {xcrun, {"simctl", "list", "devices", "--json"}, false},
        {xcrun, {"simctl", "devices", "list", "-j"}, false},
        {"xcrun", {"simctl", "list", "devices", "-j"}, false},
        {xcrun, {"simctl", "delete", "all"}, false},
        {xcrun, {"simctl", "list", "devices", "-j", "extra"}, false},
    };
    for (const auto& test : cases) {
        // The message reads the second argument, so each row needs at least two.
        EXPECT_EQ(DeepReadOnly::allowed(test.executable, test.arguments), test.allowed) << test.arguments[1];
        // Refused lines start nothing; the allowed ones find no tool here.
        if (::access(xcrun.c_str(), X_OK) != 0 || !test.allowed) {
            EXPECT_EQ(DeepXcrunRunner().run(test.executable, test.arguments, 1), CommandOutput{});
        }
    }
}

TEST(DeepSimctl, TakesOnlyACleanListing) {
    struct Case {
        const char* what;
        CommandOutput output;
        bool listed;
    };
    // The four values are the output, the exit code, whether the tool was launched and whether it
    // timed out. A listing counts only if it was launched, ended in time with code 0 and printed
    // something.
    const Case cases[] = {
        {"clean", {"{}", 0, true, false}, true},      {"not launched", {"", 0, false, false}, false},
        {"timed out", {"{}", -1, true, true}, false}, {"failed", {"{}", 1, true, false}, false},
        {"empty", {"", 0, true, false}, false},
    };
    for (const auto& test : cases) {
        CannedRunner runner(test.output);
        auto json = DeepSimctl::json(runner, DeepReadOnly::deviceList);
        EXPECT_EQ(json.has_value(), test.listed) << test.what;
        // The runner is called once in each case, so the refusals come from judging its output.
        EXPECT_EQ(runner.calls(), std::vector<std::string>{"/usr/bin/xcrun simctl list devices -j"}) << test.what;
    }
    CannedRunner runner({"{}", 0, true, false});
    // A command outside the two listings is turned away before it reaches the runner, even though
    // this runner would answer cleanly.
    EXPECT_EQ(DeepSimctl::json(runner, {"simctl", "delete", "all"}), std::nullopt);
    EXPECT_TRUE(runner.calls().empty());
}

TEST(SimDeviceInfo, StateNames) {
    // A missing number and an unknown one are different: the first gives Unknown, the second keeps
    // its number in the name.
    const std::pair<std::optional<int64_t>, const char*> cases[] = {
        {std::nullopt, "Unknown"}, {0, "Creating"}, {1, "Shutdown"},  {2, "Booting"}, {3, "Booted"},
        {4, "Shutting down"},      {7, "State 7"},  {-1, "State -1"},
    };
    for (const auto& [state, name] : cases) {
        SimDeviceInfo info;
        info.state = state;
        EXPECT_EQ(info.stateName(), name);
        // Booting and shutting down count as running too, so 2 to 4 are true; a missing state
        // counts as not running.
        EXPECT_EQ(info.running(), state && *state >= 2 && *state <= 4) << name;
    }
}

TEST(SimDeviceInfo, ReadsEveryDeviceFolder) {
    TempHome home;
    FakeHome fake(home);
    const std::string devices = "Library/Developer/CoreSimulator/Devices/";
    writeDevice(fake, devices + kUdidA,
                {.name = "iPhone 15",
                 .runtime = "com.apple.CoreSimulator.SimRuntime.iOS-17-2",
                 .state = 3,
                 .deviceType = "com.apple.CoreSimulator.SimDeviceType.iPhone-15",
                 .lastBooted = "2024-05-01T10:00:00Z"});
    DevicePlist watch;
    watch.name = "Watch";
    watch.state = 1;
    // Written in the binary form, so both kinds of property list are read in this test.
    writeDevice(fake, devices + kUdidB, watch, /*binary=*/true);
    fake.folder(devices + kUdidC);  // no device.plist
    fake.folder(devices + "ABC");   // not a UUID
    fake.file(devices + kUdidD, 1); // a file
    fake.folder(devices + kUdidE);
    ASSERT_EQ(::mkfifo(fake.path(devices + kUdidE + "/device.plist").c_str(), 0644), 0);

    DeepRun run(contextAt(home.home()), DeepDetectorConfig{});
    auto all = SimDeviceInfo::readAll(run);
    ASSERT_TRUE(all);
    // A, B, C and E: a folder with a valid id counts even if its property list is missing or
    // unusable, while ABC and the plain file do not.
    ASSERT_EQ(all->size(), 4u);
    const auto& phone = (*all)[0];
    EXPECT_EQ(phone.udid, kUdidA);
    EXPECT_TRUE(phone.plistReadable);
    EXPECT_EQ(phone.name, "iPhone 15");
    EXPECT_EQ(phone.runtime, "com.apple.CoreSimulator.SimRuntime.iOS-17-2");
    EXPECT_EQ(phone.state, 3);
    // The device type loses its long prefix, but the runtime keeps the full identifier.
    EXPECT_EQ(phone.deviceType, "iPhone-15");
    EXPECT_TRUE(phone.lastBooted.has_value());
    EXPECT_EQ((*all)[1].name, "Watch");
    EXPECT_EQ((*all)[1].state, 1);
    // Compared as a whole against a record with only its id set, so a field filled by mistake
    // would show.
    SimDeviceInfo bare;
    bare.udid = kUdidC;
    EXPECT_EQ((*all)[2], bare);
    bare.udid = kUdidE;
    EXPECT_EQ((*all)[3], bare); // a FIFO is no property list, and no hang

    fake.folder("other");
    ASSERT_EQ(::rename(fake.path("Library/Developer/CoreSimulator/Devices").c_str(), fake.path("other/D").c_str()), 0);
    fake.link("Library/Developer/CoreSimulator/Devices", fake.path("other/D"));
    // The devices could still be reached through the link, but a linked Devices folder is refused
    // as a whole: no list at all, which differs from an empty one.
    EXPECT_EQ(SimDeviceInfo::readAll(run), std::nullopt);
}
