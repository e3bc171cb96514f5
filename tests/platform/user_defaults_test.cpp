/*
 * Checks a string-keyed settings store that layers values saved in one JSON file over registered
 * fallbacks held only in memory. A set updates the value in memory, rewrites the file and returns
 * whether the write worked. A read takes the stored value first, then the registered one, and
 * reports a missing key apart from a wrong type. Observers hear a key when its effective value
 * changes. Later tests cover damaged and unreadable files, failed and interrupted saves, and
 * concurrent writers, each in its own TempHome.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "platform/user_defaults.h"
#include "support/crash_simulator.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

using namespace orvel::platform;
using nlohmann::json;
using orvel::test::readFile;
using orvel::test::TempHome;
using orvel::test::writeFile;

TEST(UserDefaults, TypedReadsTellMissingFromWrongType) {
    TempHome home;
    UserDefaults defaults(home.path("d.json"));
    defaults.registerDefaults({{"orvel-layout", "sidebar"}, {"orvel.library.thumbSize", 120}});
    defaults.set("orvel-low-space-alerts", false);
    defaults.set("ratio", 0.5);
    // A whole number stored as a double still reads as an integer, 7.0 as 7, while 0.5 below must
    // be refused and not rounded.
    defaults.set("whole", 7.0);
    defaults.set("faces.thresholds.v1", json{{"match", 0.6}});

    EXPECT_EQ(defaults.stringValue("orvel-layout").value, "sidebar");
    EXPECT_EQ(defaults.intValue("orvel.library.thumbSize").value, 120);
    EXPECT_EQ(defaults.boolValue("orvel-low-space-alerts").value, false);
    EXPECT_EQ(defaults.doubleValue("ratio").value, 0.5);
    // The integer 120 widens to a double, and it comes from the registered layer, so conversion
    // applies there as well as to stored values.
    EXPECT_EQ(defaults.doubleValue("orvel.library.thumbSize").value, 120.0);
    EXPECT_EQ(defaults.intValue("whole").value, 7);
    EXPECT_EQ(defaults.jsonValue("faces.thresholds.v1").value, (json{{"match", 0.6}}));

    // Both flags are compared in each case, so a lookup that failed for one reason cannot also
    // claim the other.
    struct Case {
        Lookup<int64_t> lookup;
        bool missing, wrongType;
    } ints[] = {
        {defaults.intValue("absent"), true, false},
        {defaults.intValue("orvel-layout"), false, true},
        {defaults.intValue("ratio"), false, true}, // 0.5 is no integer
        {defaults.intValue("orvel-low-space-alerts"), false, true},
    };
    for (const auto& c : ints) {
        EXPECT_FALSE(c.lookup);
        EXPECT_EQ(c.lookup.missing, c.missing);
        EXPECT_EQ(c.lookup.wrongType, c.wrongType);
    }
    auto layoutAsBool = defaults.boolValue("orvel-layout");
    EXPECT_TRUE(layoutAsBool.wrongType);
    // The fallback also applies to a wrong type: "sidebar" is not coerced to a bool, so the caller
    // gets the true it passed in.
    EXPECT_TRUE(layoutAsBool.value_or(true));
    // Conversion to a plain optional keeps only presence and value; the missing and wrongType
    // flags are lost.
    std::optional<bool> missingBool = defaults.boolValue("absent");
    EXPECT_FALSE(missingBool);
}

TEST(UserDefaults, StoredValueWinsOverRegisteredAndRemoveRestoresIt) {
    TempHome home;
    UserDefaults defaults(home.path("d.json"));
    defaults.registerDefaults({{"orvel-last-screen", "overview"}});
    defaults.set("orvel-last-screen", "storage");
    EXPECT_EQ(defaults.stringValue("orvel-last-screen").value, "storage");
    // Only the stored "storage" goes; the registered "overview" was hidden, not replaced, and
    // shows again.
    defaults.remove("orvel-last-screen");
    EXPECT_EQ(defaults.stringValue("orvel-last-screen").value, "overview");
}

TEST(UserDefaults, ObserversHearOnlyRealChanges) {
    TempHome home;
    UserDefaults defaults(home.path("d.json"));
    std::vector<std::string> heard;
    int token = defaults.addObserver([&](const std::string& key) { heard.push_back(key); });

    defaults.registerDefaults({{"theme", "system"}}); // effective value appears
    defaults.set("theme", "navy");                    // changes
    defaults.set("theme", "navy");                    // same value: silent
    defaults.set("alerts", true);                     // new key
    defaults.remove("absent");                        // nothing stored: silent
    defaults.registerDefaults({{"theme", "ivory"}});  // hidden by the stored value: silent
    // Heard once here because the key is new. Registering the same value next changes nothing a
    // reader can see, and neither does the removal after it.
    defaults.set("same", "system");
    defaults.registerDefaults({{"same", "system"}});
    defaults.remove("same");  // falls back to an equal registered value: silent
    defaults.remove("theme"); // back to the registered "ivory"
    // In order: registering "system", setting "navy", setting alerts, setting same, and removing
    // theme, which turns "navy" into "ivory".
    EXPECT_THAT(heard, testing::ElementsAre("theme", "theme", "alerts", "same", "theme"));

    defaults.removeObserver(token);
    // This is a real change from true to false, so a sixth entry would appear if the observer were
    // still attached.
    defaults.set("alerts", false);
    EXPECT_EQ(heard.size(), 5u);
}

TEST(UserDefaults, ValuesPersistButRegisteredOnesAreNotWritten) {
    TempHome home;
    const std::string path = home.path("config/d.json");
    {
        // The first store is destroyed at the end of this scope, so the checks below see only what
        // reached the disk.
        UserDefaults defaults(path);
        defaults.registerDefaults({{"ApplePersistenceIgnoreState", true}});
        EXPECT_TRUE(defaults.set("orvel.library.output", "/Volumes/Photos/Library"));
    }
    EXPECT_EQ(json::parse(readFile(path)), (json{{"orvel.library.output", "/Volumes/Photos/Library"}}));
    // Searches the raw text because parsing would hide the difference: "\/" and "/" decode to the
    // same string.
    EXPECT_NE(readFile(path).find("\"/Volumes/Photos/Library\""), std::string::npos); // slashes not escaped

    UserDefaults reopened(path);
    EXPECT_EQ(reopened.stringValue("orvel.library.output").value, "/Volumes/Photos/Library");
    // Registered values last only as long as the object, so a program has to register them again
    // on every run.
    EXPECT_TRUE(reopened.boolValue("ApplePersistenceIgnoreState").missing);
}

TEST(UserDefaults, DamagedFileIsSetAsideNotOverwritten) {
    // Three kinds of damage: text that does not parse, valid JSON whose root is not an object, and
    // a file with no bytes at all.
    for (const char* damaged : {"{not json", "[1, 2]", ""}) {
        TempHome home;
        const std::string path = home.path("d.json");
        writeFile(path, damaged);
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.stringValue("orvel-theme").missing) << damaged;
        EXPECT_TRUE(defaults.set("orvel-theme", "navy"));

        std::vector<std::string> asides;
        // The name kept for a damaged file has a varying tail after "corrupt-", so the folder is
        // searched by prefix.
        for (const auto& entry : std::filesystem::directory_iterator(home.home()))
            if (entry.path().filename().string().starts_with("d.json.corrupt-")) asides.push_back(entry.path());
        // Must stop the test on failure, since the next line indexes the first entry.
        ASSERT_EQ(asides.size(), 1u) << damaged;
        EXPECT_EQ(readFile(asides[0]), damaged);
        EXPECT_EQ(json::parse(readFile(path)), (json{{"orvel-theme", "navy"}}));
    }
}

TEST(UserDefaults, WriteFailureKeepsValueForThisRun) {
    TempHome home;
    // A regular file stands where the store needs a folder, so the save fails whatever rights the
    // test runs with.
    writeFile(home.path("blocker"), "");
    UserDefaults defaults(home.path("blocker/d.json"));
    EXPECT_FALSE(defaults.set("orvel-layout", "rail"));
    // The failed save does not roll the value back; reads keep returning "rail" from memory.
    EXPECT_EQ(defaults.stringValue("orvel-layout").value, "rail");
}

TEST(UserDefaults, StandardFollowsTheConfigurationFolder) {
    TempHome home;
    // The home is set up before standard() is asked for its path, because the expected path lies
    // under that home's configuration folder.
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.filePath(), home.configHome() + "/Orvel/defaults.json");
    EXPECT_EQ(&defaults, &UserDefaults::standard());
}

TEST(UserDefaults, ConcurrentWritersLoseNothing) {
    TempHome home;
    UserDefaults defaults(home.path("d.json"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Keys run from "k0-0" to "k3-24" and never collide, so 4 times 25 sets must leave
            // exactly 100 entries. A save built from a stale copy of the values would drop some.
            for (int i = 0; i < 25; ++i) defaults.set("k" + std::to_string(t) + "-" + std::to_string(i), i);
        });
    // Every writer must finish before the file is read and before the store they share by
    // reference is destroyed.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(json::parse(readFile(home.path("d.json"))).size(), 100u);
}

TEST(UserDefaults, UnreadableFileIsNeverReplaced) {
    TempHome home;
    ::chmod(home.root().c_str(), 0711);
    ::chmod(home.home().c_str(), 0777); // the folder would let anyone replace the file
    const std::string path = home.path("d.json");
    writeFile(path, R"({"orvel-theme":"navy"})");
    ::chmod(path.c_str(), 0600);
    // Mode 0600 does not stop root or the owner, so the store has to run as another user for the
    // read to fail.
    EXPECT_TRUE(orvel::test::runAsUnprivileged([&] {
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.stringValue("orvel-theme").missing);
        // To a reader the unreadable file looks like a missing key, but a write must be refused,
        // or it would replace settings that were never loaded. The new value still holds in
        // memory.
        EXPECT_FALSE(defaults.set("orvel-theme", "ivory"));
        EXPECT_EQ(defaults.stringValue("orvel-theme").value, "ivory");
    }));
    EXPECT_EQ(readFile(path), R"({"orvel-theme":"navy"})");
}

// A file nested 10^5 deep is damaged: set aside, never a crash on the next write.
TEST(UserDefaults, DeeplyNestedFileIsSetAside) {
    TempHome home;
    const std::string path = home.path("d.json");
    const std::string deep = "{\"orvel-x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    writeFile(path, deep);
    UserDefaults defaults(path);
    EXPECT_TRUE(defaults.set("orvel-screen", "review"));
    EXPECT_EQ(json::parse(readFile(path)), (json{{"orvel-screen", "review"}}));
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.home()))
        if (entry.path().filename().string().starts_with("d.json.corrupt-")) {
            ++aside;
            EXPECT_EQ(readFile(entry.path().string()), deep);
        }
    EXPECT_EQ(aside, 1);

    // The same depth rule applies to writing: 300 wrappers around an empty array are refused, so
    // the store does not save a file it would set aside on the next load.
    json tooDeep = json::array();
    for (int i = 0; i < 300; ++i) tooDeep = json::array({tooDeep});
    EXPECT_FALSE(defaults.set("nested", tooDeep));
}

TEST(UserDefaults, ACrashAtAnyStepOfASaveLeavesTheOldOrTheNewFile) {
    TempHome home;
    const std::string folder = home.path("conf");
    const std::string path = folder + "/d.json";
    // The spacing around the colon is deliberate test data: the old file is recognised by its
    // exact text, the new one by its parsed content.
    const std::string before = "{\n  \"a\" : 1\n}\n";
    const int steps = orvel::test::crashAtEveryStep(
        folder,
        [&] {
            // Each simulated crash starts from the same old file, with nothing left over from the
            // run before.
            std::filesystem::remove_all(folder);
            writeFile(path, before);
        },
        [&] { UserDefaults(path).set("b", 2); },
        [&](int step) {
            SCOPED_TRACE(step);
            const std::string now = readFile(path);
            EXPECT_TRUE(now == before || json::parse(now) == (json{{"a", 1}, {"b", 2}})) << now;
        });
    // Pins the number of steps in a save, so a step added or dropped fails here even when every
    // crash left a good file.
    EXPECT_EQ(steps, 3);
}
