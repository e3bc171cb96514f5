#include "device/backup_output.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/regex.h"
#include "platform/saturating.h"

namespace orvel::device {

using platform::Regex;

namespace {

constexpr platform::EnumName<BackupPhase> kPhaseNames[] = {
    {BackupPhase::preparing, "preparing"}, {BackupPhase::waitingForDevice, "waiting-for-device"},
    {BackupPhase::receiving, "receiving"}, {BackupPhase::finishing, "finishing"},
    {BackupPhase::verifying, "verifying"}, {BackupPhase::done, "done"},
};

constexpr platform::EnumName<BackupResult> kResultNames[] = {
    {BackupResult::complete, "complete"},
    {BackupResult::incomplete, "incomplete"},
    {BackupResult::cancelled, "cancelled"},
    {BackupResult::failed, "failed"},
};

constexpr platform::EnumName<BackupMode> kModeNames[] = {
    {BackupMode::full, "full"},
    {BackupMode::incremental, "incremental"},
};

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

std::optional<int64_t> readInteger(std::string_view text) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

const Regex& barPattern() {
    static const Regex bar =
        Regex::compile("\\[[= ]*\\]\\s*(\\d{1,3})%(?:\\s*\\((\\d+(?:\\.\\d+)?) (Bytes|KB|MB|GB|TB)/(\\d+(?:\\.\\d+)?) "
                       "(Bytes|KB|MB|GB|TB)\\))?");
    return bar;
}

const Regex& barClosedPattern() {
    static const Regex closed = Regex::compile("\\)\\s*$");
    return closed;
}

bool has(std::string_view line, std::string_view text) {
    return line.find(text) != std::string_view::npos;
}

} // namespace

std::span<const platform::EnumName<BackupPhase>> enumNames(BackupPhase) {
    return kPhaseNames;
}
std::span<const platform::EnumName<BackupResult>> enumNames(BackupResult) {
    return kResultNames;
}
std::span<const platform::EnumName<BackupMode>> enumNames(BackupMode) {
    return kModeNames;
}

int64_t BackupOutputParser::parseSize(std::string_view number, std::string_view unit) {
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) value = 0;
    double multiplier = 1;
    if (unit == "KB")
        multiplier = 1e3;
    else if (unit == "MB")
        multiplier = 1e6;
    else if (unit == "GB")
        multiplier = 1e9;
    else if (unit == "TB")
        multiplier = 1e12;
    const double bytes = std::round(value * multiplier); // halves away from zero
    // 2^63 is the first double beyond the range; a greater size is clamped, never wrapped.
    if (bytes >= 9223372036854775808.0) return kMax;
    if (bytes <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(bytes);
}

void BackupOutputParser::applyBatch(int64_t current, int64_t total) {
    if (batch_ && (total != batch_->total || current < batch_->current))
        finishedBatches_ = platform::saturatingAdd(finishedBatches_, batch_->total);
    batch_ = Batch{current, total};
    state_.bytesReceived = platform::saturatingAdd(finishedBatches_, current);
    if (!state_.receivingStarted) {
        state_.receivingStarted = true;
        state_.phase = BackupPhase::receiving;
    }
}

void BackupOutputParser::readLine(std::string_view line) {
    // 1. A progress bar, with or without sizes.
    if (has(line, "%") && has(line, "[")) {
        if (auto bar = barPattern().firstMatch(line)) {
            const int percent = static_cast<int>(std::min<int64_t>(readInteger(*bar->group(1)).value_or(0), 100));
            if (bar->group(2)) {
                applyBatch(parseSize(*bar->group(2), *bar->group(3)), parseSize(*bar->group(4), *bar->group(5)));
            } else if (!state_.percent || *state_.percent < percent) {
                state_.percent = percent;
            }
        }
    }
    if (has(line, "Requesting backup from device") && !state_.receivingStarted)
        state_.phase = BackupPhase::waitingForDevice;
    if (has(line, "Full backup mode")) state_.mode = BackupMode::full;
    if (has(line, "Incremental backup mode")) state_.mode = BackupMode::incremental;
    if (has(line, "Backup will be encrypted")) state_.encrypted = true;
    if (has(line, "Backup will be unencrypted")) state_.encrypted = false;
    if (has(line, "Receiving files")) {
        state_.receivingStarted = true;
        state_.phase = BackupPhase::receiving;
    }
    if (state_.receivingStarted && (has(line, "Moving ") || has(line, "Removing "))) {
        static const Regex moving = Regex::compile("(?:Moving|Removing) \\d+ files?");
        if (moving.contains(line)) state_.phase = BackupPhase::finishing;
    }
    if (has(line, "Received ")) {
        static const Regex received = Regex::compile("Received (\\d+) files? from device");
        if (auto match = received.firstMatch(line)) {
            if (auto count = readInteger(*match->group(1))) state_.filesReceived = *count;
        }
    }
    if (has(line, "Backup Successful.")) {
        state_.succeeded = true;
        state_.phase = BackupPhase::done;
        state_.percent = 100;
    }
    if (has(line, "Backup Aborted.")) state_.aborted = true;
    if (has(line, "Backup Failed (Error Code ")) {
        static const Regex failed = Regex::compile("Backup Failed \\(Error Code (-?\\d+)\\)");
        if (auto match = failed.firstMatch(line)) {
            if (auto code = readInteger(*match->group(1))) state_.failureCode = *code;
        }
    }
    if (has(line, "ErrorCode ")) {
        static const Regex errorCode = Regex::compile("ErrorCode (-?\\d+): (.*)$");
        if (auto match = errorCode.firstMatch(line)) {
            if (auto number = readInteger(*match->group(1))) {
                state_.error = DeviceErrors::backupCode(*number, match->group(2).value_or(""));
                return;
            }
        }
    }
    static const Regex problem =
        Regex::compile("ERROR:|error message from device|User has cancelled|Could not", {.caseInsensitive = true});
    if (problem.contains(line)) {
        if (auto code = DeviceErrors::classify(line);
            code && (!state_.error || *state_.error == DeviceErrorCode::unknown)) {
            state_.error = *code;
        }
    }
}

bool BackupOutputParser::push(std::string_view piece) {
    const BackupParseState before = state_;
    pending_.append(piece);
    size_t start = 0;
    for (size_t i = 0; i < pending_.size(); ++i) {
        const char c = pending_[i];
        if (c != '\r' && c != '\n') continue;
        readLine(std::string_view(pending_).substr(start, i - start));
        if (c == '\r' && i + 1 < pending_.size() && pending_[i + 1] == '\n') ++i;
        start = i + 1;
    }
    pending_.erase(0, start);
    if (pending_.size() > pendingLimit) {
        size_t cut = pending_.size() - pendingLimit;
        while (cut < pending_.size() && (static_cast<unsigned char>(pending_[cut]) & 0xC0) == 0x80) ++cut;
        pending_.erase(0, cut);
    }
    // A bar whose line has not ended counts once its closing parenthesis is there.
    if (pending_.find(')') != std::string::npos && barClosedPattern().contains(pending_) &&
        barPattern().contains(pending_)) {
        readLine(pending_);
    }
    return !(state_ == before);
}

void BackupOutputParser::end() {
    if (!pending_.empty()) readLine(pending_);
    pending_.clear();
}

namespace BackupOutcomes {

BackupOutcome resolve(const BackupParseState& state, const BackupExit& exit) {
    if (exit.cancelRequested) return {BackupResult::cancelled, std::string(rawValue(DeviceErrorCode::cancelled))};
    if (exit.spawnError) return {BackupResult::failed, std::string(rawValue(DeviceErrorCode::toolsMissing))};
    if (state.succeeded && exit.code == 0) return {BackupResult::complete, std::nullopt};
    DeviceErrorCode code = DeviceErrorCode::unknown;
    // A tool can print its failure line and still exit 0: the number then
    // decides before the time-out and the output's tail.
    const DeviceErrorCode reported =
        state.failureCode ? DeviceErrors::backupCode(*state.failureCode, "") : DeviceErrorCode::unknown;
    if (state.error) {
        code = *state.error;
    } else if (reported != DeviceErrorCode::unknown) {
        code = reported;
    } else if (exit.timedOut) {
        code = DeviceErrorCode::timeout;
    } else if (auto classified = DeviceErrors::classify(exit.outputTail)) {
        code = *classified;
    }
    return {state.receivingStarted ? BackupResult::incomplete : BackupResult::failed, std::string(rawValue(code))};
}

} // namespace BackupOutcomes

double ProgressThrottle::systemNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

ProgressThrottle::ProgressThrottle(double interval, std::function<double()> now)
    : interval_(interval), now_(now ? std::move(now) : std::function<double()>(systemNow)),
      lastAt_(-std::numeric_limits<double>::infinity()) {}

bool ProgressThrottle::allow(std::string_view key) {
    std::lock_guard guard(lock_);
    const double t = now_();
    if (lastKey_ && *lastKey_ == key && t - lastAt_ < interval_) return false;
    lastAt_ = t;
    lastKey_ = std::string(key);
    return true;
}

} // namespace orvel::device
