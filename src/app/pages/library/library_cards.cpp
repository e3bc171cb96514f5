/*
 * Builds the cards of the library page: choosing folders and starting a scan, showing scan or
 * hashing progress, listing what was found, reporting identical files, copying into the library
 * and importing older settings. The four card classes create their widgets once, send clicks to
 * the shared LibraryModel and end construction with sync(), which writes the model's state back
 * into those widgets. The results and duplicates cards are plain snapshots built by free
 * functions, so new figures need a new card. Wording and button rules come from LibraryTexts,
 * which keeps the code here to layout and wiring. The model and the workspace are held by
 * reference and must outlive the widgets.
 */
#include "app/pages/library/library_cards.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QProgressBar>
#include <QUrl>
#include <QVBoxLayout>

#include "app/pages/library/library_model.h"
#include "app/pages/library/library_texts.h"
#include "app/shell/workspace.h"
#include "design/busy_indicator.h"
#include "design/divider.h"
#include "design/framed_box.h"
#include "design/glyph_button.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/section_header.h"
#include "design/stat_tile.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "platform/formatters.h"
#include "platform/paths.h"

namespace orvel::app {

using design::ColorRole;
using design::qs;
using design::TextLabel;
namespace T = LibraryTexts;

namespace {

constexpr int kLabelColumn = 64; // both folder rows share it, so values line up

TextLabel* text(const QString& content, double size, ColorRole role, QWidget* parent,
                QFont::Weight weight = QFont::Normal) {
    return new TextLabel(content, design::OrvelFont::ui(size, weight), role, parent);
}

TextLabel* wrapping(const QString& content, double size, ColorRole role, QWidget* parent) {
    auto* label = text(content, size, role, parent);
    label->setWordWrap(true);
    return label;
}

// A row indented under the folder rows' values.
QWidget* indented(QWidget* content, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    // The 10 added to the label column equals the layout spacing of a folder row, so indented
    // content starts at 64 + 10 = 74 px, exactly where the path text begins. Change one and the
    // other has to follow.
    layout->setContentsMargins(kLabelColumn + 10, 0, 0, 0);
    layout->addWidget(content, 1);
    return row;
}

// The bar shows no percentage of its own; the cards that use it put the figures in a label beside
// it.
QProgressBar* progressBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setMaximumHeight(8);
    return bar;
}

// Fits 64-bit counts into the int range of QProgressBar. A total of 0 becomes 1, because a range
// of 0 to 0 would turn the bar into Qt's endless busy animation. The value is held between 0 and
// the total, so 7 of 5 shows as 5 of 5, and both numbers stop at INT32_MAX before the cast.
void setProgress(QProgressBar* bar, int64_t value, int64_t total) {
    const int64_t top = std::max<int64_t>(total, 1);
    bar->setRange(0, int(std::min<int64_t>(top, INT32_MAX)));
    bar->setValue(int(std::min<int64_t>(std::clamp<int64_t>(value, 0, top), INT32_MAX)));
}

QString grouped(int64_t value) {
    return qs(platform::groupedInteger(value));
}

} // namespace

// ---- Folders ----------------------------------------------------------------------

