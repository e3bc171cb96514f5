/*
 * Builds the Activity screen and ties its widgets to one ActivityModel. User actions call setters
 * or commands on the model, and its changed signal leads back into the refresh methods, which copy
 * the model's state into the widgets. Those writes can set off the widgets' own signals, so the
 * group and search handlers stop when the model already has the value. Records are loaded on the
 * first show, and again when a filter changes, the user asks or the store announces an append. The
 * undo sheet and the export notice are opened from the model's state, not by the click that led to
 * them.
 */
#include "app/pages/activity/activity_page.h"

#include <QActionGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/pages/activity/activity_list.h"
#include "app/pages/activity/activity_look.h"
#include "app/pages/activity/activity_model.h"
#include "app/pages/activity/detail_panel.h"
#include "app/pages/activity/undo_sheet.h"
#include "app/pages/page_body.h"
#include "app/services/background.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_segmented.h"
#include "design/page_header.h"
#include "design/plain_text.h"
#include "design/search_field.h"
#include "design/side_by_side.h"
#include "design/spring.h"
#include "design/theme_environment.h"

namespace orvel::app {

using design::qs;

using activity::ActivityResult;
using design::ColorRole;
using design::OrvelFont::ui;

namespace {

// Keeps the alpha channel, which the plain name() would drop: half-transparent black becomes
// #80000000 in the style sheet, not #000000.
QString colour(const design::Color& c) {
    return design::toQColor(c).name(QColor::HexArgb);
}

} // namespace

// The closing refresh() is needed because the result button has no text, tick or colours until
// then, and it must come after all four controls exist.
FilterBar::FilterBar(ActivityModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* filters = new QWidget;
    auto* row = new QHBoxLayout(filters);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    QList<design::OrvelSegmented::Option> options;
    for (const auto& group : activity::ActivityGroups::all())
        options.append({QString::fromStdString(group.id), QString::fromStdString(group.label)});
    groups_ = new design::OrvelSegmented(options, QString::fromStdString(model_.groupID()), this);
    row->addWidget(groups_, 0, Qt::AlignVCenter);
    connect(groups_, &design::OrvelSegmented::selectionChanged, this, [this](const QVariant& value) {
        std::string id = value.toString().toStdString();
        // refresh() sets the selection too; without this test a change made in the model could
        // start another reload.
        if (id == model_.groupID()) return;
        model_.setGroupID(id);
        model_.reload();
    });

    result_ = new QToolButton(this);
    result_->setPopupMode(QToolButton::InstantPopup);
    result_->setFont(ui(12.5, QFont::Medium));
    result_->setFixedHeight(30);
    result_->setToolTip(QStringLiteral("Filter by result"));
    auto* menu = new QMenu(result_);
    menu->addSection(QStringLiteral("Result"));
    auto* choices = new QActionGroup(menu);
    auto addChoice = [&](const QString& text, std::optional<ActivityResult> value) {
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        choices->addAction(action);
        // triggered follows a user's choice but not setChecked(), so refresh() can move the tick
        // without coming back here.
        connect(action, &QAction::triggered, this, [this, value] {
            if (model_.result() == value) return;
            model_.setResult(value);
            model_.reload();
        });
        // "Any result" carries an invalid QVariant, which stays distinct from an outcome whose
        // enum value is 0.
        action->setData(value ? QVariant(static_cast<int>(*value)) : QVariant());
    };
    addChoice(QStringLiteral("Any result"), std::nullopt);
    menu->addSeparator();
    for (auto value : platform::all<activity::ActivityResult>()) addChoice(qs(activity::label(value)), value);
    result_->setMenu(menu);
    row->addWidget(result_, 0, Qt::AlignVCenter);
    row->addStretch(1);

    searchBox_ = new design::SearchField(QStringLiteral("Search detail or path"));
    searchBox_->setMaximumWidth(260);
    searchBox_->setMinimumWidth(200);
    searchBox_->setToolTip(QStringLiteral("Search (Ctrl+F)"));
    search_ = searchBox_->lineEdit();
    // The search field goes under the filters where the window is narrow.
    auto* line = new design::SideBySide(filters, searchBox_, 18, 10, this);
    line->setRowAlignment(Qt::AlignVCenter, Qt::AlignVCenter);
    outer->addWidget(line);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // textChanged also fires for the setText() in refresh(), where the model already holds the
        // text.
        if (text.toStdString() == model_.search()) return;
        model_.setSearch(text.toStdString());
        model_.reload();
    });
    // Return reloads even when the text is unchanged, so there is no comparison here.
    connect(search_, &QLineEdit::returnPressed, this, [this] { model_.reload(); });
    connect(&model_, &ActivityModel::changed, this, &FilterBar::refresh);
    refresh();
}

