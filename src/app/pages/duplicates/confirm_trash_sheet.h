#pragma once
// The sheet before any duplicate moves: how many files and bytes go to the
// Trash, that nothing is deleted and how to get them back, a warning when
// similar (not identical) pictures are included, and every path that stays
// and goes. Its buttons only call what the page gives it.
#include <functional>

#include "app/pages/duplicates/duplicates_model.h"
#include "design/sheet.h"

class QPlainTextEdit;
class QPushButton;

namespace orvel::design {
class Notice;
}

namespace orvel::app::duplicates {

class ConfirmTrashSheet : public design::Sheet {
    Q_OBJECT
public:
    ConfirmTrashSheet(const PendingTrash& pending, std::function<void()> onCancel, std::function<void()> onConfirm,
                      QWidget* parent = nullptr);

    static QString title(const engine::TrashPlan& plan);
    // The list's text: KEPT, MOVED TO TRASH and, when there are some, STAYING.
    static QString pathsText(const engine::TrashPlan& plan);

    design::Notice* infoNotice() const { return info_; }
    design::Notice* warning() const { return warning_; }
    QPlainTextEdit* paths() const { return paths_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }

protected:
    void reject() override;

private:
    std::function<void()> onCancel_;
    design::Notice* info_;
    design::Notice* warning_ = nullptr;
    QPlainTextEdit* paths_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

} // namespace orvel::app::duplicates
