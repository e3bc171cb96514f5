#pragma once
// The Trash card of the Free up space page: the Trash's size and item count,
// "Show in Folder" and the button that opens the empty-the-Trash sheet.
#include <QPushButton>

#include <memory>
#include <optional>

#include "app/pages/reclaim/reclaim_trash_model.h"
#include "design/card.h"

namespace orvel::app {

class Workspace;

class ReclaimTrashCard : public design::Card {
    Q_OBJECT
public:
    ReclaimTrashCard(std::shared_ptr<ReclaimTrashModel> model, Workspace& workspace, QWidget* parent = nullptr);

    QPushButton* showButton() const { return show_; }
    QPushButton* emptyButton() const { return empty_; }

private:
    void sync();

    std::shared_ptr<ReclaimTrashModel> model_;
    Workspace& workspace_;
    QWidget* content_ = nullptr;
    QPushButton* show_;
    QPushButton* empty_;
    std::optional<ReclaimTrashState> shown_;
    bool shownOnce_ = false;
};

} // namespace orvel::app
