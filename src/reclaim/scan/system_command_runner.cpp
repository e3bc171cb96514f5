/*
 * Starts outside tools through platform::runProcess and reports each outcome as a CommandOutput.
 * ProcessCommandRunner::run admits a tool by its exact path and passes it to launch, which applies
 * the time limits, makes the output valid UTF-8 and folds the way the process ended into one
 * status.
 */
#include "reclaim/scan/system_command_runner.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "platform/process_runner.h"
#include "platform/text.h"

namespace orvel::reclaim {

CommandOutput SystemCommandRunner::launch(const std::vector<std::string>& argv, double timeoutSeconds) {
    platform::ProcessOptions options;
    options.argv = argv;
    // A time-out that is not finite gets the one-day maximum. The floor of 0.001 s keeps the
    // conversion to whole milliseconds from giving 0.
    const double seconds = std::isfinite(timeoutSeconds) ? std::clamp(timeoutSeconds, 0.001, 86400.0) : 86400.0;
    options.timeout = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    options.gracePeriod = std::chrono::seconds(2);
    auto result = platform::runProcess(options);
    if (!result.launched) return {};
    CommandOutput output;
    output.launched = true;
    output.timedOut = result.timedOut;
    output.stdout = platform::Text::sanitizeUtf8(result.standardOutput);
    // Killed is tested first, so a signal reported along with it cannot replace the -1.
    if (result.killed)
        output.status = -1;
    else if (result.exitCode)
        output.status = *result.exitCode;
    else if (result.signal)
        output.status = *result.signal;
    else
        output.status = -1;
    return output;
}

CommandOutput ProcessCommandRunner::run(const std::string& executable, const std::vector<std::string>& arguments,
                                        double timeoutSeconds) const {
    static const std::set<std::string> kTools{"/usr/bin/tmutil", "/usr/bin/flatpak", "/usr/bin/snap",
                                              "/usr/bin/snapper", "/usr/bin/timeshift"};
    if (!kTools.count(executable) || ::access(executable.c_str(), X_OK) != 0) return {};
    std::vector<std::string> argv{executable};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return launch(argv, timeoutSeconds);
}

} // namespace orvel::reclaim
