#pragma once
// A sheet that asks one question and reports the answer once: Cancel and a
// confirm button trail its button row. The confirm button calls onConfirm and
// closes; Cancel, Escape and the close button call onCancel. The sheet acts on
// nothing itself.
#include <functional>

#include "design/orvel_button.h"
#include "design/sheet.h"

namespace orvel::design {

class AnswerSheet : public Sheet {
    Q_OBJECT
public:
    AnswerSheet(const QString& title, const Look& look, std::function<void()> onCancel, std::function<void()> onConfirm,
                QWidget* parent = nullptr);

    OrvelButton* cancelButton() const { return cancel_; }
    OrvelButton* confirmButton() const { return confirm_; }
    void reject() override;

protected:
    // What the confirm button does: a removal (to the Trash or for good) takes
    // the destructive look, anything else the primary one.
    enum class Role { plain, destructive };
    // Adds Cancel and the confirm button, in that order, at the end of the
    // button row; call once, after what leads the row.
    void addAnswerButtons(const QString& confirmText, Role role);

private:
    std::function<void()> onCancel_;
    std::function<void()> onConfirm_;
    bool answered_ = false;
    OrvelButton* cancel_ = nullptr;
    OrvelButton* confirm_ = nullptr;
};

} // namespace orvel::design
