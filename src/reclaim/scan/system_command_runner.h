#pragma once
// Running an outside tool read-only for the detectors, behind an interface so
// that tests can answer for it.
#include <string>
#include <vector>

namespace orvel::reclaim {

struct CommandOutput {
    std::string stdout; // standard output as UTF-8, ill-formed bytes replaced
    int status = 0;     // exit status; -1 when the tool had to be ended
    bool launched = false;
    bool timedOut = false;
    bool operator==(const CommandOutput&) const = default;
};

class SystemCommandRunner {
public:
    virtual ~SystemCommandRunner() = default;
    // Never throws: a refused or failed start is launched false.
    virtual CommandOutput run(const std::string& executable, const std::vector<std::string>& arguments,
                              double timeoutSeconds) const = 0;
};

// Runs only "/usr/bin/tmutil"; any other executable is refused without starting
// anything. A tool that outlives the time-out gets SIGTERM, then SIGKILL 2 s later.
class ProcessCommandRunner : public SystemCommandRunner {
public:
    CommandOutput run(const std::string& executable, const std::vector<std::string>& arguments,
                      double timeoutSeconds) const override;
};

} // namespace orvel::reclaim
