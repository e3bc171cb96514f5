#include <gtest/gtest.h>

#include <climits>

#include "device/backup_output.h"

using namespace orvel::device;

namespace {

BackupParseState fed(std::initializer_list<std::string_view> pieces, bool end = false) {
    BackupOutputParser parser;
    for (auto piece : pieces) parser.push(piece);
    if (end) parser.end();
    return parser.state();
}

BackupExit exitOf(std::optional<int32_t> code, bool cancelRequested = false, bool timedOut = false,
                  std::optional<std::string> spawnError = std::nullopt, std::string tail = "") {
    return BackupExit{code, cancelRequested, timedOut, std::move(spawnError), std::move(tail)};
}

} // namespace

TEST(BackupOutputParser, PushAnswersWhetherTheStateChanged) {
    BackupOutputParser parser;
    EXPECT_TRUE(parser.push("Receiving files\n"));
    EXPECT_EQ(parser.state().phase, BackupPhase::receiving);
    EXPECT_FALSE(parser.push("Receiving files\n"));
    EXPECT_FALSE(parser.push("some noise the tool prints\n"));
    // CR at the end of one piece and LF at the start of the next: an empty line between, no change.
    EXPECT_FALSE(parser.push("\r"));
    EXPECT_FALSE(parser.push("\n"));
}

TEST(BackupOutputParser, SizedBarsAddUpOverBatches) {
    // Read as soon as its parenthesis has arrived, although the line never ends.
    auto one = fed({"[=====    ] 45% (1.2 MB/3.4 MB)"});
    EXPECT_EQ(one.bytesReceived, 1'200'000);
    EXPECT_TRUE(one.receivingStarted);
    EXPECT_EQ(one.phase, BackupPhase::receiving);
    EXPECT_EQ(one.percent, std::nullopt);

    // A new total closes the batch; so does a smaller current count with the same total.
    EXPECT_EQ(fed({"[==] 100% (3.4 MB/3.4 MB)\n", "[=] 25% (0.5 MB/2.0 MB)\n"}).bytesReceived, 3'900'000);
    EXPECT_EQ(fed({"[==] 90% (1.8 MB/2.0 MB)\n", "[=] 25% (0.5 MB/2.0 MB)\n"}).bytesReceived, 2'500'000);
    // Redrawn with carriage returns, the same batch is not counted twice.
    EXPECT_EQ(fed({"[=] 10% (0.2 MB/2.0 MB)\r[==] 50% (1.0 MB/2.0 MB)\r[===] 75% (1.5 MB/2.0 MB)"}).bytesReceived,
              1'500'000);
}

TEST(BackupOutputParser, BarsWithoutSizesNeverLowerThePercentage) {
    EXPECT_EQ(fed({"[====] 250%\n"}).percent, 100);
    EXPECT_EQ(fed({"[===] 50%\n", "[==] 30%\n"}).percent, 50);
}

TEST(BackupOutputParser, ToolLinesSetPhaseModeEncryptionAndCounts) {
    auto s = fed({"Backup will be encrypted.\nFull backup mode.\nRequesting backup from device...\n"});
    EXPECT_EQ(s.encrypted, true);
    EXPECT_EQ(s.mode, BackupMode::full);
    EXPECT_EQ(s.phase, BackupPhase::waitingForDevice);

    s = fed({"Incremental backup mode.\nBackup will be unencrypted.\nReceiving files\nRequesting backup from "
             "device...\nMoving 3 files\nReceived 12 files from device.\n"});
    EXPECT_EQ(s.mode, BackupMode::incremental);
    EXPECT_EQ(s.encrypted, false);
    EXPECT_EQ(s.phase, BackupPhase::finishing); // waiting does not follow receiving
    EXPECT_EQ(s.filesReceived, 12);

    // Moving before receiving has started is not finishing; a count that overflows is not read.
    s = fed({"Moving 3 files\nReceived 99999999999999999999 files from device.\n"});
    EXPECT_EQ(s.phase, BackupPhase::preparing);
    EXPECT_EQ(s.filesReceived, std::nullopt);

    s = fed({"Backup Failed (Error Code -25)\nBackup Aborted.\n"});
    EXPECT_EQ(s.failureCode, -25);
    EXPECT_TRUE(s.aborted);

    // The success line without a line break is read by end().
    s = fed({"Backup Successful."}, true);
    EXPECT_TRUE(s.succeeded);
    EXPECT_EQ(s.phase, BackupPhase::done);
    EXPECT_EQ(s.percent, 100);
}

TEST(BackupOutputParser, ErrorCodeLinesOverrideAndOtherErrorsOnlyFillIn) {
    auto s = fed({"ERROR: No space left on device\n", "ErrorCode 208: Device locked (MBErrorDomain/208)\n",
                  "ERROR: Could not connect to lockdownd, error code -18\n"});
    EXPECT_EQ(s.error, DeviceErrorCode::locked);
    // An unknown error is replaced by a later classified one.
    EXPECT_EQ(fed({"ErrorCode 1: strange\n", "ERROR: no device found\n"}).error, DeviceErrorCode::notConnected);
    // A number outside the range goes on to the ERROR rule.
    EXPECT_EQ(fed({"ERROR: ErrorCode 99999999999999999999: Device locked\n"}).error, DeviceErrorCode::locked);
}

