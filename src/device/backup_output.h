#pragma once
// What the backup tool's output says while it runs, and how a run ends.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device/device_errors.h"

namespace orvel::device {

enum class BackupPhase { preparing, waitingForDevice, receiving, finishing, verifying, done };
std::span<const platform::EnumName<BackupPhase>> enumNames(BackupPhase);

enum class BackupResult { complete, incomplete, cancelled, failed };
std::span<const platform::EnumName<BackupResult>> enumNames(BackupResult);

enum class BackupMode { full, incremental };
std::span<const platform::EnumName<BackupMode>> enumNames(BackupMode);

struct BackupParseState {
    BackupPhase phase = BackupPhase::preparing;
    std::optional<int> percent;
    int64_t bytesReceived = 0;
    std::optional<int64_t> filesReceived;
    std::optional<bool> encrypted;
    std::optional<BackupMode> mode;
    bool receivingStarted = false;
    bool succeeded = false;
    bool aborted = false;
    std::optional<int64_t> failureCode;
    std::optional<DeviceErrorCode> error;

    bool operator==(const BackupParseState&) const = default;
};

// Not thread-safe: its owner serialises push, end and reads of state.
class BackupOutputParser {
public:
    // Answers whether the state changed.
    bool push(std::string_view piece);
    // Reads the unfinished last line, if any.
    void end();
    const BackupParseState& state() const { return state_; }

    // Decimal units; out-of-range counts are clamped to the 64-bit range.
    static int64_t parseSize(std::string_view number, std::string_view unit);

    // A line without a break is kept up to this many bytes (its end).
    static constexpr size_t pendingLimit = 65'536;

private:
    void readLine(std::string_view line);
    void applyBatch(int64_t current, int64_t total);

    struct Batch {
        int64_t current = 0;
        int64_t total = 0;
    };

    BackupParseState state_;
    std::string pending_;
    int64_t finishedBatches_ = 0;
    std::optional<Batch> batch_;
};

struct BackupExit {
    std::optional<int32_t> code;
    bool cancelRequested = false;
    bool timedOut = false;
    std::optional<std::string> spawnError;
    std::string outputTail;
};

struct BackupOutcome {
    BackupResult result = BackupResult::failed;
    std::optional<std::string> reason; // a DeviceErrorCode raw value
    bool operator==(const BackupOutcome&) const = default;
};

namespace BackupOutcomes {
BackupOutcome resolve(const BackupParseState& state, const BackupExit& exit);
} // namespace BackupOutcomes

// Lets one update per key through per interval; a new key passes at once. Thread-safe.
class ProgressThrottle {
public:
    explicit ProgressThrottle(double interval, std::function<double()> now = {});
    bool allow(std::string_view key);

    // Seconds since 1970 by the system clock.
    static double systemNow();

private:
    double interval_;
    std::function<double()> now_;
    double lastAt_;
    std::optional<std::string> lastKey_;
    std::mutex lock_;
};

} // namespace orvel::device
