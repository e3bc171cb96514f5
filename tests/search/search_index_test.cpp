#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "search/search_index.h"
#include "support/temp_home.h"

namespace orvel::search {
namespace {

using core::CatalogKind;
using std::chrono::seconds;

TimePoint at(double s) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(s)));
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

std::string scalar(const std::string& db, const std::string& statement) {
    sqlite3* connection = nullptr;
    std::string value;
    EXPECT_EQ(sqlite3_open_v2(db.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(connection, statement.c_str(), -1, &prepared, nullptr) == SQLITE_OK &&
        sqlite3_step(prepared) == SQLITE_ROW && sqlite3_column_text(prepared, 0))
        value = reinterpret_cast<const char*>(sqlite3_column_text(prepared, 0));
    else
        ADD_FAILURE() << statement << ": " << sqlite3_errmsg(connection);
    sqlite3_finalize(prepared);
    sqlite3_close(connection);
    return value;
}

void sql(const std::string& db, const std::string& statement) {
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &connection), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(connection, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(connection);
    sqlite3_close(connection);
}

class SearchIndexTest : public ::testing::Test {
protected:
    test::TempHome home;
    std::string db = home.path("index/deeper/orvel-search.sqlite");

    SearchQuery query(std::string text) {
        SearchQuery q;
        q.text = std::move(text);
        return q;
    }
    static std::vector<std::string> paths(const SearchResults& results) {
        std::vector<std::string> out;
        for (const auto& item : results.items) out.push_back(item.path);
        return out;
    }
};

TEST_F(SearchIndexTest, LocationComesFromTheEnvironmentUnlessEmpty) {
    ::setenv("ORVEL_SEARCH_DB", "~/x.sqlite", 1);
    EXPECT_EQ(SearchIndex::defaultURL(), "~/x.sqlite");
    ::setenv("ORVEL_SEARCH_DB", "", 1);
    EXPECT_EQ(SearchIndex::defaultURL(), home.supportFolder() + "/orvel-search.sqlite");
}

TEST_F(SearchIndexTest, CreatesPrivateFilesAndKeepsRowsAcrossOpenings) {
    ::umask(022);
    {
        SearchIndex index(db);
        index.upsert("/V/a.txt", "/V", 3, 1.5, "alpha", false, at(100));
        EXPECT_EQ(modeOf(db + "-wal"), 0600u);
    }
    EXPECT_EQ(modeOf(home.path("index")), 0700u);
    EXPECT_EQ(modeOf(home.path("index/deeper")), 0700u);
    EXPECT_EQ(modeOf(db), 0600u);
    SearchIndex again(db);
    EXPECT_EQ(again.stats().fileCount, 1);
    EXPECT_EQ(again.body("/V/a.txt"), "alpha");
}

TEST_F(SearchIndexTest, UpsertKeepsTheIdAndReplacesTheText) {
    SearchIndex index(db);
    index.upsert("/V/docs/Report.PDF", "/V/", 10, 2.5, "first draft", false, at(100));
    const auto before = index.existing();
    index.upsert("/V/docs/Report.PDF", "/V", 20, 3.25, "", true, at(200));
    const auto after = index.existing();
    ASSERT_EQ(after.size(), 1u);
    const IndexedFile stored = after.at("/V/docs/Report.PDF");
    EXPECT_EQ(stored, (IndexedFile{before.at("/V/docs/Report.PDF").id, 20, 3.25, true}));
    EXPECT_EQ(index.body("/V/docs/Report.PDF"), "");
    EXPECT_EQ(index.search(query("draft")).total, 0);
    EXPECT_EQ(index.search(query("docs")).total, 1); // the folder is searchable
    const IndexStats stats = index.stats();
    EXPECT_EQ(stats.fileCount, 1);
    EXPECT_EQ(stats.textCount, 0);

    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &connection), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(connection,
                       "SELECT ext,kind,contentHash,hasText,(SELECT COUNT(*) FROM fts),(SELECT folder FROM fts) "
                       "FROM files",
                       -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "pdf");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), "document");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)), "20-3250");
    EXPECT_EQ(sqlite3_column_int(s, 3), 0);
    EXPECT_EQ(sqlite3_column_int(s, 4), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 5)), "docs/");
    sqlite3_finalize(s);
    sqlite3_close(connection);
}

