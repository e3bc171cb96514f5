#pragma once
// Running an external tool: an argument vector (never a shell), standard input
// from /dev/null, both outputs captured, an optional time-out and cancellation
// that end the tool with SIGTERM and, after a grace period, SIGKILL. The child
// is always reaped before runProcess returns. The tool gets only descriptors 0–2.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cancel_flag.h"

namespace orvel::platform {

enum class OutputStream { standardOutput, standardError };

struct ProcessOptions {
    // argv[0] is the executable's path, used as given (no PATH search).
    std::vector<std::string> argv;
    std::string workingDirectory;                                  // empty: the caller's
    std::optional<std::map<std::string, std::string>> environment; // none: inherited
    std::chrono::milliseconds timeout{0};                          // 0 or less: none
    std::chrono::milliseconds gracePeriod{2000};                   // between SIGTERM and SIGKILL
    size_t maxOutputBytes = 4 * 1024 * 1024;                       // kept per stream, from the start
    // Every piece read, also past the cap; called on the runner's thread.
    std::function<void(OutputStream, std::string_view)> onOutput;
    // Asked about every 50 ms while the tool runs; once cancelled the tool is
    // ended as a time-out would end it.
    CancelFlag cancel;
};

struct ProcessResult {
    bool launched = false;
    int launchError = 0;         // errno when not launched
    std::optional<int> exitCode; // when the tool exited
    std::optional<int> signal;   // when a signal ended it
    bool timedOut = false;
    bool cancelled = false;
    bool killed = false; // it outlived the grace period
    std::string standardOutput;
    std::string standardError;
    bool outputTruncated = false;
    bool errorTruncated = false;

    bool succeeded() const { return exitCode == 0 && !timedOut && !cancelled; }
};

// Never throws for the tool's sake: a failed start comes back with launched false.
ProcessResult runProcess(const ProcessOptions& options);

} // namespace orvel::platform