void FilterBar::focusSearch() {
    search_->setFocus(Qt::ShortcutFocusReason);
}

// Runs on every change of the model, on a palette change and on show, so it has to be harmless
// when nothing differs.
void FilterBar::refresh() {
    groups_->setSelection(QString::fromStdString(model_.groupID()), true);
    auto chosen = model_.result();
    result_->setText(chosen ? qs(activity::label(*chosen)) : QStringLiteral("Any result"));
    for (QAction* action : result_->menu()->actions()) {
        // The "Result" section title and the separator sit in the same action list and must not
        // get a tick.
        if (!action->isCheckable()) continue;
        QVariant data = action->data();
        // isValid() matters for the outcome with value 0: toInt() on the invalid data of "Any
        // result" also gives 0, and both entries would match.
        action->setChecked(chosen ? data.isValid() && data.toInt() == static_cast<int>(*chosen) : !data.isValid());
    }
    const auto& p = design::paletteOf(this);
    result_->setStyleSheet(QStringLiteral("QToolButton { padding: 0 8px; border-radius: 9px; border: 0.75px solid %1;"
                                          " background: %2; color: %3; }"
                                          "QToolButton::menu-indicator { image: none; width: 0; }")
                               .arg(colour(p.border), colour(chosen ? p.accentSoft : p.surface), colour(p.text)));
    QString text = QString::fromStdString(model_.search());
    // setText() moves the cursor to the end, so writing back equal text would disturb someone
    // typing in the middle of a word.
    if (search_->text() != text) search_->setText(text);
}

bool FilterBar::event(QEvent* event) {
    // The result menu's colours are the palette's in force: again once shown and on a change.
    if (event->type() == design::paletteEnvironmentEvent() || event->type() == QEvent::Show) refresh();
    return QWidget::event(event);
}

// The model is a child of the page and is deleted with it. The store, journal, workspace and
// panels are kept by reference and must outlive the page. Nothing is loaded here; that waits for
// showEvent().
ActivityPage::ActivityPage(activity::ActivityStore& store, core::TransferJournal& journal, Workspace& workspace,
                           FilePanels& panels, QWidget* parent)
    : QWidget(parent), store_(store), model_(new ActivityModel(store, journal, workspace, panels, this)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    auto* header =
        new design::PageHeader(QStringLiteral("Activity"),
                               QStringLiteral("A permanent record of what Orvel copied, checked and removed."), this);
    more_ = new QToolButton(header);
    more_->setAutoRaise(true);
    more_->setPopupMode(QToolButton::InstantPopup);
    tintMore();
    more_->setIconSize(QSize(20, 20));
    more_->setToolTip(QStringLiteral("More"));
    more_->setAccessibleName(QStringLiteral("More actions"));
    more_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* moreMenu = new QMenu(more_);
    QAction* copyList = moreMenu->addAction(QStringLiteral("Copy list as text"));
    connect(copyList, &QAction::triggered, this, [this] { model_->copyToClipboard(model_->copyText()); });
    more_->setMenu(moreMenu);
    header->addAction(more_);

    auto* refreshButton = new design::OrvelButton(QStringLiteral("Refresh"), design::OrvelButton::Style::outline,
                                                  design::symbol("arrow.clockwise"), header);
    refreshButton->setToolTip(QStringLiteral("Refresh (Ctrl+R)"));
    connect(refreshButton, &QPushButton::clicked, this, [this] { model_->reload(); });
    header->addAction(refreshButton);
    export_ = new design::OrvelButton(QStringLiteral("Export CSV\u2026"), design::OrvelButton::Style::outline,
                                      design::symbol("square.and.arrow.up"), header);
    export_->setToolTip(QStringLiteral("Save every entry matching the current filters as a CSV file"));
    connect(export_, &QPushButton::clicked, this, [this] { model_->exportCSV(); });
    header->addAction(export_);
    stack->addWidget(header);

    filterBar_ = new FilterBar(*model_, this);
    stack->addWidget(filterBar_);

    noticeHolder_ = new QVBoxLayout;
    noticeHolder_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(noticeHolder_);

    // The receipt stands beside the list, or under it where the window is narrow.
    auto* row = new design::SideBySide(new ActivityList(*model_), new DetailPanel(*model_), 14, 14, this);
    row->setStretch(2, 0);
    stack->addWidget(row, 1);

    addPageShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_R), [this] { model_->reload(); });
    addPageShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_F), [this] { filterBar_->focusSearch(); });

    // The journal announces appends on whatever thread wrote them.
    QPointer<ActivityPage> guard(this);
    // The callback captures a QPointer, which turns null when the page is destroyed, and not the
    // page itself. It only posts the reload, so no model or widget is touched on the writer's
    // thread. The returned id is what the destructor needs to unregister.
    observer_ = store_.addObserver(
        [guard](activity::ActivityStore&) { postTo(guard, [](ActivityPage& page) { page.model_->reload(); }); });

    connect(model_, &ActivityModel::changed, this, &ActivityPage::refresh);
    refresh();
}

