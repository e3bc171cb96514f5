/*
 * Keeps the Apps screen a view over an AppsStore. User input calls store methods; when the store
 * emits changed, a zero-interval timer runs AppsPage::sync, which pushes the store's state into
 * the widgets. Table data goes from the store's rows into the copy held by AppRowsModel, then
 * through a sorting proxy to a delegate that paints the cells. An app is identified by its path
 * under idRole, not by its row, because sorting and filtering move rows. While sync changes the
 * table's selection, syncingSelection_ keeps that change from going back to the store as a user's
 * choice.
 */
#include "app/pages/apps/apps_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "app/pages/apps/app_icon_cache.h"
#include "app/pages/apps/app_inspector.h"
#include "app/pages/page_body.h"
#include "app/shell/app_context.h"
#include "app/shell/workspace.h"
#include "design/badge.h"
#include "design/busy_indicator.h"
#include "design/card.h"
#include "design/empty_state.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/orvel_toggle.h"
#include "design/page_header.h"
#include "design/plain_text.h"
#include "design/search_field.h"
#include "design/skeleton.h"
#include "design/spring.h"
#include "design/symbol_view.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "design/theme_environment.h"

namespace orvel::app {

using design::ColorRole;
using design::OrvelTone;
using design::qs;
namespace Logic = apps::AppsLogic;

namespace {

constexpr design::Spring kSpring{0.2, 1.0};
constexpr design::Spring kSelectionSpring{0.22, 1.0};

// These numbers continue after sortRole and idRole in AppRowsModel. data() tells roles apart by
// number alone, so a new role needs a number that none of them uses.
constexpr int kRoleTone = Qt::UserRole + 2;     // the cell's text colour role
constexpr int kRoleBadge = Qt::UserRole + 3;    // "System" or "Running"
constexpr int kRoleSkeleton = Qt::UserRole + 4; // a placeholder bar instead of text

// danger leaves the switch on purpose: the final return serves it and gives a value outside the
// enum a result too. Without a default label, compilers can warn when a new tone is not handled.
OrvelTone toneOf(Logic::Tone tone) {
    switch (tone) {
    case Logic::Tone::success: return OrvelTone::ok;
    case Logic::Tone::warning: return OrvelTone::warn;
    case Logic::Tone::danger: break;
    }
    return OrvelTone::danger;
}

// Paints the whole cell without calling the base class, so text, icon, badge and selection colour
// appear only as drawn here. What to draw comes from the model's roles, read through the sorting
// proxy.
class AppCellDelegate : public QStyledItemDelegate {
public:
    // The cache is held by reference and must outlive the delegate.
    AppCellDelegate(const AppIconCache& icons, QObject* parent) : QStyledItemDelegate(parent), icons_(icons) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& p = design::paletteOf(option.widget);
        // The view paints its cells with a shared painter, so both exits from this method, the
        // early one for the placeholder bar included, must restore it.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, design::toQColor(p.rowSelected));
        // Only the content is inset by 8 pixels. The selection colour was filled into the full
        // rectangle before this, so it runs unbroken from column to column.
        QRect cell = option.rect.adjusted(8, 0, -8, 0);
        const auto align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
        // The bar stands at the right end of the cell, where the right-aligned size will appear
        // once it is measured.
        if (index.data(kRoleSkeleton).toBool()) {
            const QRectF bar(cell.right() - 48, cell.center().y() - 5, 48, 10);
            painter->setPen(Qt::NoPen);
            painter->setBrush(design::toQColor(p.surface2));
            painter->drawRoundedRect(bar, 4, 4);
            painter->restore();
            return;
        }
        if (index.column() == AppRowsModel::name) {
            // The icon is looked up by path on each paint. One that arrives later therefore needs
            // only a repaint, not a model change.
            const QIcon icon = icons_.icon(index.data(AppRowsModel::idRole).toString().toStdString());
            icon.paint(painter, QRect(cell.left(), cell.center().y() - 10, 20, 20));
            // 20 pixels of icon and a gap of 8 make the 28 taken from the text.
            cell.setLeft(cell.left() + 28);
        }
        const QString badge = index.data(kRoleBadge).toString();
        QFont font = index.column() == AppRowsModel::name   ? design::OrvelFont::ui(12.5, QFont::Medium)
                     : index.column() == AppRowsModel::size ? design::OrvelFont::ui(12.5, QFont::DemiBold)
                                                            : design::OrvelFont::ui(12);
        const QFontMetrics metrics(font);
        const QString text = index.data(Qt::DisplayRole).toString();
        // Room for the badge is set aside before the text is shortened, so a long name cannot push
        // it out of the cell. With 300 pixels left in the cell, a name with a badge gets at most
        // 220. The lower bound of 0 covers a column narrower than the badge.
        const int badgeRoom = badge.isEmpty() ? 0 : 80;
        const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max(0, cell.width() - badgeRoom));
        const QVariant role = index.data(kRoleTone);
        painter->setFont(font);
        painter->setPen(design::toQColor(p.color(role.isValid() ? ColorRole(role.toInt()) : ColorRole::text)));
        // An alignment of zero means the model gave none, and the text then goes to the left.
        painter->drawText(cell, (align ? align : Qt::AlignLeft) | Qt::AlignVCenter, shown);
        if (!badge.isEmpty()) {
            // The badge follows the text as drawn, so the shortened string is measured here, not
            // the full name.
            const QRectF at(cell.left() + metrics.horizontalAdvance(shown) + 8, cell.top(), badgeRoom, cell.height());
            // The badge's wording doubles as its kind. Changing "System" in AppRowsModel::data()
            // without changing it here would give the badge the warning tone and drop its lock.
            const bool system = badge == QStringLiteral("System");
            design::Badge::paint(*painter, at, badge, system ? OrvelTone::neutral : OrvelTone::warn, p,
                                 system ? std::optional(design::symbol("lock.fill")) : std::nullopt);
        }
        painter->restore();
    }

private:
    const AppIconCache& icons_;
};

