#pragma once
// The scheduler's notifier: the desktop's notifications, without sound.
#include <memory>

#include "platform/notifier.h"
#include "reclaim/scan/reclaim_notifying.h"

namespace orvel::app {

class SystemReclaimNotifier : public reclaim::ReclaimNotifying {
public:
    explicit SystemReclaimNotifier(std::shared_ptr<platform::Notifier> notifier) : notifier_(std::move(notifier)) {}
    // A service that fails to answer counts as a refusal.
    bool requestAuthorization() override {
        try {
            return notifier_->requestAuthorization();
        } catch (const platform::NotifierError&) {
            return false;
        }
    }
    // A post the service refuses is dropped, as one it loses would be.
    void post(const std::string& id, const std::string& title, const std::string& body) override {
        try {
            notifier_->post({.identifier = id, .title = title, .body = body, .sound = false, .urgent = false});
        } catch (const platform::NotifierError&) {}
    }

private:
    std::shared_ptr<platform::Notifier> notifier_;
};

} // namespace orvel::app
