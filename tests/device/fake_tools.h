/*
 * Helpers for tests that launch device tools. They point at the folder of fake tools, build a run
 * result by hand and set an environment variable for one scope. A child process gets its
 * environment at launch, so a Scenario must exist before the tool it steers starts.
 */
#pragma once
// The stand-in device tools in tests/device/fake_tools and their scenarios.
#include <cstdlib>
#include <optional>
#include <string>

#include "device/device_tools.h"

namespace orvel::device::test {

inline std::string fakeToolsDir() {
    const char* root = std::getenv("ORVEL_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/device/fake_tools";
}
inline ToolLocation fakeLocation() {
    return {fakeToolsDir(), ToolSource::homebrew};
}
inline const std::string kUdid = "00008030-001A2B3C4D5E6F70";

inline ToolRunResult ran(std::optional<int32_t> code, std::string out, std::string err = "", bool timedOut = false,
                         std::optional<std::string> spawnError = std::nullopt) {
    ToolRunResult r;
    r.code = code;
    r.stdout = std::move(out);
    r.stderr = std::move(err);
    r.timedOut = timedOut;
    r.spawnError = std::move(spawnError);
    return r;
}

// Sets a scenario variable for the tools started during its life.
class Scenario {
public:
    Scenario(const char* name, const std::string& value) : name_(name) {
        // Copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~Scenario() {
        // A variable that was unset before is removed, not left empty.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the guard, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace orvel::device::test
