/*
 * Covers the file that holds the vault manifest: its exact bytes, how load treats damaged or
 * unreadable files, and the operations that change it. A test saves a manifest, applies an
 * operation such as accept, forget, recordCheck or addMissing, and loads the file again to see
 * what was kept. The store works on the file rather than on a private copy, so several store
 * objects on one path have to cooperate, and a save cut short must leave a whole file behind.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/file_hash.h"
#include "platform/iso_time.h"
#include "support/crash_simulator.h"
#include "vault/vault_manifest_store.h"
#include "vault_fixture.h"

namespace orvel::vault {
namespace {

using test::readFile;
using test::writeFile;

// Dereferences the parsed time unchecked, so the text must be a valid ISO time.
TimePoint at(const char* iso) {
    return *platform::parseIso(iso);
}

// Skips names that begin with a dot, and gives an empty list for a folder that cannot be opened.
// The order is whatever readdir returns, so compare the result only where one name is expected.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// Picks values that are easy to lose in a round trip: a fraction of a second, a time before 1970
// (-3 ms), a name outside ASCII and both kinds of source.
VaultManifestFile sample() {
    VaultManifestFile m;
    m.root = "/home/u/Vault";
    m.createdAt = at("2024-05-01T12:00:00.750Z");
    m.updatedAt = at("2024-05-02T08:30:00Z");
    m.entries["Docs/a.pdf"] = {12, 1714564800123, std::string(64, 'a'), ManifestEntry::Source::scan};
    m.entries["Photos/\xc3\xa9t\xc3\xa9.jpg"] = {5, -3, std::string(64, 'b'), ManifestEntry::Source::journal};
    return m;
}

TEST(VaultManifestStore, WritesTheCompactSortedFormatAndReadsItBack) {
    orvel::test::TempHome home;
    VaultManifestStore store(home.path("m.json"), {});
    VaultManifestFile m = sample();
    // The counters are distinct numbers, so two swapped fields would show in the text below. The
    // last three, 4, 5 and 6, come out as "missing", "new" and "unreadable".
    m.lastCheck = LastCheckSummary{at("2024-05-03T00:00:00Z"), 0.05, 3, 2, 1, 0, 4, 5, 6};
    ASSERT_TRUE(store.save(m));
    // Pins the bytes: keys sorted at each level, no spaces, times cut to whole seconds and the
    // accented name written as plain UTF-8.
    EXPECT_EQ(
        readFile(store.filePath()),
        R"({"createdAt":"2024-05-01T12:00:00Z","entries":{"Docs/a.pdf":{"mtimeMs":1714564800123,"sha256":")" +
            std::string(64, 'a') + R"(","size":12,"source":"scan"},"Photos/été.jpg":{"mtimeMs":-3,"sha256":")" +
            std::string(64, 'b') +
            R"(","size":5,"source":"journal"}},"lastCheck":{"at":"2024-05-03T00:00:00Z","edited":1,"hashed":3,"missing":4,"new":5,"ok":2,"sampleFraction":0.05,"suspicious":0,"unreadable":6},"root":"/home/u/Vault","truncated":false,"updatedAt":"2024-05-02T08:30:00Z","version":1})");
    auto loaded = store.load();
    ASSERT_TRUE(loaded);
    m.createdAt = at("2024-05-01T12:00:00Z"); // the fraction of a second is not kept
    EXPECT_EQ(*loaded, m);

    m.lastCheck.reset();
    ASSERT_TRUE(store.save(m));
    // An absent check leaves its key out altogether; it is not written as null.
    EXPECT_EQ(readFile(store.filePath()).find("lastCheck"), std::string::npos);
    EXPECT_EQ(readFile(store.filePath()).find("null"), std::string::npos);
    EXPECT_FALSE(store.load()->lastCheck);
}

TEST(VaultManifestStore, AnUndecodableOrNewerFileIsSetAsideAndAnUnreadableOneLeftAlone) {
    const std::string valid = encodeManifest(sample());
    // Replaces the first match only. If the encoder stops writing the searched text, find returns
    // npos and replace throws, so a case cannot silently test the unchanged manifest.
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string text = valid;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const struct {
        std::string bytes;
        bool loads;
    } cases[] = {
        {"{}", false},
        {"not json", false},
        {with("\"version\":1", "\"version\":2"), false},
        {with("\"version\":1", "\"version\":0"), true},
        {with("\"source\":\"scan\"", "\"source\":\"Scan\""), false},
        {with("\"size\":12", "\"size\":12.5"), false},
        {with("\"size\":12", "\"size\":99999999999999999999"), false},
        {with("2024-05-02T08:30:00Z", "yesterday"), false},
        {with(",\"truncated\":false", ""), false},
        {with("\"version\":1", "\"version\":1,\"extra\":[1,2]"), true},
        {with("\"createdAt\":\"2024-05-01T12:00:00Z\"", "\"createdAt\":\"2024-05-01T14:00:00+02:00\""), true},
        {std::string(300, '[') + std::string(300, ']'), false},
    };
    for (const auto& c : cases) {
        orvel::test::TempHome home;
        const std::string folder = home.path("store");
        writeFile(folder + "/orvel-vault-manifest.json", c.bytes);
        VaultManifestStore store(folder + "/orvel-vault-manifest.json", {});
        EXPECT_EQ(store.load().has_value(), c.loads) << c.bytes.substr(0, 60);
        const auto names = namesIn(folder);
        // One name either way: the file stays in place or is renamed, but is neither deleted nor
        // copied.
        ASSERT_EQ(names.size(), 1u);
        if (c.loads) continue;
        EXPECT_TRUE(names[0].starts_with("orvel-vault-manifest.json.corrupt-")) << names[0];
        // The prefix "orvel-vault-manifest.json.corrupt-" is 34 characters long, so the search
        // begins right behind it and demands digits up to the end.
        EXPECT_EQ(names[0].find_first_not_of("0123456789", 34), std::string::npos) << names[0];
        EXPECT_FALSE(store.load()) << "nothing left to load";
    }

    orvel::test::TempHome home;
    const std::string folder = home.root() + "/locked";
    writeFile(folder + "/m.json", valid);
    ::chmod(folder.c_str(), 0755);
    ::chmod((folder + "/m.json").c_str(), 0);
    // Root reads files whatever their mode bits say, so the case would prove nothing there.
    if (::geteuid() != 0) {
        VaultManifestStore store(folder + "/m.json", {});
        EXPECT_FALSE(store.load());
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"m.json"}) << "an unreadable file is left alone";
    }
}

TEST(VaultManifestStore, WithoutAFileNothingIsWrittenOrCreated) {
    orvel::test::TempHome home;
    VaultManifestStore store(home.path("none/m.json"), {});
    EXPECT_FALSE(store.load());
    EXPECT_FALSE(store.recordCheck({}));
    EXPECT_FALSE(store.forget({"a.txt"}));
    // With no baseline to add to, accept hands back the paths it was given as not accepted.
    EXPECT_EQ(store.accept({"a.txt"}), std::vector<std::string>{"a.txt"});
    struct stat info {};
    // The parent folder must not appear either: a failed operation leaves no trace on disk.
    EXPECT_NE(::stat(home.path("none").c_str(), &info), 0);
}

TEST(VaultManifestStore, FindsItsFileFromTheEnvironment) {
    orvel::test::TempHome home;
    // A leading "~" in the variable turns into the home folder.
    EXPECT_EQ(VaultManifestStore::defaultFilePath({{"ORVEL_VAULT_MANIFEST", "~/tmp/m.json"}}), home.path("tmp/m.json"));
    EXPECT_EQ(VaultManifestStore::defaultFilePath({{"ORVEL_VAULT_MANIFEST", ""}}),
              home.supportFolder() + "/orvel-vault-manifest.json");
}

TEST(VaultManifestStore, RecordingACheckKeepsEntriesAndForgettingMovesTheDate) {
    orvel::test::TempHome home;
    TimePoint now = at("2025-01-01T00:00:00Z");
    // The clock reads the local variable by reference, so assigning to now moves the time the
    // store sees.
    VaultManifestStore store(home.path("m.json"), {}, [&] { return now; });
    const VaultManifestFile m = sample();
    ASSERT_TRUE(store.save(m));
    const LastCheckSummary summary{at("2025-01-01T00:00:00Z"), 1.0, 2, 2, 0, 0, 0, 0, 0};
    ASSERT_TRUE(store.recordCheck(summary));
    EXPECT_EQ(store.load()->entries, m.entries);
    // Recording a check does not count as a change of the baseline, so its date stays. Forgetting,
    // below, does move it.
    EXPECT_EQ(store.load()->updatedAt, m.updatedAt);
    EXPECT_EQ(store.load()->lastCheck, summary);

    now = at("2025-02-01T00:00:00Z");
    ASSERT_TRUE(store.forget({"nothing/here"}));
    EXPECT_EQ(store.load()->updatedAt, now) << "moved even when nothing was removed";
    ASSERT_TRUE(store.forget({"Docs/a.pdf"}));
    EXPECT_EQ(store.load()->entries.size(), 1u);
    EXPECT_EQ(store.load()->lastCheck, summary);
}

TEST(VaultManifestStore, ACrashAtAnyStepOfASaveLeavesTheOldOrTheNewFileWhole) {
    orvel::test::TempHome home;
    const std::string folder = home.path("store");
    const std::string file = folder + "/orvel-vault-manifest.json";
    VaultManifestFile before = sample(), after = sample();
    // The extra entry makes the two encodings differ, so old and new bytes can be told apart.
    after.entries["New/file.txt"] = {1, 2, std::string(64, 'c'), ManifestEntry::Source::scan};
    const std::string oldBytes = encodeManifest(before), newBytes = encodeManifest(after);
    // The first function puts the old file back, the second runs the save that gets interrupted,
    // and the third inspects what is left after that step.
    const int steps = orvel::test::crashAtEveryStep(
        folder, [&] { writeFile(file, oldBytes); }, [&] { VaultManifestStore(file, {}).save(after); },
        [&](int step) {
            const std::string bytes = readFile(file);
            EXPECT_TRUE(bytes == oldBytes || bytes == newBytes) << "step " << step;
        });
    // Guards against a run in which no steps were seen and the comparison above proved nothing.
    EXPECT_GT(steps, 1);
}

// A vault folder with an empty baseline already saved, since accept and addMissing need one. The
// members are initialised in the order declared, so home has to come first: the other two are
// built from its paths. The manifest lies beside the vault, not in it.
struct AcceptFixture {
    orvel::test::TempHome home;
    std::string vault = home.path("Vault");
    VaultManifestStore store{home.path("m.json"), {}};

    AcceptFixture() {
        VaultManifestFile m;
        m.root = vault;
        m.createdAt = m.updatedAt = at("2024-01-01T00:00:00Z");
        ::mkdir(home.home().c_str(), 0700);
        ::mkdir(vault.c_str(), 0700);
        store.save(m);
    }
};

TEST(VaultManifestStore, AcceptTakesRegularFilesAsTheyAreNowAndNothingElse) {
    AcceptFixture f;
    writeFile(f.vault + "/a.txt", "new contents");
    writeFile(f.vault + "/folder/x", "x");
    ASSERT_EQ(::symlink("a.txt", (f.vault + "/link").c_str()), 0);
    auto m = *f.store.load();
    // A stale entry from the journal: accept has to replace its size, hash and source with what is
    // on disk now.
    m.entries["a.txt"] = {1, 1, std::string(64, '0'), ManifestEntry::Source::journal};
    m.entries["gone.txt"] = {1, 1, std::string(64, '0'), ManifestEntry::Source::scan};
    f.store.save(m);

    // Returns the paths it did not take, in the order given. A folder, a link and an absent file
    // are turned down without stopping the rest.
    EXPECT_EQ(f.store.accept({"folder", "a.txt", "link", "gone.txt"}),
              (std::vector<std::string>{"folder", "link", "gone.txt"}));
    const auto loaded = *f.store.load();
    const ManifestEntry& accepted = loaded.entries.at("a.txt");
    EXPECT_EQ(accepted.sha256, platform::sha256OfFile(AT_FDCWD, f.vault + "/a.txt"));
    // "new contents" is 12 bytes long.
    EXPECT_EQ(accepted.size, 12);
    EXPECT_EQ(accepted.source, ManifestEntry::Source::scan);
    EXPECT_EQ(loaded.entries.at("gone.txt"), m.entries.at("gone.txt")) << "an entry not accepted stays as it was";
    EXPECT_FALSE(loaded.entries.contains("link"));
}

TEST(VaultManifestStore, ConcurrentAcceptsAndAForgetLoseNothing) {
    AcceptFixture f;
    auto m = *f.store.load();
    for (int i = 0; i < 8; ++i) writeFile(f.vault + "/f" + std::to_string(i), std::string(1000 + i, 'x'));
    m.entries["old"] = {1, 1, std::string(64, '0'), ManifestEntry::Source::scan};
    f.store.save(m);

    // A second store on the same file, as a job of a closed page would hold.
    VaultManifestStore other(f.store.filePath(), {});
    std::vector<std::jthread> threads;
    // Odd numbers use one store and even ones the other. Each accept reads the file, changes it
    // and writes it back, so without a lock shared by both stores one write could wipe out
    // another.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            auto& store = i % 2 ? f.store : other;
            EXPECT_TRUE(store.accept({"f" + std::to_string(i)}).empty());
        });
    threads.emplace_back([&] { EXPECT_TRUE(other.forget({"old"})); });
    // Destroying a jthread joins it, so the work is finished before the file is read below.
    threads.clear();

    const auto loaded = *f.store.load();
    EXPECT_EQ(loaded.entries.size(), 8u);
    EXPECT_FALSE(loaded.entries.contains("old"));
}

TEST(VaultManifestStore, EntriesTakenAgainstAReplacedBaselineAreNotAdded) {
    AcceptFixture f;
    const TimePoint first = f.store.load()->createdAt;
    auto replaced = *f.store.load();
    replaced.createdAt = at("2030-01-01T00:00:00Z");
    f.store.save(replaced);
    // The caller names the root and creation date of the baseline its entries were made for. The
    // date is the old one here, so nothing is added or saved; the last line of the test gives the
    // right date with another root.
    const auto result = f.store.addMissing(f.vault, first, {{"a.txt", {}}}, 10);
    EXPECT_EQ(result.added, 0);
    EXPECT_FALSE(result.saved);
    EXPECT_TRUE(f.store.load()->entries.empty());
    EXPECT_EQ(f.store.addMissing(f.vault + "/other", replaced.createdAt, {{"a.txt", {}}}, 10).added, 0);
}

TEST(VaultManifestStore, ACancelledAcceptKeepsWhatWasDoneAndReturnsTheRest) {
    AcceptFixture f;
    writeFile(f.vault + "/a", "a");
    writeFile(f.vault + "/b", "b");
    const auto cancel = platform::CancelFlag::make();
    // Set before the call, so accept takes no file and hands both back.
    cancel.cancel();
    EXPECT_EQ(f.store.accept({"a", "b"}, cancel), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(f.store.load()->entries.empty());
}

TEST(VaultManifestStore, AddMissingNeverReplacesAndStopsAtTheCap) {
    AcceptFixture f;
    auto m = *f.store.load();
    m.entries["kept"] = {1, 1, "old", ManifestEntry::Source::scan};
    f.store.save(m);
    const ManifestEntry fresh{2, 2, "new", ManifestEntry::Source::journal};
    // The cap counts entries in the manifest, not additions: "kept" already takes one of the two
    // places, "a" fills the second and "b" is left out. The entry offered for "kept" is ignored.
    auto added = f.store.addMissing(f.vault, m.createdAt, {{"kept", fresh}, {"a", fresh}, {"b", fresh}}, 2);
    EXPECT_TRUE(added.saved);
    EXPECT_EQ(added.added, 1);
    const auto loaded = *f.store.load();
    EXPECT_EQ(loaded.entries.at("kept").sha256, "old");
    EXPECT_TRUE(loaded.entries.contains("a"));
    EXPECT_FALSE(loaded.entries.contains("b"));
}

} // namespace
} // namespace orvel::vault
