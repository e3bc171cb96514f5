/*
 * Lays out the Review page and keeps it in step with the ReviewStore. User actions go to the
 * store, its changed signal runs refresh(), and refresh() writes the new state back into the
 * widgets; progress signals take a shorter path. Parts that are costly or would flicker, such as
 * tiles and notices, are rebuilt only when their text differs from what was last shown. The
 * content area switches between skeleton, table, no-match card and empty inbox, and the copy
 * preview sheet opens and closes with a flag in the store.
 */
#include "app/pages/review/review_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/pages/page_body.h"
#include "app/pages/review/copy_panel.h"
#include "app/pages/review/copy_preview_sheet.h"
#include "app/pages/review/review_inspector.h"
#include "app/pages/review/review_table.h"
#include "app/pages/review/review_texts.h"
#include "app/services/review_store.h"
#include "app/shell/app_context.h"
#include "app/shell/navigation.h"
#include "app/shell/screen.h"
#include "design/card.h"
#include "design/divider.h"
#include "design/empty_state.h"
#include "design/framed_box.h"
#include "design/icon_tile.h"
#include "design/menu_button.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_segmented.h"
#include "design/page_header.h"
#include "design/plain_text.h"
#include "design/search_field.h"
#include "design/shape.h"
#include "design/side_by_side.h"
#include "design/stat_tile.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "platform/paths.h"

