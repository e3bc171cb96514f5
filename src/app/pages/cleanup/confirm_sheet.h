#pragma once
// Every path of a pending clean-up, for the user to confirm: what will happen
// (moved to the Trash, erased for good, or nothing in a dry run), the items
// that will be skipped because their application runs, Cancel and confirm.
// It changes nothing itself; it only calls the two actions it is given.
#include <functional>

#include "app/pages/cleanup/cleanup_model.h"
#include "design/answer_sheet.h"

class QLabel;

namespace orvel::design {
class Notice;
} // namespace orvel::design

namespace orvel::app {

class ConfirmSheet : public design::AnswerSheet {
    Q_OBJECT
public:
    static constexpr int pathLimit = 1000;

    ConfirmSheet(PendingCleanup action, bool dryRun, std::function<void()> onCancel, std::function<void()> onConfirm,
                 QWidget* parent = nullptr);

    const PendingCleanup& action() const { return action_; }
    QString heading() const;
    QString total() const;
    design::Notice* notice() const { return notice_; }
    design::Notice* skippedNotice() const { return skipped_; }
    // The path lines shown, and the "…and N more" line (null when all are shown).
    const std::vector<QLabel*>& pathLines() const { return lines_; }
    QLabel* moreLine() const { return more_; }

    // "Xcode is running. Quit it first to include these."
    static QString skippedMessage(const std::vector<cleanup::CleanupBlocker>& blocked);

private:
    PendingCleanup action_;
    design::Notice* notice_;
    design::Notice* skipped_ = nullptr;
    std::vector<QLabel*> lines_;
    QLabel* more_ = nullptr;
};

} // namespace orvel::app
