/*
 * Shows the selected app with its details, the lines that can go to the Trash and a footer that
 * starts and confirms the removal. The store holds the selection, ticks and confirmation; the
 * controls here only call the store or the workspace. The panel catches up when sync runs: it
 * condenses the store into a key and, if that differs from the one shown, rebuild throws the
 * widgets away and makes new ones. What must survive a rebuild, such as the scroll position and
 * the footer form last shown, is therefore kept in members, not in widgets.
 */
#include "app/pages/apps/app_inspector.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include "app/pages/apps/app_icon_cache.h"
#include "app/shell/workspace.h"
#include "design/card.h"
#include "design/divider.h"
#include "design/key_value_row.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/orvel_toggle.h"
#include "design/plain_text.h"
#include "design/section_header.h"
#include "design/skeleton.h"
#include "design/spring.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "design/theme_environment.h"

namespace orvel::app {

using design::ColorRole;
using design::qs;
namespace Logic = apps::AppsLogic;

// Paths that are gone are dropped first, and nothing is opened if none are left. QFileInfo::exists
// follows links and is false for a link whose target is missing, so the isSymLink test keeps such
// a link in the list.
void revealApps(Workspace& workspace, const std::vector<std::string>& paths) {
    QStringList existing;
    for (const auto& path : paths)
        if (QFileInfo::exists(qs(path)) || QFileInfo(qs(path)).isSymLink()) existing << qs(path);
    if (!existing.isEmpty()) workspace.revealInFileManager(existing);
}

namespace {

QString itemsText(size_t count) {
    return qs(design::OrvelText::count(static_cast<int64_t>(count), "item"));
}

// The rows and ticks the panel shows; a change rebuilds it.
std::string stateKey(const AppsStore& store) {
    // Anything the panel shows that can change while the same app stays selected has to be part of
    // this key, or a change to it alone will not redraw the panel. An app at /a named A with 5
    // bytes, no receipt, no confirmation and no removal starts with the lines /a, A and 5---. The
    // key is empty only when no app is selected.
    std::string key;
    if (const auto* app = store.selectedApp())
        key = app->path + "\n" + app->name + "\n" + std::to_string(app->sizeBytes);
    else
        return {};
    key += store.receipt() ? "r" : "-";
    key += store.confirming() ? "c" : "-";
    key += store.removing() ? "m" : "-";
    key += store.lock() ? std::string(platform::rawValue(*store.lock())) : "";
    for (const auto& line : store.lines()) key += "\n" + line.path;
    // Separates the listed lines from the ticked ones. Without it, one listed path with no tick
    // would give the same key as no listed path with that one ticked.
    key += "\n#";
    for (const auto& path : store.checked()) key += "\n" + path;
    return key;
}

} // namespace

AppInspector::AppInspector(AppsStore& store, Workspace& workspace, AppIconCache& icons, QWidget* parent)
    : QWidget(parent), store_(store), workspace_(workspace), icons_(icons) {
    setObjectName(QStringLiteral("appInspector"));
    setFixedWidth(360);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    card_ = new design::Card(this);
    outer->addWidget(card_);
    // The card stays for the life of the panel; rebuild empties and refills only this layout.
    body_ = card_->contentLayout();
    body_->setSpacing(0);
    sync();
}

void AppInspector::sync() {
    const std::string key = stateKey(store_);
    // An empty key always goes on to rebuild. In the constructor shown_ is empty too, so a plain
    // comparison would return early and leave an empty card visible when no app is selected.
    if (key == shown_ && !key.empty()) return;
    shown_ = key;
    rebuild();
}

void AppInspector::rebuild() {
    // Both buttons belong to the footer that is about to go, and each footer form creates only one
    // of them, so the other has to stay null.
    move_ = nullptr;
    confirm_ = nullptr;
    while (auto* item = body_->takeAt(0)) {
        // Ticking a line inside the panel can lead here while that check box is still emitting its
        // signal. deleteLater keeps the old widgets alive until control is back in the event loop.
        // The layout item belongs to the caller after takeAt and can be deleted at once.
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    const auto* found = store_.selectedApp();
    card_->setVisible(found != nullptr);
    if (!found) return;
    // A copy, so that the builders below do not depend on a pointer into the store.
    const apps::InstalledApp app = *found;
    const auto lock = store_.lock();

    body_->addWidget(header(app));
    auto* scroll = new QScrollArea(card_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("inspectorContent"));
    // The card's surface shows through the scroll area.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#qt_scrollarea_viewport, QWidget#inspectorContent "
                                         "{ background: transparent; }"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(12);
    addDetails(content, column, app, lock);
    column->addWidget(new design::Divider(content));
    addLines(content, column, app, lock);
    column->addStretch(1);
    // Set after the layout is filled, as QScrollArea requires the layout to be in place by then.
    // The scroll area takes ownership of content, which was created without a parent.
    scroll->setWidget(content);
    body_->addWidget(scroll, 1);
    keepScrolled(scroll, app.path);

    auto* foot = footer();
    body_->addWidget(foot);
    // Asking for confirmation and leaving it swap the footer with a fade.
    if (store_.confirming() != confirmingShown_) {
        // Hidden first so the fade starts from nothing. Other rebuilds, such as those after a
        // tick, leave the confirmation state as it was and show the footer without a fade.
        foot->hide();
        design::fadeVisible(foot, true, design::Spring{0.2, 1.0});
    }
    confirmingShown_ = store_.confirming();
}

QWidget* AppInspector::header(const apps::InstalledApp& app) {
    // Icon, name and identifier, close.
    auto* header = new QWidget(card_);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 12);
    row->setSpacing(12);
    auto* icon = new QLabel(header);
    icon->setPixmap(icons_.icon(app.path).pixmap(40, 40));
    icon->setFixedSize(40, 40);
    // An arriving icon is not part of the state key, so the label updates itself. The signal fires
    // for every app, hence the path test, and with the label as context the connection ends when a
    // rebuild deletes it.
    connect(&icons_, &AppIconCache::arrived, icon, [this, icon, path = qs(app.path)](const QString& which) {
        if (which == path) icon->setPixmap(icons_.icon(path.toStdString()).pixmap(40, 40));
    });
    row->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = new design::TextLabel(design::oneLine(qs(app.name)), design::OrvelFont::ui(16, QFont::DemiBold),
                                       ColorRole::text, header);
    name->setObjectName(QStringLiteral("inspectorName"));
    names->addWidget(name);
    auto* id = new QLabel(design::oneLine(app.bundleId ? qs(*app.bundleId) : QStringLiteral("No app ID")), header);
    // The identifier is data from the app. By default QLabel guesses the format and would render
    // markup found in it.
    id->setTextFormat(Qt::PlainText);
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    id->setFont(design::OrvelFont::ui(11.5));
    id->setStyleSheet(QStringLiteral("color: %1").arg(design::toQColor(design::paletteOf(this).textMuted).name()));
    names->addWidget(id);
    row->addLayout(names, 1);
    auto* close = new QToolButton(header);
    close->setAutoRaise(true);
    close->setIcon(design::Symbols::icon(design::symbol("xmark"), design::toQColor(design::paletteOf(this).textMuted)));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close inspector"));
    // Closing only clears the selection; the card is hidden by the rebuild that finds no selected
    // app.
    connect(close, &QToolButton::clicked, this, [this] { store_.select(std::nullopt); });
    row->addWidget(close, 0, Qt::AlignTop);
    return header;
}

void AppInspector::addDetails(QWidget* content, QVBoxLayout* column, const apps::InstalledApp& app,
                              std::optional<apps::AppLock> lock) {
    auto* details = new QVBoxLayout;
    details->setSpacing(5);
    const auto now = store_.now();
    details->addWidget(new design::KeyValueRow(
        QStringLiteral("Version"), app.version ? design::oneLine(qs(*app.version)) : QStringLiteral("Not recorded"),
        content));
    details->addWidget(
        new design::KeyValueRow(QStringLiteral("Size"), qs(design::OrvelText::bytes(app.sizeBytes)), content));
    details->addWidget(
        new design::KeyValueRow(QStringLiteral("Last used"), qs(Logic::lastUsedShort(app.lastUsedAt, now)), content));
    details->addWidget(
        new design::KeyValueRow(QStringLiteral("Running"), qs(Logic::runningLabel(app.running)), content));
    column->addLayout(details);
    // An empty lock equals neither value, so an app that may be removed gets no notice here. The
    // same lock disables the ticks in addLines and, read again from the store, the button in
    // footer.
    if (lock == apps::AppLock::system)
        column->addWidget(new design::Notice(design::OrvelTone::warn, QStringLiteral("System app"),
                                             QStringLiteral("The system needs it, so Orvel will not remove it."),
                                             content));
    else if (lock == apps::AppLock::running)
        column->addWidget(new design::Notice(design::OrvelTone::warn, QStringLiteral("This app is running"),
                                             QStringLiteral("Quit it first to remove it."), content));
    if (const auto uninstall = Logic::uninstallCommand(app)) addUninstallCommand(content, column, *uninstall);
}

void AppInspector::addUninstallCommand(QWidget* content, QVBoxLayout* column, const std::string& uninstall) {
    const QString command = qs(uninstall);
    // The button sits below the notice: beside it, it would squeeze the
    // sentence into a narrow column of the 360-point panel.
    column->addWidget(new design::Notice(
        design::OrvelTone::info, QStringLiteral("Installed with Flatpak"),
        QStringLiteral("The app itself is removed by the command\n%1\nIts own data starts unticked: while the app "
                       "is installed it would run on without its settings.")
            .arg(command),
        content));
    auto* copyRow = new QHBoxLayout;
    copyRow->addStretch(1);
    auto* copy = new design::OrvelButton(QStringLiteral("Copy Command"), design::OrvelButton::Style::outline, content);
    copy->setToolTip(design::plainToolTip(uninstall));
    // The command is captured by value, because the click comes long after this method has
    // returned.
    connect(copy, &QPushButton::clicked, this, [this, command] { workspace_.copyToClipboard(command); });
    copyRow->addWidget(copy);
    column->addLayout(copyRow);
}

void AppInspector::addLines(QWidget* content, QVBoxLayout* column, const apps::InstalledApp& app,
                            std::optional<apps::AppLock> lock) {
    QWidget* count = nullptr;
    if (!store_.lines().empty()) {
        auto* label = new design::TextLabel(itemsText(store_.lines().size()), design::OrvelFont::ui(11),
                                            ColorRole::textMuted, content);
        label->setTabularDigits(true);
        count = label;
    }
    column->addWidget(new design::SectionHeader(QStringLiteral("What would go to the Trash"), count, content));
    // Placeholder bars stand in only while there is neither a receipt nor a line. Once a receipt
    // is there, an empty list shows just the heading, and lines that come before the receipt are
    // shown at once.
    if (!store_.receipt() && store_.lines().empty()) {
        auto* bars = new QVBoxLayout;
        bars->setSpacing(10);
        for (int i = 0; i < 4; ++i) bars->addWidget(new design::Skeleton(std::nullopt, 28, content));
        column->addLayout(bars);
    }
    // Groups appear in the order of the enum listing and lines keep the store's order within their
    // group. A group without lines gets no title.
    for (apps::LineGroup group : platform::all<apps::LineGroup>()) {
        std::vector<apps::ReceiptLine> lines;
        for (const auto& line : store_.lines())
            if (line.group == group) lines.push_back(line);
        if (lines.empty()) continue;
        auto* block = new QVBoxLayout;
        block->setSpacing(2);
        block->addWidget(new design::TextLabel(
            qs(Logic::groupTitle(group)), design::OrvelFont::ui(11.5, QFont::DemiBold), ColorRole::textMuted, content));
        for (const auto& line : lines) {
            // The line for the Flatpak app itself cannot be ticked, since the uninstall command
            // removes it. Its other lines, such as its data, stay available unless the app is
            // locked.
            const bool flatpakItself = app.kind == apps::AppKind::flatpak && line.path == app.path;
            block->addWidget(lineRow(line, !lock && !flatpakItself));
        }
        column->addLayout(block);
    }
}

// A tick rebuilds the panel: the lines stay where the user scrolled them.
void AppInspector::keepScrolled(QScrollArea* scroll, const std::string& app) {
    // The restore waits for the event loop because the new scroll area has no layout yet: its
    // range would still be zero and setValue would be clamped. With the panel at 240, the lambda
    // keeps 240, scrolled_ drops to 0 below, and the restored bar reports 240 back through
    // valueChanged. Another app starts at the top.
    if (app == scrolledApp_)
        QTimer::singleShot(0, scroll, [scroll, at = scrolled_] { scroll->verticalScrollBar()->setValue(at); });
    scrolledApp_ = app;
    scrolled_ = 0;
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { scrolled_ = value; });
}