TEST_F(SearchIndexTest, FolderTextIsRelativeToTheRoot) {
    EXPECT_EQ(SearchIndex::relativeFolder("/V/a/b/c.txt", "/V"), "a/b/");
    EXPECT_EQ(SearchIndex::relativeFolder("/V/a/b/c.txt", "/V/"), "a/b/");
    EXPECT_EQ(SearchIndex::relativeFolder("/V/c.txt", "/V"), "");
    EXPECT_EQ(SearchIndex::relativeFolder("/Other/c.txt", "/V"), "");
    EXPECT_EQ(SearchIndex::relativeFolder("/a/c.txt", "/"), "a/");
    EXPECT_EQ(SearchIndex::changeToken(10, 2.5), "10-2500");
    EXPECT_EQ(SearchIndex::changeToken(1, -0.0019), "1--1");
}

TEST_F(SearchIndexTest, RanksHighlightsAndFilters) {
    SearchIndex index(db);
    index.upsert("/V/taxes/return.pdf", "/V", 5000, 300, "Your tax return for 2023 is attached", false, at(1));
    index.upsert("/V/notes/tax.txt", "/V", 100, 200, "nothing relevant here", false, at(1));
    index.upsert("/V/photos/beach.jpg", "/V", 900000, 100, "", false, at(1));
    index.upsert("/V/Café menu.txt", "/V", 10, 50, "crème brûlée", false, at(1));

    const auto ranked = index.search(query("tax"));
    EXPECT_EQ(ranked.total, 2);
    // A name match outweighs a body match.
    EXPECT_EQ(paths(ranked), (std::vector<std::string>{"/V/notes/tax.txt", "/V/taxes/return.pdf"}));
    EXPECT_EQ(ranked.items[0].nameHighlight.segments,
              (std::vector<HighlightedText::Segment>{{"tax", true}, {".txt", false}}));
    EXPECT_TRUE(ranked.items[0].snippet.isEmpty()); // the body holds no term
    EXPECT_LT(ranked.items[0].rank, 0);
    const auto& other = ranked.items[1];
    EXPECT_FALSE(other.nameHighlight.hasMatch()); // matched in folder and body only
    EXPECT_TRUE(other.snippet.hasMatch());
    EXPECT_EQ(other.kind, CatalogKind::document);
    EXPECT_EQ(other.ext, "pdf");
    EXPECT_EQ(other.size, 5000);
    EXPECT_EQ(other.modified, at(300));

    // Diacritics are folded; all terms must match, each as a prefix.
    EXPECT_EQ(paths(index.search(query("creme brul"))), (std::vector<std::string>{"/V/Café menu.txt"}));
    EXPECT_EQ(index.search(query("tax nothing")).total, 1);

    SearchQuery filtered = query("tax");
    filtered.extensions = {".PDF"};
    EXPECT_EQ(paths(index.search(filtered)), (std::vector<std::string>{"/V/taxes/return.pdf"}));
    filtered = query("");
    filtered.kinds = {CatalogKind::photo, CatalogKind::video};
    EXPECT_EQ(paths(index.search(filtered)), (std::vector<std::string>{"/V/photos/beach.jpg"}));
    filtered.kinds.clear();
    filtered.modifiedAfter = at(100);
    filtered.modifiedBefore = at(300);
    EXPECT_EQ(paths(index.search(filtered)), (std::vector<std::string>{"/V/notes/tax.txt", "/V/photos/beach.jpg"}));
    filtered = query("");
    filtered.minSize = 100;
    filtered.maxSize = 5000;
    EXPECT_EQ(paths(index.search(filtered)), (std::vector<std::string>{"/V/taxes/return.pdf", "/V/notes/tax.txt"}));
}

