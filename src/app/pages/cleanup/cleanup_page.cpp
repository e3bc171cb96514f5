/*
 * Shows the state of a CleanupModel as widgets and turns clicks into calls on that model. The
 * constructor lays out the fixed parts once; after that the model's changed() signal starts a
 * timer that leads to sync(), which refreshes texts and enabled states and rebuilds the category
 * and Trash lists when their inputs differ. A clean-up takes two steps: a button asks the model
 * for a pending request, syncSheet() shows it in a ConfirmSheet, and the answer goes back as
 * confirm() or clearPending(). Pointers into the rebuilt areas, such as cards_ and emptyTrash_,
 * hold only until the next rebuild.
 */
#include "app/pages/cleanup/cleanup_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "app/pages/cleanup/category_card.h"
#include "app/pages/cleanup/confirm_sheet.h"
#include "app/pages/cleanup/result_notice.h"
#include "app/pages/page_body.h"
#include "app/shell/app_context.h"
#include "app/shell/workspace.h"
#include "design/badge.h"
#include "design/card.h"
#include "design/empty_state.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/page_header.h"
#include "design/plain_text.h"
#include "design/section_header.h"
#include "design/skeleton.h"
#include "design/stat_tile.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "design/theme_environment.h"

namespace orvel::app {

using design::qs;
using namespace cleanup;

namespace {

// Stands in for a figure that is not known, to keep it apart from a measured zero. It is a narrow
// literal, so it is decoded with fromUtf8 where it is used.
constexpr const char* kDash = "\u2014";

// takeAt() hands over the layout item, so it is deleted here, while its widget waits for the event
// loop through deleteLater(). The caller must drop its own pointers to those widgets. An item that
// is a nested layout has no widget(), and deleting it would leave the widgets placed through it
// behind; the layouts cleared here therefore hold widgets directly.
void clearLayout(QVBoxLayout* layout) {
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
}

// The 18 pixels match the fixed size of barSymbol_, so changing the symbol does not move the text
// beside it.
QPixmap symbolPixmap(const char* name, const QColor& colour) {
    return design::Symbols::icon(design::symbol(name), colour, 18).pixmap(18, 18);
}

} // namespace

// Builds what lives as long as the page and ends with a first sync(), so the widgets have their
// texts before the model emits anything. No measurement starts here; showEvent() does that.
CleanupPage::CleanupPage(std::shared_ptr<CleanupModel> model, Workspace& workspace, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), workspace_(workspace) {
    setObjectName(QStringLiteral("cleanup"));
    QVBoxLayout* column = scrollingColumnOverBar(this);
    QWidget* body = column->parentWidget();

    auto* header = new design::PageHeader(
        QStringLiteral("Cleanup"),
        QStringLiteral("Move cache folders to the Trash and empty the Trash. You review every path first."), body);
    rescan_ = new design::OrvelButton(QStringLiteral("Rescan"), design::OrvelButton::Style::outline,
                                      design::symbol("arrow.clockwise"), header);
    rescan_->setToolTip(QStringLiteral("Measure cache folders again (Ctrl+R)"));
    connect(rescan_, &QPushButton::clicked, this, [this] { model_->refresh(); });
    header->addAction(rescan_);
    // The shortcut does not go through the button, so the button's disabled state cannot stop it.
    // It repeats the two conditions under which sync() enables the button.
    addPageShortcut(this, QKeySequence(QStringLiteral("Ctrl+R")), [this] {
        if (!model_->scanning() && !model_->busy()) model_->refresh();
    });
    column->addWidget(header);

    error_ = new design::Notice(design::OrvelTone::danger, QStringLiteral("Cleanup did not finish"), QString(), body);
    // This measures again. It does not repeat a clean-up, which needs a new request and a new
    // confirmation.
    auto* retry = new design::OrvelButton(QStringLiteral("Try again"), design::OrvelButton::Style::outline, error_);
    connect(retry, &QPushButton::clicked, this, [this] { model_->refresh(); });
    error_->addAction(retry);
    column->addWidget(error_);
    // The notice depends on the model's settings and not on a scan, so it is made once here and
    // sync() leaves it alone.
    if (const auto& notice = model_->cacheNotice()) {
        auto* cache = new design::Notice(design::OrvelTone::warn, QStringLiteral("Cache folder setting not used"),
                                         qs(*notice), body);
        cache->setObjectName(QStringLiteral("cacheNotice"));
        column->addWidget(cache);
    }
    // An empty layout that keeps the place of the outcome between the notices and the tiles.
    // syncResult() can fill or empty it without knowing any index in the column.
    resultSlot_ = new QVBoxLayout;
    resultSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(resultSlot_);

    auto* summary = new design::Card(body);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(14);
    // The order is fixed: syncSummary() addresses these tiles by position, 0 for the cache items
    // up to 3 for the free space.
    for (const char* label : {"Cache items", "Selected", "In the Trash", "Free space"}) {
        tiles_.push_back(
            new design::StatTile(QString::fromUtf8(label), QString(), QString(), design::OrvelTone::neutral, summary));
        tiles->addWidget(tiles_.back(), 1);
    }
    summary->contentLayout()->addLayout(tiles);
    column->addWidget(summary);

    categories_ = new QWidget(body);
    auto* categoriesColumn = new QVBoxLayout(categories_);
    categoriesColumn->setContentsMargins(0, 0, 0, 0);
    categoriesColumn->setSpacing(14);
    column->addWidget(categories_);

    auto* trash = new design::Card(body);
    trash->contentLayout()->setSpacing(10);
    // The badge sits in the card's header, outside the body that rebuildTrash() replaces, so it
    // survives rebuilds and syncSummary() can update it at any time.
    trashBadge_ = new design::Badge(QString(), design::OrvelTone::neutral, {}, trash);
    trash->contentLayout()->addWidget(new design::CardHeader(
        QStringLiteral("Trash"), QStringLiteral("Items already in the Trash. Emptying erases them for good."),
        design::symbol("trash"), trashBadge_, trash));
    trashSlot_ = new QVBoxLayout;
    trashSlot_->setContentsMargins(0, 0, 0, 0);
    trash->contentLayout()->addLayout(trashSlot_);
    column->addWidget(trash);
    column->addStretch(1);

    // A child of the page and not of the scrolled body, so it stays in view while the column
    // scrolls.
    bar_ = new design::ActionBar(this);
    QHBoxLayout* bar = bar_->row();
    barSymbol_ = new QLabel(bar_);
    barSymbol_->setFixedSize(18, 18);
    bar->addWidget(barSymbol_);
    barText_ =
        new design::TextLabel(QString(), design::OrvelFont::ui(14, QFont::DemiBold), design::ColorRole::text, bar_);
    bar->addWidget(barText_);
    bar->addStretch(1);
    dryRun_ = new QCheckBox(QStringLiteral("Dry run (move nothing)"), bar_);
    dryRun_->setFont(design::OrvelFont::ui(13));
    connect(dryRun_, &QCheckBox::toggled, this, [this](bool on) { model_->setDryRun(on); });
    bar->addWidget(dryRun_);
    move_ = new design::OrvelButton(QString(), design::OrvelButton::Style::primary, bar_);
    move_->setAccessibleDescription(
        QStringLiteral("Opens a list of the exact paths. Nothing is moved until you confirm there."));
    connect(move_, &QPushButton::clicked, this, [this] { model_->requestCaches(); });
    bar->addWidget(move_);
    pinUnderColumn(this, bar_);

    // Views follow the model on the next turn of the event loop, once per burst of changes.
    auto* pending = new QTimer(this);
    pending->setSingleShot(true);
    pending->setInterval(0);
    connect(pending, &QTimer::timeout, this, [this] { sync(); });
    // Only the timer listens to changed(), so sync() does not run inside the model call that
    // emitted it. A click handler can thus change the model without its own button being replaced
    // beneath it. The overload without arguments keeps the interval of 0.
    connect(model_.get(), &CleanupModel::changed, pending, qOverload<>(&QTimer::start));
    sync();
}

// The first show starts a measurement unless the model came with one already loaded. asked_ is set
// in both cases, so coming back to the page later does not measure again; that is left to Rescan.
void CleanupPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!asked_ && !model_->loaded()) model_->refresh();
    asked_ = true;
}

