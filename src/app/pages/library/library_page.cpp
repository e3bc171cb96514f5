/*
 * Builds the Library screen: a header, an import section that can be folded away, a settings-copy
 * card and a browse area, with the faces section below. User actions go to the LibraryModel or to
 * a few view fields such as the filter, the thumbnail size and whether the import section is
 * wanted. The model's signals come back to sync functions, which read the model afresh and set
 * texts, visibility and contents. followModel runs before the header and import syncs, because it
 * may change the flag they read. The syncs use the widgets without null checks, so the whole tree
 * is built before any signal is connected.
 */
#include "app/pages/library/library_page.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>
#include <QVBoxLayout>

#include "app/pages/faces/faces_page.h"
#include "app/pages/library/library_cards.h"
#include "app/pages/library/library_grid.h"
#include "app/pages/library/library_texts.h"
#include "app/pages/library/thumbnail_service.h"
#include "app/pages/page_body.h"
#include "app/pages/review/quick_look.h"
#include "app/shell/app_context.h"
#include "design/empty_state.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_segmented.h"
#include "design/page_header.h"
#include "design/plain_text.h"
#include "design/skeleton.h"
#include "design/symbol_view.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "platform/user_defaults.h"

namespace orvel::app {

using design::qs;
namespace T = LibraryTexts;

namespace {

// Twelve tiles in four columns give three rows of placeholders; tile 5 lands in row 5 / 4 = 1,
// column 5 % 4 = 1.
constexpr int kPlaceholderTiles = 12;
constexpr int kPlaceholderColumns = 4;

QWidget* symbolLabel(const char* name, double size, QWidget* parent) {
    auto* view = new design::SymbolView(design::symbol(name), size, design::ColorRole::textMuted, parent);
    return view;
}

} // namespace

LibraryPage::LibraryPage(std::shared_ptr<LibraryEngine> engine, FilePanels& panels, Workspace& workspace,
                         ThumbnailService& thumbnails, QWidget* parent)
    : QWidget(parent), model_(new LibraryModel(std::move(engine), panels, this)), workspace_(workspace) {
    setObjectName(QStringLiteral("libraryPage"));
    // A missing setting gives the default and a stored size out of range is pulled back into it.
    // This has to come before the build calls, which hand thumbSize_ to the slider, the
    // placeholder tiles and the grid.
    thumbSize_ =
        std::clamp(platform::UserDefaults::standard().doubleValue(kThumbSizeKey).value_or(T::kDefaultThumbSize),
                   T::kMinThumbSize, T::kMaxThumbSize);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    column->addWidget(buildHeader());
    column->addWidget(buildImport());
    migration_ = new MigrationCard(*model_, this);
    column->addWidget(migration_);
    buildBrowse(*column, thumbnails);
    // Height beyond what the blocks ask stays below them, not in the gaps under the header.
    column->addStretch(1);
    // Connected only now because the slots reach widgets from every build step, and progress_ and
    // backup_ are themselves receivers.
    connectModel();
    // Stays hidden until a migrationChanged signal brings a plan worth showing; the first plan is
    // asked for in showEvent.
    migration_->setVisible(false);
    // The model may already hold state at this point, so everything is synced once by hand instead
    // of waiting for a signal.
    followModel();
    syncHeader();
    syncImport();
    syncResults();
    syncBrowse();
}

// Counts, then filter and size while there is something to browse, reload, import.
QWidget* LibraryPage::buildHeader() {
    header_ = new design::PageHeader(QStringLiteral("Library"), QString(), this);
    QList<design::OrvelSegmented::Option> options;
    // The enum travels through the control as an int inside a QVariant, and the selection handler
    // casts it back.
    for (const LibraryFilter filter : kLibraryFilters) options.append({QVariant(int(filter)), qs(filterTitle(filter))});
    filterControl_ = new design::OrvelSegmented(options, QVariant(int(filter_)), header_);
    connect(filterControl_, &design::OrvelSegmented::selectionChanged, this,
            [this](const QVariant& value) { setFilter(LibraryFilter(value.toInt())); });
    header_->addAction(filterControl_);
    sizeRow_ = new QWidget(header_);
    auto* sizeLayout = new QHBoxLayout(sizeRow_);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    sizeLayout->setSpacing(6);
    sizeLayout->addWidget(symbolLabel("square.grid.3x3", 10, sizeRow_));
    slider_ = new QSlider(Qt::Horizontal, sizeRow_);
    slider_->setRange(int(T::kMinThumbSize), int(T::kMaxThumbSize));
    slider_->setSingleStep(16); // the keyboard's and assistive steps
    slider_->setPageStep(16);
    slider_->setFixedWidth(96);
    // Set after the range, since a QSlider clamps its value to the current range, and before
    // valueChanged is connected, so that restoring the size does not write it back to the user
    // defaults truncated to an int.
    slider_->setValue(int(thumbSize_));
    slider_->setAccessibleName(QStringLiteral("Thumbnail size"));
    connect(slider_, &QSlider::valueChanged, this, [this](int value) { setThumbSize(value); });
    sizeLayout->addWidget(slider_);
    sizeLayout->addWidget(symbolLabel("square.grid.2x2", 13, sizeRow_));
    sizeRow_->setToolTip(QStringLiteral("Thumbnail size"));
    header_->addAction(sizeRow_);
    reload_ = new design::OrvelButton(QString(), design::OrvelButton::Style::outline, design::symbol("arrow.clockwise"),
                                      header_);
    reload_->setObjectName(QStringLiteral("reload"));
    reload_->setToolTip(QStringLiteral("Reload the library (Ctrl+R)"));
    reload_->setAccessibleName(QStringLiteral("Reload the library"));
    connect(reload_, &QPushButton::clicked, this, [this] { model_->loadLibrary(); });
    header_->addAction(reload_);
    // The shortcut does not pass through the button, so it repeats the condition under which
    // syncHeader enables reload.
    addPageShortcut(this, QKeySequence(QStringLiteral("Ctrl+R")), [this] {
        if (model_->output() && !model_->libraryLoading()) model_->loadLibrary();
    });
    toggle_ = new design::OrvelButton(QString(), design::OrvelButton::Style::outline, design::symbol("plus"), header_);
    toggle_->setObjectName(QStringLiteral("importToggle"));
    toggle_->setToolTip(QStringLiteral("Copy photos and videos into the library from another folder"));
    connect(toggle_, &QPushButton::clicked, this, [this] { setShowImport(!showImport_); });
    header_->addAction(toggle_);
    return header_;
}

// Folders, progress, the pipeline's notice, results, identical files, the copy.
QWidget* LibraryPage::buildImport() {
    import_ = new QWidget(this);
    import_->setObjectName(QStringLiteral("importSection"));
    auto* importColumn = new QVBoxLayout(import_);
    importColumn->setContentsMargins(0, 0, 0, 0);
    importColumn->setSpacing(14);
    folders_ = new FoldersCard(*model_, import_);
    importColumn->addWidget(folders_);
    progress_ = new ProgressCard(*model_, import_);
    importColumn->addWidget(progress_);
    error_ = new design::Notice(design::OrvelTone::warn, QString(), std::nullopt, import_);
    importColumn->addWidget(error_);
    // An empty layout that holds the place between the error notice and the backup card, where
    // syncResults adds and removes its cards.
    resultsSlot_ = new QVBoxLayout;
    resultsSlot_->setContentsMargins(0, 0, 0, 0);
    resultsSlot_->setSpacing(14);
    importColumn->addLayout(resultsSlot_);
    backup_ = new BackupCard(*model_, import_);
    importColumn->addWidget(backup_);
    return import_;
}

// The browse area: one of these is shown at a time.
void LibraryPage::buildBrowse(QVBoxLayout& column, ThumbnailService& thumbnails) {
    // All the browse widgets are created up front and stay alive; syncBrowse picks the one to show
    // from browse_.
    chooseEmpty_ = new design::EmptyState(
        design::symbol("folder.badge.plus"), QStringLiteral("Choose where your library lives"),
        QStringLiteral("Orvel keeps your library as plain year and month folders, for example 2024/03, in a folder you "
                       "choose. Then add photos from Pictures, a camera card or any folder. Originals are only read; "
                       "nothing is moved or deleted."),
        this);
    chooseEmpty_->setAction(
        QStringLiteral("Choose library folder\u2026"), [this] { model_->pickOutput(); },
        design::EmptyState::ActionPlace::belowMessage);
    column.addWidget(chooseEmpty_);
    libraryEmpty_ = new design::EmptyState(
        design::symbol("photo.on.rectangle.angled"), QStringLiteral("Your library is empty"),
        QStringLiteral("Add photos and videos from a folder such as Pictures or a camera card. Orvel copies them into "
                       "year and month folders here, skips ones already in the library, and never deletes the "
                       "originals."),
        this);
    libraryEmpty_->setAction(
        QStringLiteral("Add photos\u2026"), [this] { addPhotos(); }, design::EmptyState::ActionPlace::belowMessage);
    column.addWidget(libraryEmpty_);
    libraryNotice_ = new design::Notice(design::OrvelTone::warn, QString(), std::nullopt, this);
    libraryNotice_->setObjectName(QStringLiteral("libraryNotice"));
    column.addWidget(libraryNotice_);
    placeholder_ = new QWidget(this);
    placeholder_->setAccessibleName(QStringLiteral("Loading the library"));
    auto* placeholderColumn = new QVBoxLayout(placeholder_);
    placeholderColumn->setContentsMargins(0, 0, 0, 0);
    placeholderColumn->setSpacing(10);
    placeholderColumn->addWidget(new design::Skeleton(140, 14, placeholder_), 0, Qt::AlignLeft);
    auto* tiles = new QGridLayout;
    tiles->setSpacing(LibraryGrid::kSpacing);
    for (int i = 0; i < kPlaceholderTiles; ++i) {
        // Kept in placeholderTiles_ so that setThumbSize can change their height along with the
        // grid.
        placeholderTiles_.push_back(new design::Skeleton(std::nullopt, thumbSize_, placeholder_));
        tiles->addWidget(placeholderTiles_.back(), i / kPlaceholderColumns, i % kPlaceholderColumns);
    }
    placeholderColumn->addLayout(tiles);
    column.addWidget(placeholder_);
    grid_ = new LibraryGrid(workspace_, thumbnails, this);
    grid_->setSide(thumbSize_);
    column.addWidget(grid_);
    noMatch_ = new design::TextLabel(QString(), design::OrvelFont::ui(13), design::ColorRole::textMuted, this);
    noMatch_->setAlignment(Qt::AlignCenter);
    noMatch_->setContentsMargins(0, 24, 0, 24);
    column.addWidget(noMatch_);
    connect(grid_, &LibraryGrid::quickLookChanged, this, [this] { syncQuickLook(); });
}

void LibraryPage::connectModel() {
    // Despite its name this leaves out the results cards and the browse area. Those cost more, as
    // cards are rebuilt and sections set again, so only the signals that concern them add
    // syncResults or syncBrowse.
    const auto syncAll = [this] {
        followModel();
        syncHeader();
        syncImport();
    };
    connect(model_, &LibraryModel::foldersChanged, this, [this, syncAll] {
        syncAll();
        syncBrowse();
    });
    connect(model_, &LibraryModel::optionsChanged, this, syncAll);
    connect(model_, &LibraryModel::phaseChanged, this, [this, syncAll] {
        // Reset before syncResults runs below, which passes the flag on to the duplicates card.
        if (model_->phase() == LibraryPhase::scanning) showAllGroups_ = false; // a new report starts folded
        syncAll();
        syncResults();
    });
    // Progress signals go straight to the card, so a running scan or hash does not sync the whole
    // page at each step.
    connect(model_, &LibraryModel::scanProgressChanged, progress_, &ProgressCard::sync);
    connect(model_, &LibraryModel::hashProgressChanged, progress_, &ProgressCard::sync);
    connect(model_, &LibraryModel::resultsChanged, this, [this, syncAll] {
        syncAll();
        syncResults();
    });
    connect(model_, &LibraryModel::backupChanged, backup_, &BackupCard::sync);
    connect(model_, &LibraryModel::backupChanged, this, syncAll);
    connect(model_, &LibraryModel::errorChanged, this, syncAll);
    connect(model_, &LibraryModel::migrationChanged, this, [this] {
        migration_->sync();
        const auto& plan = model_->migrationPlan();
        // The plan is required in both cases. With it, either old settings folders or an outcome
        // is enough, so the card can still show its outcome when the plan lists no folders.
        migration_->setVisible(plan && (!plan->legacyDirs.empty() || model_->migrationOutcome()));
    });
    connect(model_, &LibraryModel::libraryChanged, this, [this] {
        syncHeader();
        syncBrowse();
    });
}

LibraryPage::~LibraryPage() {
    // The quick look window is a child of the top-level window, not of this page, so Qt would not
    // delete it together with the page.
    if (quickLook_) quickLook_->deleteLater();
}

void LibraryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored, and do not count as the page coming up.
    if (event->spontaneous()) return;
    // Each time the page comes up: the settings import is planned afresh.
    model_->planMigration();
    // A library already read is kept when the user returns to the page; reading it again takes the
    // reload button, Ctrl+R or a change in the model.
    if (!model_->libraryLoaded()) model_->loadLibrary();
}

