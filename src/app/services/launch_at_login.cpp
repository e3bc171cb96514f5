/*
 * Switches launch at login on and off through a service interface and gives its failures one error
 * type. setEnabled reads the current status and calls registerItem or unregisterItem only where
 * needed; both run the service call inside wrapped, which adds the attempted action to the
 * failure.
 */
#include "app/services/launch_at_login.h"

#include <exception>

namespace orvel::app {

// The base class is initialised first, so the message is built before action and underlying are
// moved from. Action "enable" with "denied" gives "Could not enable launch at login: denied".
LaunchAtLoginError::LaunchAtLoginError(std::string action, std::string underlying)
    : Error("Could not " + action + " launch at login: " + underlying), action_(std::move(action)),
      underlying_(std::move(underlying)) {}

namespace {

template <typename Call>
void wrapped(const char* action, Call call) {
    try {
        call();
    } catch (const std::exception& error) {
        throw LaunchAtLoginError(action, error.what());
    }
}

} // namespace

void LaunchAtLogin::registerItem() {
    wrapped("enable", [&] { service_.registerItem(); });
}

void LaunchAtLogin::unregisterItem() {
    wrapped("disable", [&] { service_.unregisterItem(); });
}

void LaunchAtLogin::setEnabled(bool enabled) {
    const LaunchAtLoginStatus current = service_.status();
    if (enabled) {
        // Any status but enabled registers again, including requiresApproval and notFound.
        if (current != LaunchAtLoginStatus::enabled) registerItem();
        return;
    }
    if (current == LaunchAtLoginStatus::enabled || service_.status() == LaunchAtLoginStatus::requiresApproval) {
        unregisterItem();
    }
}

} // namespace orvel::app