// Ten placeholder rows while the first scan runs.
QWidget* placeholder(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(14);
    for (int i = 0; i < 10; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new design::Skeleton(20, 20, box));
        // Varies the bar widths between 120 and 239 without randomness: rows 0 to 3 get 120, 161,
        // 202 and 123.
        row->addWidget(new design::Skeleton(double((i * 41) % 120 + 120), 11, box));
        row->addStretch(1);
        row->addWidget(new design::Skeleton(60, 11, box));
        row->addWidget(new design::Skeleton(80, 11, box));
        column->addLayout(row);
    }
    column->addStretch(1);
    return box;
}

} // namespace

// --- Rows ---

AppRowsModel::AppRowsModel(const AppsStore& store, QObject* parent) : QAbstractTableModel(parent), store_(store) {}

// Picks the smallest update that fits. Equal rows only repaint the leftovers column, the same apps
// in the same order swap the data in place, and anything else, such as a new order or a changed
// app field, resets the model.
void AppRowsModel::sync() {
    auto rows = store_.rows();
    if (rows == rows_) {
        // Measuring turns unmeasured cells from a bar into "–" without a row change.
        if (!rows_.empty()) emit dataChanged(index(0, leftovers), index(rowCount() - 1, leftovers));
        return;
    }
    if (rows.size() == rows_.size() && std::equal(rows.begin(), rows.end(), rows_.begin(),
                                                  [](const auto& a, const auto& b) { return a.app == b.app; })) {
        // Only leftover sizes arrived: no reset, so selection and scroll stay.
        rows_ = std::move(rows);
        // The list cannot be empty here, because two empty lists compare equal and return above.
        // The last row index is therefore at least 0.
        emit dataChanged(index(0, leftovers), index(rowCount() - 1, leftovers));
        return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int AppRowsModel::rowCount(const QModelIndex& parent) const {
    // Qt asks for the children of a cell through the same method. A flat table has none, so a
    // valid parent gets 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AppRowsModel::columnCount(const QModelIndex& parent) const {
    // kColumns stands last in the enum and so equals the number of real columns. New columns must
    // go before it.
    return parent.isValid() ? 0 : int(kColumns);
}

QVariant AppRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    // The titles follow the order of the Column enum. The bounds check below uses kColumns, not
    // the length of this array, so a new column needs its title here as well.
    static const char* titles[] = {"Name", "Version", "Size", "Last used", "Leftovers"};
    if (role == Qt::DisplayRole && section >= 0 && section < int(kColumns)) return QString::fromUtf8(titles[section]);
    if (role == Qt::TextAlignmentRole)
        return int((section == size || section == leftovers ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

QVariant AppRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const AppRow& r = rows_[static_cast<size_t>(index.row())];
    const auto& app = r.app;
    const int column = index.column();
    // Answered for every column, so callers may read the path from whichever cell of a row they
    // hold.
    if (role == idRole) return qs(app.path);
    if (role == Qt::ToolTipRole && column == name) return design::plainToolTip(app.path);
    if (role == Qt::TextAlignmentRole)
        return int(column == size || column == leftovers ? Qt::AlignRight : Qt::AlignLeft);
    // Sort keys are raw values, not the displayed text. Compared as text, a size of 9 would come
    // after 10.
    if (role == sortRole) {
        switch (column) {
        case name: return qs(app.name);
        case version: return qs(app.version.value_or(""));
        case size: return qlonglong(app.sizeBytes);
        case lastUsed:
            // An app with no known last use gets the smallest possible number, so it sorts before
            // every dated app in ascending order and after them in descending order.
            return app.lastUsedAt
                       ? qlonglong(std::chrono::duration_cast<std::chrono::seconds>(app.lastUsedAt->time_since_epoch())
                                       .count())
                       : std::numeric_limits<qlonglong>::min();
        case leftovers: return qlonglong(r.leftovers());
        }
    }
    // System is tested first, so a system app that is running shows only "System".
    if (role == kRoleBadge && column == name) {
        if (app.system) return QStringLiteral("System");
        if (app.running == true) return QStringLiteral("Running");
        return {};
    }
    // An unmeasured cell shows a bar only while the store is measuring. When that ends without a
    // value, the cell falls back to the dash from the display role.
    if (role == kRoleSkeleton) return column == leftovers && !r.leftoverBytes && store_.measuring();
    if (role == kRoleTone) {
        switch (column) {
        case name:
        case size: return int(ColorRole::text);
        case version: return int(ColorRole::text2);
        case lastUsed:
            // This colour depends on the store's clock and its limit in days as well as on the
            // row, so it can change while the row stays equal.
            return int(Logic::isUnused(app.lastUsedAt, store_.unusedDays(), store_.now()) ? ColorRole::warn
                                                                                          : ColorRole::text2);
        // Both an unknown size and a measured zero are muted; only leftovers that take up space
        // get the stronger colour.
        case leftovers: return int(r.leftoverBytes && *r.leftoverBytes != 0 ? ColorRole::text2 : ColorRole::textMuted);
        }
    }
    if (role != Qt::DisplayRole) return {};
    switch (column) {
    case name: return design::oneLine(qs(app.name));
    case version: return app.version ? design::oneLine(qs(*app.version)) : QStringLiteral("\u2013");
    case size: return qs(design::OrvelText::bytes(app.sizeBytes));
    case lastUsed: return qs(Logic::lastUsedShort(app.lastUsedAt, store_.now()));
    case leftovers:
        // No value means not measured yet, which is not the same as a measured 0, shown as "None".
        if (!r.leftoverBytes) return QStringLiteral("\u2013");
        return *r.leftoverBytes == 0 ? QStringLiteral("None") : qs(design::OrvelText::bytes(*r.leftoverBytes));
    }
    return {};
}

// --- Page ---

AppsPage::AppsPage(std::shared_ptr<AppsStore> store, Workspace& workspace, AppIconCache& icons, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), workspace_(workspace), icons_(icons) {
    setObjectName(QStringLiteral("apps"));
    QVBoxLayout* column = scrollingColumn(this);
    column->setSpacing(14);
    using Style = design::OrvelButton::Style;

    auto* header = new design::PageHeader(
        QStringLiteral("Apps"),
        QStringLiteral("Installed apps and the files they leave behind. Nothing is removed until you confirm."), this);
    rescan_ =
        new design::OrvelButton(QStringLiteral("Rescan"), Style::primary, design::symbol("arrow.clockwise"), header);
    rescan_->setToolTip(QStringLiteral("Scan installed apps again (Ctrl+R)"));
    // sync() disables the button during a scan, and reload() itself returns early if one is still
    // running.
    connect(rescan_, &QPushButton::clicked, this, [this] { store_->reload(); });
    header->addAction(rescan_);
    column->addWidget(header);

    outcome_ = new design::Notice(OrvelTone::ok, QString(), std::nullopt, this);
    auto* dismiss = new design::OrvelButton(QStringLiteral("Dismiss"), Style::outline, outcome_);
    connect(dismiss, &QPushButton::clicked, this, [this] { store_->clearOutcome(); });
    outcome_->addAction(dismiss);
    column->addWidget(outcome_);

    column->addLayout(buildControls());

    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    auto* card = new design::Card(this);
    card->setMinimumWidth(480);
    faces_ = new QStackedWidget(card);
    // The fixed height keeps the layout below from moving when the card switches between its
    // faces.
    faces_->setFixedHeight(tableHeight);
    // The order of these three calls sets the indexes 0, 1 and 2 that sync() selects and
    // cardFace() reports. Keep them in step.
    faces_->addWidget(placeholder(faces_));
    faces_->addWidget(buildTable());
    faces_->addWidget(buildEmpty());
    card->contentLayout()->addWidget(faces_);
    row->addWidget(card, 1, Qt::AlignTop);

    inspector_ = new AppInspector(*store_, workspace_, icons_, this);
    inspector_->setFixedHeight(tableHeight + 36 + 32);
    row->addWidget(inspector_, 0, Qt::AlignTop);
    column->addLayout(row);
    column->addStretch(1);

    addShortcuts();

    // Views follow the store on the next turn of the event loop, once per burst of changes.
    auto* pending = new QTimer(this);
    // Starting a timer that is already pending restarts it instead of adding a second timeout. Ten
    // changed signals in one turn therefore lead to a single sync().
    pending->setSingleShot(true);
    pending->setInterval(0);
    connect(pending, &QTimer::timeout, this, [this] { sync(); });
    connect(store_.get(), &AppsStore::changed, pending, qOverload<>(&QTimer::start));
    // Fills the widgets from the store's present state, since no changed signal has arrived yet.
    // It must come last, because sync() uses the table, the empty states and the inspector built
    // above.
    sync();
}

QLayout* AppsPage::buildControls() {
    auto* controls = new QHBoxLayout;
    controls->setSpacing(14);
    search_ = new design::SearchField(QStringLiteral("Search name, path or app ID"), this);
    search_->setFixedSize(300, 28);
    // The query travels only from the field to the store. sync() never writes it back, so code
    // that resets the query must clear the field too.
    connect(search_->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString& text) { store_->setQuery(text.toStdString()); });
    controls->addWidget(search_);
    unused_ = new design::OrvelToggle(QString(), this);
    // toggled also fires when code changes the switch, which is why sync() blocks its signals
    // while copying the store's value into it.
    connect(unused_, &QAbstractButton::toggled, this, [this](bool on) { store_->setOnlyUnused(on); });
    controls->addWidget(unused_);
    controls->addStretch(1);
    summary_ = new design::TextLabel(QString(), design::OrvelFont::ui(12), ColorRole::textMuted, this);
    summary_->setTabularDigits(true);
    controls->addWidget(summary_);
    measuring_ = new QWidget(this);
    auto* measuringRow = new QHBoxLayout(measuring_);
    measuringRow->setContentsMargins(0, 0, 0, 0);
    measuringRow->setSpacing(5);
    measuringRow->addWidget(new design::BusyIndicator(measuring_));
    measuringRow->addWidget(new design::TextLabel(QStringLiteral("Measuring leftovers"), design::OrvelFont::ui(12),
                                                  ColorRole::textMuted, measuring_));
    controls->addWidget(measuring_);
    return controls;
}

QTableView* AppsPage::buildTable() {
    table_ = new QTableView(faces_);
    table_->setObjectName(QStringLiteral("appsTable"));
    rows_ = new AppRowsModel(*store_, this);
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(rows_);
    // Makes the proxy compare the raw keys from data(). By default it would compare the display
    // text.
    sorted_->setSortRole(AppRowsModel::sortRole);
    sorted_->setSortCaseSensitivity(Qt::CaseInsensitive);
    sorted_->setSortLocaleAware(true);
    table_->setModel(sorted_);
    table_->setItemDelegate(new AppCellDelegate(icons_, table_));
    table_->setSortingEnabled(true);
    // Sets the starting order, largest app first. The proxy applies its own order, so the order of
    // the store's rows matters only where sort keys are equal.
    table_->sortByColumn(AppRowsModel::size, Qt::DescendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setAlternatingRowColors(true);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(34);
    auto* columns = table_->horizontalHeader();
    columns->setHighlightSections(false);
    columns->setSectionResizeMode(AppRowsModel::name, QHeaderView::Stretch);
    columns->setMinimumSectionSize(60);
    design::applyColumnWidths(columns, {{AppRowsModel::version, 60, 80, 120},
                                        {AppRowsModel::size, 70, 84, 110},
                                        {AppRowsModel::lastUsed, 80, 100, 140},
                                        {AppRowsModel::leftovers, 70, 84, 110}});
    design::styleFlatTable(table_, 8);
    design::themeItemView(table_);
    // Must come after setModel(), which gives the view a new selection model. A connection made
    // earlier would listen to the old one.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (syncingSelection_) return;
        const auto rows = table_->selectionModel()->selectedRows();
        // An empty selection is passed on as no app, which clears the store's selection and with
        // it the inspector.
        store_->select(rows.isEmpty()
                           ? std::nullopt
                           : std::optional(rows.first().data(AppRowsModel::idRole).toString().toStdString()));
    });
    connect(table_, &QTableView::customContextMenuRequested, this, &AppsPage::showMenu);
    // A repaint is enough here, because the delegate asks the cache again for each cell it draws.
    connect(&icons_, &AppIconCache::arrived, table_->viewport(), qOverload<>(&QWidget::update));
    connect(table_, &QTableView::doubleClicked, this,
            [this](const QModelIndex& at) { revealApps(workspace_, selectedTargets(at)); });
    return table_;
}

// What the table's place shows when no app is listed: why, and the way back.
// The two empty states stand in the card's first 240 points.
QWidget* AppsPage::buildEmpty() {
    auto* empty = new QWidget(faces_);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    noApps_ = new design::EmptyState(design::symbol("square.dashed"),
                                     QStringLiteral("No apps were found in Applications."), QString(), empty);
    noApps_->setAction(
        QStringLiteral("Scan again"), [this] { store_->reload(); }, design::EmptyState::ActionPlace::belowMessage);
    noMatch_ =
        new design::EmptyState(design::symbol("magnifyingglass"),
                               QStringLiteral("No apps match the search or the unused filter."), QString(), empty);
    noMatch_->setAction(
        QStringLiteral("Clear filters"),
        [this] {
            // Clearing the field or the switch sends a signal only if its value really changes.
            // The store is therefore also set directly, so both filters end up off even if a
            // widget was already clear.
            search_->lineEdit()->clear();
            store_->setQuery("");
            unused_->setChecked(false);
            store_->setOnlyUnused(false);
        },
        design::EmptyState::ActionPlace::belowMessage);
    // Both states share one face of the card, and sync() shows one of them at a time.
    for (auto* state : {noApps_, noMatch_}) {
        state->setMinimumHeight(240);
        emptyColumn->addWidget(state);
    }
    emptyColumn->addStretch(1);
    return empty;
}

void AppsPage::addShortcuts() {
    addPageShortcut(this, QKeySequence(QStringLiteral("Ctrl+R")), [this] {
        if (!store_->loading()) store_->reload();
    });
    addPageShortcut(this, QKeySequence(QStringLiteral("Ctrl+F")), [this] { search_->lineEdit()->setFocus(); });
    // Each press undoes one step, innermost first. With a confirmation open and the search
    // unfocused, the first press cancels the confirmation and the second clears the selection.
    addPageShortcut(this, QKeySequence(Qt::Key_Escape), [this] {
        if (search_->lineEdit()->hasFocus()) {
            search_->lineEdit()->clear();
            search_->lineEdit()->clearFocus();
        } else if (store_->confirming()) {
            store_->setConfirming(false);
        } else if (store_->selectedID()) {
            store_->select(std::nullopt);
        }
    });
}

void AppsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Scans when the page is first shown and, if no apps are known, each time it is shown again.
    // Once the store has apps, returning to the page does not start a scan.
    if (store_->apps().empty()) store_->reload();
}

