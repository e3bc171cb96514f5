#pragma once
// How the scheduler asks for permission to notify and posts its low-space
// alert. The app gives it the desktop's notification service; tests a fake.
#include <string>

namespace orvel::reclaim {

class ReclaimNotifying {
public:
    virtual ~ReclaimNotifying() = default;
    // True when notifications can be shown.
    virtual bool requestAuthorization() = 0;
    // Reports nothing: a post the system drops is simply lost.
    virtual void post(const std::string& id, const std::string& title, const std::string& body) = 0;
};

} // namespace orvel::reclaim
