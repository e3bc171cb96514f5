/*
 * Checks the detector's static helpers with tables of inputs and results, without touching the
 * disk or starting a process. They turn simctl's runtime identifiers into readable names, pick the
 * unavailable devices out of its JSON, and read project names and versions from folder names. The
 * helpers build on each other's formats: device entries carry the readable runtime name, and the
 * lists of numbers that versionKey returns are what versionGreater compares. Odd input has to give
 * an empty result and never an exception.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "reclaim/developer/xcode_detector.h"

using orvel::reclaim::XcodeDetector;
using Key = std::vector<int64_t>;

// The known prefix is removed wherever it occurs, even twice. The first dash then becomes a space,
// later ones become dots, and empty pieces are dropped: "tvOS--17--" leaves tvOS and 17, which
// gives "tvOS 17".
TEST(XcodeHelpers, PrettyRuntime) {
    const std::pair<const char*, const char*> cases[] = {
        {"com.apple.CoreSimulator.SimRuntime.iOS-17-2", "iOS 17.2"},
        {"com.apple.CoreSimulator.SimRuntime.watchOS-10-0", "watchOS 10.0"},
        {"com.apple.CoreSimulator.SimRuntime.xrOS-1-0", "xrOS 1.0"},
        {"com.apple.CoreSimulator.SimRuntime.tvOS--17--", "tvOS 17"},
        {"com.apple.CoreSimulator.SimRuntime.iOS", "iOS"},
        {"com.apple.CoreSimulator.SimRuntime.", ""},
        {"com.apple.CoreSimulator.SimRuntime.com.apple.CoreSimulator.SimRuntime.iOS-16-4", "iOS 16.4"},
        {"custom-runtime-1", "custom runtime.1"},
        {"plain", "plain"},
    };
    for (const auto& [identifier, pretty] : cases)
        EXPECT_EQ(XcodeDetector::prettyRuntime(identifier), pretty) << identifier;
}

// A boolean isAvailable decides alone, so a true flag wins over an error text. If the flag is
// absent or not a boolean, as with "NO", a non-empty availabilityError marks the device. Entries
// without a text udid are dropped, and a runtime whose value is no list is skipped without losing
// the others.
TEST(XcodeHelpers, UnavailableSimulatorsByAvailability) {
    const std::string json = R"({"devices": {
        "com.apple.CoreSimulator.SimRuntime.iOS-17-2": [
            {"udid": "B-FALSE", "name": "iPhone 15", "isAvailable": false},
            {"udid": "A-TRUE-WITH-ERROR", "name": "x", "isAvailable": true, "availabilityError": "runtime missing"},
            {"udid": "C-NO-FLAG-ERROR", "availabilityError": "runtime missing"},
            {"udid": "D-NO-FLAG-EMPTY-ERROR", "availabilityError": ""},
            {"udid": "E-FLAG-TEXT", "isAvailable": "NO", "availabilityError": "gone"},
            {"udid": "F-NOTHING"},
            {"name": "no udid", "isAvailable": false},
            {"udid": 7, "isAvailable": false},
            {"udid": "A-FALSE", "name": 12, "isAvailable": false}
        ],
        "com.apple.CoreSimulator.SimRuntime.iOS-16-4": [
            {"udid": "Z", "name": "iPad", "isAvailable": false}
        ],
        "com.apple.CoreSimulator.SimRuntime.tvOS-17-0": "not a list"
    }})";
    // Sorted by runtime and then by udid, not by name: "iPhone 15" stands between A-FALSE and
    // C-NO-FLAG-ERROR because its udid is B-FALSE. A missing or non-text name is replaced by the
    // udid.
    const std::vector<XcodeDetector::SimDevice> expected{
        {"iOS 16.4", "iPad", "Z"},
        {"iOS 17.2", "A-FALSE", "A-FALSE"},
        {"iOS 17.2", "iPhone 15", "B-FALSE"},
        {"iOS 17.2", "C-NO-FLAG-ERROR", "C-NO-FLAG-ERROR"},
        {"iOS 17.2", "E-FLAG-TEXT", "E-FLAG-TEXT"},
    };
    EXPECT_EQ(XcodeDetector::unavailableSimulators(json), expected);
}

TEST(XcodeHelpers, UnavailableSimulatorsRefuseUdidsThatAreNoFolderName) {
    // A udid becomes the data folder's name inside the Devices folder; anything
    // that is not one plain component would point elsewhere.
    const char* refused[] = {"/", "..", "", ".", "../x", "a/b", "a..b", "/abs"};
    for (const char* udid : refused) {
        nlohmann::json listing{
            {"devices", {{"com.apple.CoreSimulator.SimRuntime.iOS-17-2", {{{"udid", udid}, {"isAvailable", false}}}}}}};
        EXPECT_TRUE(XcodeDetector::unavailableSimulators(listing.dump()).empty()) << "'" << udid << "'";
    }
    // The explicit length of 3 keeps the NUL byte. Without it the string would end at "a", a valid
    // name, and the case would test nothing.
    nlohmann::json withNul{{"devices", {{"r", {{{"udid", std::string("a\0b", 3)}, {"isAvailable", false}}}}}}};
    EXPECT_TRUE(XcodeDetector::unavailableSimulators(withNul.dump()).empty());
    // A single leading dot is allowed. This case also shows that JSON built in this shape is
    // understood, so the empty results above come from the udid and not from a malformed listing.
    nlohmann::json plain{{"devices", {{"r", {{{"udid", ".hidden-but-fine"}, {"isAvailable", false}}}}}}};
    EXPECT_EQ(XcodeDetector::unavailableSimulators(plain.dump()).size(), 1u);
}

TEST(XcodeHelpers, UnavailableSimulatorsOfOtherShapesAreEmpty) {
    const char* shapes[] = {"",
                            "not json",
                            "[]",
                            "{}",
                            R"({"devices": []})",
                            R"({"devices": 3})",
                            "{\"devices\": {",
                            R"({"devices": {"r": [1, "x", null]}})"};
    for (const char* json : shapes) EXPECT_TRUE(XcodeDetector::unavailableSimulators(json).empty()) << json;
    // Nesting this deep could exhaust the stack of a parser that recurses for each bracket; the
    // helper has to return an empty list instead.
    std::string deep(100000, '[');
    EXPECT_TRUE(XcodeDetector::unavailableSimulators(deep).empty());
}

// The name is split at its last dash, so "My-Tool" keeps its own. What follows must be exactly 28
// lowercase ASCII letters, and what precedes it must not be empty.
TEST(XcodeHelpers, ProjectNameFromDerivedFolder) {
    const std::string letters28(28, 'q');
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Demo-" + letters28, "Demo"},
        {"My-Tool-" + letters28, "My-Tool"},
        {"Demo-" + std::string(27, 'q'), std::nullopt},
        {"Demo-" + std::string(29, 'q'), std::nullopt},
        {"Demo-" + std::string(27, 'q') + "1", std::nullopt},
        {"Demo-" + std::string(27, 'q') + "Q", std::nullopt},
        {"Demo-" + std::string(26, 'q') + "\xc3\xa9", std::nullopt}, // 28 bytes, not all ASCII letters
        {"-" + letters28, std::nullopt},
        {"ModuleCache.noindex", std::nullopt},
        {"SymbolCache", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, project] : cases) EXPECT_EQ(XcodeDetector::projectName(name), project) << name;
}

// Takes the first number with at least one dot that doesn't directly follow a digit or comma. In
// "iPhone15,2 17.0.1 (21A340)" the 15 has no dot and the 2 follows a comma, so the key is 17, 0,
// 1. A lone "17" gives an empty key.
TEST(XcodeHelpers, VersionKey) {
    const std::pair<const char*, Key> cases[] = {
        {"iPhone15,2 17.0.1 (21A340)", {17, 0, 1}},
        {"16.4 (20E247)", {16, 4}},
        {"17.0", {17, 0}},
        {"17", {}},
        {"no number", {}},
        {"iPad13,1 16.4", {16, 4}},
        {"1,2.3 4.5", {4, 5}}, // "2.3" follows a comma, ".3" a digit
        {"watchOS 10.2.1", {10, 2, 1}},
        {"99999999999999999999.1", {1}},      // a piece too large for a number is dropped
        {"\xd9\xa1\xd9\xa7.0 17.2", {17, 2}}, // Arabic-Indic digits are no decimal digits here
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(XcodeDetector::versionKey(name), key) << name;
}

// Missing parts count as zero, so 17.0 and 17.0.0 are equal and neither is greater, in either
// order. An empty key likewise equals 0.0 and loses to 17.0.
TEST(XcodeHelpers, VersionOrder) {
    struct Case {
        Key a, b;
        bool greater;
    };
    const Case cases[] = {
        {{17, 0, 1}, {16, 4}, true},  {{16, 4}, {17, 0, 1}, false}, {{17, 0}, {17, 0, 0}, false},
        {{17, 0, 0}, {17, 0}, false}, {{17, 0, 1}, {17, 0}, true},  {{17, 0}, {}, true},
        {{}, {17, 0}, false},         {{0, 0}, {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(XcodeDetector::versionGreater(c.a, c.b), c.greater);
}
