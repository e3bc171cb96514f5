#pragma once
// The exact files before anything goes to the Trash. The sheet only shows the
// list and reports the answer; it moves nothing itself.
#include <functional>

#include "design/sheet.h"
#include "vault/vault_actions.h"

class QPushButton;

namespace orvel::app {

class TrashSheet : public design::Sheet {
    Q_OBJECT
public:
    TrashSheet(vault::VaultActions::TrashRequest request, std::function<void()> onCancel,
               std::function<void()> onConfirm, QWidget* parent = nullptr);
    const vault::VaultActions::TrashRequest& request() const { return request_; }
    QString heading() const;
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }
    QWidget* list() const { return list_; }

    void reject() override;

private:
    vault::VaultActions::TrashRequest request_;
    std::function<void()> onCancel_;
    std::function<void()> onConfirm_;
    QPushButton* confirm_;
    QPushButton* cancel_;
    QWidget* list_;
    bool answered_ = false;
};

} // namespace orvel::app