namespace orvel::app {

using design::plainToolTip;

using design::qs;

using design::ColorRole;
using design::OrvelButton;
using design::TextLabel;
using design::OrvelFont::display;
using design::OrvelFont::ui;
using Phase = ReviewStore::Phase;

namespace {

// Gives the folder names of the enabled sources for the empty inbox message. "/home/me/Downloads/"
// loses its trailing slash, then the part after the last slash is kept: "Downloads". A path
// without a slash is kept whole, because npos + 1 wraps to 0.
std::vector<std::string> enabledInboxNames(const core::OrganizerSettings& settings) {
    std::vector<std::string> names;
    for (const auto& source : settings.sources) {
        if (!source.enabled) continue;
        const std::string path = platform::withoutTrailingSlash(source.path);
        names.push_back(path.substr(path.find_last_of('/') + 1));
    }
    return names;
}

} // namespace

// Builds the lasting widgets once; later changes go through refresh(). The store and workspace are
// held by reference and must outlive the page.
ReviewPage::ReviewPage(ReviewStore& store, Workspace& workspace, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), store_(store), workspace_(workspace), openSettings_(std::move(openSettings)) {
    setObjectName(QStringLiteral("review"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    buildHeader(column);

    auto* summary = new design::Card(this);
    summaryRow_ = new QHBoxLayout;
    summaryRow_->setSpacing(18);
    summary->contentLayout()->addLayout(summaryRow_);
    summary_ = summary;
    column->addWidget(summary_);

    // Empty slots that hold their place in the column. refresh() puts notices and the copy panel
    // into them, so these appear above the content whenever they are created.
    noticeSlot_ = new QVBoxLayout;
    noticeSlot_->setSpacing(14);
    column->addLayout(noticeSlot_);
    panelSlot_ = new QVBoxLayout;
    column->addLayout(panelSlot_);

    // Must exist before buildFilterBar() runs, since that function uses it as a parent.
    contentArea_ = new QWidget(this);
    auto* content = new QVBoxLayout(contentArea_);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(10);
    column->addWidget(contentArea_);
    buildFilterBar(content);

    // The content states are all created here and stay in the layout. setContent() shows one and
    // hides the others, which take no space while hidden.
    skeleton_ = new ReviewSkeletonTable(contentArea_);
    content->addWidget(skeleton_);
    contentRow_ = new QHBoxLayout;
    contentRow_->setSpacing(14);
    table_ = new ReviewTable(store_, workspace_, contentArea_);
    inspector_ = new ReviewInspector(store_, workspace_, contentArea_);
    // The table's rounded surface with its thin outline.
    auto* tableFrame = new design::FramedBox(16, ColorRole::surface, ColorRole::border, 0.5, contentArea_);
    tableFrame->setContent(table_, 1);
    tableFrame_ = tableFrame;
    contentRow_->addWidget(tableFrame, 1, Qt::AlignTop);
    contentRow_->addWidget(inspector_, 0);
    content->addLayout(contentRow_);

    // No-match state.
    auto* noMatch = new design::Card(contentArea_);
    auto* noMatchRow = new QHBoxLayout;
    noMatchRow->setSpacing(12);
    auto* filterIcon = new design::IconTile(design::symbol("line.3.horizontal.decrease.circle"), 20, 0, 18,
                                            ColorRole::surface, ColorRole::textMuted, noMatch);
    noMatchRow->addWidget(filterIcon);
    noMatchRow->addWidget(
        new TextLabel(QStringLiteral("No items match this search or filter."), ui(13), ColorRole::text2, noMatch));
    noMatchRow->addStretch(1);
    auto* showAll = new OrvelButton(QStringLiteral("Show all"), OrvelButton::Style::outline, noMatch);
    // Either the query or the filter may be what hides the rows, so both are cleared. The search
    // field and segments follow through refresh().
    connect(showAll, &QPushButton::clicked, this, [this] {
        store_.setQuery("");
        store_.setFilter(core::ReviewFilter::all);
    });
    noMatchRow->addWidget(showAll);
    noMatch->contentLayout()->addLayout(noMatchRow);
    noMatch_ = noMatch;
    content->addWidget(noMatch_);

    // Inbox empty state.
    inboxEmpty_ =
        new design::EmptyState(design::symbol("tray"), QStringLiteral("Nothing waiting"), QString(), contentArea_);
    inboxEmpty_->setAction(
        QStringLiteral("Open Settings"),
        [this] {
            // Calling an empty std::function throws, so a page made without the callback ignores
            // the click.
            if (openSettings_) openSettings_();
        },
        design::EmptyState::ActionPlace::belowMessage);
    content->addWidget(inboxEmpty_);
    column->addStretch(1);

    // Connected after the widgets are built, because both slots use them without checking that
    // they exist. The first refresh() then fills in the state the store already has.
    connect(&store_, &ReviewStore::changed, this, &ReviewPage::refresh);
    connect(&store_, &ReviewStore::progressChanged, this, &ReviewPage::refreshProgress);
    refresh();
}

void ReviewPage::buildHeader(QVBoxLayout* column) {
    auto* header = new design::PageHeader(QStringLiteral("Review"),
                                          QStringLiteral("Decide what gets copied, and where it goes."), this);
    inspectorButton_ = new OrvelButton(QString(), OrvelButton::Style::outline, design::symbol("sidebar.right"), this);
    // Flips the flag in the store rather than the widget, so the button, its shortcut and the
    // inspector's own close button share one state.
    connect(inspectorButton_, &QPushButton::clicked, this,
            [this] { store_.setShowInspector(!store_.showInspector()); });
    rescanButton_ = new OrvelButton(QStringLiteral("Scan again"), OrvelButton::Style::outline, this);
    rescanButton_->setToolTip(QStringLiteral("Scan your inboxes again (Ctrl+R)"));
    connect(rescanButton_, &QPushButton::clicked, this, [this] { store_.rescan(); });
    previewButton_ = new OrvelButton(QString(), OrvelButton::Style::primary, this);
    connect(previewButton_, &QPushButton::clicked, this, [this] { store_.startCopy(); });
    header->addAction(inspectorButton_);
    header->addAction(rescanButton_);
    header->addAction(previewButton_);
    column->addWidget(header);

    // A disabled button's shortcut does nothing.
    auto shortcut = [this](QKeySequence keys, QPushButton* button) {
        addPageShortcut(this, keys, [button] {
            if (button->isEnabled()) button->click();
        });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I), inspectorButton_);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_R), rescanButton_);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), previewButton_);
    // Qt reports the keypad's Enter as a different key from Return, so it needs its own entry.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), previewButton_);
}

