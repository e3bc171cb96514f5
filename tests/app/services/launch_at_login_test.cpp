/*
 * Checks LaunchAtLogin against a fake login service that records its calls and can be told to
 * fail. One test maps each starting status and wish to the calls it should cause; the other checks
 * the error that reaches the caller when the service throws.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "app/services/launch_at_login.h"

using namespace orvel::app;

namespace {

// Notes a call before it may throw, and changes the state only on success, so a failed call leaves
// the status as it was.
class FakeLoginService : public LaunchAtLoginService {
public:
    LaunchAtLoginStatus state = LaunchAtLoginStatus::disabled;
    bool fail = false;
    std::vector<std::string> calls;

    LaunchAtLoginStatus status() const override { return state; }
    void registerItem() override {
        calls.push_back("register");
        if (fail) throw std::runtime_error("Permission denied");
        state = LaunchAtLoginStatus::enabled;
    }
    void unregisterItem() override {
        calls.push_back("unregister");
        if (fail) throw std::runtime_error("Read-only file system");
        state = LaunchAtLoginStatus::disabled;
    }
};

} // namespace

TEST(LaunchAtLogin, SetEnabledCallsTheServiceOnlyWhenNeeded) {
    struct Case {
        LaunchAtLoginStatus start;
        bool wanted;
        std::vector<std::string> calls;
    };
    // An item that requires approval counts as neither on nor off: wanting it on registers it
    // again, and wanting it off unregisters it. A status of notFound is treated like disabled.
    const std::vector<Case> cases{
        {LaunchAtLoginStatus::enabled, true, {}},
        {LaunchAtLoginStatus::disabled, true, {"register"}},
        {LaunchAtLoginStatus::notFound, true, {"register"}},
        {LaunchAtLoginStatus::requiresApproval, true, {"register"}},
        {LaunchAtLoginStatus::enabled, false, {"unregister"}},
        {LaunchAtLoginStatus::requiresApproval, false, {"unregister"}},
        {LaunchAtLoginStatus::disabled, false, {}},
        {LaunchAtLoginStatus::notFound, false, {}},
    };
    for (const auto& c : cases) {
        FakeLoginService service;
        service.state = c.start;
        LaunchAtLogin(service).setEnabled(c.wanted);
        EXPECT_EQ(service.calls, c.calls) << static_cast<int>(c.start) << " " << c.wanted;
    }
}

TEST(LaunchAtLogin, FailuresCarryTheActionAndTheSystemSentence) {
    FakeLoginService service;
    service.fail = true;
    LaunchAtLogin front(service);
    try {
        front.setEnabled(true);
        FAIL() << "no error";
    } catch (const LaunchAtLoginError& error) {
        EXPECT_EQ(error, LaunchAtLoginError("enable", "Permission denied"));
        EXPECT_STREQ(error.what(), "Could not enable launch at login: Permission denied");
    }
    // Set by hand, since the failed registration above left the state disabled; the final check
    // then shows that a failed removal keeps it enabled.
    service.state = LaunchAtLoginStatus::enabled;
    try {
        front.unregisterItem();
        FAIL() << "no error";
    } catch (const LaunchAtLoginError& error) {
        EXPECT_STREQ(error.what(), "Could not disable launch at login: Read-only file system");
    }
    EXPECT_TRUE(front.isEnabled());
}