// ---- View state -------------------------------------------------------------------

void LibraryPage::setFilter(LibraryFilter filter) {
    // Also ends the round trip: filter_ is set before the control's selection, so a
    // selectionChanged coming back from the control finds the same filter and stops here.
    if (filter == filter_) return;
    filter_ = filter;
    filterControl_->setSelection(QVariant(int(filter)), true);
    syncBrowse();
}

void LibraryPage::setThumbSize(double size) {
    // Callers other than the slider may pass a size out of range or a fraction; the clamp comes
    // before the comparison, so asking for more than the maximum while already there changes and
    // stores nothing.
    size = std::clamp(size, T::kMinThumbSize, T::kMaxThumbSize);
    if (size == thumbSize_) return;
    thumbSize_ = size;
    platform::UserDefaults::standard().set(kThumbSizeKey, size);
    if (slider_->value() != int(size)) {
        // The slider holds whole numbers. Without the blocker a size of n.5 would come back
        // through valueChanged as n and overwrite the size just stored.
        const QSignalBlocker quiet(slider_);
        slider_->setValue(int(size));
    }
    slider_->setAccessibleDescription(QString::number(int(size)) + QStringLiteral(" points"));
    grid_->setSide(size);
    for (auto* tile : placeholderTiles_) tile->setFixedHeight(int(size));
}