ConfirmSheet* CleanupPage::sheet() const {
    return sheet_.data();
}

QString CleanupPage::actionText() const {
    return barText_->text();
}

// Brings the views in line with the model. The lists are rebuilt before cards_ and emptyTrash_ are
// used, so the updates below reach the new widgets and not those waiting for deletion.
void CleanupPage::sync() {
    rescan_->setText(model_->scanning() ? QStringLiteral("Scanning\u2026") : QStringLiteral("Rescan"));
    rescan_->setEnabled(!model_->scanning() && !model_->busy());
    error_->setVisible(model_->error().has_value());
    if (model_->error()) error_->setMessage(qs(*model_->error()));
    syncResult();
    syncSummary();
    // "Not measured yet" and "measured, nothing found" need different views. As nullopt and an
    // empty vector they compare unequal, so a first scan that finds nothing still replaces the
    // placeholders.
    const std::optional<std::vector<CleanupCandidate>> scan =
        model_->loaded() ? std::optional(model_->scan().candidates) : std::nullopt;
    // built_ forces the first pass, when nullopt equals nullopt and the other inputs may match
    // their defaults too. Later, a change of the selection or of the dry-run flag matches all of
    // these and keeps the rows; the cards are then only told to sync.
    if (!built_ || scan != builtFrom_ || model_->inUse() != builtInUse_ ||
        model_->scan().trashIssue() != builtTrashIssue_) {
        built_ = true;
        builtFrom_ = scan;
        builtInUse_ = model_->inUse();
        builtTrashIssue_ = model_->scan().trashIssue();
        rebuildCategories();
        rebuildTrash();
    }
    for (auto* card : cards_) card->sync();
    // Null while the Trash is empty, unreadable or not measured yet. A newly built button starts
    // enabled, so this also has to run after a rebuild.
    if (emptyTrash_) emptyTrash_->setEnabled(!model_->busy());
    syncBar();
    syncSheet();
}

