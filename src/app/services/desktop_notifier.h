#pragma once
// Notifications through org.freedesktop.Notifications on the session bus.
#include <map>
#include <mutex>
#include <string>

#include "platform/notifier.h"

namespace orvel::app {

class DesktopNotifier : public platform::Notifier {
public:
    // True when the session bus has the notification service, running or activatable.
    bool requestAuthorization() override;
    // Does nothing without a session bus. Waits for the service's answer (up to
    // two seconds), so call it off the main thread; a later notification with
    // the same identifier replaces the one shown. Throws NotifierError when the
    // service answers with an error or not at all.
    void post(const platform::Notification& notification) override;

private:
    std::mutex mutex_;
    // The service's id of the last notification shown per identifier.
    std::map<std::string, uint32_t> shown_;
};

} // namespace orvel::app