TEST_F(SearchIndexTest, TextWithoutTermsListsNewestFirstWithinPageBounds) {
    SearchIndex index(db);
    for (int i = 0; i < 510; ++i) index.transaction([] {}); // a transaction with no steps commits nothing
    for (int i = 0; i < 3; ++i)
        index.upsert("/V/f" + std::to_string(i) + ".txt", "/V", 1, 10.0 * (i % 2), "x", false, at(1));
    const auto listing = index.search(query(" ?! "));
    EXPECT_EQ(listing.total, 3);
    EXPECT_EQ(paths(listing), (std::vector<std::string>{"/V/f1.txt", "/V/f0.txt", "/V/f2.txt"}));
    for (const auto& item : listing.items) {
        EXPECT_EQ(item.rank, 0);
        EXPECT_TRUE(item.snippet.isEmpty());
        EXPECT_EQ(item.nameHighlight.plain(), item.name);
    }

    SearchQuery paged = query("");
    paged.limit = 0;
    paged.offset = -5;
    const auto one = index.search(paged);
    EXPECT_EQ(one.items.size(), 1u);
    EXPECT_EQ(one.offset, 0);
    EXPECT_TRUE(one.hasMore());
}

TEST_F(SearchIndexTest, PagesStopAtFiveHundred) {
    SearchIndex index(db);
    for (int i = 0; i < 501; ++i) index.upsert("/V/n" + std::to_string(i), "/V", 1, i, "word", false, at(1));
    SearchQuery big = query("word");
    big.limit = 10000;
    const auto page = index.search(big);
    EXPECT_EQ(page.items.size(), 500u);
    EXPECT_EQ(page.total, 501);
}

TEST_F(SearchIndexTest, PagesFollowOneRankingAndEachRowKeepsItsOwnSnippet) {
    SearchIndex index(db);
    for (int i = 0; i < 30; ++i) {
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        // Every fifth name matches too, which ranks it first; bodies of two lengths.
        const std::string name = i % 5 == 0 ? "word" + n : "file" + n;
        const std::string body = "tag" + n + (i % 3 == 0 ? " word" : " some more text before the word");
        index.upsert("/V/" + name + (i % 2 ? ".pdf" : ".txt"), "/V", 1, i % 7, body, false, at(1));
    }
    for (const bool onlyPDF : {false, true}) {
        SearchQuery whole = query("wor");
        if (onlyPDF) whole.extensions = {"pdf"};
        const auto all = index.search(whole);
        ASSERT_EQ(all.total, onlyPDF ? 15 : 30);
        ASSERT_EQ(int(all.items.size()), all.total);
        std::vector<SearchResult> pages;
        for (int offset = 0; offset < all.total; offset += 7) {
            SearchQuery part = whole;
            part.limit = 7;
            part.offset = offset;
            const auto page = index.search(part);
            EXPECT_EQ(page.total, all.total);
            pages.insert(pages.end(), page.items.begin(), page.items.end());
        }
        EXPECT_EQ(pages, all.items);
        for (size_t i = 0; i < all.items.size(); ++i) {
            const auto& item = all.items[i];
            EXPECT_EQ(item.snippet.plain().substr(0, 5), "tag" + item.name.substr(4, 2)) << item.path;
            EXPECT_TRUE(item.snippet.hasMatch()) << item.path;
            if (onlyPDF) {
                EXPECT_EQ(item.ext, "pdf");
            }
            if (i == 0) continue;
            const auto& before = all.items[i - 1];
            EXPECT_TRUE(before.rank < item.rank || (before.rank == item.rank && before.modified >= item.modified))
                << before.path << " before " << item.path;
        }
        EXPECT_TRUE(all.items.front().nameHighlight.hasMatch());
    }
}

