/*
 * Checks where OnboardingStore keeps its file, what it accepts when reading and what it protects
 * when writing. Loading is forgiving: a missing, damaged or unreadable file gives the default
 * progress and stays as it was. Saving is strict: it creates missing folders, sets a damaged file
 * aside before writing a new one, and throws when the target cannot be written or an existing
 * entry cannot be read. Each test works in its own temporary home.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "onboarding/onboarding_store.h"
#include "onboarding/progress_builder.h"
#include "platform/error.h"
#include "support/temp_home.h"

namespace orvel::onboarding {
namespace {

using S = OnboardingStep;
using test::readFile;
using test::writeFile;

TEST(OnboardingStore, FileLocationFollowsUrlThenVariableThenSupportFolder) {
    test::TempHome home;
    EXPECT_EQ(OnboardingStore(std::nullopt, {}).url(), home.supportFolder() + "/onboarding.json");
    // An empty variable counts as unset, so the support folder is used again.
    EXPECT_EQ(OnboardingStore(std::nullopt, {{"ORVEL_ONBOARDING_FILE", ""}}).url(),
              home.supportFolder() + "/onboarding.json");
    // Taken exactly as written: no tilde expansion.
    EXPECT_EQ(OnboardingStore(std::nullopt, {{"ORVEL_ONBOARDING_FILE", "~/o.json"}}).url(), "~/o.json");
    // A path given to the constructor wins over the variable.
    EXPECT_EQ(OnboardingStore("/x/given.json", {{"ORVEL_ONBOARDING_FILE", "/y/env.json"}}).url(), "/x/given.json");
}

TEST(OnboardingStore, ReadsOnlyWholeFilesOfTheThreeKeysAndLeavesOthersAlone) {
    test::TempHome home;
    const std::string path = home.path("onboarding.json");
    struct Case {
        const char* name;
        std::string text;
        std::optional<OnboardingProgress> expected; // none: the default progress
    };
    // A file is taken whole or not at all: one unknown step such as becomeFamous also discards the
    // valid chooseVault beside it. Repeated steps collapse because progress holds sets, and an
    // extra member is ignored.
    const Case cases[] = {
        {"repeated value", R"({"acknowledged":[],"dismissed":false,"skipped":["chooseVault","chooseVault"]})",
         progress(false, {S::chooseVault}, {})},
        {"extra version member", R"({"version":3,"acknowledged":["reviewFreeUpSpace"],"dismissed":true,"skipped":[]})",
         progress(true, {}, {S::reviewFreeUpSpace})},
        {"unknown step", R"({"acknowledged":["chooseVault","becomeFamous"],"dismissed":false,"skipped":[]})",
         std::nullopt},
        {"missing dismissed", R"({"acknowledged":[],"skipped":[]})", std::nullopt},
        {"dismissed not a Bool", R"({"acknowledged":[],"dismissed":1,"skipped":[]})", std::nullopt},
        {"step not text", R"({"acknowledged":[1],"dismissed":false,"skipped":[]})", std::nullopt},
        {"array is an object", R"({"acknowledged":{},"dismissed":false,"skipped":[]})", std::nullopt},
        {"empty", "", std::nullopt},
        {"not JSON", "dismissed = yes", std::nullopt},
        {"not an object", "[]", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.text);
        // An absent expectation means that load() must return a default-built progress, not throw.
        EXPECT_EQ(OnboardingStore(path, {}).load(), c.expected.value_or(OnboardingProgress{}));
        // Reading must not repair or rewrite the file, even when its content was refused.
        EXPECT_EQ(readFile(path), c.text);
    }
    std::filesystem::remove(path);
    EXPECT_EQ(OnboardingStore(path, {}).load(), OnboardingProgress{});
    std::filesystem::create_directory(path); // a folder where the file should be
    EXPECT_EQ(OnboardingStore(path, {}).load(), OnboardingProgress{});
}

TEST(OnboardingStore, SavesThreeSortedKeysIntoMissingFoldersAndReadsThemBack) {
    test::TempHome home;
    const OnboardingStore store(std::nullopt, {{"ORVEL_ONBOARDING_FILE", home.path("new/deeper/onboarding.json")}});
    // The skipped steps are given out of step order, which the set makes irrelevant for the
    // comparison after loading.
    const OnboardingProgress saved = progress(true, {S::connectIPhone, S::chooseVault}, {S::reviewFreeUpSpace});
    store.save(saved);
    EXPECT_EQ(store.load(), saved);
    const std::string text = readFile(store.url());
    EXPECT_NE(text.find('\n'), std::string::npos); // pretty-printed
    const auto a = text.find("\"acknowledged\""), d = text.find("\"dismissed\""), s = text.find("\"skipped\"");
    // Comparing positions in the text checks the written order, which the parsed object would not
    // reveal.
    EXPECT_TRUE(a < d && d < s) << text;
    const auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json.size(), 3u);
    EXPECT_EQ(json["skipped"].size(), 2u);
}

TEST(OnboardingStore, SaveFailsWithoutWritingWhenTheFolderCannotBeMade) {
    test::TempHome home;
    writeFile(home.path("blocker"), "a file, not a folder");
    // The parent of the target is a regular file, so no folder can be created there.
    const OnboardingStore store(home.path("blocker/onboarding.json"), {});
    EXPECT_THROW(store.save(progress(true, {}, {})), Error);
    EXPECT_EQ(readFile(home.path("blocker")), "a file, not a folder");
    // After the failed save, loading still falls back to the default progress.
    EXPECT_EQ(store.load(), OnboardingProgress{});
}

// What load() left alone is not lost to the next save: a damaged or foreign
// file is set aside first, and one that cannot be read makes the save fail.
TEST(OnboardingStore, TheFirstSaveKeepsADamagedFileAndNeverReplacesAnUnreadableOne) {
    test::TempHome home;
    const std::string path = home.path("onboarding.json");
    writeFile(path, "dismissed = yes");
    // The same store object loads and then saves, so the save has to deal with the damaged file
    // that the load passed over.
    const OnboardingStore store(path, {});
    EXPECT_EQ(store.load(), OnboardingProgress{});
    store.save(progress(true, {}, {}));
    EXPECT_EQ(store.load(), progress(true, {}, {}));
    std::vector<std::string> aside;
    // The name set aside ends in a part the test does not know, so entries are matched by prefix.
    // Comparing the whole list also proves that exactly one copy was made.
    for (const auto& entry : std::filesystem::directory_iterator(home.home()))
        if (entry.path().filename().string().starts_with("onboarding.json.corrupt-"))
            aside.push_back(readFile(entry.path()));
    EXPECT_EQ(aside, std::vector<std::string>{"dismissed = yes"});

    const std::string folder = home.path("folder.json");
    std::filesystem::create_directory(folder);
    // A folder at the file's path exists but has no content to read or set aside, so the save must
    // throw and leave it in place.
    const OnboardingStore unreadable(folder, {});
    EXPECT_EQ(unreadable.load(), OnboardingProgress{});
    EXPECT_THROW(unreadable.save(progress(true, {}, {})), Error);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

} // namespace
} // namespace orvel::onboarding