QuickLookWindow* LibraryPage::quickLookWindow() const {
    return quickLook_.data();
}

design::EmptyState* LibraryPage::emptyState() const {
    if (browse_ == Browse::chooseFolder) return chooseEmpty_;
    if (browse_ == Browse::empty) return libraryEmpty_;
    return nullptr;
}

bool LibraryPage::importVisible() const {
    // A run in progress shows the section even when showImport_ is false.
    return showImport_ || model_->busy();
}

void LibraryPage::followModel() {
    // Each run, and results or an outcome appearing, bring the section up once;
    // "Hide import" then hides it.
    const bool busy = model_->busy();
    // Looks for changes from false to true against the values kept from the last call. A scan
    // starting turns busy on and opens the section. After it ends, a remaining summary keeps
    // wanted true, so there is no new change and a user's "Hide import" lasts until the next run.
    // It therefore has to be called on each model change that can alter these values.
    const bool wanted = busy || model_->summary() || model_->phase() == LibraryPhase::done;
    if ((wanted && !modelWanted_) || (busy && !modelBusy_)) showImport_ = true;
    modelWanted_ = wanted;
    modelBusy_ = busy;
}

void LibraryPage::setShowImport(bool show) {
    if (show == showImport_) return;
    showImport_ = show;
    syncHeader();
    syncImport();
}

