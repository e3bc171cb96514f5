#pragma once
// The card that edits the scheduler's settings: how often Orvel scans by
// itself, whether it warns when space runs low and at what threshold. Every
// change goes straight to the scheduler, which saves it; the card keeps no copy.
#include <optional>
#include <string>

#include "design/card.h"
#include "reclaim/scan/reclaim_settings.h"

class QPushButton;

namespace orvel::design {
class Notice;
class OrvelSegmented;
class OrvelToggle;
class TextLabel;
}

namespace orvel::app {

class ReclaimScheduler;

// "Last scan …" with the next scan's part and " · only while Orvel is open".
std::string lastScanText(std::optional<reclaim::TimePoint> scannedAt, reclaim::ReclaimSchedule schedule,
                         std::optional<reclaim::TimePoint> nextDue, reclaim::TimePoint now);
// "Below 20 GB or 10% free": whole numbers toward zero, saturated; NaN shows 0.
std::string thresholdLabel(double gigabytes, double percent);
// One step of 5 up (+1) or down (−1), kept within 5…200.
double steppedThreshold(double gigabytes, int direction);

class ReclaimKeepWatchCard : public design::Card {
    Q_OBJECT
public:
    explicit ReclaimKeepWatchCard(ReclaimScheduler& scheduler, QWidget* parent = nullptr);

    design::OrvelSegmented* schedule() const { return schedule_; }
    design::OrvelToggle* alerts() const { return alerts_; }
    QWidget* stepper() const { return stepper_; }
    design::TextLabel* stepperLabel() const { return stepperLabel_; }
    QPushButton* stepDown() const { return down_; }
    QPushButton* stepUp() const { return up_; }
    design::Notice* deniedNotice() const { return denied_; }
    design::TextLabel* lastScanLine() const { return lastScan_; }
    void sync();

private:
    void step(int direction);

    ReclaimScheduler& scheduler_;
    design::OrvelSegmented* schedule_;
    design::OrvelToggle* alerts_;
    QWidget* stepper_;
    design::TextLabel* stepperLabel_;
    QPushButton* down_;
    QPushButton* up_;
    design::Notice* denied_;
    design::TextLabel* lastScan_;
};

} // namespace orvel::app