// Ranks, order and name marks are those of SQLite's own bm25() and highlight()
// over the same match, to the last bit.
TEST_F(SearchIndexTest, RanksAndMarksAreThoseOfTheFullTextTablesOwnFunctions) {
    SearchIndex index(db);
    const char* words[] = {"tax", "taxi", "report", "retail", "tariff", "crème", "tax-return", "budget"};
    std::mt19937 random(5);
    for (int i = 0; i < 120; ++i) {
        std::string body, name = words[random() % 8] + std::string(" ") + words[random() % 8];
        for (int k = 0; k < 5 + int(random() % 40); ++k) body += words[random() % 8] + std::string(k % 7 ? " " : ". ");
        const std::string folder = i % 3 ? "/V/taxes/" : "/V/misc/";
        index.upsert(folder + name + " " + std::to_string(i) + (i % 4 ? ".txt" : ".pdf"), "/V", i, 100.0 + i % 9, body,
                     false, at(1));
    }
    // Rows alike but for their time and path: the order falls to newest, then path.
    for (const char* path : {"/V/b same.txt", "/V/a same.txt", "/V/c same.txt"})
        index.upsert(path, "/V", 1, path[3] == 'c' ? 50 : 40, "tax tax report", false, at(1));

    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    for (const std::string text : {"tax", "ta", "t", "tax report", "re ta", "tax tax", "creme", "return", "zzz"}) {
        for (const bool pdfOnly : {false, true}) {
            SCOPED_TRACE(text + (pdfOnly ? " (pdf)" : ""));
            SearchQuery q = query(text);
            q.limit = 500;
            if (pdfOnly) q.extensions = {"pdf"};
            const SearchResults results = index.search(q);
            sqlite3_stmt* statement = nullptr;
            const std::string sqlText =
                "SELECT f.path, bm25(fts,10.0,3.0,1.0) AS r, highlight(fts,0,char(1),char(2)) FROM fts JOIN files f "
                "ON f.id=fts.rowid WHERE fts MATCH ?" +
                std::string(pdfOnly ? " AND f.ext='pdf'" : "") + " ORDER BY r, f.mtime DESC, f.path";
            ASSERT_EQ(sqlite3_prepare_v2(raw, sqlText.c_str(), -1, &statement, nullptr), SQLITE_OK);
            const std::string expression = FTSQuoting::match(text).value();
            sqlite3_bind_text(statement, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
            size_t row = 0;
            while (sqlite3_step(statement) == SQLITE_ROW) {
                ASSERT_LT(row, results.items.size());
                const SearchResult& item = results.items[row++];
                EXPECT_EQ(item.path, reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
                EXPECT_EQ(item.rank, sqlite3_column_double(statement, 1)) << item.path;
                EXPECT_EQ(item.nameHighlight,
                          HighlightedText(reinterpret_cast<const char*>(sqlite3_column_text(statement, 2))));
            }
            sqlite3_finalize(statement);
            EXPECT_EQ(row, results.items.size());
            EXPECT_EQ(results.total, int(row));
        }
    }
    sqlite3_close(raw);
    std::vector<std::string> tied;
    SearchQuery all = query("tax tax report");
    all.limit = 500;
    for (const auto& path : paths(index.search(all)))
        if (path.ends_with(" same.txt")) tied.push_back(path);
    EXPECT_EQ(tied, (std::vector<std::string>{"/V/c same.txt", "/V/a same.txt", "/V/b same.txt"}));
}

TEST_F(SearchIndexTest, SnippetsComeFromAWindowAroundTheFirstMatch) {
    SearchIndex index(db);
    std::string repeated, late;
    for (int i = 0; i < 40000; ++i) repeated += "tea ";
    for (int i = 0; i < 20000; ++i) late += "plain words, ";
    index.upsert("/V/repeated.txt", "/V", 1, 1, repeated, false, at(1));
    index.upsert("/V/late.txt", "/V", 1, 1, "Opening line. " + late + "the needle sits here, near the end.", false,
                 at(1));
    index.upsert("/V/short.txt", "/V", 1, 1, "a needle and teapot", false, at(1));
    const struct {
        std::string text;
        std::string path;
        std::string snippet;              // plain text
        std::vector<std::string> matched; // the marked words, in order
    } cases[] = {
        {"te", "/V/repeated.txt", "tea tea tea tea tea tea tea tea tea tea tea tea tea tea tea tea\u2026",
         std::vector<std::string>(16, "tea")},
        {"needle",
         "/V/late.txt",
         "\u2026words, plain words, plain words, plain words, plain words, the needle sits here, near the end",
         {"needle"}},
        {"needle tea", "/V/short.txt", "a needle and teapot", {"needle", "teapot"}},
    };
    for (const auto& c : cases) {
        SearchQuery q = query(c.text);
        const auto results = index.search(q);
        const auto hit = std::find_if(results.items.begin(), results.items.end(),
                                      [&](const SearchResult& r) { return r.path == c.path; });
        ASSERT_NE(hit, results.items.end()) << c.text;
        EXPECT_EQ(hit->snippet.plain(), c.snippet) << c.text;
        std::vector<std::string> matched;
        for (const auto& segment : hit->snippet.segments)
            if (segment.isMatch) matched.push_back(segment.text);
        EXPECT_EQ(matched, c.matched) << c.text;
    }
}

TEST_F(SearchIndexTest, AReplacedSearchStopsAndSearchesDoNotWaitForWrites) {
    SearchIndex index(db);
    // Enough matches that ranking them takes a while.
    std::string body;
    for (int i = 0; i < 3000; ++i) body += "tiger toast tulip thorn ";
    std::vector<FileRecord> records;
    for (int i = 0; i < 300; ++i) records.push_back({"/V/t" + std::to_string(i) + ".txt", 1, 1, body, false, true});
    index.upsert("/V", records, at(1));

    const auto timed = [&](platform::CancelFlag cancel) {
        const auto started = std::chrono::steady_clock::now();
        index.search(query("t"), std::move(cancel));
        return std::chrono::steady_clock::now() - started;
    };
    const auto whole = timed({});
    // Cancelled a fifth of the way in, it stops well before a whole search's time; a busy
    // machine may let one try finish first, so a few tries are allowed.
    bool stoppedEarly = false;
    auto cancel = platform::CancelFlag::make();
    for (int attempt = 0; attempt < 5 && !stoppedEarly; ++attempt) {
        cancel = platform::CancelFlag::make();
        std::chrono::steady_clock::time_point askedToStop;
        std::thread stopper([&] {
            std::this_thread::sleep_for(whole / 5);
            askedToStop = std::chrono::steady_clock::now();
            cancel.cancel();
        });
        try {
            timed(cancel);
        } catch (const platform::Cancelled&) {
            stoppedEarly = std::chrono::steady_clock::now() - askedToStop < whole / 2;
        }
        stopper.join();
    }
    EXPECT_TRUE(stoppedEarly) << "the search ran on after it was replaced";
    EXPECT_THROW(index.search(query("t"), cancel), platform::Cancelled);
    EXPECT_EQ(index.search(query("tiger")).total, 300); // the next search is whole

    // A write under way holds the writer; a search goes on beside it.
    std::promise<void> inside, release;
    std::thread writer([&] {
        index.transaction([&] {
            inside.set_value();
            release.get_future().wait();
        });
    });
    inside.get_future().wait();
    auto search = std::async(std::launch::async, [&] { return index.search(query("tulip")).total; });
    EXPECT_EQ(search.wait_for(std::chrono::seconds(4)), std::future_status::ready) << "the search waited for a write";
    release.set_value();
    writer.join();
    EXPECT_EQ(search.get(), 300);
}

TEST_F(SearchIndexTest, UnknownKindReadsAsOther) {
    {
        SearchIndex index(db);
        index.upsert("/V/a.txt", "/V", 1, 1, "", false, at(1));
    }
    sql(db, "UPDATE files SET kind='hologram'");
    SearchIndex index(db);
    EXPECT_EQ(index.search(query("")).items.at(0).kind, CatalogKind::other);
}

TEST_F(SearchIndexTest, RemoveMetaAndClear) {
    SearchIndex index(db);
    index.upsert("/V/a.txt", "/V", 1, 1, "one", false, at(1));
    index.upsert("/V/b.txt", "/V", 1, 1, "two", false, at(1));
    index.remove({});
    index.remove({"/V/missing.txt", "/V/a.txt"});
    EXPECT_EQ(index.existing().count("/V/a.txt"), 0u);
    EXPECT_EQ(index.search(query("one")).total, 0);
    EXPECT_EQ(index.meta("vaultRoot"), std::nullopt);
    index.setMeta("vaultRoot", "/V");
    index.setMeta("lastIndexedAt", "1700000000.25");
    const IndexStats stats = index.stats();
    EXPECT_EQ(stats, (IndexStats{1, 1, at(1700000000.25), "/V"}));
    index.setMeta("lastIndexedAt", "soon");
    EXPECT_EQ(index.stats().lastIndexedAt, std::nullopt);
    index.clear();
    EXPECT_EQ(index.stats(), IndexStats{});
    EXPECT_EQ(index.search(query("two")).total, 0);
}

TEST_F(SearchIndexTest, AWriterHoldingTheLockFailsTheUpsertWhole) {
    SearchIndex index(db);
    index.upsert("/V/a.txt", "/V", 1, 1, "one", false, at(1));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        index.upsert("/V/b.txt", "/V", 1, 1, "two", false, at(1));
        ADD_FAILURE() << "a locked database took the write";
    } catch (const SearchIndexError& e) {
        EXPECT_EQ(e.message(), "SQLite step: database is locked");
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Busy is not damage: the database and its rows stay.
    EXPECT_EQ(index.stats().fileCount, 1);
    EXPECT_FALSE(std::filesystem::exists(db + ".corrupt-0"));
    index.upsert("/V/b.txt", "/V", 1, 1, "two", false, at(1));
    EXPECT_EQ(index.stats().fileCount, 2);
}

std::vector<std::string> asideFiles(const std::string& db) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(db).parent_path()))
        if (entry.path().filename().string().find(".corrupt-") != std::string::npos)
            out.push_back(entry.path().filename().string());
    return out;
}