FoldersCard::FoldersCard(LibraryModel& model, QWidget* parent) : Card(parent), model_(model) {
    // The order of the addWidget and row() calls below is the order on screen. Nothing that
    // depends on the model is filled in here; labels, button titles and visibility wait for sync()
    // at the end.
    setObjectName(QStringLiteral("foldersCard"));
    auto* column = contentLayout();
    column->setSpacing(12);
    scan_ = new design::OrvelButton(QStringLiteral("Scan"), design::OrvelButton::Style::primary, this);
    // One button both starts and cancels a scan. The state is worked out again at the click from
    // the same inputs sync() uses for the title, so the action follows the model's phase at that
    // moment rather than a remembered one.
    connect(scan_, &QPushButton::clicked, this, [this] {
        const auto state =
            T::scanButton(model_.source().has_value(), model_.phase(), model_.includeImages(), model_.includeVideos());
        state.cancels ? model_.cancel() : model_.scan();
    });
    column->addWidget(
        new design::CardHeader(QStringLiteral("Add photos"),
                               QStringLiteral("Copies from a folder into the library. Scanning only reads your files."),
                               design::symbol("plus.square.on.square"), scan_, this));
    column->addWidget(new design::Divider(this));

    // Builds one folder row and hands its path label and button back through the two reference
    // parameters, which are the card's member pointers. Both row() calls must therefore run before
    // sync() uses those members.
    const auto row = [this, column](const QString& label, TextLabel*& path, design::OrvelButton*& button,
                                    std::function<void()> run) {
        auto* line = new QWidget(this);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        auto* name = text(label, 13, ColorRole::text, line, QFont::DemiBold);
        name->setFixedWidth(kLabelColumn);
        name->setObjectName(label);
        layout->addWidget(name);
        path = text(QString(), 13, ColorRole::text2, line);
        // Cutting long paths in the middle keeps both the start and the final folder name
        // readable; the full path is in the tooltip set by sync().
        path->setElideMode(Qt::ElideMiddle);
        layout->addWidget(path, 1);
        button = new design::OrvelButton(QString(), design::OrvelButton::Style::outline, line);
        connect(button, &QPushButton::clicked, this, std::move(run));
        layout->addWidget(button);
        column->addWidget(line);
    };
    row(QStringLiteral("From"), sourcePath_, sourceButton_, [this] { model_.pickSource(); });
    pictures_ = new design::OrvelButton(QStringLiteral("Use your Pictures folder"), design::OrvelButton::Style::outline,
                                        design::symbol("photo.on.rectangle"), this);
    connect(pictures_, &QPushButton::clicked, this, [this] { model_.usePictures(); });
    // indented() stretches its content across the card, so the button sits in a line of its own
    // with a trailing stretch and keeps its natural width.
    auto* picturesLine = new QWidget(this);
    auto* picturesLayout = new QHBoxLayout(picturesLine);
    picturesLayout->setContentsMargins(0, 0, 0, 0);
    picturesLayout->addWidget(pictures_);
    picturesLayout->addStretch(1);
    picturesRow_ = indented(picturesLine, this);
    column->addWidget(picturesRow_);
    row(QStringLiteral("Library"), outputPath_, outputButton_, [this] { model_.pickOutput(); });
    vaultNote_ = text(QStringLiteral("Suggested from the vault in Settings. Change it if photos should go elsewhere."),
                      12, ColorRole::textMuted, this);
    vaultRow_ = indented(vaultNote_, this);
    column->addWidget(vaultRow_);
    problem_ = new design::Notice(design::OrvelTone::danger, QString(), std::nullopt, this);
    column->addWidget(problem_);

    auto* switches = new QWidget(this);
    auto* switchLayout = new QHBoxLayout(switches);
    switchLayout->setContentsMargins(0, 0, 0, 0);
    switchLayout->setSpacing(16);
    // The order here must match the values array in sync(), which pairs model state with the
    // checkboxes purely by index. A new switch needs an entry in both places, at the same
    // position.
    const std::pair<const char*, void (LibraryModel::*)(bool)> boxes[] = {
        {"Photos", &LibraryModel::setIncludeImages},
        {"Videos", &LibraryModel::setIncludeVideos},
        {"Screenshots", &LibraryModel::setIncludeScreenshots},
        {"Hidden or locked folders", &LibraryModel::setIncludePrivate},
    };
    for (const auto& [label, setter] : boxes) {
        auto* box = new QCheckBox(QString::fromUtf8(label), switches);
        box->setFont(design::OrvelFont::ui(13));
        // The member pointer is copied into the lambda, so the slot does not refer to the loop's
        // table, which is gone once the constructor returns.
        connect(box, &QCheckBox::toggled, this, [this, setter = setter](bool on) { (model_.*setter)(on); });
        switchLayout->addWidget(box);
        switches_.push_back(box);
    }
    switchLayout->addStretch(1);
    switchRow_ = indented(switches, this);
    column->addWidget(switchRow_);
    // Has to come last, because sync() dereferences every widget created above.
    sync();
}

