/*
 * Runs the tabbed Settings window. setTab is where the chosen tab, title, window size and icon
 * colours are brought into line, whether the change comes from code or from a click on the tab
 * bar. All pages are created in the constructor and stay alive while the user switches. The code
 * relies on a tab's enum value, its index in the tab widget and its position in kTabs being the
 * same number.
 */
#include "app/shell/settings_window.h"

#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "app/shell/app_context.h"
#include "app/shell/look.h"
#include "app/shell/settings_tabs.h"

namespace orvel::app {
namespace {

// Pairs each tab with its text name for the platform's enum helpers, which reach the table through
// enumNames.
constexpr platform::EnumName<SettingsTab> kTabNames[] = {
    {SettingsTab::general, "general"},
    {SettingsTab::inboxes, "inboxes"},
    {SettingsTab::vault, "vault"},
    {SettingsTab::appearance, "appearance"},
    {SettingsTab::notifications, "notifications"},
};

// What the window needs to know about a tab: a UTF-8 label and the height it would like, before
// the screen limits it.
struct TabInfo {
    SettingsTab tab;
    const char* label;
    int height;
};

// In declaration order.
constexpr TabInfo kTabs[] = {
    {SettingsTab::general, "General", 250},
    {SettingsTab::inboxes, "Inboxes", 480},
    {SettingsTab::vault, "Vault", 470},
    {SettingsTab::appearance, "Appearance", 660},
    {SettingsTab::notifications, "Notifications", 230},
};

// Looks up by position, without a search or a bounds check. A new tab therefore needs its entry at
// the place of its enum value; vault, at index 2, gets height 470.
const TabInfo& info(SettingsTab tab) {
    return kTabs[static_cast<size_t>(tab)];
}

} // namespace

// The parameter has no name because its value is not used; its type alone selects this overload.
std::span<const platform::EnumName<SettingsTab>> enumNames(SettingsTab) {
    return kTabNames;
}

QString label(SettingsTab tab) {
    return QString::fromUtf8(info(tab).label);
}

design::Symbol symbol(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general: return design::symbol("gearshape");
    case SettingsTab::inboxes: return design::symbol("tray.and.arrow.down");
    case SettingsTab::vault: return design::symbol("archivebox");
    case SettingsTab::appearance: return design::symbol("paintpalette");
    case SettingsTab::notifications: return design::symbol("bell.badge");
    }
    // Reached only by a value outside the enumeration; the cases above return for every listed
    // tab.
    return design::symbol("gearshape");
}

int windowHeight(SettingsTab tab) {
    return info(tab).height;
}

SettingsWindowView::SettingsWindowView(AppContext& context, SettingsModel& model, QWidget* parent)
    : QWidget(parent), context_(context), model_(model) {
    setObjectName(QStringLiteral("settings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    for (SettingsTab tab : platform::all<SettingsTab>()) {
        const QColor tint = design::toQColor(design::paletteOf(this).text2);
        // The pages arrive without a parent, and addTab gives them one, so the tab widget deletes
        // them.
        tabs_->addTab(content(tab), QIcon(symbolPixmap(symbol(tab), 16, tint, devicePixelRatioF())), label(tab));
    }
    column->addWidget(tabs_);
    // Connected after the loop on purpose: adding the first tab already changes the current index,
    // and setTab should not run while the tabs are still being added.
    connect(tabs_, &QTabWidget::currentChanged, this,
            [this](int index) { setTab(platform::all<SettingsTab>()[static_cast<size_t>(index)]); });
    applyTint();
    // Closed from the keyboard as other windows are; the window holds no unsaved state.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        // Window context lets the keys work whichever control inside the window has the focus.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    // General is already current at this point, so no signal fires; the call is needed for the
    // title and the size.
    setTab(SettingsTab::general);
}

QWidget* SettingsWindowView::content(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general: return new SettingsGeneralTab(context_, model_);
    case SettingsTab::inboxes: return new SettingsInboxesTab(context_, model_);
    case SettingsTab::vault: return new SettingsVaultTab(context_, model_);
    case SettingsTab::appearance: return new SettingsAppearanceTab(context_);
    case SettingsTab::notifications: return new SettingsNotificationsTab(context_);
    }
    return nullptr;
}

void SettingsWindowView::setTab(SettingsTab tab) {
    // Stored first because fitScreen and applyTint both read tab_.
    tab_ = tab;
    const int index = static_cast<int>(tab);
    // Changing the index emits currentChanged, which calls setTab again with the same tab. That
    // inner call finds the index equal and goes no deeper, so the recursion ends after one step;
    // the outer call then repeats the same settings.
    if (tabs_->currentIndex() != index) tabs_->setCurrentIndex(index);
    setWindowTitle(label(tab));
    fitScreen();
    applyTint();
}

void SettingsWindowView::fitScreen() {
    // The tab's height, no more than the screen that holds the window gives (the
    // tabs scroll), and the whole window moved back onto that screen.
    int height = windowHeight(tab_);
    // Only a top-level window is fitted to a screen. Embedded in another widget, the view takes
    // the tab's full height and leaves its position alone.
    const QScreen* holder = isWindow() ? screen() : nullptr;
    if (!holder) {
        setFixedSize(620, height);
        return;
    }
    const QRect room = holder->availableGeometry();
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    // The thickness of the window frame on each side, taken as the difference between outer and
    // inner rectangle. It is zero when there is no frame.
    const QMargins decoration(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                              frame.bottom() - inner.bottom());
    // With 600 of usable height and a 30-high title bar, the 660 of Appearance becomes 570. The
    // lower bound of 1 keeps the height positive on a very small screen.
    height = std::max(1, std::min(height, room.height() - decoration.top() - decoration.bottom()));
    setFixedSize(620, height);
    QRect wanted(frame.topLeft(), QSize(620, height).grownBy(decoration));
    // QRect::right() is left plus width minus 1, hence the + 1: on a screen from 0 to 1919, a
    // window 620 wide may start at 1300 at most. The inner max keeps the upper bound from falling
    // below the lower one, which std::clamp does not allow; a window too wide for the screen lines
    // up with its left edge.
    wanted.moveLeft(std::clamp(wanted.left(), room.left(), std::max(room.left(), room.right() + 1 - wanted.width())));
    wanted.moveTop(std::clamp(wanted.top(), room.top(), std::max(room.top(), room.bottom() + 1 - wanted.height())));
    // Moves only when the position really differs, so an ordinary tab change leaves the window
    // where the user put it.
    if (wanted.topLeft() != frame.topLeft()) move(wanted.topLeft());
}

bool SettingsWindowView::event(QEvent* event) {
    if (event->type() == design::paletteEnvironmentEvent()) applyTint();
    return QWidget::event(event);
}

void SettingsWindowView::applyTint() {
    // The window's QPalette (accent as highlight) comes with the theme binding;
    // the chosen tab's symbol takes the accent.
    const design::Palette& p = design::paletteOf(this);
    // The colour is drawn into each pixmap, so all icons are made anew after a palette change or a
    // new selection.
    for (SettingsTab tab : platform::all<SettingsTab>()) {
        const QColor colour = design::toQColor(tab == tab_ ? p.accent : p.text2);
        tabs_->setTabIcon(static_cast<int>(tab), QIcon(symbolPixmap(symbol(tab), 16, colour, devicePixelRatioF())));
    }
}

} // namespace orvel::app