void LibraryPage::addPhotos() {
    // Opens the section before the folder picker, so it stays open even if no folder is picked.
    // With a source already set, no picker appears.
    setShowImport(true);
    if (!model_->source()) model_->pickSource();
}

// ---- Sync -------------------------------------------------------------------------

void LibraryPage::syncHeader() {
    header_->subtitleLabel()->setText(design::oneLine(T::subtitle(
        model_->output(), model_->libraryLoaded(), model_->libraryPhotoCount(), model_->libraryVideoCount())));
    // Tests all library items, not the filtered sections: with photos only and the videos filter
    // on, the control has to stay visible so the user can switch back.
    const bool hasItems = !model_->libraryItems().empty();
    filterControl_->setVisible(hasItems);
    sizeRow_->setVisible(hasItems);
    reload_->setEnabled(model_->output() && !model_->libraryLoading());
    const bool visible = importVisible();
    toggle_->setText(visible ? QStringLiteral("Hide import") : QStringLiteral("Add photos\u2026"));
    toggle_->setSymbol(design::symbol(visible ? "chevron.up" : "plus"));
    // While a run is busy, importVisible is true whatever showImport_ says, so hiding could have
    // no effect and the button is disabled.
    toggle_->setEnabled(!(model_->busy() && visible));
}

