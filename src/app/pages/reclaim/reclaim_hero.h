#pragma once
// The card under the Free up space header (how much can be freed, the disk
// split into used, freeable and free space, the scan status) and the bar
// pinned to the bottom of the page while something is selected.
#include <optional>

#include <QWidget>

#include "design/action_bar.h"
#include "design/card.h"
#include "reclaim/scan/reclaim_candidate.h"
#include "reclaim/scan/reclaim_settings.h"

class QPushButton;

namespace orvel::design {
class Badge;
class Skeleton;
class TextLabel;
class UsageBar;
} // namespace orvel::design

namespace orvel::app {

class ReclaimModel;

// The disk bar's figures: used (less what can be freed), freeable, free.
struct DiskBarFigures {
    int64_t used = 0;     // total − important, at least 0, less the freeable part
    int64_t freeable = 0; // what can be freed, at most the used space; 0 without a report
    int64_t free = 0;     // important
    double divisor = 1;   // total, or 1 when total is below 2
    bool operator==(const DiskBarFigures&) const = default;
};
DiskBarFigures diskBarFigures(const reclaim::DiskSpace& disk, bool hasReport, int64_t reclaimable);

// Built once: a progress line, a new report or new disk figures change the
// texts, the bar and what is shown in place, so nothing blinks while a scan runs.
class ReclaimHero : public design::Card {
    Q_OBJECT
public:
    explicit ReclaimHero(ReclaimModel& model, QWidget* parent = nullptr);
    // Every text the card shows now, in order (for tests and accessibility).
    QStringList texts() const;
    void sync();

protected:
    bool event(QEvent* event) override;

private:
    struct Figure {
        QWidget* box;
        design::TextLabel* value;
    };
    struct LegendItem {
        QWidget* box;
        QWidget* swatch;
        design::TextLabel* value;
    };
    Figure makeFigure(const QString& label);
    LegendItem makeLegendItem(const QString& label, QWidget* parent);
    void syncColours();

    ReclaimModel& model_;
    bool queued_ = false;
    design::TextLabel* total_;
    design::Skeleton* placeholder_;
    design::TextLabel* notScanned_;
    Figure free_;
    Figure disk_;
    QWidget* diskBox_;
    design::UsageBar* bar_;
    LegendItem used_;
    LegendItem freeable_;
    LegendItem freeSpace_;
    QWidget* scanning_;
    design::TextLabel* progress_;
    design::TextLabel* prompt_;
    QWidget* scanned_;
    std::vector<std::pair<reclaim::ReclaimRisk, design::Badge*>> badges_;
    design::TextLabel* scannedText_;
};

class ReclaimSelectionBar : public design::ActionBar {
    Q_OBJECT
public:
    explicit ReclaimSelectionBar(ReclaimModel& model, QWidget* parent = nullptr);
    QString summary() const;
    QPushButton* deselectButton() const { return deselect_; }
    QPushButton* moveButton() const { return move_; }
    void sync();

private:
    ReclaimModel& model_;
    design::TextLabel* summary_;
    QPushButton* deselect_;
    QPushButton* move_;
};

} // namespace orvel::app