TEST_F(SearchIndexTest, ADamagedFileIsSetAsideAndTheNextOpeningStartsAfresh) {
    std::filesystem::create_directories(std::filesystem::path(db).parent_path());
    {
        std::ofstream junk(db, std::ios::binary);
        std::mt19937 random(7);
        for (int i = 0; i < 8192; ++i) junk.put(char(random()));
    }
    try {
        SearchIndex index(db);
        ADD_FAILURE() << "random bytes opened as an index";
    } catch (const SearchIndexError& e) {
        EXPECT_EQ(e.message(), "SQLite error: file is not a database");
    }
    EXPECT_EQ(asideFiles(db).size(), 1u);
    {
        SearchIndex index(db);
        index.upsert("/V/a.txt", "/V", 1, 1, "one", false, at(1));
        EXPECT_EQ(index.search(query("one")).total, 1);
    }
    // Damaged again later: the copies set aside hold documents' text, so only the newest stays, private.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        std::ofstream junk(db, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 8192; ++i) junk.put(char(i * 31));
    }
    EXPECT_THROW(SearchIndex{db}, SearchIndexError);
    const auto aside = asideFiles(db);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(modeOf((std::filesystem::path(db).parent_path() / aside[0]).string()), 0600u);
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(db).parent_path() / aside[0]), 8192u);
}

