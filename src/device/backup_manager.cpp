/*
 * Runs one device backup at a time and reports how it went. run() claims the manager, checks
 * tools, device, destination and space, writes a marker file and then calls execute(), which
 * launches the tool, follows its output, verifies the folder and records the result in history and
 * journal. All of this happens on the calling thread, so run() returns only after the tool has
 * ended. The claim, the cancel flag and the current progress are shared with other threads under
 * lock_, which is not held during slow work or while handlers run.
 */
#include "device/backup_manager.h"

#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/app_paths.h"
#include "platform/formatters.h"
#include "platform/fs_ops.h"
#include "platform/store_io.h"
#include "platform/uuid.h"

namespace orvel::device {

namespace {

// The last `count` characters (code points) of UTF-8 text.
std::string lastCharacters(const std::string& text, size_t count) {
    // Walks back from the end and counts only bytes that begin a character; continuation bytes
    // have 10 as their top bits. For "aé" (61 C3 A9) and a count of 1, A9 is passed over, C3
    // counts, and the cut at 1 returns "é" whole.
    size_t cut = text.size();
    size_t kept = 0;
    while (cut > 0 && kept < count) {
        --cut;
        if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80) ++kept;
    }
    return text.substr(cut);
}

void removeQuietly(const std::string& path) {
    ::unlink(path.c_str());
}

activity::ActivityResult activityResult(BackupResult result) {
    switch (result) {
    case BackupResult::complete: return activity::ActivityResult::ok;
    case BackupResult::incomplete: return activity::ActivityResult::partial;
    case BackupResult::cancelled: return activity::ActivityResult::cancelled;
    case BackupResult::failed: return activity::ActivityResult::failed;
    }
    // Reached only by a value outside the enum, which then counts as failed.
    return activity::ActivityResult::failed;
}

// State shared by the output handler and the code after the run. Parser and progress change
// together, so both are touched under the lock.
struct Live {
    std::mutex lock;
    BackupOutputParser parser;
    BackupProgress progress;
};

struct RunEnd {
    BackupRecord record;
    BackupProgress final;
};

// Needs the claim and the marker to be in place already. It gives back the record and the last
// progress but does not send that progress, because run() must release the claim first.
RunEnd execute(ToolLauncher& launcher, const BackupDependencies& deps, const BackupRequest& request,
               const DeviceSnapshot& device, const BackupProgress& first, const platform::CancelFlag& flags,
               const BackupManager::ProgressHandler& onProgress) {
    Live live;
    live.progress = first;
    ProgressThrottle throttle(BackupConstants::progressInterval);

    auto onOutput = [&](const std::string& text) {
        // Copied under the lock and sent after it is released, so a slow handler does not hold up
        // the parser's state.
        std::optional<BackupProgress> report;
        {
            std::lock_guard guard(live.lock);
            if (live.parser.push(text)) {
                const BackupParseState& s = live.parser.state();
                live.progress.phase = s.phase;
                live.progress.percent = s.percent;
                live.progress.bytesReceived = s.bytesReceived;
                live.progress.filesReceived = s.filesReceived;
                // Until the output tells whether the backup is encrypted, the value from the
                // device's details stays.
                if (s.encrypted) live.progress.encrypted = s.encrypted;
                live.progress.message = BackupPlanning::phaseMessage(s.phase, device.asksPasscodeForBackup);
                // The throttle is asked with the phase as its key. A refused report is only not
                // sent; live.progress already has the new values.
                if (throttle.allow(rawValue(s.phase))) report = live.progress;
            }
        }
        if (report && onProgress) onProgress(*report);
    };
    const ToolRunResult ran =
        launcher.run(ToolName::ideviceBackup2, request.arguments(), std::nullopt, onOutput, flags);

    BackupParseState state;
    BackupProgress progress;
    {
        std::lock_guard guard(live.lock);
        live.parser.end();
        state = live.parser.state();
        progress = live.progress;
    }
    // The cancel flag is read once, here: a cancel after the tool has ended changes nothing.
    const BackupExit exit{ran.code, flags.isCancelled(), ran.timedOut, ran.spawnError,
                          lastCharacters(ran.stdout, 4000) + "\n" + lastCharacters(ran.stderr, 2000)};

    // The outcome is drawn from both the parsed output and the way the tool ended, including
    // cancel, timeout and a failed start.
    const BackupOutcome outcome = BackupOutcomes::resolve(state, exit);
    BackupResult result = outcome.result;
    std::optional<std::string> reason = outcome.reason;
    std::optional<bool> verified;

    if (result == BackupResult::complete) {
        if (!deps.verify) {
            // Without a verifier the tool's success is enough to remove the marker, and verified
            // stays empty: not checked, rather than failed.
            removeQuietly(request.marker());
        } else {
            BackupProgress checking = progress;
            checking.phase = BackupPhase::verifying;
            checking.message = BackupPlanning::phaseMessage(BackupPhase::verifying, false);
            // Sent before the check starts, since verification may take a while and the throttle
            // plays no part here.
            if (onProgress) onProgress(checking);
            if (deps.verify(request.folder())) {
                removeQuietly(request.marker());
                verified = true;
            } else {
                // The tool succeeded but the folder did not pass, so the run is downgraded and the
                // marker stays in place.
                result = BackupResult::incomplete;
                reason = std::string(rawValue(DeviceErrorCode::verifyFailed));
                verified = false;
            }
        }
    }
    // Measured after the run, so the record holds the size of the whole folder and not only what
    // this run received.
    const FolderSize size = deps.folderSize ? deps.folderSize(request.folder()) : FolderSize{};
    // A failed run that left no files has nothing to mark. If files are there, the marker stays.
    if (result == BackupResult::failed && size.files == 0) removeQuietly(request.marker());

    // Built from the result after verification, which may differ from outcome.result.
    const std::string message = BackupPlanning::outcomeMessage({result, reason}, verified);
    const std::string finishedAt = activity::ActivityDates::string(deps.now());

    BackupRecord record;
    record.id = first.id;
    record.udid = request.udid;
    record.deviceName = device.name;
    record.model = device.details ? device.details->model : device.name;
    record.iosVersion = device.details ? device.details->iosVersion : std::nullopt;
    record.startedAt = first.startedAt;
    record.finishedAt = finishedAt;
    record.bytes = size.bytes;
    record.files = state.filesReceived;
    record.encrypted = progress.encrypted;
    // The mode seen in the output wins over the one requested: if a full backup is reported for a
    // request with full false, the record says full.
    record.full = state.mode ? *state.mode == BackupMode::full : request.full;
    record.result = result;
    record.reason = reason;
    record.message = message;
    record.path = request.folder();
    record.verified = verified;
    // A complete run may still have met a failure line, and its number is not recorded.
    if (result != BackupResult::complete) record.failureCode = state.failureCode;
    if (deps.history) deps.history->add(record);

    activity::NewActivity entry;
    entry.kind = activity::ActivityKind::deviceBackup;
    entry.items = state.filesReceived.value_or(0);
    entry.bytes = size.bytes;
    entry.source = record.model;
    entry.destination = request.folder();
    entry.result = activityResult(result);
    // The text is redacted before it goes to the journal, while the history record keeps the
    // message as it is.
    entry.detail = DeviceErrors::redact(
        fmt::format("Device backup ({}): {}", record.encrypted == true ? "encrypted" : "not encrypted", message));
    if (deps.activity) deps.activity(entry);

    BackupProgress final = progress;
    final.phase = BackupPhase::done;
    // Other results keep the last percentage reached, so a run that stopped at 40 ends at 40.
    if (result == BackupResult::complete) final.percent = 100;
    final.message = message;
    return {std::move(record), std::move(final)};
}

} // namespace