// Unregisters while the page is still whole. The model and the widgets are children and go later,
// in the base class destructor. The store must still exist at this point.
ActivityPage::~ActivityPage() {
    store_.removeObserver(observer_);
}

// The colour is drawn into the icon, so a new palette needs a new icon.
void ActivityPage::tintMore() {
    more_->setIcon(
        design::Symbols::icon(design::symbol("ellipsis.circle"), design::toQColor(design::paletteOf(this).text2), 20));
}

bool ActivityPage::event(QEvent* event) {
    if (event->type() == design::paletteEnvironmentEvent()) tintMore();
    return QWidget::event(event);
}

// Only the first show loads. Later ones just tint the icon again, as the observer reloads on
// appends even while the page is hidden.
void ActivityPage::showEvent(QShowEvent* event) {
    tintMore(); // built before it joined the window
    QWidget::showEvent(event);
    if (loadedOnce_) return;
    loadedOnce_ = true;
    model_->reload();
}

void ActivityPage::refresh() {
    export_->setEnabled(model_->total() > 0);
    // Relies on "Copy list as text" being the first action of the menu; one inserted before it
    // would be switched in its place.
    more_->menu()->actions().first()->setEnabled(!model_->records().empty());
    refreshNotice();
    // changed can fire many times while showUndo() is true, and sheet_ keeps a second sheet from
    // opening. The sheet deletes itself on close, which clears the QPointer; if showUndo() is
    // still true then, the next change opens a new sheet.
    if (model_->showUndo() && !sheet_) {
        sheet_ = new UndoSheet(*model_, this);
        sheet_->setAttribute(Qt::WA_DeleteOnClose);
        sheet_->open();
    }
}

namespace {

constexpr design::Spring kNoticeSpring{0.2, 1.0};

} // namespace

// Shows the outcome of the last export as one notice, with an error taking precedence over a
// message. When the outcome changes, the old notice fades out while the new one fades in, so both
// can be in the holder for a moment.
void ActivityPage::refreshNotice() {
    // Rebuilt only when its text changes, not on every change of the page.
    std::optional<std::string> key;
    // The prefix separates an error from a message with the same words: "error:Done" and
    // "message:Done" differ, so going from one to the other rebuilds the notice.
    if (model_->exportError())
        key = "error:" + *model_->exportError();
    else if (model_->exportMessage())
        key = "message:" + *model_->exportMessage();
    if (key == noticeKey_) return;
    noticeKey_ = key;
    if (notice_) {
        // The fade's callback needs its own pointer, since notice_ is cleared below and may
        // already refer to the next notice.
        QWidget* leaving = notice_;
        design::fadeVisible(leaving, false, kNoticeSpring, [leaving, holder = noticeHolder_] {
            holder->removeWidget(leaving);
            // Deferred because a click on a button inside this notice can be what led here.
            leaving->deleteLater();
        });
        notice_ = nullptr;
    }
    if (const auto& error = model_->exportError()) {
        auto* notice = new design::Notice(design::OrvelTone::danger, QStringLiteral("Export failed"), qs(*error), this);
        auto* again = new design::OrvelButton(QStringLiteral("Try again"), design::OrvelButton::Style::outline, notice);
        connect(again, &QPushButton::clicked, this, [this] { model_->exportCSV(); });
        notice->addAction(again);
        notice_ = notice;
    } else if (const auto& message = model_->exportMessage()) {
        auto* notice = new design::Notice(design::OrvelTone::ok, QStringLiteral("Export finished"), qs(*message), this);
        auto* dismiss = new QToolButton(notice);
        dismiss->setAutoRaise(true);
        dismiss->setIcon(
            design::Symbols::icon(design::symbol("xmark"), design::toQColor(design::paletteOf(this).textMuted), 12));
        dismiss->setToolTip(QStringLiteral("Dismiss"));
        dismiss->setAccessibleName(QStringLiteral("Dismiss"));
        // Clears the message in the model only; the change then comes back through refresh(),
        // which fades the notice out.
        connect(dismiss, &QToolButton::clicked, this, [this] { model_->setExportMessage(std::nullopt); });
        notice->addAction(dismiss);
        notice_ = notice;
    }
    if (notice_) {
        // Hidden before it joins the layout, so the fade starts from nothing and the notice does
        // not flash up first.
        notice_->hide();
        noticeHolder_->addWidget(notice_);
        design::fadeVisible(notice_, true, kNoticeSpring);
    }
}

} // namespace orvel::app
