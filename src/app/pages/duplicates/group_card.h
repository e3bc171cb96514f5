#pragma once
// One group of duplicates on the Duplicates page: its kind, copies and space,
// the switch that includes it in the clean-up, one tile per file (a click
// makes that file the keeper), which copy stays and why, and how the
// suggestion was ranked.
#include <functional>
#include <set>
#include <string>

#include <QImage>
#include <QPointer>

#include "design/card.h"
#include "duplicates/scan_model.h"

class QCheckBox;
class QScrollArea;

namespace orvel::design {
class LazyGrid;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {
class QuickLookWindow;
class Workspace;
} // namespace orvel::app

namespace orvel::app::duplicates {

namespace engine = orvel::duplicates;
class DuplicatesModel;

class FileTile : public design::ThemedWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> pick;
        std::function<void()> quickLook;
        std::function<void()> open;
        std::function<void()> reveal;
        std::function<void()> copyPath;
    };
    static constexpr int kHeight = 220;
    static constexpr int kPictureHeight = 116;

    FileTile(const engine::DuplicateFile& file, Actions actions, QWidget* parent = nullptr);

    void setState(bool isKeeper, bool isSuggested, bool willMove);
    bool isKeeper() const { return keeper_; }
    bool isSuggested() const { return suggested_; }
    bool willMove() const { return willMove_; }
    const engine::DuplicateFile& file() const { return file_; }
    // The loaded thumbnail; null until it arrives, and for files that are no pictures.
    const QImage& picture() const { return picture_; }
    // The lines under the picture, as drawn: the name, then the folder (copies
    // often share a name), the size, the date.
    QString folderLine() const;
    QString sizeLine() const;
    QString dateLine() const;
    // The context menu's actions, in order, as the menu shows them (for tests).
    QMenu* makeMenu();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void syncAccessibility();

    engine::DuplicateFile file_;
    Actions actions_;
    bool keeper_ = false;
    bool suggested_ = false;
    bool willMove_ = false;
    QImage picture_;
};

class GroupCard : public design::Card {
    Q_OBJECT
public:
    // `unfolded` holds the ids of groups whose ranking section is open; it
    // belongs to the page, so a card built again opens as it was.
    GroupCard(const engine::DuplicateGroup& group, DuplicatesModel& model, QScrollArea* scroll, Workspace& workspace,
              std::set<std::string>& unfolded, QWidget* parent = nullptr);

    const engine::DuplicateGroup& group() const { return group_; }
    // The height a card of this group takes at a width, before it is built.
    static int estimateHeight(const engine::DuplicateGroup& group, int width, bool unfolded);

    QCheckBox* includeBox() const { return include_; }
    design::LazyGrid* grid() const { return grid_; }
    QString headerText() const;
    QString keeperText() const;
    QString recoverableText() const;
    bool scoresShown() const;
    void toggleScores();
    QStringList scoreLines() const;
    QuickLookWindow* quickLook() const;

private:
    void sync();
    void showQuickLook(const std::string& path);

    engine::DuplicateGroup group_;
    DuplicatesModel& model_;
    Workspace& workspace_;
    std::set<std::string>& unfolded_;
    design::TextLabel* copies_;
    design::TextLabel* distance_ = nullptr;
    design::TextLabel* recoverable_;
    QCheckBox* include_;
    design::LazyGrid* grid_;
    design::TextLabel* keeperLine_;
    design::TextLabel* disclosure_;
    QWidget* scores_;
    QPointer<QuickLookWindow> quickLook_;
};

} // namespace orvel::app::duplicates