TEST(BackupOutputParser, ParseSizeIsDecimalLocaleFreeAndClamped) {
    EXPECT_EQ(BackupOutputParser::parseSize("1.5", "KB"), 1500);
    EXPECT_EQ(BackupOutputParser::parseSize("2", "Bytes"), 2);
    EXPECT_EQ(BackupOutputParser::parseSize("0.0005", "KB"), 1); // halves away from zero
    EXPECT_EQ(BackupOutputParser::parseSize("3", "PB"), 3);      // unknown unit multiplies by 1
    EXPECT_EQ(BackupOutputParser::parseSize("x", "MB"), 0);
    EXPECT_EQ(BackupOutputParser::parseSize("99999999999", "TB"), INT64_MAX);
    // Two batches near the limit saturate rather than wrap.
    EXPECT_EQ(fed({"[=] 1% (9000000 TB/9000000 TB)\n", "[=] 1% (9000000 TB/9000001 TB)\n"}).bytesReceived, INT64_MAX);
}

TEST(BackupOutcomes, ResolveTakesTheFirstRuleThatFits) {
    BackupParseState ok;
    ok.succeeded = true;
    BackupParseState receiving;
    receiving.receivingStarted = true;
    BackupParseState locked = receiving;
    locked.error = DeviceErrorCode::locked;
    auto reportedFailure = [&](int64_t number) {
        BackupParseState state = receiving;
        state.failureCode = number;
        return state;
    };
    struct Case {
        const char* name;
        BackupParseState state;
        BackupExit exit;
        BackupOutcome outcome;
    } cases[] = {
        {"success", ok, exitOf(0), {BackupResult::complete, std::nullopt}},
        {"success, exit 1, nothing received", ok, exitOf(1), {BackupResult::failed, "unknown"}},
        {"success, no status", ok, exitOf(std::nullopt), {BackupResult::failed, "unknown"}},
        {"classified while receiving", locked, exitOf(1), {BackupResult::incomplete, "locked"}},
        {"cancel wins over success", ok, exitOf(0, true), {BackupResult::cancelled, "cancelled"}},
        {"start failure",
         receiving,
         exitOf(std::nullopt, false, false, "No such file"),
         {BackupResult::failed, "tools-missing"}},
        {"time-out while receiving",
         receiving,
         exitOf(std::nullopt, false, true),
         {BackupResult::incomplete, "timeout"}},
        {"tail classified",
         {},
         exitOf(1, false, false, std::nullopt, "\nNo device found"),
         {BackupResult::failed, "not-connected"}},
        {"failure line, exit 0", reportedFailure(208), exitOf(0), {BackupResult::incomplete, "locked"}},
        {"unknown failure number, tail classified",
         reportedFailure(9999),
         exitOf(0, false, false, std::nullopt, "\nNo device found"),
         {BackupResult::incomplete, "not-connected"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BackupOutcomes::resolve(c.state, c.exit), c.outcome);
    }
}

TEST(ProgressThrottle, OnePerIntervalPerKeyAndEveryNewKeyAtOnce) {
    double now = 0;
    ProgressThrottle throttle(0.5, [&] { return now; });
    EXPECT_TRUE(throttle.allow("receiving"));
    now = 0.3;
    EXPECT_FALSE(throttle.allow("receiving"));
    now = 0.5;
    EXPECT_TRUE(throttle.allow("receiving"));
    now = 0.6;
    EXPECT_TRUE(throttle.allow("finishing"));
}

// Hostile output replayed on every run: nothing may crash, hang or grow without bound.
TEST(BackupOutputParser, HostileOutputIsReadSafely) {
    const std::string seeds[] = {
        std::string(200'000, '['),
        "[" + std::string(100'000, '=') + "] 45% (1.2 MB/3.4 MB)",
        std::string(100'000, ')'),
        "ErrorCode -9223372036854775809: x\n",
        "Backup Failed (Error Code 99999999999999999999999)\n",
        std::string("\xF0\x9F\x98", 3) + "\xFF\xFE\r\r\n\n",
        "[] 999% (99999999999999999999999999999.9 TB/1 Bytes)\n",
        std::string(1, '\0') + "Receiving files\n",
    };
    for (const auto& seed : seeds) {
        BackupOutputParser parser;
        for (size_t at = 0; at < seed.size(); at += 4096) parser.push(std::string_view(seed).substr(at, 4096));
        parser.end();
        EXPECT_GE(parser.state().bytesReceived, 0);
        EXPECT_LE(parser.state().percent.value_or(0), 100);
    }
}