void CleanupPage::syncSummary() {
    const bool loaded = model_->loaded();
    const auto caches = model_->scan().candidatesOf(CleanupKind::cache);
    const auto trash = model_->scan().candidatesOf(CleanupKind::trash);
    const auto chosen = model_->chosen();
    const auto issue = model_->scan().trashIssue();
    const auto count = [](size_t n) { return qs(design::OrvelText::count(static_cast<int64_t>(n), "item")); };
    const auto bytes = [](int64_t n) { return qs(design::OrvelText::bytes(n)); };

    tiles_[0]->setValue(loaded ? bytes(CleanupMath::total(caches)) : QString::fromUtf8(kDash));
    tiles_[0]->setDetail(loaded ? count(caches.size()) : QStringLiteral("Measuring\u2026"));
    tiles_[1]->setValue(bytes(CleanupMath::total(chosen)));
    tiles_[1]->setDetail(chosen.empty() ? QStringLiteral("Nothing selected") : count(chosen.size()));
    tiles_[1]->setTone(chosen.empty() ? design::OrvelTone::neutral : design::OrvelTone::accent);
    // A Trash that cannot be read shows a dash and says so, because a total of zero would look
    // like an empty Trash.
    tiles_[2]->setValue(loaded && !issue ? bytes(CleanupMath::total(trash)) : QString::fromUtf8(kDash));
    tiles_[2]->setDetail(issue ? QStringLiteral("Cannot be read") : count(trash.size()));
    // Free space has its own optional and does not wait for loaded(), so it can show a figure
    // while the other tiles still have none.
    const auto free = model_->freeBytes();
    tiles_[3]->setValue(free ? bytes(*free) : QString::fromUtf8(kDash));
    tiles_[3]->setDetail(QStringLiteral("On your home folder's disk"));

    // Hidden for an empty Trash as well as an unknown one. The text is set either way, since
    // nobody sees it while the badge is hidden.
    trashBadge_->setVisible(loaded && !issue && !trash.empty());
    trashBadge_->setText(bytes(CleanupMath::total(trash)));
}

