#pragma once
// Accessibility for list views that paint their rows' controls instead of
// holding widgets. The view answers for its rows and each row's controls;
// assistive technology then sees a list of items, each with its buttons,
// switches and texts, and a press on a control does what a click does.
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class QAbstractScrollArea;
class QWidget;

namespace orvel::design {

struct PaintedControl {
    enum class Kind { button, toggle, text };
    Kind kind = Kind::button;
    QString name;
    QRect rect; // in the view's viewport
    bool enabled = true;
    bool checked = false;        // a toggle's state
    std::function<void()> press; // a button's click, a toggle's flip
    QString tip;                 // shown over the control; empty for none

    static PaintedControl text(QString name, QRect rect) {
        return {Kind::text, std::move(name), rect, true, false, {}, {}};
    }
    static PaintedControl button(QString name, QRect rect, bool enabled, std::function<void()> press) {
        return {Kind::button, std::move(name), rect, enabled, false, std::move(press), {}};
    }
    static PaintedControl toggle(QString name, QRect rect, bool checked, std::function<void()> press) {
        return {Kind::toggle, std::move(name), rect, true, checked, std::move(press), {}};
    }
};

// Implemented by a QAbstractScrollArea (a QListView) that paints its rows;
// its constructor ends with installPaintedListAccess(this).
class PaintedListAccess {
public:
    virtual ~PaintedListAccess() = default;
    virtual int accessibleRowCount() const = 0;
    virtual QString accessibleRowName(int row) const = 0;
    virtual QRect accessibleRowRect(int row) const = 0; // in the viewport
    virtual std::vector<PaintedControl> accessibleControls(int row) const = 0;
    // A real widget a row holds (an open row's explanation), read after its controls.
    virtual QWidget* accessibleRowWidget(int) const { return nullptr; }
};

// Installs, once, the factory that gives such views their interface, and
// drops an interface Qt made for the view while it was still being built.
void installPaintedListAccess(QAbstractScrollArea* view);

} // namespace orvel::design