// Rewrites everything on the card that varies with the model and keeps no state of its own, so it
// can be run again after any change. While the model is busy, the folder buttons and switches are
// disabled, but the scan button follows its own rule because it may have to cancel.
void FoldersCard::sync() {
    const bool busy = model_.busy();
    const auto state =
        T::scanButton(model_.source().has_value(), model_.phase(), model_.includeImages(), model_.includeVideos());
    scan_->setText(state.title);
    scan_->setEnabled(state.enabled);
    scan_->setToolTip(design::plainToolTip(state.toolTip));
    // Shows either the chosen folder or a muted hint in the same label. The label gets a one-line
    // form of the path, while the tooltip gets the whole path, or empty text when there is none.
    const auto showFolder = [busy](const std::optional<std::string>& folder, TextLabel* path,
                                   design::OrvelButton* button, const QString& empty, const QString& label) {
        path->setText(folder ? design::oneLine(qs(*folder)) : empty);
        path->setRole(folder ? ColorRole::text2 : ColorRole::textMuted);
        path->setToolTip(design::plainToolTip(folder ? qs(*folder) : QString()));
        button->setText(T::folderAction(folder.has_value()));
        // Reads the title back from the button, so it must follow the setText() above; otherwise
        // the accessible name would be built from the previous title.
        button->setAccessibleName(T::folderActionName(button->text(), label));
        button->setEnabled(!busy);
    };
    showFolder(model_.source(), sourcePath_, sourceButton_,
               QStringLiteral("Choose the folder to copy from, for example Pictures."), QStringLiteral("From"));
    showFolder(model_.output(), outputPath_, outputButton_,
               QStringLiteral("Choose where year and month folders are created."), QStringLiteral("Library"));
    // The shortcut is offered only while no source is chosen and picturesFolder() yields a folder.
    // Hiding the outer row removes its indentation and height together with the button.
    picturesRow_->setVisible(!model_.source() && LibraryModel::picturesFolder());
    pictures_->setEnabled(!busy);
    vaultRow_->setVisible(model_.outputFromVault());
    const auto problem = model_.outputProblem();
    problem_->setVisible(problem.has_value());
    // The title is touched only when there is a problem; without one the notice is already hidden
    // and its old text does no harm.
    if (problem) problem_->setTitle(qs(*problem));
    const bool values[] = {model_.includeImages(), model_.includeVideos(), model_.includeScreenshots(),
                           model_.includePrivate()};
    for (size_t i = 0; i < switches_.size(); ++i) {
        // setChecked() emits toggled when the value changes, and that signal is wired to the
        // model's setters. Blocking it keeps a refresh from writing back into the model. The
        // blocker lives for one pass of the loop, so clicks by the user are reported again
        // afterwards.
        const QSignalBlocker quiet(switches_[i]);
        switches_[i]->setChecked(values[i]);
    }
    // Disabling the row disables the checkboxes inside it, so they need no separate calls.
    switchRow_->setEnabled(!busy);
}

// ---- Progress ---------------------------------------------------------------------

ProgressCard::ProgressCard(LibraryModel& model, QWidget* parent) : Card(parent), model_(model) {
    // Holds the widgets for two kinds of progress at once: spinner and current path for scanning,
    // bar for hashing. sync() shows one set and hides the other.
    setObjectName(QStringLiteral("progressCard"));
    auto* column = contentLayout();
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    spinner_ = new design::BusyIndicator(this);
    top->addWidget(spinner_);
    line_ = text(QString(), 13.5, ColorRole::text, this, QFont::DemiBold);
    // Digits of equal width keep the line from shifting sideways as the counts change.
    line_->setTabularDigits(true);
    top->addWidget(line_, 1);
    column->addLayout(top);
    detail_ = text(QString(), 12, ColorRole::textMuted, this);
    detail_->setElideMode(Qt::ElideMiddle);
    column->addWidget(detail_);
    bar_ = progressBar(this);
    column->addWidget(bar_);
    sync();
}

// Any phase other than scanning is presented as hashing, so the card is meant to be on screen only
// during those two phases. A scan has no known total, hence the spinner instead of a bar.
void ProgressCard::sync() {
    const bool scanning = model_.phase() == LibraryPhase::scanning;
    spinner_->setVisible(scanning);
    detail_->setVisible(scanning);
    bar_->setVisible(!scanning);
    if (scanning) {
        line_->setText(T::scanningLine(model_.scanProgress()));
        const auto& progress = model_.scanProgress();
        // Scan progress can be absent; the path line is then emptied so that no path from an
        // earlier scan remains.
        detail_->setText(progress ? design::oneLine(qs(progress->currentPath)) : QString());
    } else {
        line_->setText(T::hashingLine(model_.hashDone(), model_.hashTotal()));
        setProgress(bar_, model_.hashDone(), model_.hashTotal());
    }
}