// Shows one of three things: placeholders before the first scan, a message when no cache root has
// items, or one card per category. cards_ is cleared together with the layout because sync() walks
// it right afterwards and must not meet cards queued for deletion.
void CleanupPage::rebuildCategories() {
    // The cast relies on the constructor having given categories_ a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(categories_->layout());
    clearLayout(column);
    cards_.clear();
    if (!model_->loaded()) {
        auto* card = new design::Card(categories_);
        card->contentLayout()->setSpacing(10);
        card->contentLayout()->addWidget(new design::Skeleton(180, 14, card));
        card->contentLayout()->addWidget(new design::Skeleton(std::nullopt, 10, card));
        card->contentLayout()->addWidget(new design::Skeleton(std::nullopt, 10, card));
        card->contentLayout()->addWidget(new design::Skeleton(260, 10, card));
        column->addWidget(card);
        return;
    }
    const auto categories = model_->categories();
    if (categories.empty()) {
        column->addWidget(new design::EmptyState(
            design::symbol("sparkles"), QStringLiteral("No cache items found"),
            QStringLiteral("There is nothing to move to the Trash right now. Rescan later."), categories_));
        return;
    }
    for (const auto& category : categories) {
        auto* card = new CategoryCard(*model_, category.root, category.items, workspace_, expanded_, categories_);
        cards_.push_back(card);
        column->addWidget(card);
    }
}

