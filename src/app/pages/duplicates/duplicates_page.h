#pragma once
// The Duplicates screen: the header with scan, cancel and undo, the notices,
// the setup card (folders, similar pictures and their sensitivity, progress),
// the results (figures, a summary line and one card per group, built only near
// the viewport), and the action bar pinned under the scroll area that puts the
// plan up for confirmation. Everything it shows it reads from its model.
#include <memory>
#include <set>
#include <string>

#include <QPointer>
#include <QWidget>

#include "app/pages/duplicates/duplicates_model.h"
#include "design/action_bar.h"

class QCheckBox;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QVBoxLayout;

namespace orvel::design {
class BusyIndicator;
class LazyColumn;
class Notice;
class PageHeader;
class Skeleton;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {
class AppContext;
class KeptModels;
class Workspace;
} // namespace orvel::app

namespace orvel::app::duplicates {

class ActionBar;
class ConfirmTrashSheet;
class GroupCard;

class DuplicatesPage : public QWidget {
    Q_OBJECT
public:
    // Over a model of its own.
    DuplicatesPage(std::shared_ptr<DuplicatesEngine> engine, FilePanels& panels, Workspace& workspace,
                   QWidget* parent = nullptr);
    // Over a model that outlives the page.
    DuplicatesPage(DuplicatesModel& model, Workspace& workspace, QWidget* parent = nullptr);
    ~DuplicatesPage() override;

    // The progress line: "Listing files… 1,234", "Comparing contents 3 of 10" …
    static QString phaseText(const engine::ScanProgress& progress);

    DuplicatesModel& model() const { return *model_; }
    QScrollArea* scrollArea() const { return scroll_; }
    design::PageHeader* header() const { return header_; }
    QPushButton* scanButton() const { return scan_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* undoButton() const { return undo_; }
    QPushButton* addFolderButton() const { return addFolder_; }
    QWidget* folderList() const { return folderList_; }
    QCheckBox* similarBox() const { return similar_; }
    QSpinBox* sensitivity() const { return sensitivity_; }
    QWidget* progressRow() const { return progressRow_; }
    QProgressBar* progressBar() const { return progressBar_; }
    design::BusyIndicator* spinner() const { return spinner_; }
    design::Skeleton* skeleton() const { return skeleton_; }
    design::TextLabel* phaseLabel() const { return phase_; }
    design::Notice* errorNotice() const { return errorNotice_; }
    design::Notice* infoNotice() const { return infoNotice_; }
    design::LazyColumn* results() const { return results_; }
    ActionBar* actionBar() const { return bar_; }
    ConfirmTrashSheet* sheet() const;
    // The card of a group while it is built.
    GroupCard* card(const std::string& groupID) const;

private:
    void buildSetupCard(QVBoxLayout* column);
    void syncHeader();
    void syncNotices();
    void syncFolders();
    void syncControls();
    void syncProgress();
    void syncResults();
    void syncSheet();
    const engine::DuplicateGroup* findGroup(const std::string& id) const;

    DuplicatesModel* model_;
    Workspace& workspace_;
    QScrollArea* scroll_;
    design::PageHeader* header_;
    QPushButton* scan_;
    QPushButton* cancel_;
    QPushButton* undo_;
    QWidget* noticeHolder_;
    design::Notice* errorNotice_ = nullptr;
    design::Notice* infoNotice_ = nullptr;
    QPushButton* addFolder_;
    QWidget* folderList_;
    QCheckBox* similar_;
    QSpinBox* sensitivity_;
    QWidget* progressRow_;
    QProgressBar* progressBar_;
    design::BusyIndicator* spinner_;
    design::Skeleton* skeleton_;
    design::TextLabel* phase_;
    design::LazyColumn* results_;
    ActionBar* bar_;
    QPointer<ConfirmTrashSheet> sheet_;
    std::set<std::string> unfolded_;
    int reportGeneration_ = 0;
};

// The bar under the results: what the clean-up would move now, and the move button.
class ActionBar : public design::ActionBar {
    Q_OBJECT
public:
    ActionBar(DuplicatesModel& model, QWidget* parent = nullptr);
    void sync();
    QString countLine() const;
    QString groupsLine() const;
    QPushButton* moveButton() const { return move_; }

private:
    DuplicatesModel& model_;
    design::TextLabel* count_;
    design::TextLabel* groups_;
    QPushButton* move_;
};

// The page over the window's kept model.
QWidget* makeDuplicatesPage(AppContext& context, KeptModels& kept, QWidget* parent);

} // namespace orvel::app::duplicates
