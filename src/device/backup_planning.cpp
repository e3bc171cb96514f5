#include "device/backup_planning.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/regex.h"
#include "platform/saturating.h"

namespace orvel::device {

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

} // namespace

std::string BackupRequest::folder() const {
    return platform::joinPath(root, udid);
}
std::string BackupRequest::marker() const {
    return platform::joinPath(root, udid + ".incomplete.json");
}

std::vector<std::string> BackupRequest::arguments() const {
    std::vector<std::string> out{"-u", udid, "backup"};
    if (full) out.emplace_back("--full");
    out.push_back(root);
    return out;
}

namespace BackupPlanning {

int64_t requiredFreeBytes(std::optional<int64_t> deviceUsed, int64_t existingBackup, bool full) {
    int64_t used = std::max<int64_t>(deviceUsed.value_or(0), 0);
    if (!full) used = existingBackup >= used ? 0 : used - std::max<int64_t>(existingBackup, 0);
    return platform::saturatingAdd(used, BackupConstants::spaceMargin);
}

bool incompleteMarkerExists(const BackupRequest& request) {
    return platform::lexists(request.marker());
}

std::string phaseMessage(BackupPhase phase, bool asksPasscode) {
    switch (phase) {
    case BackupPhase::preparing: return "Preparing the backup\u2026";
    case BackupPhase::waitingForDevice:
        return asksPasscode ? "Enter your passcode on the iPhone to allow the backup."
                            : "Waiting for the iPhone to start the backup\u2026";
    case BackupPhase::receiving: return "Backing up. Keep the iPhone connected and unlocked.";
    case BackupPhase::finishing: return "Finishing the backup\u2026";
    case BackupPhase::verifying: return "Checking the backup\u2026";
    case BackupPhase::done: return "Backup finished.";
    }
    return {};
}

std::string outcomeMessage(const BackupOutcome& outcome, std::optional<bool> verified) {
    auto error = [&] {
        auto code = outcome.reason ? fromRaw<DeviceErrorCode>(*outcome.reason) : std::nullopt;
        if (!code || *code == DeviceErrorCode::cancelled) code = DeviceErrorCode::unknown;
        const auto text = DeviceError::text(*code);
        return std::string(text.message) + " " + std::string(text.hint);
    };
    switch (outcome.result) {
    case BackupResult::complete: return verified == true ? "Backup complete and checked." : "Backup complete.";
    case BackupResult::incomplete: return "Backup incomplete. " + error();
    case BackupResult::cancelled:
        return "Backup cancelled. What was copied so far is kept and marked incomplete; the next backup continues "
               "from it.";
    case BackupResult::failed: return "Backup did not start. " + error();
    }
    return {};
}

} // namespace BackupPlanning

namespace DestinationPolicy {

const std::vector<std::string>& systemRoots() {
    // The system's own folders; on Linux also boot files, kernel views and
    // program state. /bin, /sbin and /lib* resolve into /usr on merged systems.
    static const std::vector<std::string> roots{
        "/System", "/usr",   "/bin",  "/sbin", "/etc", "/private/etc", "/Library", "/Applications",
        "/dev",    "/cores", "/boot", "/proc", "/sys", "/var/lib",     "/var/log", "/var/cache",
    };
    return roots;
}

std::string norm(const std::string& path) {
    // Destinations are absolute; anything else is judged as if it were.
    std::string current = platform::standardize(path.starts_with('/') ? path : "/" + path);
    std::vector<std::string> missing;
    while (current != "/" && !exists(current)) {
        const size_t slash = current.rfind('/');
        missing.insert(missing.begin(), current.substr(slash + 1));
        current = slash == 0 ? "/" : current.substr(0, slash);
    }
    std::string out = resolved(current);
    for (const auto& name : missing) out = platform::joinPath(out, name);
    return out;
}

std::optional<DeviceError> validate(const std::string& root, const std::vector<std::string>& protectedPaths,
                                    const std::string& home) {
    const DeviceError refusal = DeviceError::make(DeviceErrorCode::destinationUnsafe);
    const std::string p = norm(root);
    if (p == "/") return refusal;
    if (p == norm(home)) return refusal;
    static const platform::Regex mobileSync = platform::Regex::compile("/mobilesync(/|$)", {.caseInsensitive = true});
    if (mobileSync.contains(p)) return refusal;
    std::vector<std::string> forbidden = systemRoots();
    for (const char* below : {"/Library", "/.ssh", "/.private_keys", "/private_keys"})
        forbidden.push_back(home + below);
    forbidden.insert(forbidden.end(), protectedPaths.begin(), protectedPaths.end());
    for (const auto& r : forbidden) {
        if (platform::isInside(p, norm(r))) return refusal;
    }
    return std::nullopt;
}

} // namespace DestinationPolicy

} // namespace orvel::device