// ---- Results ----------------------------------------------------------------------

design::Card* makeResultsCard(const LibraryModel& model, QWidget* parent) {
    auto* card = new design::Card(parent);
    card->setObjectName(QStringLiteral("resultsCard"));
    // The summary is dereferenced unchecked: call this only when the model has one. The figures
    // are read once, and the card has no sync() to refresh them.
    const auto& summary = *model.summary();
    auto* column = card->contentLayout();
    column->setSpacing(12);
    const QString name = model.source() ? qs(platform::lastComponent(*model.source())) : QStringLiteral("the folder");
    column->addWidget(new design::CardHeader(QStringLiteral("Found in ") + design::oneLine(name), std::nullopt,
                                             design::symbol("magnifyingglass"), nullptr, card));
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    // Tiles share the width equally through their stretch of 1. The label also serves as the
    // object name, so changing the wording changes the name by which the tile can be found.
    const auto tile = [&](const char* label, const QString& value, design::OrvelTone tone) {
        auto* stat = new design::StatTile(QString::fromUtf8(label), value, std::nullopt, tone, card);
        stat->setObjectName(QString::fromUtf8(label));
        tiles->addWidget(stat, 1);
    };
    tile("Photos", grouped(summary.images()), design::OrvelTone::neutral);
    tile("Videos", grouped(summary.videos()), design::OrvelTone::neutral);
    tile("Total size", qs(design::OrvelText::bytes(summary.totalBytes())), design::OrvelTone::neutral);
    // Photos, videos and total size appear even at zero; this tile and the two after it are left
    // out when their count is below 1, which gives the remaining tiles more room.
    if (model.alreadyBackedUp() >= 1)
        tile("Already in library", grouped(model.alreadyBackedUp()), design::OrvelTone::ok);
    if (summary.screenshotCount() >= 1)
        tile("Screenshots", grouped(summary.screenshotCount()), design::OrvelTone::neutral);
    if (summary.privateCount() >= 1)
        tile("Hidden or locked", grouped(summary.privateCount()), design::OrvelTone::neutral);
    column->addLayout(tiles);
    if (summary.items.empty())
        column->addWidget(
            text(QStringLiteral("No photos or videos were found in this folder."), 13, ColorRole::textMuted, card));
    // The result is kept in a local so that rbegin() and rend() belong to the same container.
    // Walking it backwards puts the last year returned by byYear() at the top.
    const auto years = summary.byYear();
    for (auto year = years.rbegin(); year != years.rend(); ++year) {
        auto* heading = new QHBoxLayout;
        heading->setSpacing(8);
        heading->addWidget(text(QString::number(year->year), 14, ColorRole::text, card, QFont::DemiBold));
        auto* figures = text(T::yearHeading(*year), 12, ColorRole::textMuted, card);
        figures->setTabularDigits(true);
        heading->addWidget(figures);
        heading->addStretch(1);
        column->addLayout(heading);
        auto* months = new QGridLayout;
        months->setSpacing(6);
        constexpr int kPerRow = 6; // cells of at least 84 px across a card's width
        int index = 0;
        for (const auto& month : year->months) {
            auto* cell = new design::FramedBox(7, ColorRole::surface2, std::nullopt, 0, card);
            auto* inner = new QWidget(cell);
            auto* layout = new QHBoxLayout(inner);
            layout->setContentsMargins(8, 0, 8, 0);
            layout->addWidget(text(T::shortMonthName(month.month), 12.5, ColorRole::text2, inner));
            layout->addStretch(1);
            auto* count = text(grouped(month.count), 12.5, ColorRole::text, inner, QFont::DemiBold);
            count->setTabularDigits(true);
            layout->addWidget(count);
            cell->setContent(inner, 0);
            cell->setFixedHeight(26);
            cell->setMinimumWidth(84);
            // The cell shows month and count as two separate labels; joining them here lets a
            // screen reader announce them as one item.
            cell->setAccessibleName(T::shortMonthName(month.month) + QStringLiteral(" ") + grouped(month.count));
            // Fills the grid row by row: the eighth month has index 7 and lands in row 7 / 6 = 1,
            // column 7 % 6 = 1. The position depends on the order of the months in the list, not
            // on the month number, so months that are not listed leave no gaps.
            months->addWidget(cell, index / kPerRow, index % kPerRow);
            ++index;
        }
        // Stretches all six columns even when a year has fewer months. A year with two months then
        // gets cells as wide as those of a full row, and the columns line up from year to year.
        for (int c = 0; c < kPerRow; ++c) months->setColumnStretch(c, 1);
        column->addLayout(months);
    }
    return card;
}

