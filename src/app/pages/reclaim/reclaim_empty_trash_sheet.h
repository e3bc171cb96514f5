#pragma once
// The empty-the-Trash sheet: the review list of what will be deleted for
// good, the emptying, and what could not be deleted.
#include <QListView>
#include <QPointer>
#include <QPushButton>

#include <memory>
#include <optional>

#include "app/pages/reclaim/reclaim_trash_model.h"
#include "design/sheet.h"

namespace orvel::app {

class ReclaimSheetHeader;
class Workspace;

class ReclaimEmptyTrashSheet : public design::Sheet {
    Q_OBJECT
public:
    ReclaimEmptyTrashSheet(std::shared_ptr<ReclaimTrashModel> model, Workspace& workspace, QWidget* parent = nullptr);

    ReclaimSheetHeader* header() const { return header_; }
    // The buttons of the phase shown (none while emptying).
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* doneButton() const { return done_; }
    QListView* pendingList() const { return pendingList_; }
    QListView* failureList() const { return failureList_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    void reject() override;

private:
    void rebuild();

    std::shared_ptr<ReclaimTrashModel> model_;
    Workspace& workspace_;
    ReclaimSheetHeader* header_;
    QWidget* content_ = nullptr;
    QPointer<QPushButton> cancel_, delete_, done_;
    QPointer<QListView> pendingList_, failureList_;
    std::optional<ReclaimTrashModel::Phase> built_;
    bool builtWithOutcome_ = false;
};

} // namespace orvel::app
