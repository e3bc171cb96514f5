#pragma once
// Running an outside tool read-only for the detectors, behind an interface so
// that tests can answer for it.
#include <string>
#include <vector>

namespace orvel::reclaim {

struct CommandOutput {
    std::string stdout; // standard output as UTF-8, ill-formed bytes replaced
    // The exit status, or the signal that ended the tool; -1 when it had to be
    // killed after the grace period.
    int status = 0;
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

    // What a runner does once it has allowed the command line and the tool is
    // there: argv[0] started as given. A tool that outlives the time-out is
    // ended (SIGTERM, SIGKILL 2 s later); status -1 when it had to be killed.
    static CommandOutput launch(const std::vector<std::string>& argv, double timeoutSeconds);
};

// Runs only the read-only listing tools the system detectors ask (tmutil, and
// flatpak, snap, snapper and timeshift at their /usr/bin paths); any other
// executable is refused without starting anything.
class ProcessCommandRunner : public SystemCommandRunner {
public:
    CommandOutput run(const std::string& executable, const std::vector<std::string>& arguments,
                      double timeoutSeconds) const override;
};

} // namespace orvel::reclaim