void ReviewPage::buildFilterBar(QVBoxLayout* column) {
    // The search beside the filters, count and include menu, or above them in a narrow window.
    auto* filterRow = new QWidget(contentArea_);
    auto* bar = new QHBoxLayout(filterRow);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(10);

    auto* frame = new design::SearchField(QStringLiteral("Search names and paths"), contentArea_);
    frame->setFixedWidth(260);
    frame->setToolTip(QStringLiteral("Search (Ctrl+F)"));
    search_ = frame->lineEdit();
    // Typing sets the query, and the store's change leads back to refresh(). There the field
    // already equals the stored query, so it is not set again and the loop ends.
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { store_.setQuery(text.toStdString()); });
    addPageShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_F), [this] { search_->setFocus(Qt::ShortcutFocusReason); });

    QList<design::OrvelSegmented::Option> options;
    // The order here is the order on screen. Each filter travels through the control as its
    // integer value and is cast back when selected.
    const std::pair<core::ReviewFilter, const char*> filters[] = {
        {core::ReviewFilter::all, "All"},         {core::ReviewFilter::large, "Large"},
        {core::ReviewFilter::recent, "Recent"},   {core::ReviewFilter::duplicates, "Duplicates"},
        {core::ReviewFilter::folders, "Folders"}, {core::ReviewFilter::files, "Files"},
    };
    for (const auto& [filter, label] : filters) options.append({static_cast<int>(filter), QString::fromUtf8(label)});
    // Starts from the filter in the store, so a choice made before this page was built is shown.
    filters_ = new design::OrvelSegmented(options, static_cast<int>(store_.view().filter), filterRow);
    connect(filters_, &design::OrvelSegmented::selectionChanged, this,
            [this](const QVariant& value) { store_.setFilter(static_cast<core::ReviewFilter>(value.toInt())); });
    bar->addWidget(filters_);
    bar->addStretch(1);
    bar->addSpacing(8);

    count_ = new TextLabel(QString(), ui(12), ColorRole::textMuted, filterRow);
    // Digits of equal width keep the count from shifting as its numbers change.
    count_->setTabularDigits(true);
    bar->addWidget(count_);
    includeButton_ = new design::MenuButton(QStringLiteral("Include"), filterRow);
    includeButton_->setToolTip(
        QStringLiteral("Include or exclude many rows at once. Space toggles the highlighted rows."));
    auto* menu = new QMenu(includeButton_);
    includeButton_->setMenu(menu);
    // The entries depend on whether rows are highlighted, so the menu is filled each time it
    // opens. Clearing it first keeps old entries from piling up.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        using A = ReviewTexts::MenuEntry::Action;
        for (const auto& entry : ReviewTexts::includeMenu(!store_.tableSelection().empty())) {
            // An entry without a label stands for a separator.
            if (entry.label.empty()) {
                menu->addSeparator();
                continue;
            }
            auto* action = menu->addAction(qs(entry.label));
            // The entry is captured by value, because the list it comes from is gone by the time
            // the user picks an action.
            connect(action, &QAction::triggered, this, [this, entry] {
                switch (entry.action) {
                // The shown actions cover the rows that pass the search and filter. The
                // highlighted ones read the table selection when triggered, not when the menu was
                // filled.
                case A::includeShown: store_.setAllVisible(true); break;
                case A::excludeShown: store_.setAllVisible(false); break;
                case A::includeHighlighted: store_.setIncluded(store_.tableSelection(), true); break;
                case A::excludeHighlighted: store_.setIncluded(store_.tableSelection(), false); break;
                default: break;
                }
            });
        }
    });
    bar->addWidget(includeButton_);
    auto* line = new design::SideBySide(frame, filterRow, 10, 10, contentArea_);
    line->setStretch(0, 1);
    line->setRowAlignment(Qt::AlignVCenter, Qt::AlignVCenter);
    column->addWidget(line);
}

void ReviewPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first showing after launch starts a scan; later ones keep the list.
    QTimer::singleShot(0, this, [this] {
        // Tests for a report rather than for a first visit, so a later showing also scans if there
        // is still no report and no scan is running.
        if (!store_.report() && store_.phase() != Phase::scanning) store_.rescan();
    });
}