TEST_F(SearchIndexTest, ATruncatedDatabaseFailsOnceThenTheIndexIsUsableAgain) {
    {
        SearchIndex index(db);
        const std::string text(3000, 'w');
        for (int i = 0; i < 200; ++i)
            index.upsert("/V/f" + std::to_string(i), "/V", 1, 1, text + " word" + std::to_string(i), false, at(1));
    }
    sql(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_EQ(::truncate(db.c_str(), std::filesystem::file_size(db) / 2), 0);
    bool failed = false;
    try {
        SearchIndex index(db);
        index.search(query("word1"));
        index.existing();
    } catch (const SearchIndexError& e) {
        failed = true;
        EXPECT_TRUE(std::string(e.what()).find("malformed") != std::string::npos ||
                    std::string(e.what()).find("not a database") != std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(asideFiles(db).empty());
    SearchIndex index(db);
    EXPECT_EQ(index.stats().fileCount, 0);
    index.upsert("/V/a.txt", "/V", 1, 1, "fresh", false, at(1));
    EXPECT_EQ(index.search(query("fresh")).total, 1);
}

// An index made before the full-text table had its prefix index, holding
// the words of a row removed without a merge.
class OlderIndexTest : public SearchIndexTest {
protected:
    const std::string word = "quorvexintaglio";
    const std::vector<std::string> texts = {"q", "qu", "quo", "ordinary note", "n", "w1", "w12 cre", "creme", "zzz"};
    // Path, rank and marked name of every match, by SQLite's own functions.
    using Ranked = std::vector<std::tuple<std::string, double, std::string>>;
    std::vector<Ranked> before;
    int rows = 3000;

    void SetUp() override {
        {
            SearchIndex index(db);
            std::mt19937 random(3);
            std::vector<FileRecord> records;
            for (int i = 0; i < rows; ++i) {
                std::string body = "ordinary note " + std::to_string(i);
                for (int k = 0; k < 60; ++k) body += " w" + std::to_string(random() % 5000) + (k % 9 ? "" : " crème");
                records.push_back({"/V/notes/n" + std::to_string(i) + " w" + std::to_string(i % 50) + ".txt", i,
                                   100.0 + i % 7, body, false, true});
            }
            index.upsert("/V", records, at(1));
        }
        sql(db, "ALTER TABLE fts RENAME TO newer;"
                "CREATE VIRTUAL TABLE fts USING fts5(name, folder, body, tokenize='unicode61 remove_diacritics 2');"
                "INSERT INTO fts(rowid,name,folder,body) SELECT rowid,name,folder,body FROM newer;"
                "DROP TABLE newer; VACUUM;");
        sql(db, "INSERT INTO files(id,path,name,ext,kind,size,mtime,indexedAt,contentHash) "
                "VALUES(9999,'/V/secret.txt','secret.txt','txt','document',1,1,1,'1-1000');"
                "INSERT INTO fts(rowid,name,folder,body) VALUES(9999,'secret.txt','','a " +
                    word + " here');");
        sql(db, "DELETE FROM fts WHERE rowid=9999; DELETE FROM files WHERE id=9999; PRAGMA wal_checkpoint(TRUNCATE);");
        ASSERT_FALSE(hasPrefixIndex());
        ASSERT_TRUE(onDisk(word));
        for (const auto& text : texts) before.push_back(ownRanks(text));
    }
    Ranked ownRanks(const std::string& text) const {
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(raw,
                                     "SELECT f.path, bm25(fts,10.0,3.0,1.0) AS r, highlight(fts,0,char(1),char(2)) "
                                     "FROM fts JOIN files f ON f.id=fts.rowid WHERE fts MATCH ? "
                                     "ORDER BY r, f.mtime DESC, f.path",
                                     -1, &statement, nullptr),
                  SQLITE_OK);
        const std::string expression = FTSQuoting::match(text).value();
        sqlite3_bind_text(statement, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
        Ranked out;
        while (sqlite3_step(statement) == SQLITE_ROW)
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                             sqlite3_column_double(statement, 1),
                             reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)));
        sqlite3_finalize(statement);
        sqlite3_close(raw);
        return out;
    }
    static Ranked ranksOf(const SearchResults& results) {
        Ranked out;
        for (const auto& item : results.items) {
            std::string marked;
            for (const auto& segment : item.nameHighlight.segments)
                marked += segment.isMatch ? HighlightedText::start + segment.text + HighlightedText::end : segment.text;
            out.emplace_back(item.path, item.rank, marked);
        }
        return out;
    }
    std::string bytesOf(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool onDisk(const std::string& text) const {
        return (bytesOf(db) + bytesOf(db + "-wal")).find(text) != std::string::npos;
    }
    bool hasPrefixIndex() const {
        return scalar(db, "SELECT sql FROM sqlite_schema WHERE name='fts'").find("prefix='1 2 3'") != std::string::npos;
    }
    void expectSoundAndAsBefore(SearchIndex& index) {
        EXPECT_TRUE(hasPrefixIndex());
        EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
        sql(db, "INSERT INTO fts(fts) VALUES('integrity-check')");
        EXPECT_EQ(index.stats().fileCount, rows);
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i]);
            SearchQuery q = query(texts[i]);
            q.limit = 500;
            const SearchResults results = index.search(q);
            EXPECT_EQ(results.total, int(before[i].size()));
            Ranked expected = before[i];
            expected.resize(std::min<size_t>(expected.size(), 500));
            EXPECT_EQ(ranksOf(results), expected);
        }
    }
};

