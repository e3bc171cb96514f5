/*
 * Checks the reclaim report model: its byte sums, the raw names of its enums, and the JSON form of
 * candidates and reports. Two helpers build valid data, and the tests then change single values
 * and look at what the decoders make of them. Writing and reading back must give an equal value. A
 * wrong value must end in RecordDecodeError and not in a default, so one bad candidate makes the
 * whole report unreadable.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/iso_time.h"
#include "reclaim/scan/reclaim_candidate.h"

using namespace orvel::reclaim;
using nlohmann::json;

namespace {

// Leaves the optional fields unset, which the round-trip test relies on when it looks for absent
// keys.
ReclaimCandidate bare(std::string id, int64_t bytes, ReclaimRisk risk, ReclaimAction action) {
    ReclaimCandidate c;
    c.id = std::move(id);
    c.title = "T";
    c.summary = "S";
    c.consequence = "C";
    c.paths = {"/home/u/x"};
    c.bytes = bytes;
    c.risk = risk;
    c.category = ReclaimCategory::caches;
    c.action = action;
    c.evidence = {"e"};
    return c;
}

// Everything around the candidate is valid, so a throw can come only from the candidate or from a
// key that a test changes afterwards.
json reportWith(json candidate) {
    return {{"scannedAt", "2026-03-01T10:00:00Z"},
            {"candidates", json::array({candidate})},
            {"denied", json::array()},
            {"notes", json::array()},
            {"detectorsRun", json::array({"system.trash"})},
            {"seconds", 1.5}};
}

} // namespace

TEST(ReclaimModel, SumsCountRemovableOnlyForReclaimable) {
    ReclaimReport report;
    EXPECT_EQ(report.reclaimableBytes(ReclaimRisk::safe), 0);
    EXPECT_EQ(report.bytes(ReclaimRisk::safe), 0);
    EXPECT_EQ(report.totalBytes(), 0);
    // Of the three review candidates only the emptyTrash one counts as removable by Orvel, so
    // reclaimableBytes gives 100 while bytes gives 100 + 20 + 3 = 123. The safe one brings the
    // total to 4123.
    report.candidates = {bare("a", 100, ReclaimRisk::review, ReclaimAction::emptyTrash),
                         bare("b", 20, ReclaimRisk::review, ReclaimAction::systemCommand),
                         bare("c", 3, ReclaimRisk::review, ReclaimAction::reportOnly),
                         bare("d", 4000, ReclaimRisk::safe, ReclaimAction::deleteCacheContents)};
    EXPECT_EQ(report.reclaimableBytes(ReclaimRisk::review), 100);
    EXPECT_EQ(report.bytes(ReclaimRisk::review), 123);
    EXPECT_EQ(report.reclaimableBytes(ReclaimRisk::safe), 4000);
    EXPECT_EQ(report.totalBytes(), 4123);
    EXPECT_FALSE(report.candidates[1].isRemovableByOrvel());
    EXPECT_FALSE(report.candidates[2].isRemovableByOrvel());
    // Sums saturate instead of wrapping.
    report.candidates = {bare("x", INT64_MAX, ReclaimRisk::safe, ReclaimAction::moveToTrash),
                         bare("y", 5, ReclaimRisk::safe, ReclaimAction::moveToTrash)};
    // A plain INT64_MAX + 5 would be signed overflow, which is undefined in C++, so the sum has to
    // stop at the limit.
    EXPECT_EQ(report.totalBytes(), INT64_MAX);
}

TEST(ReclaimModel, EnumsMatchRawValuesExactly) {
    using orvel::platform::all;
    using orvel::platform::fromRaw;
    // Both the members and their order are pinned, since risks are also compared with each other
    // by rank.
    EXPECT_EQ(all<ReclaimRisk>(), (std::vector{ReclaimRisk::safe, ReclaimRisk::review, ReclaimRisk::careful}));
    EXPECT_LT(ReclaimRisk::review, ReclaimRisk::careful);
    // Adding or removing a category changes this count, so the enum and this test have to change
    // together.
    EXPECT_EQ(all<ReclaimCategory>().size(), 13u);
    EXPECT_EQ(orvel::platform::rawValue(ReclaimCategory::iosBackups), "iosBackups");
    EXPECT_EQ(fromRaw<ReclaimAction>("deleteCacheContents"), ReclaimAction::deleteCacheContents);
    // Matching is case-sensitive: a wrong capital makes the name unknown and gives nullopt.
    EXPECT_EQ(fromRaw<ReclaimRisk>("Safe"), std::nullopt);
    EXPECT_EQ(fromRaw<ReclaimCategory>("largefiles"), std::nullopt);
}

TEST(ReclaimModel, CandidateWithoutOptionalsRoundTripsWithoutTheirKeys) {
    auto c = bare("a", 7, ReclaimRisk::careful, ReclaimAction::moveToTrash);
    json record = toJson(c);
    for (const char* key : {"itemCount", "regenerationNote", "lastUsed", "commandPreview", "requiresAppQuit"})
        EXPECT_FALSE(record.contains(key)) << key;
    EXPECT_EQ(candidateFromJson(record), c);
    // An explicit null must read the same as an absent key, so both forms decode to the same
    // candidate.
    for (const char* key : {"itemCount", "regenerationNote", "lastUsed", "commandPreview", "requiresAppQuit"})
        record[key] = nullptr;
    EXPECT_EQ(candidateFromJson(record), c);

    c.itemCount = 12;
    c.regenerationNote = "rebuilt";
    c.lastUsed = orvel::platform::parseIso("2025-12-31T23:59:59Z");
    c.commandPreview = "tmutil thinlocalsnapshots /";
    c.requiresAppQuit = "com.vendor.editor";
    record = toJson(c);
    EXPECT_EQ(record["lastUsed"], "2025-12-31T23:59:59Z");
    EXPECT_EQ(candidateFromJson(record), c);
}

TEST(ReclaimModel, ReadingIsStrict) {
    json good = toJson(bare("a", 7, ReclaimRisk::safe, ReclaimAction::moveToTrash));
    EXPECT_NO_THROW(reportFromJson(reportWith(good)));
    struct Case {
        const char* what;
        std::function<void(json&)> spoil;
    };
    // Each entry breaks one field of a valid candidate. UINT64_MAX is a whole number but does not
    // fit the signed 64-bit byte count, so it must be refused and not wrap to -1.
    const Case cases[] = {
        {"capitalised risk", [](json& c) { c["risk"] = "Safe"; }},
        {"no evidence", [](json& c) { c.erase("evidence"); }},
        {"bytes with a fraction", [](json& c) { c["bytes"] = 7.5; }},
        {"bytes as text", [](json& c) { c["bytes"] = "7"; }},
        {"bytes beyond 64 bits", [](json& c) { c["bytes"] = UINT64_MAX; }},
        {"unknown action", [](json& c) { c["action"] = "delete"; }},
        {"path not a string", [](json& c) { c["paths"] = json::array({1}); }},
        {"regenerates as number", [](json& c) { c["regenerates"] = 0; }},
        {"date with a fraction", [](json& c) { c["lastUsed"] = "2026-01-01T00:00:00.5Z"; }},
        {"note not a string", [](json& c) { c["regenerationNote"] = 3; }},
    };
    for (const auto& test : cases) {
        // A fresh copy for each case keeps one spoiled field from hiding the effect of the next.
        json spoiled = good;
        test.spoil(spoiled);
        EXPECT_THROW(candidateFromJson(spoiled), RecordDecodeError) << test.what;
        EXPECT_THROW(reportFromJson(reportWith(spoiled)), RecordDecodeError) << test.what;
    }
    json noSeconds = reportWith(good);
    noSeconds.erase("seconds");
    EXPECT_THROW(reportFromJson(noSeconds), RecordDecodeError);
    json fractionDate = reportWith(good);
    fractionDate["scannedAt"] = "2026-03-01T10:00:00.250Z";
    EXPECT_THROW(reportFromJson(fractionDate), RecordDecodeError);
}

TEST(ReclaimModel, ReportRoundTrips) {
    ReclaimReport report;
    report.scannedAt = *orvel::platform::parseIso("2026-03-01T10:00:00Z");
    report.candidates = {bare("a", 7, ReclaimRisk::safe, ReclaimAction::moveToTrash)};
    report.denied = {"/home/u/Private"};
    report.notes = {"n"};
    report.detectorsRun = {"system.trash"};
    report.seconds = 2.25;
    // Going through dump and parse tests the actual text and not just the json object. The time
    // has whole seconds because the decoder refuses fractions.
    EXPECT_EQ(reportFromJson(json::parse(toJson(report).dump())), report);
}
