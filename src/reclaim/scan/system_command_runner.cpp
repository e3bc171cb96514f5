#include "reclaim/scan/system_command_runner.h"

#include <unistd.h>

#include <chrono>
#include <set>

#include "platform/process_runner.h"
#include "platform/text.h"

namespace orvel::reclaim {

CommandOutput ProcessCommandRunner::run(const std::string& executable, const std::vector<std::string>& arguments,
                                        double timeoutSeconds) const {
    CommandOutput refused;
    // Only the read-only listing tools the detectors ask: tmutil, and on Linux
    // flatpak, snap, snapper and timeshift at their /usr/bin paths.
    static const std::set<std::string> kTools{"/usr/bin/tmutil", "/usr/bin/flatpak", "/usr/bin/snap",
                                              "/usr/bin/snapper", "/usr/bin/timeshift"};
    if (!kTools.count(executable) || ::access(executable.c_str(), X_OK) != 0) return refused;
    platform::ProcessOptions options;
    options.argv.push_back(executable);
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.timeout = std::chrono::milliseconds(static_cast<int64_t>(std::max(timeoutSeconds, 0.001) * 1000));
    options.gracePeriod = std::chrono::seconds(2);
    auto result = platform::runProcess(options);
    if (!result.launched) return refused;
    CommandOutput output;
    output.launched = true;
    output.timedOut = result.timedOut;
    output.stdout = platform::Text::sanitizeUtf8(result.standardOutput);
    if (result.timedOut)
        output.status = -1;
    else if (result.exitCode)
        output.status = *result.exitCode;
    else if (result.signal)
        output.status = *result.signal;
    return output;
}

} // namespace orvel::reclaim
