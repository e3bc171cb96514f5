#pragma once
// Launch at login: the program's own login item, behind a service interface so
// tests and the Settings model can use a stand-in. On Linux the login item is an
// XDG autostart entry.
#include <string>

#include "platform/error.h"

namespace orvel::app {

enum class LaunchAtLoginStatus { enabled, disabled, requiresApproval, notFound };

class LaunchAtLoginError : public Error {
public:
    LaunchAtLoginError(std::string action, std::string underlying);
    const std::string& action() const { return action_; }
    const std::string& underlying() const { return underlying_; }
    bool operator==(const LaunchAtLoginError& other) const {
        return action_ == other.action_ && underlying_ == other.underlying_;
    }

private:
    std::string action_;
    std::string underlying_;
};

class LaunchAtLoginService {
public:
    virtual ~LaunchAtLoginService() = default;
    virtual LaunchAtLoginStatus status() const = 0;
    // Both throw the system's failure unchanged.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

// The front callers use: wraps every failure into one LaunchAtLoginError.
class LaunchAtLogin {
public:
    explicit LaunchAtLogin(LaunchAtLoginService& service) : service_(service) {}

    LaunchAtLoginStatus status() const { return service_.status(); }
    bool isEnabled() const { return status() == LaunchAtLoginStatus::enabled; }
    void registerItem();
    void unregisterItem();
    void setEnabled(bool enabled);

private:
    LaunchAtLoginService& service_;
};

} // namespace orvel::app