QWidget* AppInspector::lineRow(const apps::ReceiptLine& line, bool enabled) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("lineRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(8);
    auto* tick = new QCheckBox(row);
    const bool on = std::find(store_.checked().begin(), store_.checked().end(), line.path) != store_.checked().end();
    // Set before toggled is connected. The slot flips the path in the store, so connecting first
    // would make building a ticked row untick it.
    tick->setChecked(on);
    tick->setEnabled(enabled);
    tick->setAccessibleName(QStringLiteral("Move %1 to the Trash").arg(qs(line.path)));
    // The new state of the box is not passed on, as the store flips its own. That works because
    // each row is built from the store's ticks. The path is copied, since the line it comes from
    // is gone after the build.
    connect(tick, &QCheckBox::toggled, this, [this, path = line.path] { store_.toggle(path); });
    layout->addWidget(tick, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* path =
        new design::TextLabel(design::oneLine(qs(line.path)), design::OrvelFont::ui(11.5), ColorRole::text, row);
    path->setWordWrap(true);
    path->setMaxLines(2);
    path->setElideMode(Qt::ElideMiddle);
    path->setToolTip(design::plainToolTip(line.path));
    texts->addWidget(path);
    texts->addWidget(new design::TextLabel(qs(line.label), design::OrvelFont::ui(11), ColorRole::textMuted, row));
    layout->addLayout(texts, 1);
    auto* size = new design::TextLabel(qs(design::OrvelText::bytes(line.sizeBytes)),
                                       design::OrvelFont::ui(11.5, QFont::Medium), ColorRole::text2, row);
    size->setTabularDigits(true);
    layout->addWidget(size, 0, Qt::AlignTop);
    design::hoverHighlight(row, 6);
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    // The path is captured by value for the same reason, and both menu actions work on this one
    // line whether or not it is ticked.
    connect(row, &QWidget::customContextMenuRequested, this, [this, row, target = line.path](const QPoint& at) {
        QMenu menu(row);
        connect(menu.addAction(QStringLiteral("Show in Folder")), &QAction::triggered, this,
                [this, target] { revealApps(workspace_, {target}); });
        connect(menu.addAction(QStringLiteral("Copy Path")), &QAction::triggered, this,
                [this, target] { workspace_.copyToClipboard(qs(target)); });
        menu.exec(row->mapToGlobal(at));
    });
    return row;
}

QWidget* AppInspector::footer() {
    auto* box = new QWidget(card_);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(10);
    column->addWidget(new design::Divider(box));
    // The count comes from the paths the store would remove and the size from the ticked lines.
    // Both are read afresh for each footer, so the question and the summary match the current
    // ticks.
    const auto paths = store_.pathsToRemove();
    const int64_t bytes = Logic::selectedBytes(store_.lines(), store_.checked());
    using Style = design::OrvelButton::Style;
    if (!store_.confirming()) {
        auto* row = new QHBoxLayout;
        const QString summary =
            paths.empty() ? QStringLiteral("Nothing ticked")
                          : itemsText(paths.size()) + QStringLiteral(" \u00B7 ") + qs(design::OrvelText::bytes(bytes));
        auto* text = new design::TextLabel(summary, design::OrvelFont::ui(12, QFont::Medium), ColorRole::text2, box);
        text->setObjectName(QStringLiteral("footerSummary"));
        text->setTabularDigits(true);
        row->addWidget(text);
        row->addStretch(1);
        move_ = new design::OrvelButton(store_.removing() ? QStringLiteral("Moving\u2026")
                                                          : QStringLiteral("Move to Trash\u2026"),
                                        Style::outline, box);
        move_->setToolTip(
            QStringLiteral("Moves the ticked items to the Trash after you confirm. They can be put back."));
        // Needs at least one path, no lock and no removal under way. The click removes nothing: it
        // sets the confirming flag, and the next rebuild shows the second form of the footer.
        move_->setEnabled(!paths.empty() && !store_.lock() && !store_.removing());
        connect(move_, &QPushButton::clicked, this, [this] { store_.setConfirming(true); });
        row->addWidget(move_);
        column->addLayout(row);
        return box;
    }
    const QString title =
        QStringLiteral("Move %1 (%2) to the Trash?").arg(itemsText(paths.size()), qs(design::OrvelText::bytes(bytes)));
    column->addWidget(new design::Notice(design::OrvelTone::warn, title,
                                         QStringLiteral("They are not deleted. You can put them back from the Trash."),
                                         box));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new design::OrvelButton(QStringLiteral("Cancel"), Style::outline, box);
    connect(cancel, &QPushButton::clicked, this, [this] { store_.setConfirming(false); });
    row->addWidget(cancel);
    confirm_ = new design::OrvelButton(QStringLiteral("Move to Trash"), Style::destructive, box);
    // The only place in this panel that starts the removal. It is reached only through the
    // confirming form, and Cancel leads back by clearing the flag.
    connect(confirm_, &QPushButton::clicked, this, [this] { store_.remove(); });
    row->addWidget(confirm_);
    column->addLayout(row);
    return box;
}

} // namespace orvel::app