// Progress can arrive often during a copy, so only the panel and the table's painting are updated.
// Tiles, notices and filters wait for the next changed signal.
void ReviewPage::refreshProgress() {
    if (copyPanel_) copyPanel_->refresh();
    table_->viewport()->update();
}

// Brings the whole page in line with the store and can be called at any time after construction.
// Controls are compared before they are set, and rebuilt parts are guarded by their last shown
// text, so a repeated call with the same state leaves them alone.
void ReviewPage::refresh() {
    auto phase = store_.phase();
    bool copying = phase == Phase::copying;

    // Header.
    bool shown = store_.showInspector();
    inspectorButton_->setAccessibleName(shown ? QStringLiteral("Hide inspector") : QStringLiteral("Show inspector"));
    inspectorButton_->setToolTip(shown ? QStringLiteral("Hide inspector (Ctrl+Alt+I)")
                                       : QStringLiteral("Show inspector (Ctrl+Alt+I)"));
    // A new scan cannot start during a scan or a copy. The shortcut obeys this too, as it clicks
    // the same button.
    rescanButton_->setEnabled(phase != Phase::scanning && phase != Phase::copying);
    auto preview = ReviewTexts::previewButton(store_);
    previewButton_->setText(qs(preview.label));
    previewButton_->setEnabled(preview.enabled);
    previewButton_->setToolTip(plainToolTip(preview.help));

    // Summary tiles, rebuilt only when a figure changes.
    auto stats = store_.selection().stats(store_.items());
    std::vector<ReviewTexts::Tile> tiles{
        ReviewTexts::waitingTile(store_), ReviewTexts::selectedTile(store_),
        ReviewTexts::destinationTile(store_.settings().vaultPath, store_.vaultFreeBytes(), stats.bytes)};
    // The separators keep neighbouring texts apart. Without them, value "1" with detail "23" and
    // value "12" with detail "3" would both read "123", and a change between them would go
    // unnoticed.
    std::string signature;
    for (const auto& tile : tiles)
        signature += tile.value + "\x1f" + tile.detail + "\x1f" + std::to_string(static_cast<int>(tile.tone)) + "\x1e";
    if (signature != summarySignature_) {
        summarySignature_ = signature;
        // takeAt() hands over the layout item but not its widget, so both are deleted. Deleting
        // only the item would leave the old tile on screen as a child of the card.
        while (auto* child = summaryRow_->takeAt(0)) {
            delete child->widget();
            delete child;
        }
        for (size_t i = 0; i < tiles.size(); ++i) {
            // A divider goes before each tile except the first, so three tiles get two.
            if (i > 0) summaryRow_->addWidget(design::Divider::vertical(46, summary_), 0, Qt::AlignTop);
            summaryRow_->addWidget(new design::StatTile(qs(tiles[i].label), qs(tiles[i].value), qs(tiles[i].detail),
                                                        tiles[i].tone, summary_),
                                   1, Qt::AlignTop);
        }
    }

    // Notices.
    std::string error = store_.errorMessage().value_or("");
    // The notice is replaced only when the message changes, so it stays in place through unrelated
    // refreshes.
    if (error != errorShown_) {
        errorShown_ = error;
        delete errorNotice_;
        errorNotice_ = nullptr;
        if (store_.errorMessage()) {
            auto* notice =
                new design::Notice(design::OrvelTone::danger, QStringLiteral("Something went wrong"), qs(error), this);
            auto* retry = new OrvelButton(QStringLiteral("Try again"), OrvelButton::Style::outline, notice);
            connect(retry, &QPushButton::clicked, this, [this] { store_.rescan(); });
            notice->addAction(retry);
            // Inserted at the front, so an error stands above the scan notice even when that one
            // was there first.
            noticeSlot_->insertWidget(0, notice);
            errorNotice_ = notice;
        }
    }
    const auto& report = store_.report();
    std::string scan = ReviewTexts::scanNotice(store_);
    // Works like the error above: an empty text removes the notice, a new text replaces it.
    if (scan != scanShown_) {
        scanShown_ = scan;
        delete scanNotice_;
        scanNotice_ = nullptr;
        if (!scan.empty()) {
            scanNotice_ = new design::Notice(design::OrvelTone::info, qs(scan), std::nullopt, this);
            noticeSlot_->addWidget(scanNotice_);
        }
    }

    // Copy panel while copying or finished.
    bool panel = phase == Phase::copying || phase == Phase::finished;
    // The panel is created once and kept as copying turns into finished, so the same widget shows
    // both the progress and the result.
    if (panel && !copyPanel_) {
        copyPanel_ = new CopyPanel(store_, workspace_, this);
        panelSlot_->addWidget(copyPanel_);
    } else if (!panel && copyPanel_) {
        delete copyPanel_;
    }
    if (copyPanel_) copyPanel_->refresh();

    // Filter bar.
    if (search_->text().toStdString() != store_.view().query) search_->setText(qs(store_.view().query));
    if (filters_->selection().toInt() != static_cast<int>(store_.view().filter))
        filters_->setSelection(static_cast<int>(store_.view().filter), true);
    // The waiting count ignores search and filter, while visible() respects them. With 12 waiting,
    // 0 visible gives the no-match card and 3 visible the table; 0 waiting after a scan gives the
    // empty inbox.
    int waiting = store_.waitingCount();
    auto visible = store_.visible();
    bool showCount = waiting >= 1;
    count_->setVisible(showCount);
    includeButton_->setVisible(showCount);
    count_->setText(qs(ReviewTexts::itemCount(static_cast<int>(visible.size()), waiting)));
    // Including and excluding rows needs at least one visible row, and is held back while a copy
    // runs.
    includeButton_->setEnabled(!visible.empty() && !copying);

    // Content.
    if (phase == Phase::scanning && store_.items().empty())
        setContent(Content::skeleton);
    else if (!report || waiting > 0)
        setContent(visible.empty() ? Content::noMatch : Content::table);
    else
        setContent(Content::inboxEmpty);
    inboxEmpty_->setMessage(qs(ReviewTexts::inboxEmptyMessage(enabledInboxNames(store_.settings()))));
    table_->refresh();
    // The inspector describes table rows, so it is hidden with the table even if the user has it
    // switched on. It returns with the table, because the flag in the store is not changed.
    inspector_->setVisible(content_ == Content::table && store_.showInspector());
    if (inspector_->isVisible()) inspector_->refresh();

    syncSheet();
}

