#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/organizer_settings.h"
#include "platform/cancel_flag.h"
#include "platform/paths.h"
#include "search/search_index.h"
#include "search/vault_indexer.h"
#include "support/temp_home.h"

namespace orvel::search {
namespace {

using Phase = IndexProgress::Phase;

void setMtime(const std::string& path, time_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class VaultIndexerTest : public ::testing::Test {
protected:
    test::TempHome home;
    std::string vault = home.path("Vault");
    std::shared_ptr<SearchIndex> index = std::make_shared<SearchIndex>(home.path("index.sqlite"));
    std::vector<std::string> protectedPaths;
    ExtractionOptions options;
    VaultIndexer::Extract extract; // the real extractor when empty
    std::vector<IndexProgress> events;

    std::string put(const std::string& relative, const std::string& text) {
        const std::string path = vault + "/" + relative;
        test::writeFile(path, text);
        return path;
    }
    VaultIndexer indexer(const std::string& root) const {
        VaultIndexer made(index, root, protectedPaths, options);
        if (extract) made.setExtract(extract);
        return made;
    }
    IndexSummary run(platform::CancelFlag cancel = {}) { return runAt(vault, cancel); }
    IndexSummary runAt(const std::string& root, platform::CancelFlag cancel = {}) {
        events.clear();
        return indexer(root).run([this](const IndexProgress& event) { events.push_back(event); }, cancel);
    }
    std::vector<std::string> found(const std::string& text) {
        std::vector<std::string> paths;
        for (const auto& item : index->search(SearchQuery{.text = text}).items) paths.push_back(item.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    std::vector<std::string> indexedPaths() {
        std::vector<std::string> paths;
        for (const auto& [path, file] : index->existing()) paths.push_back(path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

TEST_F(VaultIndexerTest, IndexesWhatPassesTheRulesAndFollowsChanges) {
    const std::string invoice = put("Bills/invoice.txt", "quarterly invoice for the boat");
    const std::string notes = put("notes.md", "shopping list: apples");
    const std::string photo = put("Bills/photo.jpg", "jpeg bytes"); // no text while recognition is off
    put("Bills/password list.txt", "hunter2");                      // a secret by name
    put(".hidden.txt", "quarterly");                                // hidden: never reached, not counted
    put(".config/app.txt", "quarterly");                            // inside a hidden folder
    put("Tool.app/Contents/readme.txt", "quarterly");               // a package: not entered, not counted
    put("node_modules/lib/index.txt", "quarterly");                 // a skipped folder, counted once
    put("Private/diary.txt", "quarterly");
    put("Bad\xff.txt", "quarterly"); // not UTF-8
    ::symlink(invoice.c_str(), (vault + "/link.txt").c_str());
    ::symlink((vault + "/Bills").c_str(), (vault + "/Linked Bills").c_str());
    ::mkfifo((vault + "/pipe.txt").c_str(), 0600);

    IndexSummary first = run();
    EXPECT_EQ(first, (IndexSummary{4, 4, 0, 0, 0, 5, 0}));
    EXPECT_EQ(found("quarterly"), (std::vector<std::string>{invoice, vault + "/Private/diary.txt"}));
    EXPECT_EQ(index->meta("vaultRoot"), vault);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2], (IndexProgress{Phase::finishing, 4, 4, 0, ""}));
    EXPECT_EQ(events.back(), (IndexProgress{Phase::done, 4, 4, 0, ""}));
    EXPECT_EQ(events.front().phase, Phase::scanning);
    EXPECT_FALSE(events.front().currentName.empty());
    const auto stamp = index->meta("lastIndexedAt");
    ASSERT_TRUE(stamp);

    // Twice in a row: all unchanged, nothing written.
    EXPECT_EQ(run(), (IndexSummary{4, 0, 0, 4, 0, 5, 0}));

    // Same size, a move below a millisecond is unchanged; a millisecond is a change.
    setMtime(notes, 1700000000, 0);
    run();
    test::writeFile(notes, "shopping list: melons");
    setMtime(notes, 1700000000, 900000);
    EXPECT_EQ(run().unchanged, 4);
    EXPECT_EQ(found("melons"), std::vector<std::string>{});
    setMtime(notes, 1700000000, 1100000);
    const IndexSummary moved = run();
    EXPECT_EQ(moved.updated, 1);
    EXPECT_EQ(found("melons"), std::vector<std::string>{notes});

    // A folder made protected is skipped whole and its rows go; a deleted file goes.
    protectedPaths = {vault + "/Private"};
    std::filesystem::remove(invoice);
    EXPECT_EQ(run(), (IndexSummary{2, 0, 0, 2, 2, 6, 0}));
    EXPECT_EQ(indexedPaths(), (std::vector<std::string>{photo, notes}));
    EXPECT_EQ(found("quarterly"), std::vector<std::string>{});
    EXPECT_NE(index->meta("lastIndexedAt"), stamp);
}

TEST_F(VaultIndexerTest, TheVaultIsStoredResolvedAndBadRootsLeaveTheIndexAlone) {
    put("Real/a.txt", "alpha");
    put("top.txt", "beta");
    ::symlink((vault + "/Real").c_str(), home.path("Shortcut").c_str());
    run(); // a first run, so the failures below have something to leave alone
    const auto before = index->existing();

    for (const std::string& bad : {home.path("Missing"), vault + "/Real/a.txt"}) {
        try {
            runAt(bad);
            ADD_FAILURE() << bad;
        } catch (const SearchIndexError& error) {
            EXPECT_EQ(error.message(), "The vault folder does not exist: " + bad);
        }
    }
    protectedPaths = {home.path("Shortcut")};
    try {
        runAt(vault + "/Real");
        ADD_FAILURE();
    } catch (const SearchIndexError& error) {
        EXPECT_EQ(error.message(), "The vault folder is inside a protected location and will not be indexed.");
    }
    EXPECT_EQ(index->existing(), before);
    EXPECT_EQ(index->meta("vaultRoot"), vault);
    EXPECT_TRUE(events.empty());

    // Through a link: the resolved folder is recorded, and the old vault's rows go.
    protectedPaths.clear();
    const IndexSummary moved = runAt(home.path("Shortcut/."));
    EXPECT_EQ(moved.removed, 1);
    EXPECT_EQ(index->meta("vaultRoot"), vault + "/Real");
    EXPECT_EQ(indexedPaths(), std::vector<std::string>{vault + "/Real/a.txt"});

    EXPECT_EQ(VaultIndexer::realPath(home.path("Shortcut/../Missing/./x")), home.path("Missing/x"));
}

TEST_F(VaultIndexerTest, AnEmptyVaultSendsOnlyFinishingAndDone) {
    std::filesystem::create_directories(vault);
    index->upsert("/elsewhere/old.txt", "/elsewhere", 1, 1, "old", false, {});
    EXPECT_EQ(run(), (IndexSummary{0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(events, (std::vector<IndexProgress>{{Phase::finishing, 0, 0, 0, ""}, {Phase::done, 0, 0, 0, ""}}));
    EXPECT_EQ(platform::fromRaw<Phase>("finishing"), Phase::finishing);
    EXPECT_EQ(platform::fromRaw<Phase>("Done"), std::nullopt);
}

TEST_F(VaultIndexerTest, SwitchingRecognitionOnReadsImagesAgain) {
    put("scan.png", "png bytes");
    put("huge.jpg", "too large to recognise");
    put("gone.txt", "soon deleted");
    std::mutex lock;
    std::vector<std::string> asked;
    extract = [&](const std::string& path, std::string_view ext, int64_t, const ExtractionOptions& given,
                  platform::CancelFlag) {
        {
            std::lock_guard guard(lock);
            asked.push_back(platform::lastComponent(path));
        }
        if (ext == "txt") { // deleted between the walk and its extraction
            std::filesystem::remove(path);
            return Extraction{"", false, true};
        }
        if (!given.ocr || ext == "jpg") return Extraction{};
        return Extraction{"RECEIPT", true, false};
    };
    EXPECT_EQ(run(), (IndexSummary{3, 3, 0, 0, 0, 0, 1}));
    EXPECT_EQ(indexedPaths().size(), 3u);

    options.ocr = true;
    asked.clear();
    EXPECT_EQ(run(), (IndexSummary{2, 0, 2, 0, 1, 0, 0}));
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"huge.jpg", "scan.png"}));
    EXPECT_EQ(found("receipt"), std::vector<std::string>{vault + "/scan.png"});

    // The picture recognition did not handle is read at every run while it is on.
    asked.clear();
    EXPECT_EQ(run(), (IndexSummary{2, 0, 1, 1, 0, 0, 0}));
    EXPECT_EQ(asked, std::vector<std::string>{"huge.jpg"});
}

TEST_F(VaultIndexerTest, CancellingKeepsWhatWasWrittenAndRemovesNothing) {
    for (int i = 0; i < 600; ++i) put("many/file" + std::to_string(i) + ".txt", "word" + std::to_string(i));
    index->upsert("/elsewhere/old.txt", "/elsewhere", 1, 1, "old", false, {});
    const auto stampBefore = index->meta("lastIndexedAt");

    auto cancel = platform::CancelFlag::make();
    std::atomic<int> running{0}, peak{0}, started{0};
    extract = [&](const std::string&, std::string_view, int64_t, const ExtractionOptions&, platform::CancelFlag given) {
        const int now = ++running;
        for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {}
        if (++started == 20) cancel.cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool stopped = given.isCancelled();
        --running;
        return Extraction{stopped ? "" : "text", false, stopped};
    };
    EXPECT_THROW(run(cancel), platform::Cancelled);
    EXPECT_LE(peak.load(), VaultIndexer::maxConcurrency);
    const auto kept = index->existing();
    EXPECT_GE(kept.size(), 2u);
    EXPECT_LT(kept.size(), 600u);
    EXPECT_TRUE(kept.count("/elsewhere/old.txt"));
    EXPECT_EQ(index->meta("lastIndexedAt"), stampBefore);
    for (const auto& event : events) EXPECT_EQ(event.phase, Phase::scanning);
    // The walk stopped within 200 entries of the request.
    EXPECT_LE(started.load(), 20 + 200 + VaultIndexer::maxConcurrency);
}

TEST_F(VaultIndexerTest, SettingsNameTheVault) {
    EXPECT_FALSE(VaultIndexer::fromSettings(index, options));
    auto settings = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL());
    settings.vaultPath = vault;
    settings.protectedPaths = {home.path("Secret")};
    settings.save(core::OrganizerSettings::defaultFileURL());
    const auto stored = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL()).protectedPaths;
    EXPECT_NE(std::find(stored.begin(), stored.end(), home.path("Secret")), stored.end());
    const auto made = VaultIndexer::fromSettings(index, options);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->vaultRoot(), vault);
    EXPECT_EQ(made->protectedPaths(), stored);
    EXPECT_EQ(VaultIndexer(index, vault, std::nullopt, options).protectedPaths(), stored);
}

} // namespace
} // namespace orvel::search