void LibraryPage::syncImport() {
    const bool visible = importVisible();
    // Acts only on the change from shown to hidden. isVisibleTo asks about the section relative to
    // this page, so the answer does not depend on whether the page itself is on screen.
    if (!visible && import_->isVisibleTo(this)) showAllGroups_ = false;
    import_->setVisible(visible);
    folders_->sync();
    // The copy phase is left out here because its progress goes to the backup card through
    // backupChanged.
    progress_->setVisible(model_->busy() && model_->phase() != LibraryPhase::backingUp);
    progress_->sync();
    error_->setVisible(model_->error().has_value());
    if (const auto& error = model_->error()) error_->setTitle(qs(*error));
    // The card needs a summary to work from, and during a new scan a summary from before would not
    // describe the files being read.
    backup_->setVisible(model_->summary() && model_->phase() != LibraryPhase::scanning);
    backup_->sync();
}

void LibraryPage::syncResults() {
    // The cards are rebuilt instead of updated. The old ones are hidden at once because
    // deleteLater waits for the event loop, and they are not deleted directly because this can run
    // from the duplicates card's own show-all callback. Clearing the pointers keeps them empty if
    // the function returns below.
    for (QPointer<QWidget>* card : {&results_, &duplicates_})
        if (*card) {
            (*card)->hide();
            (*card)->deleteLater();
            *card = nullptr;
        }
    if (!model_->summary() || model_->phase() == LibraryPhase::scanning) return;
    results_ = makeResultsCard(*model_, import_);
    resultsSlot_->addWidget(results_);
    if (model_->duplicates()) {
        duplicates_ = makeDuplicatesCard(
            *model_, showAllGroups_,
            [this] {
                showAllGroups_ = !showAllGroups_;
                syncResults();
            },
            workspace_, import_);
        resultsSlot_->addWidget(duplicates_);
    }
}