// ---- Identical files --------------------------------------------------------------

design::Card* makeDuplicatesCard(const LibraryModel& model, bool showAll, std::function<void()> toggleShowAll,
                                 Workspace& workspace, QWidget* parent) {
    auto* card = new design::Card(parent);
    card->setObjectName(QStringLiteral("duplicatesCard"));
    // Needs a finished report, because it is dereferenced unchecked. The workspace reference is
    // captured by the click handlers below and so must live as long as the card.
    const auto& report = *model.duplicates();
    auto* column = card->contentLayout();
    column->setSpacing(10);
    column->addWidget(new design::CardHeader(QStringLiteral("Duplicates"),
                                             QStringLiteral("A report only. Orvel does not delete anything."),
                                             design::symbol("square.on.square"), nullptr, card));
    if (report.groups.empty()) {
        column->addWidget(text(QStringLiteral("No identical files found."), 13, ColorRole::textMuted, card));
        // With no groups the card ends after its header and one line, so neither the summary
        // sentence nor the fold button is built.
        return card;
    }
    const int groups = int(report.groups.size());
    column->addWidget(wrapping(T::duplicatesSentence(groups, report.wastedBytes()), 13, ColorRole::text2, card));
    // visibleGroups() decides how many groups to list, and the loop indexes the report with its
    // answer unchecked, so the result must never exceed the number of groups.
    const int shown = T::visibleGroups(groups, showAll);
    for (int g = 0; g < shown; ++g) {
        const auto& group = report.groups[size_t(g)];
        auto* box = new design::FramedBox(10, ColorRole::surface2, std::nullopt, 0, card);
        box->setObjectName(QStringLiteral("duplicateGroup"));
        auto* inner = new QWidget(box);
        auto* stack = new QVBoxLayout(inner);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        auto* heading = text(T::groupHeading(int64_t(group.items.size()), group.sizeBytes), 13, ColorRole::text, inner,
                             QFont::DemiBold);
        heading->setTabularDigits(true);
        stack->addWidget(heading);
        for (const auto& item : group.items) {
            auto* line = new QWidget(inner);
            auto* layout = new QHBoxLayout(line);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* path = text(design::oneLine(qs(item.relativePath)), 12, ColorRole::textMuted, line);
            path->setElideMode(Qt::ElideMiddle);
            path->setToolTip(design::plainToolTip(item.sourcePath));
            layout->addWidget(path, 1);
            // The handlers capture this copy of the path by value. They can run long after this
            // function has returned, and would otherwise depend on the report still being in
            // place.
            const QString full = qs(item.sourcePath);
            auto* reveal = new design::GlyphButton(design::symbol("magnifyingglass"), 13, ColorRole::textMuted, line);
            reveal->setToolTip(QStringLiteral("Show in Folder"));
            reveal->setAccessibleName(QStringLiteral("Show ") + design::oneLine(qs(item.fileName)) +
                                      QStringLiteral(" in its folder"));
            // With the row as context object, the connection ends when the row is destroyed.
            QObject::connect(reveal, &QAbstractButton::clicked, line,
                             [&workspace, full] { workspace.revealInFileManager(full); });
            layout->addWidget(reveal);
            line->setContextMenuPolicy(Qt::CustomContextMenu);
            // Emitted only because of the custom policy set above. The menu is created anew for
            // each request and must be on the heap, since popup() returns at once while the menu
            // stays open. It deletes itself on closing, or goes with its parent row if that is
            // destroyed first.
            QObject::connect(line, &QWidget::customContextMenuRequested, line, [line, &workspace, full](QPoint at) {
                auto* menu = new QMenu(line);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->addAction(QStringLiteral("Show in Folder"), line,
                                [&workspace, full] { workspace.revealInFileManager(full); });
                menu->addAction(QStringLiteral("Open"), line,
                                [&workspace, full] { workspace.open(QUrl::fromLocalFile(full)); });
                menu->addAction(QStringLiteral("Copy Path"), line,
                                [&workspace, full] { workspace.copyToClipboard(full); });
                // The signal gives the position relative to the row, whereas popup() expects
                // screen coordinates.
                menu->popup(line->mapToGlobal(at));
            });
            stack->addWidget(line);
        }
        box->setContent(inner, 10);
        column->addWidget(box);
    }
    // No title means there is nothing to fold or unfold, and the button is left out.
    if (const auto title = T::foldButtonTitle(groups, showAll)) {
        auto* fold = new design::OrvelButton(*title, design::OrvelButton::Style::outline, card);
        fold->setObjectName(QStringLiteral("foldButton"));
        // The click only runs the callback; this card does not change itself. To show the other
        // state, the caller has to build a new card with the opposite showAll.
        QObject::connect(fold, &QPushButton::clicked, card, std::move(toggleShowAll));
        auto* row = new QHBoxLayout;
        row->addWidget(fold);
        row->addStretch(1);
        column->addLayout(row);
    }
    return card;
}

