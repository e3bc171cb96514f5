/*
 * Pins down how OrganizerSettings moves between defaults, JSON text and a file on disk. fromJson
 * fills each missing or unusable key from the defaults on its own, so one bad value does not cost
 * the others. load turns a missing or unreadable file into plain defaults and leaves it untouched;
 * the next save then sets the unreadable file aside before writing. save creates the folders it
 * needs, throws orvel::Error when it cannot, and replaces an existing file so that a crash leaves
 * either the old or the new settings.
 */
#include "core/organizer_settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/app_paths.h"
#include "platform/error.h"
#include "support/crash_simulator.h"
#include "support/temp_home.h"

namespace orvel::core {
namespace {

using nlohmann::json;

// The home folder and user name are fixed, so expected paths do not depend on the machine. Text
// that is not JSON throws in json::parse, before fromJson runs.
OrganizerSettings decode(const std::string& text) {
    return OrganizerSettings::fromJson(json::parse(text), "/Users/anna", "anna");
}

TEST(OrganizerSettings, Defaults) {
    const auto s = OrganizerSettings::defaults("/Users/anna", "anna");
    EXPECT_EQ(s.profileName, "anna");
    EXPECT_EQ(s.sources,
              (std::vector<SourceFolder>{
                  {"/Users/anna/Downloads", true}, {"/Users/anna/Desktop", true}, {"/Users/anna/Documents", true}}));
    EXPECT_EQ(s.protectedPaths,
              (std::vector<std::string>{"/Users/anna/.ssh", "/Users/anna/.gnupg", "/Users/anna/.local/share/keyrings",
                                        "/Users/anna/private_keys", "/Users/anna/.private_keys"}));
    EXPECT_EQ(s.vaultPath, std::nullopt);
    EXPECT_EQ(s.minFreeBytes, 20'000'000'000);
    EXPECT_EQ(s.largeFileBytes, 2'000'000'000);
    EXPECT_EQ(s.cacheMaxAgeDays, 7);
    EXPECT_EQ(s.appUnusedDays, 90);
    EXPECT_TRUE(s.keepOriginals);
    EXPECT_EQ(s.transferMode, TransferMode::fastest);
    EXPECT_EQ(s.emptyTrashInterval, EmptyTrashInterval::never);
    EXPECT_EQ(OrganizerSettings::defaults("/h", "").profileName, "Library");
    EXPECT_EQ(decode("{}"), OrganizerSettings::defaults("/Users/anna", "anna"));
}

TEST(OrganizerSettings, ForgivingDecoderFallsBackPerKey) {
    const auto defaults = OrganizerSettings::defaults("/Users/anna", "anna");

    auto s = decode(R"({"sources": [], "profileName": ""})");
    EXPECT_EQ(s.sources, defaults.sources);
    EXPECT_EQ(s.profileName, "");

    // One entry without its enabled key discards the whole list, yet keepOriginals from the same
    // text still takes effect.
    s = decode(R"({"sources": [{"path": "/x"}], "keepOriginals": false})");
    EXPECT_EQ(s.sources, defaults.sources);
    EXPECT_FALSE(s.keepOriginals);

    s = decode(R"({"sources": [{"path": "/x", "enabled": false}]})");
    EXPECT_EQ(s.sources, (std::vector<SourceFolder>{{"/x", false}}));

    // Default paths come first whatever the text lists, then its own additions once each:
    // /Users/anna/.ssh is already a default and the second /Volumes/Backup is a repeat, so one
    // path is added. A settings file can thus add protected paths but not remove the default ones.
    s = decode(R"({"protectedPaths": ["/Volumes/Backup", "/Users/anna/.ssh", "/Volumes/Backup"]})");
    auto expected = defaults.protectedPaths;
    expected.push_back("/Volumes/Backup");
    EXPECT_EQ(s.protectedPaths, expected);
    // A single value that is not a string drops the whole list, including the valid /a.
    EXPECT_EQ(decode(R"({"protectedPaths": ["/a", 3]})").protectedPaths, defaults.protectedPaths);
    // A file written with the older default list keeps every path of it, the new key folders first.
    s = decode(R"({"protectedPaths": ["/Users/anna/Library", "/Users/anna/.ssh", "/Users/anna/private_keys",
                                      "/Users/anna/.private_keys"]})");
    expected = defaults.protectedPaths;
    expected.push_back("/Users/anna/Library");
    EXPECT_EQ(s.protectedPaths, expected);

    EXPECT_EQ(decode(R"({"vaultPath": ""})").vaultPath, std::nullopt);
    EXPECT_EQ(decode(R"({"vaultPath": null})").vaultPath, std::nullopt);
    EXPECT_EQ(decode(R"({"vaultPath": "/v"})").vaultPath, "/v");
    EXPECT_EQ(decode(R"({"lastTrashEmptiedAt": ""})").lastTrashEmptiedAt, std::nullopt);

    EXPECT_EQ(decode(R"({"transferMode": "turbo"})").transferMode, TransferMode::fastest);
    EXPECT_EQ(decode(R"({"transferMode": "gentle"})").transferMode, TransferMode::gentle);
    EXPECT_EQ(decode(R"({"emptyTrashInterval": "monthly"})").emptyTrashInterval, EmptyTrashInterval::never);
    EXPECT_EQ(decode(R"({"emptyTrashInterval": "weekly"})").emptyTrashInterval, EmptyTrashInterval::weekly);

    // Unlike the path lists, this one drops only the entry it does not know and keeps repeats, so
    // three values become two.
    EXPECT_EQ(decode(R"({"autoKinds": ["photo", "banana", "photo"]})").autoKinds,
              (std::vector<CatalogKind>{CatalogKind::photo, CatalogKind::photo}));
    EXPECT_TRUE(decode(R"({"autoKinds": "photo"})").autoKinds.empty());
    EXPECT_EQ(decode(R"({"launchAtLogin": "yes", "setupComplete": true})").launchAtLogin, false);
}

TEST(OrganizerSettings, IntegersMustBeWholeAndFitTheField) {
    // Both fields get the same JSON text, so a row shows where the 64-bit and the int field
    // differ: 3000000000 fits minFreeBytes, but exceeds the int limit of 2147483647 and leaves
    // cacheMaxAgeDays at its default 7. INT64_MAX is the last value minFreeBytes takes; one more
    // falls back to 20000000000. 7.0 passes because it is whole, and -3 is taken as it stands.
    const struct {
        const char* value;
        int64_t minFree;
        int cacheDays;
    } cases[] = {
        {"7", 7, 7},
        {"7.0", 7, 7},
        {"7.5", 20'000'000'000, 7},
        {"\"20\"", 20'000'000'000, 7},
        {"true", 20'000'000'000, 7},
        {"-3", -3, -3},
        {"3000000000", 3'000'000'000, 7},
        {"9223372036854775807", INT64_MAX, 7},
        {"9223372036854775808", 20'000'000'000, 7},
        {"1e300", 20'000'000'000, 7},
    };
    for (const auto& c : cases) {
        // The value is pasted in as raw JSON, which is why the row with the text 20 carries its
        // own quotes.
        const std::string body =
            std::string(R"({"minFreeBytes": )") + c.value + R"(, "cacheMaxAgeDays": )" + c.value + "}";
        const auto s = decode(body);
        EXPECT_EQ(s.minFreeBytes, c.minFree) << c.value;
        EXPECT_EQ(s.cacheMaxAgeDays, c.cacheDays) << c.value;
    }
}

TEST(OrganizerSettings, LoadFallsBackToDefaultsForBadFiles) {
    test::TempHome home;
    // load takes only a path, so the defaults it falls back on come from the home folder and user
    // name of the running process.
    const auto defaults = OrganizerSettings::defaults(home.home(), platform::AppPaths::userName());
    const std::string file = home.path("settings.json");
    EXPECT_EQ(OrganizerSettings::load(file), defaults);
    for (const char* body : {"[1, 2]", "not json", "", "{\"profileName\": "}) {
        test::writeFile(file, body);
        EXPECT_EQ(OrganizerSettings::load(file), defaults) << body;
        // load must not rewrite a file it could not use; keeping it aside is left to save.
        EXPECT_EQ(test::readFile(file), body);
    }
    test::writeFile(file, R"({"profileName": "Ben", "minFreeBytes": "20"})");
    auto loaded = OrganizerSettings::load(file);
    EXPECT_EQ(loaded.profileName, "Ben");
    EXPECT_EQ(loaded.minFreeBytes, defaults.minFreeBytes);
}

TEST(OrganizerSettings, SaveWritesAllKeysSortedWithPlainSlashesAndRoundTrips) {
    test::TempHome home;
    auto s = OrganizerSettings::defaults(home.home(), platform::AppPaths::userName());
    s.vaultPath = home.path("Vault");
    s.autoKinds = {CatalogKind::video};
    s.transferMode = TransferMode::gentle;
    // Neither deep nor folder exists yet; save has to create both.
    const std::string file = home.path("deep/folder/organizer-settings.json");
    s.save(file);

    const std::string text = test::readFile(file);
    EXPECT_NE(text.find(home.path("Vault")), std::string::npos) << "slashes must not be escaped";
    EXPECT_NE(text.find('\n'), std::string::npos) << "pretty-printed";
    const json written = json::parse(text);
    // Unset optional values are written as null rather than left out, so they count among the 15;
    // adding a setting changes this number.
    ASSERT_EQ(written.size(), 15u);
    EXPECT_TRUE(written["lastTrashEmptiedAt"].is_null());
    EXPECT_LT(text.find("\"appUnusedDays\""), text.find("\"autoKinds\""));
    EXPECT_LT(text.find("\"transferMode\""), text.find("\"vaultPath\""));
    EXPECT_EQ(OrganizerSettings::load(file), s);

    s.vaultPath.reset();
    s.save(file);
    EXPECT_TRUE(json::parse(test::readFile(file))["vaultPath"].is_null());
}

TEST(OrganizerSettings, SaveFailsWhenTheFolderCannotBeCreated) {
    test::TempHome home;
    // A regular file in the middle of the path makes creating the folder fail whatever permissions
    // the user has.
    test::writeFile(home.path("blocker"), "a file, not a folder");
    const std::string file = home.path("blocker/sub/organizer-settings.json");
    EXPECT_THROW(OrganizerSettings::defaults(home.home(), "anna").save(file), orvel::Error);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Defaults written over a file that could not be read would lose the user's
// protected paths for good: the file is kept aside first.
TEST(OrganizerSettings, SaveKeepsAFileThatCouldNotBeReadAside) {
    test::TempHome home;
    const std::string file = home.path("conf/settings.json");
    // The brackets balance, so this is well-formed JSON that is unusable for its depth and for not
    // being an object.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The byte 0xFF cannot occur in UTF-8; the rest is a proper object with a protected path worth
    // keeping.
    const std::string badUtf8 = "{\"profileName\": \"Ben\xff\", \"protectedPaths\": [\"/secret\"]}";
    for (const std::string& body : {badUtf8, deep, std::string("not json")}) {
        // Starting without the folder each round keeps the count of set-aside files at one per
        // body.
        std::filesystem::remove_all(home.path("conf"));
        test::writeFile(file, body);
        auto loaded = OrganizerSettings::load(file);
        EXPECT_EQ(loaded.profileName,
                  OrganizerSettings::defaults(home.home(), platform::AppPaths::userName()).profileName);
        loaded.save(file);
        EXPECT_EQ(OrganizerSettings::load(file), loaded);
        int aside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(home.path("conf")))
            if (entry.path().filename().string().starts_with("settings.json.corrupt-")) {
                ++aside;
                EXPECT_EQ(test::readFile(entry.path().string()), body);
            }
        EXPECT_EQ(aside, 1);
    }

    // A FIFO at the settings path reads as unreadable at once instead of hanging.
    std::filesystem::remove_all(home.path("conf"));
    std::filesystem::create_directories(home.path("conf"));
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(OrganizerSettings::load(file), OrganizerSettings::defaults(home.home(), platform::AppPaths::userName()));
}

TEST(OrganizerSettings, ACrashAtAnyStepOfASaveLeavesTheOldOrTheNewFile) {
    test::TempHome home;
    const std::string folder = home.path("conf");
    const std::string file = folder + "/settings.json";
    auto older = OrganizerSettings::defaults(home.home(), "anna");
    auto newer = older;
    newer.profileName = "Ben";
    const int steps = test::crashAtEveryStep(
        folder,
        [&] {
            std::filesystem::remove_all(folder);
            older.save(file);
        },
        [&] { newer.save(file); },
        [&](int step) {
            SCOPED_TRACE(step);
            // Parsed directly rather than through load, which would turn a torn file into defaults
            // instead of failing the test.
            const auto now = OrganizerSettings::fromJson(json::parse(test::readFile(file)), home.home(), "anna");
            EXPECT_TRUE(now == older || now == newer);
        });
    // Pins the number of steps at which a save can be interrupted; changing how save reaches the
    // disk can change it.
    EXPECT_EQ(steps, 3);
}

TEST(OrganizerSettings, DefaultFileLocation) {
    test::TempHome home;
    EXPECT_EQ(OrganizerSettings::defaultFileURL(), home.supportFolder() + "/organizer-settings.json");
    // The override is returned as given; the ~ is not expanded here.
    setenv("ORVEL_SETTINGS_FILE", "~/custom.json", 1);
    EXPECT_EQ(OrganizerSettings::defaultFileURL(), "~/custom.json");
    setenv("ORVEL_SETTINGS_FILE", "", 1);
    EXPECT_EQ(OrganizerSettings::defaultFileURL(), home.supportFolder() + "/organizer-settings.json");
}

} // namespace
} // namespace orvel::core