// Builds the page from the shared context. The settings callback keeps a plain pointer to the
// navigation, which must outlive the page.
QWidget* makeReviewPage(AppContext& context, QWidget* parent) {
    auto* nav = &context.nav();
    return new ReviewPage(
        context.review(), context.workspace(), [nav] { nav->setScreen(Screen::settings); }, parent);
}

// Shows one content state. The table is hidden through its frame, so that no empty outline
// remains. The inspector is left to refresh(), since it also depends on the store's flag.
void ReviewPage::setContent(Content content) {
    content_ = content;
    skeleton_->setVisible(content == Content::skeleton);
    tableFrame_->setVisible(content == Content::table);
    noMatch_->setVisible(content == Content::noMatch);
    inboxEmpty_->setVisible(content == Content::inboxEmpty);
}

// Makes the sheet match the store's preview flag: opens it, refreshes the open one or closes it.
// It runs with each refresh(), so other code only has to change the flag.
void ReviewPage::syncSheet() {
    if (store_.showPreview()) {
        if (!sheet_) {
            sheet_ = new CopyPreviewSheet(store_, this);
            // The sheet is deleted on close, so each preview starts with a new one.
            sheet_->setAttribute(Qt::WA_DeleteOnClose);
            connect(sheet_, &QDialog::finished, this, [this] {
                // Any dismissal while no copy runs drops the plan.
                if (store_.phase() != Phase::copying) store_.dismissPreview();
            });
            // open() makes the sheet modal to its window and returns at once, so refresh() is not
            // held up as it would be by exec().
            sheet_->open();
        } else {
            sheet_->refresh();
        }
    } else if (sheet_) {
        sheet_->close();
    }
}

} // namespace orvel::app
