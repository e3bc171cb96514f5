#pragma once
// Notifications through org.freedesktop.Notifications on the session bus.
#include "platform/notifier.h"

namespace orvel::app {

class DesktopNotifier : public platform::Notifier {
public:
    // True when the session bus has the notification service, running or activatable.
    bool requestAuthorization() override;
    // Does nothing without a session bus; never waits for the answer.
    void post(const platform::Notification& notification) override;
};

} // namespace orvel::app
