#include "design/theme_environment.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QHeaderView>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <vector>

#include "design/control_style.h"
#include "design/focus_ring.h"

namespace orvel::design {

namespace {

// The widgets given a palette of their own; widgets live on the main thread only.
std::unordered_map<const QObject*, const Palette*>& paletteRoots() {
    static std::unordered_map<const QObject*, const Palette*> roots;
    return roots;
}

// Palettes other than the built-in ones are kept here so a widget can point at them.
const Palette* intern(const Palette& palette) {
    if (const Palette* builtIn = Palette::named(palette.id); builtIn && *builtIn == palette) return builtIn;
    static std::deque<Palette> kept;
    for (const Palette& p : kept)
        if (p == palette) return &p;
    kept.push_back(palette);
    return &kept.back();
}

// The palette set on the widget or its nearest ancestor that has one; none below no root.
const Palette* rootPaletteOf(const QWidget* widget) {
    // Asked on every paint of every widget, item views once per cell: a
    // look-up per ancestor, never a property read by name.
    const auto& roots = paletteRoots();
    if (!roots.empty())
        for (const QWidget* w = widget; w; w = w->parentWidget())
            if (auto found = roots.find(w); found != roots.end()) return found->second;
    return nullptr;
}

// Qt passes a palette on only within a window, so a window made under a root
// after its palette was set (a menu of a page built later, a dialog) takes the
// root's palette as it shows.
class WindowPaletteKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || !window->parentWidget() || paletteRoots().contains(window)) return false;
        if (const Palette* palette = rootPaletteOf(window->parentWidget())) {
            const QPalette q = qtPalette(*palette);
            if (window->palette() != q) window->setPalette(q);
        }
        return false;
    }
};

} // namespace

QColor toQColor(const Color& color) {
    return QColor(color.r, color.g, color.b, qRound(color.alpha * 255.0));
}

QColor toQColor(const Color& color, double extraOpacity) {
    return QColor(color.r, color.g, color.b, qRound(color.alpha * extraOpacity * 255.0));
}

QEvent::Type paletteEnvironmentEvent() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

const Palette& paletteOf(const QWidget* widget) {
    const Palette* found = rootPaletteOf(widget);
    return found ? *found : Palette::systemLight();
}

void setEnvironmentPalette(QWidget* root, const Palette& palette) {
    static const bool watching = [] {
        QCoreApplication::instance()->installEventFilter(new WindowPaletteKeeper(QCoreApplication::instance()));
        installControlStyle();
        return true;
    }();
    (void)watching;
    auto& roots = paletteRoots();
    if (!roots.contains(root))
        QObject::connect(root, &QObject::destroyed, [root] { paletteRoots().erase(root); });
    roots[root] = intern(palette);
    const QPalette q = qtPalette(palette);
    root->setPalette(q);
    // A widget may rebuild its children on the event, so each is guarded.
    QList<QPointer<QWidget>> widgets;
    widgets.append(root);
    for (QWidget* w : root->findChildren<QWidget*>()) widgets.append(w);
    for (const QPointer<QWidget>& w : widgets) {
        if (!w) continue;
        // The palette stops at windows (the menu bar's menus, dialogs): set it on those already made too.
        if (w != root && w->isWindow() && !paletteRoots().contains(w)) w->setPalette(q);
        if (!w) continue;
        QEvent event(paletteEnvironmentEvent());
        QCoreApplication::sendEvent(w, &event);
        if (w) w->update();
    }
}

QPalette qtPalette(const Palette& p) {
    QPalette q;
    const auto set = [&q](QPalette::ColorRole role, const Color& c) { q.setColor(role, toQColor(c)); };
    set(QPalette::Window, p.bg);
    set(QPalette::WindowText, p.text);
    set(QPalette::Base, p.surface);
    set(QPalette::AlternateBase, p.surface2);
    set(QPalette::ToolTipBase, p.surface);
    set(QPalette::ToolTipText, p.text);
    set(QPalette::PlaceholderText, p.textMuted);
    set(QPalette::Text, p.text);
    set(QPalette::Button, p.surface);
    set(QPalette::ButtonText, p.text);
    set(QPalette::BrightText, p.accentText);
    set(QPalette::Highlight, p.accent);
    set(QPalette::HighlightedText, p.accentText);
    set(QPalette::Link, p.accent);
    set(QPalette::LinkVisited, p.accentHover);
    set(QPalette::Light, p.surface);
    set(QPalette::Midlight, p.surface2);
    set(QPalette::Mid, p.surface3);
    set(QPalette::Dark, p.textMuted);
    q.setColor(QPalette::Disabled, QPalette::Text, toQColor(p.textMuted));
    q.setColor(QPalette::Disabled, QPalette::WindowText, toQColor(p.textMuted));
    q.setColor(QPalette::Disabled, QPalette::ButtonText, toQColor(p.textMuted));
    return q;
}

QColor over(const Color& top, const QColor& below) {
    const double a = top.alpha;
    auto mix = [a](int t, int b) { return qRound(t * a + b * (1 - a)); };
    return QColor(mix(top.r, below.red()), mix(top.g, below.green()), mix(top.b, below.blue()));
}