std::shared_ptr<BackupManager> BackupManager::make(BackupDependencies deps) {
    return std::shared_ptr<BackupManager>(new BackupManager(std::move(deps)));
}

bool BackupManager::isRunning() const {
    std::lock_guard guard(lock_);
    return claimed_;
}

std::optional<BackupProgress> BackupManager::progress() const {
    std::lock_guard guard(lock_);
    return currentProgress_;
}

bool BackupManager::cancel() {
    std::lock_guard guard(lock_);
    // False when there is nothing to cancel. True means only that the flag was set; the run ends
    // later, when its own code sees it.
    if (!claimed_ || !flags_) return false;
    flags_->cancel();
    return true;
}

// Undoes the claim and passes the error on. Call it only from the run that holds the claim, and
// without lock_, which it takes itself.
BackupStartResult BackupManager::refuse(DeviceError error) {
    std::lock_guard guard(lock_);
    claimed_ = false;
    flags_.reset();
    currentProgress_.reset();
    return error;
}

BackupStartResult BackupManager::run(const BackupRequest& request, const DeviceSnapshot& device,
                                     platform::CancelFlag cancel, ProgressHandler onProgress,
                                     FinishHandler onFinished) {
    // A flag that cannot be cancelled is replaced by a fresh one, so that cancel() works for every
    // run.
    const platform::CancelFlag flags = cancel.canBeCancelled() ? std::move(cancel) : platform::CancelFlag::make();
    {
        std::lock_guard guard(lock_);
        // Test and claim share one lock, so two starts cannot both pass. The busy answer does not
        // go through refuse(), which would clear the claim of the run in progress.
        if (claimed_) return DeviceError::make(DeviceErrorCode::busy);
        claimed_ = true;
        flags_ = flags;
    }
    std::shared_ptr<ToolLauncher> launcher = deps_.launcher ? deps_.launcher() : nullptr;
    if (!launcher) return refuse(DeviceError::make(DeviceErrorCode::toolsMissing));

    if (device.state == DeviceState::noDevice) return refuse(DeviceError::make(DeviceErrorCode::notConnected));
    // The device's own reason, message and hint are passed on, with unknown standing in when it
    // gives no reason.
    if (device.state != DeviceState::paired)
        return refuse(DeviceError{device.reason.value_or(DeviceErrorCode::unknown), device.message, device.hint});
    // The snapshot must describe the requested device, as its name, model and used bytes go into
    // the checks and the record.
    if (!device.udid || *device.udid != request.udid) return refuse(DeviceError::make(DeviceErrorCode::notConnected));
    if (!ToolPolicy::isValidUDID(request.udid)) return refuse(DeviceError::make(DeviceErrorCode::notConnected));

    // Checked before any folder is created, so a refused destination is left untouched.
    if (auto unsafe = DestinationPolicy::validate(request.root, deps_.protectedPaths, platform::AppPaths::homeFolder()))
        return refuse(*unsafe);
    std::error_code made;
    std::filesystem::create_directories(request.root, made);
    // An existing folder is no error for create_directories, so the second test makes sure that
    // the path really is a folder.
    if (made || !std::filesystem::is_directory(request.root, made))
        return refuse(DeviceError::make(DeviceErrorCode::destinationMissing));
    if (::access(request.root.c_str(), W_OK) != 0)
        return refuse(DeviceError::make(DeviceErrorCode::destinationMissing));

    // Measured without the lock, so cancel() and a second start are answered meanwhile.
    const FolderSize existing = deps_.folderSize ? deps_.folderSize(request.folder()) : FolderSize{};
    // What the folder already holds and whether a full backup is asked for both enter the
    // estimate.
    const int64_t needed = BackupPlanning::requiredFreeBytes(device.details ? device.details->usedBytes : std::nullopt,
                                                             existing.bytes, request.full);
    const int64_t free = deps_.freeBytes ? deps_.freeBytes(request.root) : 0;
    // Exactly the needed amount is enough. Without a freeBytes service free is 0, and any positive
    // need is refused.
    if (free < needed) {
        return refuse(DeviceError::make(DeviceErrorCode::diskFull,
                                        "This backup may need about " + platform::byteCountFile(needed) + " but only " +
                                            platform::byteCountFile(free) + " is free on the destination."));
    }

    const std::string startedAt = activity::ActivityDates::string(deps_.now());
    const std::string id = platform::newUUID();
    try {
        const nlohmann::json marker = {{"id", id}, {"startedAt", startedAt}};
        // Written before the tool starts, so a run that breaks off midway leaves the marker
        // behind. It also proves that the destination can be written to.
        platform::writeFileAtomically(request.marker(), platform::writeJson(marker, {}));
    } catch (const orvel::Error&) {
        return refuse(DeviceError::make(DeviceErrorCode::destinationMissing));
    }
    // A cancel that came during the checks is answered here, before the tool is launched.
    if (flags.isCancelled()) return refuse(DeviceError::make(DeviceErrorCode::cancelled));

    BackupProgress first;
    first.id = id;
    first.udid = request.udid;
    first.phase = BackupPhase::preparing;
    first.encrypted = device.details ? device.details->backupEncryption : std::nullopt;
    first.full = request.full;
    first.startedAt = startedAt;
    first.message = BackupPlanning::phaseMessage(BackupPhase::preparing, false);
    {
        std::lock_guard guard(lock_);
        currentProgress_ = first;
    }
    if (onProgress) onProgress(first);

    RunEnd end = execute(*launcher, deps_, request, device, first, flags, onProgress);
    {
        // Released before the last two handlers run, so isRunning() is already false in them and
        // onFinished may start another backup.
        std::lock_guard guard(lock_);
        claimed_ = false;
        flags_.reset();
        currentProgress_.reset();
    }
    if (onProgress) onProgress(end.final);
    if (onFinished) onFinished(end.record);
    // Returned whatever the result was; a failed or cancelled backup shows only in the record
    // given to onFinished.
    return BackupStarted{id, request.folder()};
}

} // namespace orvel::device