// ---- Copy -------------------------------------------------------------------------

BackupCard::BackupCard(LibraryModel& model, QWidget* parent) : Card(parent), model_(model) {
    setObjectName(QStringLiteral("backupCard"));
    auto* column = contentLayout();
    column->setSpacing(10);
    // Start and cancel share one container because the header takes a single trailing widget.
    // sync() shows exactly one of them at a time.
    auto* trailing = new QWidget(this);
    auto* buttons = new QHBoxLayout(trailing);
    buttons->setContentsMargins(0, 0, 0, 0);
    start_ = new design::OrvelButton(QStringLiteral("Start copying"), design::OrvelButton::Style::primary, trailing);
    cancel_ = new design::OrvelButton(QStringLiteral("Cancel"), design::OrvelButton::Style::outline, trailing);
    connect(start_, &QPushButton::clicked, this, [this] { model_.startBackup(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancel(); });
    buttons->addWidget(start_);
    buttons->addWidget(cancel_);
    column->addWidget(new design::CardHeader(QStringLiteral("Copy into the library"), std::nullopt,
                                             design::symbol("square.and.arrow.down.on.square"), trailing, this));
    preview_ = wrapping(QString(), 13, ColorRole::text2, this);
    preview_->setTabularDigits(true);
    column->addWidget(preview_);
    skip_ = new QCheckBox(this);
    skip_->setFont(design::OrvelFont::ui(13));
    connect(skip_, &QCheckBox::toggled, this, [this](bool on) { model_.setSkipBackedUp(on); });
    column->addWidget(skip_);
    bar_ = progressBar(this);
    column->addWidget(bar_);
    progress_ = text(QString(), 12, ColorRole::textMuted, this);
    progress_->setElideMode(Qt::ElideMiddle);
    progress_->setTabularDigits(true);
    column->addWidget(progress_);
    result_ = new design::Notice(design::OrvelTone::ok, QString(), std::nullopt, this);
    column->addWidget(result_);
    syncNote_ = new design::Notice(design::OrvelTone::danger, QString(), std::nullopt, this);
    column->addWidget(syncNote_);
    sync();
}

// Refreshes the card in independent parts: buttons, preview with its skip option, progress, result
// and sync note. The result does not depend on the phase, so it is shown for as long as the model
// holds one.
void BackupCard::sync() {
    const bool copying = model_.phase() == LibraryPhase::backingUp;
    start_->setVisible(!copying);
    cancel_->setVisible(copying);
    start_->setEnabled(T::canStartCopy(model_.output().has_value(), model_.pendingCount(), model_.busy(),
                                       model_.outputProblem().has_value()));
    // Three cases, tested in this order: without a library folder a hint takes the place of the
    // preview, even if the model still holds one; with a preview its figures are shown; with a
    // folder but no preview yet, both the line and the checkbox are hidden.
    if (!model_.output()) {
        preview_->setVisible(true);
        preview_->setRole(ColorRole::textMuted);
        preview_->setText(QStringLiteral("Choose a library folder above to see where files would go."));
        skip_->setVisible(false);
    } else if (model_.preview()) {
        preview_->setVisible(true);
        preview_->setRole(ColorRole::text2);
        preview_->setText(T::previewLine(model_.preview()->filesToCopy, *model_.preview()));
        const int64_t already = model_.alreadyBackedUp();
        // The option to skip files already in the library is pointless when there are none, so it
        // appears from a count of 1.
        skip_->setVisible(already >= 1);
        skip_->setText(T::skipLabel(already));
        // Keeps setChecked() from calling setSkipBackedUp() through the toggled connection while
        // the card is merely being refreshed. It ends with this branch.
        const QSignalBlocker quiet(skip_);
        skip_->setChecked(model_.skipBackedUp());
        skip_->setEnabled(!model_.busy());
    } else {
        preview_->setVisible(false);
        skip_->setVisible(false);
    }
    const auto& progress = model_.backupProgress();
    // Both conditions are needed: copying can be under way before there is any progress to show,
    // and the block below dereferences it.
    bar_->setVisible(copying && progress);
    progress_->setVisible(copying && progress);
    if (copying && progress) {
        setProgress(bar_, progress->completed, progress->total);
        progress_->setText(T::backupLine(*progress));
    }
    result_->setVisible(model_.result().has_value());
    if (const auto& result = model_.result()) {
        const auto outcome = T::resultSummary(*result);
        result_->setTone(outcome.tone);
        result_->setTitle(outcome.title);
        result_->setMessage(outcome.message);
    }
    syncNote_->setVisible(model_.syncNote().has_value());
    if (const auto& note = model_.syncNote()) syncNote_->setTitle(qs(*note));
}

// ---- Settings of the earlier product ----------------------------------------------

MigrationCard::MigrationCard(LibraryModel& model, QWidget* parent) : Card(parent), model_(model) {
    setObjectName(QStringLiteral("migrationCard"));
    auto* column = contentLayout();
    column->setSpacing(10);
    copy_ = new design::OrvelButton(QStringLiteral("Copy into Orvel"), design::OrvelButton::Style::outline, this);
    connect(copy_, &QPushButton::clicked, this, [this] { model_.runMigration(); });
    column->addWidget(new design::CardHeader(QStringLiteral("Import from Dornwhisk"), std::nullopt,
                                             design::symbol("arrow.down.doc"), copy_, this));
    // The rows sit in a container of their own, so sync() can throw them away and rebuild them
    // without touching the header and its button.
    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(6);
    column->addWidget(body_);
    sync();
}

void MigrationCard::sync() {
    // Empties the body before refilling it; without this, every refresh would append another set
    // of rows. takeAt() returns null once the layout is empty, which ends the loop, and passes
    // ownership of the item to the caller, hence the delete below. Deleting the item does not
    // delete its widget.
    while (auto* item = bodyLayout_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // deleteLater() waits for the event loop. Hiding the widget first keeps the old row,
            // which no layout positions any more, from showing through the new ones in the
            // meantime.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const auto& plan = model_.migrationPlan();
    // A missing plan and a plan without actions are treated alike. This is also what makes it
    // valid to dereference the plan in the else branch.
    const bool empty = !plan || plan->isEmpty();
    copy_->setVisible(!empty);
    if (empty) {
        bodyLayout_->addWidget(
            wrapping(QStringLiteral("Nothing left to import: Orvel already has every settings file from Dornwhisk."),
                     13, ColorRole::textMuted, body_));
    } else {
        bodyLayout_->addWidget(
            wrapping(QStringLiteral("Found Dornwhisk data. These settings files can be copied into "
                                    "Orvel. They are copied, never moved, and an existing Orvel file "
                                    "is never replaced."),
                     13, ColorRole::text2, body_));
        for (const auto& action : plan->actions)
            bodyLayout_->addWidget(
                text(design::oneLine(T::migrationActionLine(action)), 12, ColorRole::textMuted, body_));
    }
    // Added after either branch, so the notice about a finished import still appears when nothing
    // is left to copy and the list has given way to the closing sentence.
    if (const auto& outcome = model_.migrationOutcome()) {
        const auto notice = T::migrationNotice(*outcome);
        bodyLayout_->addWidget(new design::Notice(notice.tone, design::oneLine(notice.title), std::nullopt, body_));
    }
}

} // namespace orvel::app
