#pragma once
// The exact files before anything goes to the Trash. The sheet only shows the
// list and reports the answer; it moves nothing itself.
#include <functional>

#include "design/answer_sheet.h"
#include "vault/vault_actions.h"

namespace orvel::app {

class TrashSheet : public design::AnswerSheet {
    Q_OBJECT
public:
    TrashSheet(vault::VaultActions::TrashRequest request, std::function<void()> onCancel,
               std::function<void()> onConfirm, QWidget* parent = nullptr);
    const vault::VaultActions::TrashRequest& request() const { return request_; }
    QString heading() const;
    QWidget* list() const { return list_; }

private:
    vault::VaultActions::TrashRequest request_;
    QWidget* list_;
};

} // namespace orvel::app