void LibraryPage::syncBrowse() {
    const auto& sections = model_->sections(filter_);
    // The order of the tests matters. Loading is judged by libraryLoaded, not libraryLoading, so a
    // reload keeps the grid in view. The error comes before the empty test, so an unreadable
    // folder is not presented as an empty library. The last case means there are items but none
    // under this filter, such as five photos with the videos filter on.
    if (!model_->output())
        browse_ = Browse::chooseFolder;
    else if (!model_->libraryLoaded())
        browse_ = Browse::loading;
    else if (model_->libraryError())
        browse_ = Browse::unreadable;
    else if (model_->libraryItems().empty())
        browse_ = Browse::empty;
    else if (!sections.empty())
        browse_ = Browse::grid;
    else
        browse_ = Browse::noMatch;

    chooseEmpty_->setVisible(browse_ == Browse::chooseFolder);
    libraryEmpty_->setVisible(browse_ == Browse::empty);
    libraryNotice_->setVisible(browse_ == Browse::unreadable);
    if (const auto& error = model_->libraryError()) libraryNotice_->setTitle(qs(*error));
    placeholder_->setVisible(browse_ == Browse::loading);
    grid_->setVisible(browse_ == Browse::grid);
    if (browse_ == Browse::grid) {
        grid_->setSections(sections);
        // A reload of a library already shown dims the grid until it is read.
        auto* dim = qobject_cast<QGraphicsOpacityEffect*>(grid_->graphicsEffect());
        // Created the first time the grid is shown and then reused; the grid owns the effect once
        // it is set.
        if (!dim) {
            dim = new QGraphicsOpacityEffect(grid_);
            grid_->setGraphicsEffect(dim);
        }
        dim->setOpacity(model_->libraryLoading() ? 0.6 : 1);
        // Switched off when not loading, since an enabled graphics effect makes Qt paint the grid
        // through an off-screen pixmap even at full opacity.
        dim->setEnabled(model_->libraryLoading());
    }
    noMatch_->setVisible(browse_ == Browse::noMatch);
    noMatch_->setText(filter_ == LibraryFilter::videos ? QStringLiteral("No videos in the library.")
                                                       : QStringLiteral("No photos in the library."));
}

void LibraryPage::syncQuickLook() {
    // The grid's quick look path decides and the window follows: no path closes it, a path opens
    // it or moves it to that file.
    const auto& path = grid_->quickLook();
    if (!path) {
        if (quickLook_) quickLook_->close();
        return;
    }
    if (!quickLook_) {
        quickLook_ = new QuickLookWindow(window());
        // When the user closes the window, the grid's path is cleared too, so the two do not
        // disagree.
        connect(quickLook_, &QDialog::finished, this, [this] { grid_->setQuickLook(std::nullopt); });
    }
    // Collects paths in the grid's section order, so the window steps through just the files under
    // the current filter.
    std::vector<std::string> files;
    for (const auto& section : grid_->sections())
        for (const auto& item : section.items) files.push_back(item.sourcePath);
    quickLook_->show(std::move(files), *path);
}

// ---- The screen -------------------------------------------------------------------

QWidget* makeFacesSection(AppContext& context, QWidget* parent) {
    // Its people and unassigned grids build their tiles near the screen's viewport.
    auto* scroll = parent->findChild<QScrollArea*>();
    // scroll is null if parent holds no QScrollArea yet, so the screen's scrolling column has to
    // be set up before this call.
    auto* page = faces::makeFacesPage(context, scroll, parent);
    page->setObjectName(QStringLiteral("facesSection"));
    return page;
}

QWidget* makeLibraryScreen(AppContext& context, QWidget* parent) {
    auto* screen = new QWidget(parent);
    screen->setObjectName(QStringLiteral("library"));
    QVBoxLayout* column = scrollingColumn(screen);
    column->addWidget(new LibraryPage(LibraryEngine::standard(), context.panels(), context.workspace(),
                                      ThumbnailService::shared(), screen));
    // The layout adds its own spacing as well, so only the rest is added here: with a spacing of
    // 20 this adds 12.
    column->addSpacing(32 - column->spacing()); // the faces section stands 32 px below
    column->addWidget(makeFacesSection(context, screen));
    column->addStretch(1);
    return screen;
}

} // namespace orvel::app
