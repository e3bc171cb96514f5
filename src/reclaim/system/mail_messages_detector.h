#pragma once
// Reports the Mail data, Messages attachments and Photos libraries; proposes
// only Mail's attachment copies for the Trash.
#include "reclaim/system/system_detectors.h"

namespace orvel::reclaim {

class MailMessagesDetector : public SyncSystemDetector {
public:
    explicit MailMessagesDetector(SystemDetectorConfig config = {})
        : SyncSystemDetector("system.mail", "Mail, Messages and Photos", std::move(config)) {}
    DetectorResult run(const ReclaimContext& context, const ProgressFn& progress) const override;
};

} // namespace orvel::reclaim
