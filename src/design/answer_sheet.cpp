/*
 * Asks a question in a sheet and passes the answer to one of two callbacks. Cancelling goes
 * through reject(), where answered_ keeps the cancel callback from running once an answer has been
 * given. The confirm path sets the same flag before its own callback.
 */
#include "design/answer_sheet.h"

#include <QHBoxLayout>

#include "design/orvel_button.h"

namespace orvel::design {

AnswerSheet::AnswerSheet(const QString& title, const Look& look, std::function<void()> onCancel,
                         std::function<void()> onConfirm, QWidget* parent)
    : Sheet(title, look, parent), onCancel_(std::move(onCancel)), onConfirm_(std::move(onConfirm)) {}

void AnswerSheet::addAnswerButtons(const QString& confirmText, Role role) {
    cancel_ = new OrvelButton(QStringLiteral("Cancel"), OrvelButton::Style::outline, this);
    confirm_ = new OrvelButton(
        confirmText, role == Role::destructive ? OrvelButton::Style::destructive : OrvelButton::Style::primary, this);
    // Neither is the default: Return answers nothing.
    for (auto* button : {cancel_, confirm_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        buttonRow()->addWidget(button);
    }
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(confirm_, &QPushButton::clicked, this, [this] {
        // Set before the callback, so a reject() that happens while onConfirm_ runs does not also
        // report a cancel.
        answered_ = true;
        if (onConfirm_) onConfirm_();
        accept();
    });
}

void AnswerSheet::reject() {
    if (!answered_) {
        // Set first, so a nested reject() from inside the callback cannot report twice.
        answered_ = true;
        if (onCancel_) onCancel_();
    }
    Sheet::reject();
}

} // namespace orvel::design