// Small enough that no checkpoint of the log's own copies the rebuild into the file.
class SmallOlderIndexTest : public OlderIndexTest {
protected:
    SmallOlderIndexTest() { rows = 150; }
};

TEST_F(SmallOlderIndexTest, OpeningRebuildsTheTableWithTheSameAnswersAndNoRemovedWord) {
    SearchIndex index(db);
    expectSoundAndAsBefore(index);
    EXPECT_FALSE(index.mergeOwed());
    // The old table's pages were zeroed and the log emptied: the word is gone, tail and all.
    EXPECT_FALSE(onDisk(word));
    EXPECT_FALSE(onDisk(word.substr(6)));
    EXPECT_TRUE(onDisk("ordinary note 149"));
    // Nor does the file keep the old table's room.
    EXPECT_EQ(scalar(db, "PRAGMA freelist_count"), "0");
}

TEST_F(SmallOlderIndexTest, AVacuumLeftOwedIsDoneAtTheNextOpening) {
    { SearchIndex rebuilt(db); }
    // As an opening killed between the rebuild and its vacuum leaves the file.
    sql(db, "CREATE TABLE filler(x); INSERT INTO filler SELECT zeroblob(4000) FROM fts; DROP TABLE filler;"
            "INSERT INTO meta(key,value) VALUES('vacuumOwed','1'); PRAGMA wal_checkpoint(TRUNCATE);");
    ASSERT_NE(scalar(db, "PRAGMA freelist_count"), "0");
    SearchIndex index(db);
    EXPECT_EQ(scalar(db, "PRAGMA freelist_count"), "0");
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM meta WHERE key='vacuumOwed'"), "0");
}

TEST_F(OlderIndexTest, AKillWhileTheTableIsRebuiltReopensSound) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SearchIndex own(db);
        ::_exit(0);
    }
    // Killed once the rebuild has written part of itself to the log.
    const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code error;
    while (std::filesystem::file_size(db + "-wal", error) < 512 * 1024 && std::chrono::steady_clock::now() < give)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the rebuild ended before the kill";
    EXPECT_FALSE(hasPrefixIndex());
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM fts"), "3000");
    SearchIndex index(db);
    expectSoundAndAsBefore(index);
    EXPECT_FALSE(onDisk(word));
}

} // namespace
} // namespace orvel::search