RowColours rowColours(const Palette& p) {
    const QColor surface = over(p.surface, over(p.bg, QColor(p.isDark ? Qt::black : Qt::white)));
    const Color alternate = p.surface2.withAlpha(p.surface2.alpha * 0.5);
    return {surface, over(alternate, surface), over(p.rowSelected, surface)};
}

namespace {

void applyRowColours(QAbstractItemView* view) {
    const Palette& p = paletteOf(view);
    const RowColours rows = rowColours(p);
    QPalette q = view->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        q.setColor(group, QPalette::Base, rows.base);
        q.setColor(group, QPalette::AlternateBase, rows.alternate);
        q.setColor(group, QPalette::Highlight, rows.selected);
        q.setColor(group, QPalette::HighlightedText, toQColor(p.text));
        q.setColor(group, QPalette::Text, toQColor(p.text));
        q.setColor(group, QPalette::WindowText, toQColor(p.text));
    }
    q.setColor(QPalette::Disabled, QPalette::Text, toQColor(p.textMuted));
    q.setColor(QPalette::Disabled, QPalette::Base, rows.base);
    q.setColor(QPalette::Disabled, QPalette::AlternateBase, rows.alternate);
    if (q == view->palette()) return;
    view->setPalette(q);
    view->viewport()->setPalette(q);
}

constexpr const char* kFlatHeaderPadding = "orvelFlatHeaderPadding";

// The flat look in the palette in force, for a table given one.
void applyFlatLook(QAbstractItemView* view) {
    const QVariant padding = view->property(kFlatHeaderPadding);
    if (!padding.isValid()) return;
    const QString sheet = flatTableStyleSheet(paletteOf(view), padding.toInt());
    if (view->styleSheet() != sheet) view->setStyleSheet(sheet);
}

// Applies the colours after the view's own handling of the event, which may set
// a new style sheet (and with it a palette of its own).
class RowColourKeeper : public QObject {
public:
    explicit RowColourKeeper(QAbstractItemView* view) : QObject(view), view_(view) { view->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_ && (event->type() == paletteEnvironmentEvent() || event->type() == QEvent::ParentChange ||
                                 event->type() == QEvent::StyleChange || event->type() == QEvent::Show)) {
            QPointer<QAbstractItemView> view = view_;
            QTimer::singleShot(0, this, [view] {
                if (!view) return;
                applyFlatLook(view);
                applyRowColours(view);
            });
            applyFlatLook(view_);
            applyRowColours(view_);
        }
        return false;
    }

private:
    QAbstractItemView* view_;
};

// One keeper per view, whichever of themeItemView and styleFlatTable comes first.
void keepColours(QAbstractItemView* view) {
    constexpr const char* kKept = "orvelColoursKept";
    if (view->property(kKept).toBool()) return;
    view->setProperty(kKept, true);
    new RowColourKeeper(view);
}

} // namespace

void themeItemView(QAbstractItemView* view) {
    applyRowColours(view);
    keepColours(view);
    showFocusRingOnCurrentRow(view);
}

void styleFlatTable(QAbstractItemView* view, int headerPaddingLeft) {
    view->setProperty(kFlatHeaderPadding, headerPaddingLeft);
    applyFlatLook(view);
    keepColours(view);
}

ThemedWidget::ThemedWidget(QWidget* parent) : QWidget(parent) {}

bool ThemedWidget::event(QEvent* event) {
    if (event->type() == paletteEnvironmentEvent() || event->type() == QEvent::Polish ||
        event->type() == QEvent::ParentChange) {
        paletteEnvironmentChanged();
        update();
    }
    return QWidget::event(event);
}

QString flatTableStyleSheet(const Palette& palette, int headerPaddingLeft) {
    auto colour = [](const Color& c) { return toQColor(c).name(QColor::HexArgb); };
    return QStringLiteral("QTableView { background: transparent; border: none; } "
                          "QHeaderView { background: transparent; border: none; } "
                          "QHeaderView::section { background: transparent; border: none; "
                          "border-bottom: 1px solid %1; padding-left: %2px; padding-right: 14px; color: %3; "
                          "font-size: 12px; } "
                          // The sort arrow sits in the right padding, clear of right-aligned titles.
                          "QHeaderView::up-arrow, QHeaderView::down-arrow { subcontrol-origin: margin; "
                          "subcontrol-position: center right; right: 2px; width: 9px; height: 9px; }")
        .arg(colour(palette.border))
        .arg(headerPaddingLeft)
        .arg(colour(palette.text2));
}

void applyColumnWidths(QHeaderView* header, std::initializer_list<ColumnWidth> widths) {
    std::vector<ColumnWidth> kept(widths);
    for (const auto& w : kept) header->resizeSection(w.section, w.ideal);
    QObject::connect(header, &QHeaderView::sectionResized, header, [header, kept](int section, int, int size) {
        for (const auto& w : kept) {
            if (w.section != section) continue;
            const int bounded = std::max(w.min, w.max > 0 ? std::min(size, w.max) : size);
            // Resizing again re-enters this slot once, with a size already in bounds.
            if (bounded != size) header->resizeSection(section, bounded);
        }
    });
}

} // namespace orvel::design