int AppsPage::cardFace() const {
    return faces_->currentIndex();
}
QString AppsPage::emptyText() const {
    // isHidden() reports only an explicit hide, so the answer holds even while the page or this
    // face is not on screen.
    return (noApps_->isHidden() ? noMatch_ : noApps_)->title();
}
QString AppsPage::summaryText() const {
    // Unlike isHidden(), isVisible() is also false while a parent is hidden, so the text is empty
    // until the page itself is shown.
    return summary_->isVisible() ? summary_->text() : QString();
}

// Copies the store's state into the widgets in one pass. The model is refreshed before the
// selection is restored and the face chosen, because both read the proxy's current rows.
void AppsPage::sync() {
    const bool loading = store_->loading();
    rescan_->setText(loading ? QStringLiteral("Scanning\u2026") : QStringLiteral("Rescan"));
    rescan_->setEnabled(!loading);

    const auto& outcome = store_->outcome();
    outcome_->setVisible(outcome.has_value());
    if (outcome) {
        outcome_->setTone(toneOf(outcome->tone));
        outcome_->setTitle(qs(outcome->message));
        QStringList lines;
        // The hint about the Trash is left out for the danger tone. A warning with a reason shows
        // both sentences, joined by a space.
        if (outcome->tone != Logic::Tone::danger) lines << QStringLiteral("You can put them back from the Trash.");
        if (!outcome->reason.empty()) lines << design::oneLine(qs(outcome->reason));
        outcome_->setMessage(lines.isEmpty() ? std::nullopt : std::optional(lines.join(QLatin1Char(' '))));
    }

    unused_->setText(QStringLiteral("Unused for ") + qs(design::OrvelText::count(store_->unusedDays(), "day")));
    if (unused_->isChecked() != store_->onlyUnused()) {
        // Without the blocker, setChecked() would fire toggled and write the value straight back
        // to the store.
        QSignalBlocker block(unused_);
        unused_->setChecked(store_->onlyUnused());
    }
    // The count and the total cover the apps that pass the search and the filter, not everything
    // installed.
    const auto visible = store_->visible();
    int64_t total = 0;
    for (const auto& app : visible) total += app.sizeBytes;
    summary_->setVisible(!(loading && store_->apps().empty()));
    summary_->setText(qs(design::OrvelText::count(static_cast<int64_t>(visible.size()), "app")) +
                      QStringLiteral(" \u00B7 ") + qs(design::OrvelText::bytes(total)));
    design::fadeVisible(measuring_, store_->measuring(), kSpring);

    icons_.request(store_->apps());
    // Covers the model refresh and the reselection. If a filter hides the selected app,
    // clearSelection() below runs; without this flag it would also clear the store's selection and
    // close the inspector.
    syncingSelection_ = true;
    rows_->sync();
    const auto& selected = store_->selectedID();
    QModelIndex at;
    // The row is looked up by path each time, since a reset or a new sort order may have moved it.
    for (int r = 0; selected && r < sorted_->rowCount(); ++r)
        if (sorted_->index(r, 0).data(AppRowsModel::idRole).toString().toStdString() == *selected)
            at = sorted_->index(r, 0);
    if (at.isValid()) {
        // A row that is still selected is left alone; only a lost or different selection is set
        // again.
        if (!table_->selectionModel()->isRowSelected(at.row(), {}))
            table_->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        table_->clearSelection();
    }
    syncingSelection_ = false;

    // The placeholder is only for a scan with nothing to show yet. During a later rescan the known
    // apps stay in the table.
    if (loading && store_->apps().empty()) {
        faces_->setCurrentIndex(0);
    } else if (sorted_->rowCount() > 0) {
        faces_->setCurrentIndex(1);
    } else {
        // An empty table has two causes: no apps at all, or filters that match none. Each has its
        // own message and action.
        const bool none = store_->apps().empty();
        noApps_->setVisible(none);
        noMatch_->setVisible(!none);
        faces_->setCurrentIndex(2);
    }
    // The inspector comes and goes with the selection.
    design::fadeVisible(inspector_, store_->selectedApp() != nullptr, kSelectionSpring);
    inspector_->sync();
}

