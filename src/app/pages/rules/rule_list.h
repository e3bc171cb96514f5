#pragma once
// The Rules page's list: one view painting every rule's row, so two thousand
// rules cost what the visible rows cost. The row's controls (reorder, Edit,
// the switch) are painted and hit-tested; the view is as tall as its rows and
// scrolls with the page. The page makes a new one when the list changes as a
// whole; a row's switch and new match counts only repaint.
#include <QAbstractListModel>
#include <QListView>

#include <functional>
#include <vector>

#include "design/painted_list_access.h"

namespace orvel::app {

class RulesPageModel;

class RuleListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit RuleListModel(RulesPageModel& model, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The rules changed as a whole (added, removed, moved, loaded).
    void reset();
    // Only this row's rule changed.
    void rowChanged(int row);

private:
    RulesPageModel& model_;
};

class RuleListView : public QListView, public design::PaintedListAccess {
    Q_OBJECT
public:
    // The parts of a row the pointer can act on.
    enum class Part { none, up, down, edit, toggle, info, badge };

    explicit RuleListView(RulesPageModel& model, QWidget* parent = nullptr);

    // Where a part of a row lies, in viewport coordinates (empty when absent).
    QRect partRect(int row, Part part) const;
    Part partAt(const QPoint& point, int* row) const;
    int hoveredRow() const { return hovered_; }
    // Sets the height to the rows' total for the current width.
    void fitHeight();
    int rowHeight(int row) const;
    // How many lines (1 or 2) the row's summary takes in this width.
    int summaryLines(int row, double width) const;

    // Each row an item named by its rule, with its position, destination,
    // reorder buttons, Edit and the switch; a press acts as a click does.
    int accessibleRowCount() const override;
    QString accessibleRowName(int row) const override;
    QRect accessibleRowRect(int row) const override;
    std::vector<design::PaintedControl> accessibleControls(int row) const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showMenu(const QPoint& position);
    // Queued: the action may rebuild what the current event runs in.
    void later(std::function<void()> action);

    RulesPageModel& model_;
    RuleListModel* rows_;
    int hovered_ = -1;
    int pressedRow_ = -1;
    Part pressed_ = Part::none;
    int fittedWidth_ = -1;
    struct SummaryWidth {
        double advance = -1; // not measured yet
        bool exact = false;  // shaped, not summed
    };
    mutable std::vector<SummaryWidth> summaryWidths_;
};

} // namespace orvel::app
