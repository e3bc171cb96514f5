/*
 * Presents a painted list to assistive technology as a tree of list, rows and controls, though no
 * widgets stand behind the painted parts. A row knows its list and index, a control its row and
 * index, and questions about their content travel up to PaintedListAccess for the current answer.
 * Interfaces are made when first asked for and registered with QAccessible; a parent keeps just
 * the ids and deletes those children in its destructor. installPaintedListAccess() puts the
 * factory in place, without which Qt would describe the view in its own way.
 */
#include "design/painted_list_access.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <map>
#include <mutex>
#include <optional>

namespace orvel::design {

namespace {

class RowInterface;

// Children are made on demand and kept by index; each answers from the view's
// current state, so a row or control that is gone reports itself invalid.
template <typename Child, typename Parent>
QAccessibleInterface* cachedChild(std::map<int, QAccessible::Id>& cache, const Parent* parent, int index) {
    // An id is kept, not a pointer, because the interface may have been deleted meanwhile; the
    // lookup then gives null and a new one takes the slot.
    if (const auto found = cache.find(index); found != cache.end())
        if (QAccessibleInterface* existing = QAccessible::accessibleInterface(found->second)) return existing;
    // The const is cast away because the child's parent() has to return a non-const interface.
    // Registering hands the object to Qt, which frees it through deleteAccessibleInterface().
    auto* made = new Child(const_cast<Parent*>(parent), index);
    cache[index] = QAccessible::registerAccessibleInterface(made);
    return made;
}

void forget(std::map<int, QAccessible::Id>& cache) {
    // Deleting a row runs its destructor, which forgets its own controls in turn, so these
    // children do not outlive the parent they point to.
    for (const auto& [index, id] : cache) QAccessible::deleteAccessibleInterface(id);
    cache.clear();
}

QRect toScreen(const QAbstractScrollArea* view, const QRect& rect) {
    if (!view || rect.isEmpty()) return {};
    // Only the corner is mapped: with the viewport at (100, 200) on screen, a rectangle at (10,
    // 40) lands at (110, 240) and keeps its size.
    return QRect(view->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

class ListInterface : public QAccessibleWidget {
public:
    ListInterface(QAbstractScrollArea* view, PaintedListAccess* access)
        : QAccessibleWidget(view, QAccessible::List), access_(access) {}
    ~ListInterface() override { forget(rows_); }

    // The cast holds because factory() makes this interface only for scroll areas.
    QAbstractScrollArea* view() const { return static_cast<QAbstractScrollArea*>(widget()); }
    PaintedListAccess* access() const { return access_; }

    int childCount() const override { return access_->accessibleRowCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        return cachedChild<RowInterface>(rows_, this, index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point arrives in screen coordinates while row rectangles are relative to the
        // viewport.
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        for (int row = 0; row < childCount(); ++row)
            if (access_->accessibleRowRect(row).contains(local)) return child(row);
        return nullptr;
    }

private:
    PaintedListAccess* access_;
    mutable std::map<int, QAccessible::Id> rows_;
};

// Bound to a position, not to a certain button: if the row's controls change, the same object
// describes whatever now stands at its index, or turns invalid when the index is past the end.
class ControlInterface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ControlInterface(RowInterface* row, int index) : row_(row), index_(index) {}

    bool isValid() const override { return control().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        const auto c = control();
        return c && t == QAccessible::Name ? c->name : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override {
        const auto c = control();
        if (!c) return QAccessible::NoRole;
        switch (c->kind) {
        case PaintedControl::Kind::button: return QAccessible::Button;
        case PaintedControl::Kind::toggle: return QAccessible::CheckBox;
        case PaintedControl::Kind::text: return QAccessible::StaticText;
        }
        return QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        const auto c = control();
        if (!c) {
            s.invalid = true;
            return s;
        }
        s.disabled = !c->enabled;
        if (c->kind == PaintedControl::Kind::toggle) {
            s.checkable = true;
            s.checked = c->checked;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        const auto c = control();
        if (!c || c->kind == PaintedControl::Kind::text || !c->enabled) return {};
        // A toggle offers both names, and either one runs the same press.
        if (c->kind == PaintedControl::Kind::toggle) return {toggleAction(), pressAction()};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        const auto c = control();
        // Asking actionNames() keeps out unknown names and also text, which offers no action even
        // if it carries a press.
        if (c && c->enabled && c->press && actionNames().contains(name)) c->press();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    std::optional<PaintedControl> control() const;

    RowInterface* row_;
    int index_;
};

class RowInterface : public QAccessibleInterface {
public:
    RowInterface(ListInterface* list, int row) : list_(list), row_(row) {}
    ~RowInterface() override { forget(controls_); }

    // The list holds a plain pointer to the access object, to be followed only while the view
    // exists. Null here makes the row, and through controls() its controls, invalid too.
    PaintedListAccess* access() const { return list_->isValid() ? list_->access() : nullptr; }
    QAbstractScrollArea* view() const { return list_->view(); }
    int row() const { return row_; }
    std::vector<PaintedControl> controls() const {
        return isValid() ? access()->accessibleControls(row_) : std::vector<PaintedControl>{};
    }

    // No lower bound is tested, as the list's child() makes rows from index 0 up.
    bool isValid() const override { return access() && row_ < access()->accessibleRowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_->window(); }
    QAccessibleInterface* parent() const override { return list_; }
    QWidget* rowWidget() const { return isValid() ? access()->accessibleRowWidget(row_) : nullptr; }
    // A row's own widget comes after its painted controls: with three controls they are children 0
    // to 2, the widget is child 3 and the count is 4.
    int childCount() const override { return int(controls().size()) + (rowWidget() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override {
        const int controlCount = int(controls().size());
        // The widget's interface comes from Qt and is not put in controls_, so forget() leaves it
        // alone and indexOfChild() has to recognise it by its object.
        if (index == controlCount)
            if (QWidget* widget = rowWidget()) return QAccessible::queryAccessibleInterface(widget);
        if (index < 0 || index >= controlCount) return nullptr;
        return cachedChild<ControlInterface>(controls_, this, index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [index, id] : controls_)
            if (QAccessible::accessibleInterface(id) == child) return index;
        if (QWidget* widget = rowWidget(); widget && child && child->object() == widget) return int(controls().size());
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const auto list = controls();
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < int(list.size()); ++i)
            if (list[size_t(i)].rect.contains(local)) return child(i);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return isValid() && t == QAccessible::Name ? access()->accessibleRowName(row_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return isValid() ? toScreen(view(), access()->accessibleRowRect(row_)) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invalid = !isValid();
        return s;
    }

private:
    ListInterface* list_;
    int row_;
    mutable std::map<int, QAccessible::Id> controls_;
};

int ListInterface::indexOfChild(const QAccessibleInterface* child) const {
    // Searches only rows already made; one that was never handed out cannot be the one asked
    // about.
    for (const auto& [index, id] : rows_)
        if (QAccessible::accessibleInterface(id) == child) return index;
    return -1;
}

std::optional<PaintedControl> ControlInterface::control() const {
    // Fetched anew on each call, so a single question may build the row's whole control list. The
    // result is a copy and does not change with the list.
    const auto list = row_->controls();
    if (index_ < 0 || index_ >= int(list.size())) return std::nullopt;
    return list[size_t(index_)];
}

QWindow* ControlInterface::window() const {
    return row_->window();
}

QAccessibleInterface* ControlInterface::parent() const {
    return row_;
}

QRect ControlInterface::rect() const {
    const auto c = control();
    return c ? toScreen(row_->view(), c->rect) : QRect();
}

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* view = qobject_cast<QAbstractScrollArea*>(object);
    auto* access = dynamic_cast<PaintedListAccess*>(object);
    // Null lets Qt go on to other factories and its built-in interfaces, which unrelated objects
    // need.
    return view && access ? new ListInterface(view, access) : nullptr;
}

} // namespace

void installPaintedListAccess(QAbstractScrollArea* view) {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(factory); });
    // The query makes an interface if there is none yet. One made before the factory was in place,
    // or while the view was still being constructed, is of another kind; deleting it lets the next
    // query come through factory().
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(view);
    if (made && !dynamic_cast<ListInterface*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace orvel::design
