#pragma once
// The Cleanup screen: how much the cache folders and the Trash hold, the
// cache items by folder with their selection, the Trash's items, the pinned
// action bar, the confirmation sheet and the outcome of the last clean-up.
// The page owns its model through shared_ptr; work still running when the
// page closes keeps the model until it has stored its result.
#include <QPointer>
#include <QWidget>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/pages/cleanup/cleanup_model.h"
#include "design/action_bar.h"

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace orvel::design {
class Badge;
class Notice;
class OrvelButton;
class StatTile;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class AppContext;
class CandidateRow;
class CategoryCard;
class ConfirmSheet;
class ResultNotice;
class Workspace;

class CleanupPage : public QWidget {
    Q_OBJECT
public:
    CleanupPage(std::shared_ptr<CleanupModel> model, Workspace& workspace, QWidget* parent = nullptr);

    CleanupModel& model() const { return *model_; }
    design::OrvelButton* rescanButton() const { return rescan_; }
    design::Notice* errorNotice() const { return error_; }
    ResultNotice* resultNotice() const { return result_; }
    const std::vector<design::StatTile*>& summaryTiles() const { return tiles_; }
    const std::vector<CategoryCard*>& categoryCards() const { return cards_; }
    QWidget* categoriesArea() const { return categories_; }
    design::Badge* trashBadge() const { return trashBadge_; }
    QWidget* trashBody() const { return trashBody_; }
    const std::vector<CandidateRow*>& trashRows() const { return trashRows_; }
    design::OrvelButton* emptyTrashButton() const { return emptyTrash_; }
    QWidget* actionBar() const { return bar_; }
    QString actionText() const;
    QCheckBox* dryRunBox() const { return dryRun_; }
    design::OrvelButton* moveButton() const { return move_; }
    ConfirmSheet* sheet() const;

    static constexpr int trashRowLimit = 50;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    void syncSummary();
    void rebuildCategories();
    void rebuildTrash();
    void syncResult();
    void syncBar();
    void syncSheet();

    std::shared_ptr<CleanupModel> model_;
    Workspace& workspace_;
    design::OrvelButton* rescan_;
    design::Notice* error_;
    QVBoxLayout* resultSlot_;
    ResultNotice* result_ = nullptr;
    std::vector<design::StatTile*> tiles_;
    QWidget* categories_;
    std::vector<CategoryCard*> cards_;
    design::Badge* trashBadge_;
    QWidget* trashBody_ = nullptr;
    QVBoxLayout* trashSlot_;
    std::vector<CandidateRow*> trashRows_;
    design::OrvelButton* emptyTrash_ = nullptr;
    design::ActionBar* bar_;
    QLabel* barSymbol_;
    design::TextLabel* barText_;
    QCheckBox* dryRun_;
    design::OrvelButton* move_;
    QPointer<ConfirmSheet> sheet_;
    // What the cards and the Trash list were built from.
    bool built_ = false;
    std::optional<std::vector<cleanup::CleanupCandidate>> builtFrom_;
    std::map<std::string, std::string> builtInUse_;
    std::optional<cleanup::CleanupError> builtTrashIssue_;
    std::set<std::string> expanded_;
    bool asked_ = false;
};

QWidget* makeCleanupPage(AppContext& context, QWidget* parent);

} // namespace orvel::app
