#include <gtest/gtest.h>

#include <map>

#include "cleanup/cleanup_app_guard.h"

using namespace orvel::cleanup;

namespace {

// Answers from a table and counts every question.
class FakeApps final : public RunningAppChecking {
public:
    explicit FakeApps(std::set<std::string> running) : running_(std::move(running)) {}
    bool isRunning(const std::string& bundleID) override {
        ++asked[bundleID];
        return running_.contains(bundleID);
    }
    std::map<std::string, int> asked;

private:
    std::set<std::string> running_;
};

CleanupCandidate item(const std::string& rootID, const std::string& name) {
    return {rootID,
            rootID,
            rootID == "trash" ? CleanupKind::trash : CleanupKind::cache,
            "/r/" + rootID + "/" + name,
            name,
            1,
            std::nullopt,
            false};
}

} // namespace

TEST(CleanupAppGuard, BundleIdentifierFormAndDisplayNames) {
    const std::vector<std::pair<std::string, bool>> forms{
        {"com.apple.Safari", true}, {"ab.cd-e.F_1", true}, {"org.gnome.Épiphanie", true}, {"Homebrew", false},
        {"ab.cd", false},           {"ab..cd", false},     {"9ab.cd.ef", false},          {"ab.c d.ef", false},
        {"äb.cd.ef", false},        {"ab.cd.", false},     {"ab.cd.e\xff", false}};
    for (const auto& [name, expected] : forms) EXPECT_EQ(CleanupAppGuard::looksLikeBundleID(name), expected) << name;

    const std::vector<std::pair<std::string, std::string>> names{{"ab.cd.Ef", "Ef"},
                                                                 {"ab.Cd.ef", "Cd"},
                                                                 {"ab.cd.ef", "ef"},
                                                                 {"ab.cd.client", "client"},
                                                                 {"", ""},
                                                                 {"...", "..."},
                                                                 {"com.apple.dt.Xcode", "Xcode"},
                                                                 {"com.apple.Safari", "Safari"}};
    for (const auto& [id, expected] : names) EXPECT_EQ(CleanupAppGuard::displayName(id), expected) << id;
}

TEST(CleanupAppGuard, OwnersOfEachRoot) {
    EXPECT_EQ(CleanupAppGuard::owner(item("derived-data", "Proj-abc")),
              (CleanupAppOwner{"com.apple.dt.Xcode", "Xcode"}));
    EXPECT_EQ(CleanupAppGuard::owner(item("user-caches", "org.example.Tool")),
              (CleanupAppOwner{"org.example.Tool", "Tool"}));
    EXPECT_EQ(CleanupAppGuard::owner(item("user-caches", "Homebrew")), std::nullopt);
    EXPECT_EQ(CleanupAppGuard::owner(item("npm-cache", "com.apple.Safari")), std::nullopt);
    EXPECT_EQ(CleanupAppGuard::owner(item("trash", "com.apple.Safari")), std::nullopt);
}

TEST(CleanupAppGuard, BlockersAskEachApplicationOnce) {
    std::vector<CleanupCandidate> items;
    for (int i = 0; i < 30; ++i) items.push_back(item("derived-data", "Proj-" + std::to_string(i)));
    items.push_back(item("user-caches", "com.apple.Safari"));
    items.push_back(item("user-caches", "Safari"));
    items.push_back(item("npm-cache", "com.apple.Safari"));
    items.push_back(item("trash", "com.apple.Safari"));

    FakeApps xcode({"com.apple.dt.Xcode", "Safari"});
    const auto blocked = CleanupAppGuard::blockers(items, xcode);
    EXPECT_EQ(blocked, std::vector<CleanupCandidate>(items.begin(), items.begin() + 30));
    EXPECT_EQ(xcode.asked, (std::map<std::string, int>{{"com.apple.Safari", 1}, {"com.apple.dt.Xcode", 1}}));

    FakeApps safari({"com.apple.Safari"});
    EXPECT_EQ(CleanupAppGuard::blockers(items, safari), std::vector<CleanupCandidate>{items[30]});
    // Answers are not kept between calls.
    CleanupAppGuard::blockers(items, safari);
    EXPECT_EQ(safari.asked["com.apple.Safari"], 2);

    NoRunningApps none;
    EXPECT_TRUE(CleanupAppGuard::blockers(items, none).empty());
    // Neither has a Linux build, so the system checker never blocks them.
    SystemRunningApps system;
    EXPECT_TRUE(CleanupAppGuard::blockers(items, system).empty());
}