// Everything goes into a single trashBody_ widget, so removing that one widget also removes the
// rows and the footer, which sit in nested layouts that clearLayout() does not enter. The pointers
// into the old body are reset first, and emptyTrash_ stays null unless the last branch sets it.
void CleanupPage::rebuildTrash() {
    clearLayout(trashSlot_);
    trashRows_.clear();
    emptyTrash_ = nullptr;
    trashBody_ = new QWidget;
    auto* column = new QVBoxLayout(trashBody_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    trashSlot_->addWidget(trashBody_);
    const auto items = model_->scan().candidatesOf(CleanupKind::trash);
    // Tested before the empty case, since an unreadable Trash without candidates would otherwise
    // be reported as empty.
    if (const auto issue = model_->scan().trashIssue()) {
        column->addWidget(new design::Notice(design::OrvelTone::warn, QStringLiteral("Orvel cannot read the Trash"),
                                             qs(issue->errorDescription()), trashBody_));
    } else if (!model_->loaded()) {
        column->addWidget(new design::Skeleton(std::nullopt, 10, trashBody_));
        column->addWidget(new design::Skeleton(220, 10, trashBody_));
    } else if (items.empty()) {
        column->addWidget(new design::TextLabel(QStringLiteral("The Trash is empty."), design::OrvelFont::ui(13),
                                                design::ColorRole::textMuted, trashBody_));
    } else {
        auto* rows = new QVBoxLayout;
        rows->setSpacing(0);
        // The cap bounds the number of row widgets. With 120 items, 50 rows are built and the line
        // below them says 70 more; with exactly 50, that line is left out.
        for (size_t i = 0; i < items.size() && i < static_cast<size_t>(trashRowLimit); ++i) {
            auto* row = new CandidateRow(items[i], false, std::nullopt, workspace_, {}, trashBody_);
            // expanded_ remembers by path which rows show their path, so a rebuild can restore
            // them. The state is set before the signal is connected, so restoring it does not
            // write back to the set. The handler captures a copy of the path because items ends
            // with this method.
            row->setShowPath(expanded_.contains(items[i].path));
            connect(row, &CandidateRow::showPathChanged, this, [this, path = items[i].path](bool shown) {
                if (shown)
                    expanded_.insert(path);
                else
                    expanded_.erase(path);
            });
            trashRows_.push_back(row);
            rows->addWidget(row);
        }
        column->addLayout(rows);
        if (items.size() > static_cast<size_t>(trashRowLimit))
            column->addWidget(
                new design::TextLabel(QStringLiteral("\u2026and ") + QString::number(items.size() - trashRowLimit) +
                                          QStringLiteral(" more, all listed before you confirm."),
                                      design::OrvelFont::ui(12), design::ColorRole::textMuted, trashBody_));
        auto* footer = new QHBoxLayout;
        footer->addWidget(new design::TextLabel(QStringLiteral("Emptying the Trash cannot be undone."),
                                                design::OrvelFont::ui(12.5), design::ColorRole::textMuted, trashBody_));
        footer->addStretch(1);
        emptyTrash_ = new design::OrvelButton(QStringLiteral("Review and empty Trash\u2026"),
                                              design::OrvelButton::Style::outline, trashBody_);
        connect(emptyTrash_, &QPushButton::clicked, this, [this] { model_->requestTrash(); });
        footer->addWidget(emptyTrash_);
        column->addLayout(footer);
    }
}

// Matches the notice to the outcome by id, so unrelated model changes leave it in place. When the
// id differs, the old notice goes and the new one is made in the same pass, because result_ is
// null again by the second test.
void CleanupPage::syncResult() {
    const auto& result = model_->result();
    if (result_ && (!result || result_->result().id != result->id)) {
        result_->deleteLater();
        // deleteLater() acts only once the event loop runs, so the old notice is taken out of the
        // slot now and does not share it with its successor.
        resultSlot_->removeWidget(result_);
        result_ = nullptr;
    }
    if (!result || result_) return;
    // The callback holds the model weakly, so a notice does not prolong the model's life. If the
    // model has gone, the click does nothing.
    std::weak_ptr<CleanupModel> weak = model_;
    result_ = new ResultNotice(*result, [weak] {
        if (auto model = weak.lock()) model->dismissResult();
    });
    resultSlot_->addWidget(result_);
}

void CleanupPage::syncBar() {
    // The bar acts on cache items alone, so it stays hidden when only the Trash holds something.
    bar_->setVisible(model_->loaded() && !model_->scan().candidatesOf(CleanupKind::cache).empty());
    const auto chosen = model_->chosen();
    const auto& palette = design::paletteOf(this);
    barSymbol_->setPixmap(chosen.empty() ? symbolPixmap("circle.dashed", design::toQColor(palette.textMuted))
                                         : symbolPixmap("checkmark.circle.fill", design::toQColor(palette.accent)));
    barText_->setText(chosen.empty() ? QStringLiteral("Nothing selected")
                                     : qs(design::OrvelText::count(static_cast<int64_t>(chosen.size()), "item")) +
                                           QStringLiteral(" selected, ") +
                                           qs(design::OrvelText::bytes(CleanupMath::total(chosen))));
    {
        // setChecked() would emit toggled() and call setDryRun() from within a sync. The braces
        // end the blocking right after the change, so the user's own clicks still get through.
        const QSignalBlocker quiet(dryRun_);
        dryRun_->setChecked(model_->dryRun());
    }
    move_->setText(model_->dryRun() ? QStringLiteral("Move to Trash (dry run)\u2026")
                                    : QStringLiteral("Move to Trash\u2026"));
    // A running scan does not disable the button; an empty selection or a running clean-up does.
    move_->setEnabled(!chosen.empty() && !model_->busy());
}

// Makes the open sheet match the pending request: with none it closes, with the same one it stays,
// with a different one it is replaced in this pass. The whole request is compared, id included, so
// asking again for the same items gives a new sheet.
void CleanupPage::syncSheet() {
    const auto& pending = model_->pending();
    if (sheet_ && (!pending || sheet_->action() != *pending)) {
        // The request went away or changed: this sheet no longer shows it.
        ConfirmSheet* old = sheet_;
        // Cleared by hand because the QPointer becomes null only when the sheet is really
        // destroyed. Until then the test below would take the old sheet for the current one and
        // open no replacement.
        sheet_ = nullptr;
        old->done(QDialog::Rejected);
        old->deleteLater();
    }
    if (!pending || sheet_) return;
    std::weak_ptr<CleanupModel> weak = model_;
    // A copy, because pending refers to the model's own field, which can be cleared or replaced
    // while the sheet is open. The sheet and the confirm callback both get this copy, so what is
    // confirmed is what was shown.
    const auto request = *pending;
    sheet_ = new ConfirmSheet(
        request, model_->dryRun(),
        [weak] {
            if (auto model = weak.lock()) model->clearPending();
        },
        [weak, request] {
            if (auto model = weak.lock()) model->confirm(request);
        },
        this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and the answer arrives through the callbacks. The sheet is window
    // modal, which keeps the user from changing the dry-run box its texts were built from.
    sheet_->open();
}

// Each page gets its own model on the user's real folders. The context supplies only the
// workspace, which the page keeps by reference and which must therefore outlive it.
QWidget* makeCleanupPage(AppContext& context, QWidget* parent) {
    return new CleanupPage(CleanupModel::make(CleanupModelDeps::system()), context.workspace(), parent);
}

} // namespace orvel::app
