#pragma once
// Desktop notifications as Orvel posts them. The app implements this over the
// session's notification service; engine code only sees the interface.
#include <string>

#include "platform/error.h"

namespace orvel::platform {

struct Notification {
    // A later notification with the same identifier replaces the earlier one.
    std::string identifier;
    std::string title;
    std::string body;
    bool sound = false;
    // Shown until dismissed rather than timing out.
    bool urgent = false;
};

// Asking or posting failed on the service's side.
class NotifierError : public orvel::Error {
public:
    using orvel::Error::Error;
};

class Notifier {
public:
    virtual ~Notifier() = default;
    // Whether notifications may be shown: refused where no notification
    // service runs. Throws NotifierError when the request itself fails.
    virtual bool requestAuthorization() = 0;
    // Throws NotifierError.
    virtual void post(const Notification& notification) = 0;
};

} // namespace orvel::platform