// A click inside the selection acts on all selected rows, a click elsewhere only on the row under
// the pointer. An invalid index, such as empty space below the rows, gives an empty list.
std::vector<std::string> AppsPage::selectedTargets(const QModelIndex& at) const {
    std::vector<std::string> targets;
    if (!at.isValid()) return targets;
    const auto rows = table_->selectionModel()->selectedRows();
    const bool inSelection = std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.row() == at.row(); });
    if (inSelection)
        for (const auto& r : rows) targets.push_back(r.data(AppRowsModel::idRole).toString().toStdString());
    else
        targets.push_back(sorted_->index(at.row(), 0).data(AppRowsModel::idRole).toString().toStdString());
    return targets;
}

// The actions capture copies of the paths, not indexes, because a sync() may reset the model while
// the menu is open.
QMenu* AppsPage::menuFor(const QPoint& at) {
    const auto targets = selectedTargets(table_->indexAt(at));
    auto* menu = new QMenu(this);
    auto* show = menu->addAction(QStringLiteral("Show Leftovers"));
    // Only a single target enables this action, and its handler relies on that when it calls
    // front().
    show->setEnabled(targets.size() == 1);
    connect(show, &QAction::triggered, this, [this, targets] { store_->select(targets.front()); });
    connect(menu->addAction(QStringLiteral("Show in Folder")), &QAction::triggered, this,
            [this, targets] { revealApps(workspace_, targets); });
    connect(menu->addAction(QStringLiteral("Copy Path")), &QAction::triggered, this, [this, targets] {
        QString text;
        // Puts one path on each line, with a line break before every path but the first.
        for (const auto& target : targets) text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + qs(target);
        workspace_.copyToClipboard(text);
    });
    return menu;
}

void AppsPage::showMenu(const QPoint& at) {
    auto* menu = menuFor(at);
    // The menu is a child of the page, so without this attribute each one opened would stay in
    // memory until the page closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The point is in viewport coordinates, so the viewport has to do the mapping; the table's own
    // origin also covers the header.
    menu->popup(table_->viewport()->mapToGlobal(at));
}

// Each page gets a store of its own, while the workspace and the icon cache come from the context
// and are held by reference, so they must outlive the page.
QWidget* makeAppsPage(AppContext& context, QWidget* parent) {
    return new AppsPage(AppsStore::make(AppsStoreDeps::system()), context.workspace(), context.appIcons(), parent);
}

} // namespace orvel::app
