/*
 * Tests how a vault's manifest is built from the files on disk and how it is later filled in from
 * a journal of copies. Each test lays out a small vault in a TempHome, runs `baseline` or `seed`,
 * and compares the entries, counts and events that come back. The options' hooks do much of the
 * work: a fixed clock makes times comparable, and the progress and beforeHash callbacks change
 * files or cancel at a chosen moment of the run.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/transfer_journal.h"
#include "platform/file_hash.h"
#include "platform/iso_time.h"
#include "vault/vault_error.h"
#include "vault/vault_manifest_builder.h"
#include "vault_fixture.h"

namespace orvel::vault {
namespace {

using test::writeFile;
using Phase = VaultProgress::Phase;

// Two digits make name order the same as number order: f02.txt comes before f10.txt, which "f2"
// and "f10" would not.
std::string numbered(int i) {
    char name[16];
    snprintf(name, sizeof name, "f%02d.txt", i);
    return name;
}

TEST(VaultManifestBuilder, ACapKeepsTheFirstFilesInWalkOrderAndCountsTheWholeVault) {
    orvel::test::TempHome home;
    const std::string v = home.path("V");
    // File i holds i bytes, so a size identifies its file: f03.txt must report 3.
    for (int i = 0; i < 15; ++i) writeFile(v + "/" + numbered(i), std::string(i, 'x'));
    writeFile(v + "/.hidden", "h");

    VaultManifestBuilder::BaselineOptions options;
    options.cap = 5;
    const TimePoint now = *platform::parseIso("2025-03-01T10:00:00Z");
    options.now = [&] { return now; };
    const BaselineResult capped = VaultManifestBuilder::baseline(v, {}, options);
    EXPECT_TRUE(capped.manifest.truncated);
    ASSERT_EQ(capped.manifest.entries.size(), 5u);
    // With a cap of 5, f04.txt is the fifth and last file kept. The hidden file uses up no place
    // under the cap.
    EXPECT_TRUE(capped.manifest.entries.contains("f04.txt"));
    EXPECT_EQ(capped.stats.skippedHidden, 1);
    EXPECT_EQ(capped.manifest.entries.at("f03.txt").sha256, platform::sha256OfFile(AT_FDCWD, v + "/f03.txt"));
    EXPECT_EQ(capped.manifest.entries.at("f03.txt").size, 3);
    EXPECT_EQ(capped.manifest.createdAt, now);
    EXPECT_EQ(capped.manifest.updatedAt, now);
    EXPECT_EQ(capped.manifest.root, v);

    // Exactly as many visible files as the cap allows is not a truncation.
    options.cap = 15;
    EXPECT_FALSE(VaultManifestBuilder::baseline(v, {}, options).manifest.truncated);
}

TEST(VaultManifestBuilder, FilesThatChangeBeforeOrWhileHashedAreLeftOutAsUnreadable) {
    orvel::test::TempHome home;
    const std::string v = home.path("V");
    for (const char* name : {"a-deleted", "b-folder", "c-grows", "d-fine", "0-changed"}) writeFile(v + "/" + name, "x");
    VaultManifestBuilder::BaselineOptions options;
    // By the time this hook runs the file has been listed, so the change falls between listing and
    // hashing. "c-grows" goes from 1 byte to 5.
    options.beforeHash = [&](const std::string& relative) {
        const std::string path = v + "/" + relative;
        if (relative == "a-deleted") ::unlink(path.c_str());
        if (relative == "c-grows") writeFile(path, "grown");
    };
    // A folder in place of a file is passed over without a word; this one is
    // swapped before its first examination, which the hook follows.
    bool swapped = false;
    options.progress = [&](const VaultProgress& p) {
        if (p.phase == Phase::hashing && !swapped) {
            ::unlink((v + "/b-folder").c_str());
            ::mkdir((v + "/b-folder").c_str(), 0700);
            swapped = true;
        }
    };
    // Events must not be spaced out here, or the hashing event that triggers the swap could be
    // held back.
    options.progressInterval = {};
    const BaselineResult result = VaultManifestBuilder::baseline(v, {}, options);
    // "b-folder" appears neither here nor among the entries below. No hook touches "0-changed", so
    // it is kept like "d-fine".
    EXPECT_EQ(result.unreadable, (std::vector<std::string>{"a-deleted", "c-grows"}));
    std::vector<std::string> keys;
    for (const auto& [key, entry] : result.manifest.entries) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"0-changed", "d-fine"}));
}

TEST(VaultManifestBuilder, ReportsProgressFromListingToAForcedFinalEvent) {
    orvel::test::TempHome home;
    const std::string v = home.path("V");
    for (int i = 0; i < 3; ++i) writeFile(v + "/" + numbered(i), "abc");
    std::vector<VaultProgress> events;
    VaultManifestBuilder::BaselineOptions options;
    options.progressInterval = {};
    options.progress = [&](const VaultProgress& p) { events.push_back(p); };
    VaultManifestBuilder::baseline(v, {}, options);
    // Three listing events, three hashing events and one final event.
    ASSERT_EQ(events.size(), 3u + 3u + 1u);
    EXPECT_EQ(events[0], (VaultProgress{Phase::listing, 1, 0, 0, "f00.txt"}));
    // A hashing event goes out before its file is hashed, so the first one reports 0 of 3 files
    // and 0 bytes.
    EXPECT_EQ(events[3], (VaultProgress{Phase::hashing, 0, 3, 0, "f00.txt"}));
    // Two files of 3 bytes are finished when the third begins, hence 6 bytes; the final event has
    // all 9.
    EXPECT_EQ(events[5], (VaultProgress{Phase::hashing, 2, 3, 6, "f02.txt"}));
    EXPECT_EQ(events.back(), (VaultProgress{Phase::done, 3, 3, 9, ""}));

    orvel::test::TempHome emptyHome;
    ::mkdir(emptyHome.home().c_str(), 0700);
    events.clear();
    const auto empty = VaultManifestBuilder::baseline(emptyHome.home(), {}, options);
    EXPECT_TRUE(empty.manifest.entries.empty());
    // With no files there is nothing to list or hash, yet the final event still comes.
    EXPECT_EQ(events, (std::vector<VaultProgress>{{Phase::done, 0, 0, 0, ""}}));

    events.clear();
    EXPECT_THROW(VaultManifestBuilder::baseline(v + "/missing", {}, options), VaultError);
    // The root is refused when it is itself in the list passed as second argument.
    EXPECT_THROW(VaultManifestBuilder::baseline(v, {v}, options), VaultError);
    EXPECT_TRUE(events.empty()) << "no event before the root is ready";
}

TEST(VaultManifestBuilder, ParallelAndOneAtATimeRunsGiveTheSameBaseline) {
    orvel::test::TempHome home;
    const std::string v = home.path("V");
    for (int i = 0; i < 40; ++i)
        writeFile(v + "/d" + std::to_string(i % 4) + "/" + numbered(i), test::bytesOf(i * 997, i));
    ::chmod((v + "/d1/f05.txt").c_str(), 0); // unreadable to an ordinary user only

    // Runs the same vault with or without a byte rate and returns all that can be compared.
    // f05.txt, in d1 because 5 % 4 is 1, has had its permissions removed, so both runs must also
    // agree on unreadable files.
    const auto run = [&](std::optional<int64_t> rate) {
        VaultManifestBuilder::BaselineOptions options;
        options.bytesPerSecond = rate;
        // A constant clock, since differing creation times would make the manifests unequal.
        options.now = [] { return TimePoint{}; };
        std::vector<VaultProgress> events;
        options.progressInterval = {};
        options.progress = [&](const VaultProgress& p) { events.push_back(p); };
        auto result = VaultManifestBuilder::baseline(v, {}, options);
        return std::tuple(result.manifest, result.unreadable, events);
    };
    // The events are compared as well, so parallel work must report in the same order as one at a
    // time. A rate of 2^40 bytes per second is far too high to slow these small files down.
    EXPECT_EQ(run(std::nullopt), run(int64_t{1} << 40));
}

TEST(VaultManifestBuilder, CancellingEndsTheBaselineWithNoResult) {
    orvel::test::TempHome home;
    const std::string v = home.path("V");
    for (int i = 0; i < 5; ++i) writeFile(v + "/" + numbered(i), "x");
    for (const Phase phase : {Phase::listing, Phase::hashing}) {
        VaultManifestBuilder::BaselineOptions options;
        // Each round needs a new flag: the one cancelled while listing would stop the second round
        // before it reached hashing.
        options.cancel = platform::CancelFlag::make();
        options.progressInterval = {};
        options.progress = [&](const VaultProgress& p) {
            if (p.phase == phase) options.cancel.cancel();
        };
        EXPECT_THROW(VaultManifestBuilder::baseline(v, {}, options), platform::Cancelled);
    }
}

// Seeding from a journal written by core's TransferJournal.
TEST(VaultManifestBuilder, SeedsOnlyCopiesStillExactlyAsCopiedInsideTheVault) {
    orvel::test::TempHome home;
    const std::string v = home.path("Vault");
    // Writes the file first and takes the fingerprint afterwards, so the item describes the copy
    // as it stands on disk. A folder must already exist, as its fingerprint is dereferenced
    // unchecked.
    const auto copied = [&](const std::string& relative, const std::string& contents, bool folder = false) {
        if (!folder) writeFile(v + "/" + relative, contents);
        core::TransferJournalItem item;
        item.source = "/src/" + relative;
        item.destination = v + "/" + relative;
        item.isDirectory = folder;
        item.fingerprint = *core::Fingerprint::of(item.destination);
        return item;
    };
    // The album is filled before the items are made. Of its contents only one.jpg should be
    // seeded: the hidden file, Thumbs.db, the file inside Tool.app and the symbolic link stay out.
    writeFile(v + "/Album/one.jpg", "1");
    writeFile(v + "/Album/.hidden", "h");
    writeFile(v + "/Album/Thumbs.db", "t");
    writeFile(v + "/Album/Tool.app/bin", "b");
    ::symlink("one.jpg", (v + "/Album/link.jpg").c_str());
    writeFile(v + "/Private/p.txt", "p");
    writeFile(home.path("Outside/o.txt"), "o");

    std::vector<core::TransferJournalItem> items{
        copied("Album", "", true),    copied("kept.txt", "k"),       copied("edited.txt", "e"),
        copied("undone.txt", "u"),    copied("existing.txt", "new"), copied("desktop.ini", "d"),
        copied("Private/p.txt", "p"),
    };
    core::TransferJournalItem outside;
    outside.destination = home.path("Outside/o.txt");
    outside.fingerprint = *core::Fingerprint::of(outside.destination);
    items.push_back(outside);
    // The vault itself as a copied folder. If seeding walked it, files such as undone.txt would
    // come in by that way, which the expected keys rule out.
    core::TransferJournalItem root;
    root.destination = v;
    root.isDirectory = true;
    root.fingerprint = *core::Fingerprint::of(v);
    items.push_back(root);
    // Index 3 is undone.txt, so this depends on the order of the list above.
    items[3].revertedAt = "2025-01-01T00:00:00Z";
    // This must follow the making of the items: the fingerprint taken there no longer matches the
    // longer contents.
    writeFile(v + "/edited.txt", "edited after the copy");

    core::TransferJournal journal(home.path("transfers.json"));
    ASSERT_TRUE(journal.append({"id-1", "2025-01-01T00:00:00Z", v, items, std::nullopt}));

    VaultManifestFile m;
    m.root = v;
    // "stale" is no real hash, so it shows whether seeding replaced the entry, although the
    // journal holds a copy of the same file.
    m.entries["existing.txt"] = {3, 3, "stale", ManifestEntry::Source::scan};
    const TimePoint now = *platform::parseIso("2026-01-01T00:00:00Z");
    const SeedResult seeded =
        VaultManifestBuilder::seed(m, journal.all(), {v + "/Private"}, 100, {}, [&] { return now; });
    std::vector<std::string> keys;
    for (const auto& [key, entry] : seeded.manifest.entries) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Album/one.jpg", "existing.txt", "kept.txt"}));
    // one.jpg comes in through the item for its folder and kept.txt through its own; existing.txt
    // was there before and does not count.
    EXPECT_EQ(seeded.added, 2);
    EXPECT_EQ(seeded.manifest.entries.at("kept.txt").source, ManifestEntry::Source::journal);
    EXPECT_EQ(seeded.manifest.entries.at("existing.txt").sha256, "stale") << "never replaced";
    EXPECT_EQ(seeded.manifest.updatedAt, now);
    ASSERT_EQ(seeded.addedEntries.size(), 2u);
    EXPECT_EQ(seeded.addedEntries[0].first, "Album/one.jpg");

    // The manifest already holds 3 entries and the cap is 3. Private/p.txt is not excluded this
    // time, so the cap is what keeps it out.
    const SeedResult full = VaultManifestBuilder::seed(seeded.manifest, journal.all(), {}, 3);
    EXPECT_EQ(full.added, 0) << "at the cap nothing is added";
    EXPECT_FALSE(full.manifest.truncated);
}

} // namespace
} // namespace orvel::vault
