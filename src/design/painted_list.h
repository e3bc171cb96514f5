#pragma once
// A list view whose rows a delegate paints, with no widget per row: what it
// costs follows the rows on screen. The subclass describes each row's
// controls once (buttons, switches, their rectangles and presses); clicks,
// assistive technology and tests all go through that one description.
//
// The view is as tall as its rows up to a cap (none by default), past which
// it scrolls; the page around it scrolls otherwise. A model that changes a
// row's height says so with Qt::SizeHintRole among dataChanged's roles (or no
// roles at all); other data changes only repaint.
#include <QListView>

#include <functional>
#include <optional>
#include <vector>

#include "design/painted_list_access.h"

namespace orvel::design {

class PaintedList : public QListView, public PaintedListAccess {
    Q_OBJECT
public:
    explicit PaintedList(QWidget* parent = nullptr);

    // Rows taller than this together scroll inside the view.
    void setMaximumFitHeight(int height);
    int hoveredRow() const { return hovered_; }
    // The row pressed with the mouse, and the control pressed in it (-1: none).
    int pressedRow() const { return pressedRow_; }
    int pressedControl() const { return pressedControl_; }

    // The row's controls in viewport coordinates, in reading order.
    virtual std::vector<PaintedControl> controls(int row) const = 0;
    // The enabled button or switch under a point: its row and its index among controls(row).
    std::optional<std::pair<int, int>> controlAt(const QPoint& point) const;
    // Presses a control as a click does (queued: the press may rebuild the list).
    void press(int row, int control);

    int accessibleRowCount() const override;
    QString accessibleRowName(int row) const override;
    QRect accessibleRowRect(int row) const override;
    std::vector<PaintedControl> accessibleControls(int row) const override { return controls(row); }

signals:
    void hoveredRowChanged(int row);

protected:
    // A click on a row outside its controls; a secondary click anywhere on it.
    virtual void rowClicked(int) {}
    virtual void rowMenuRequested(int, const QPoint&) {}
    // Runs `action` once the current event has returned.
    void later(std::function<void()> action);
    // Call at the end of the subclass's constructor, once the model is set.
    void finishSetup();

    void updateGeometries() override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void setHovered(int row);

    int maximumFitHeight_ = -1;
    int hovered_ = -1;
    int pressedRow_ = -1;
    int pressedControl_ = -1;
    int laidWidth_ = -1;
};

} // namespace orvel::design
