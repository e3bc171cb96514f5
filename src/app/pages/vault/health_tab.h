#pragma once
// The Health tab: whether a vault folder is set, whether it has a baseline,
// how the last check went and how far a running job has come; the check mode,
// the more-actions menu, the model's message and the last check's results.
#include <QWidget>

#include <optional>

#include "vault/vault_checker.h"

class QProgressBar;
class QToolButton;

namespace orvel::design {
class Notice;
class OrvelButton;
class OrvelSegmented;
class StatTile;
class StatusDot;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class CheckResultsCard;
class Navigation;
class VaultModel;
class Workspace;

class HealthTab : public QWidget {
    Q_OBJECT
public:
    HealthTab(VaultModel& model, Navigation* nav, Workspace& workspace, QWidget* parent = nullptr);
    void sync();

    design::TextLabel* heroTitle() const { return heroTitle_; }
    design::TextLabel* heroDetail() const { return heroDetail_; }
    design::OrvelButton* openSettings() const { return openSettings_; }
    design::OrvelSegmented* checkModeControl() const { return checkMode_; }
    QToolButton* moreActions() const { return more_; }
    QWidget* progressBlock() const { return progress_; }
    design::TextLabel* progressLine() const { return progressLine_; }
    design::Notice* messageNotice() const { return message_; }
    CheckResultsCard* results() const { return results_; }
    design::StatTile* tile(int index) const { return tiles_[index]; }

private:
    VaultModel& model_;
    design::StatusDot* dot_;
    design::TextLabel* heroTitle_;
    design::TextLabel* heroDetail_;
    design::OrvelButton* openSettings_;
    design::OrvelSegmented* checkMode_;
    QToolButton* more_;
    QWidget* progress_;
    QProgressBar* bar_;
    design::TextLabel* progressLine_;
    design::TextLabel* progressPath_;
    design::StatTile* tiles_[4];
    design::Notice* message_;
    CheckResultsCard* results_;
    std::optional<vault::VaultCheckReport> shown_;
};

} // namespace orvel::app
