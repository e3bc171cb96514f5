#pragma once
// One cache root of the Cleanup page with its items, and the row of one item
// (also used, without a check box, for the Trash's items).
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/pages/cleanup/cleanup_model.h"
#include "design/card.h"

class QCheckBox;
class QLabel;
class QToolButton;

namespace orvel::design {
class Badge;
class Notice;
class OrvelButton;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class Workspace;

// The age a row shows: "Deleted 3 days ago" for an item of the Trash (when it
// went there), "Used 5 min. ago" for a cache (its newest change inside).
QString candidateAge(const cleanup::CleanupCandidate& candidate, cleanup::TimePoint now);

class CandidateRow : public QWidget {
    Q_OBJECT
public:
    // `onToggle` runs when the check box is clicked; only when `selectable`.
    CandidateRow(const cleanup::CleanupCandidate& candidate, bool selectable, std::optional<std::string> inUseBy,
                 Workspace& workspace, std::function<void()> onToggle, QWidget* parent = nullptr);

    const cleanup::CleanupCandidate& candidate() const { return c_; }
    QCheckBox* checkBox() const { return check_; }
    QToolButton* disclosure() const { return disclosure_; }
    QLabel* pathLine() const { return path_; }
    bool showPath() const { return showPath_; }
    void setShowPath(bool shown);
    void setChecked(bool on);
    // Its context menu's actions, in order.
    void reveal();
    void copyPath();

signals:
    void showPathChanged(bool shown);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    cleanup::CleanupCandidate c_;
    Workspace& workspace_;
    QCheckBox* check_ = nullptr;
    QToolButton* disclosure_;
    QLabel* path_;
    bool showPath_ = false;
};

class CategoryCard : public design::Card {
    Q_OBJECT
public:
    // `expanded` holds the paths whose full path line is open; rows keep it across rebuilds.
    CategoryCard(CleanupModel& model, cleanup::CleanupRoot root, std::vector<cleanup::CleanupCandidate> items,
                 Workspace& workspace, std::set<std::string>& expanded, QWidget* parent = nullptr);

    const cleanup::CleanupRoot& root() const { return root_; }
    int chosenCount() const;
    int inUseCount() const;
    // The header's badges, in order.
    std::vector<design::Badge*> badges() const;
    design::OrvelButton* selectAllButton() const { return all_; }
    design::OrvelButton* selectNoneButton() const { return none_; }
    design::OrvelButton* olderButton() const { return older_; }
    design::Notice* inUseNotice() const { return notice_; }
    const std::vector<CandidateRow*>& rows() const { return rows_; }
    // Follows the model's selection and busy state.
    void sync();

    static const char* symbolFor(const std::string& rootID);

private:
    CleanupModel& model_;
    cleanup::CleanupRoot root_;
    std::vector<cleanup::CleanupCandidate> items_;
    design::Badge* inUseBadge_;
    design::Badge* chosenBadge_;
    design::Badge* sizeBadge_;
    design::OrvelButton* all_;
    design::OrvelButton* none_;
    design::OrvelButton* older_;
    design::Notice* notice_;
    std::vector<CandidateRow*> rows_;
};

} // namespace orvel::app
