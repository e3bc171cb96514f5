/*
 * Shows what can be freed in a summary card and offers the selected items for review in an action
 * bar. The card creates the widgets of all its states once; sync() then reads the model and its
 * scheduler and decides which are visible and what they say. Signals reach the card's sync()
 * through a zero timer that merges bursts into one pass, while the action bar updates on each
 * signal directly. Colours are kept apart in syncColours(), which runs again when the palette
 * changes. The buttons only call the model; nothing is moved here.
 */
#include "app/pages/reclaim/reclaim_hero.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/pages/reclaim/reclaim_model.h"
#include "app/pages/reclaim/reclaim_row.h"
#include "app/services/reclaim_scheduler.h"
#include "design/badge.h"
#include "design/icon_tile.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/shown_time.h"
#include "design/skeleton.h"
#include "design/text_label.h"
#include "design/theme_environment.h"
#include "design/usage_bar.h"

namespace orvel::app {

using design::bytesText;

using design::ColorRole;
using design::qs;
using design::OrvelFont::ui;
using reclaim::ReclaimRisk;

namespace {

// Passing the box to the layout's constructor installs the layout on it, so the box owns the row.
QHBoxLayout* bareRow(QWidget* box, int spacing) {
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

} // namespace

// Splits the disk into the three bar segments, counting disk.important as free. With total 1000,
// important 300 and reclaimable 200, 700 are occupied; 200 of them are freeable, 500 remain used
// and 300 are free, which adds up to 1000 again.
DiskBarFigures diskBarFigures(const reclaim::DiskSpace& disk, bool hasReport, int64_t reclaimable) {
    int64_t used = 0;
    // An overflowing or negative difference counts as nothing used: total 100 and important 120
    // would give -20. The result must not be below 0, because it is the upper bound of the clamp
    // that follows and std::clamp needs its bounds in order.
    if (__builtin_sub_overflow(disk.total, disk.important, &used) || used < 0) used = 0;
    DiskBarFigures f;
    // Freeable space is part of the used space, so it is cut to that; otherwise the used segment
    // would turn negative. Before the first report it is 0, whatever figure was passed in.
    f.freeable = hasReport ? std::clamp<int64_t>(reclaimable, 0, used) : 0;
    f.used = used - f.freeable;
    f.free = disk.important;
    // Keeps the fractions in sync() from dividing by zero when the total is 0.
    f.divisor = disk.total >= 2 ? static_cast<double>(disk.total) : 1.0;
    return f;
}

// Makes a caption over an empty value. The caller puts the box in a layout, and sync() fills the
// value and shows or hides the box as a whole.
ReclaimHero::Figure ReclaimHero::makeFigure(const QString& label) {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* l = new design::TextLabel(label, ui(12, QFont::Medium), ColorRole::textMuted, box);
    l->setAlignment(Qt::AlignRight);
    auto* v = new design::TextLabel(QString(), ui(17, QFont::DemiBold), ColorRole::text, box);
    // Digits of equal width keep the number from shifting sideways when it changes.
    v->setTabularDigits(true);
    v->setAlignment(Qt::AlignRight);
    column->addWidget(l);
    column->addWidget(v);
    return {box, v};
}

// The swatch has no colour yet; syncColours() gives it the colour of the matching bar segment.
ReclaimHero::LegendItem ReclaimHero::makeLegendItem(const QString& label, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = bareRow(box, 6);
    auto* swatch = new QWidget(box);
    swatch->setFixedSize(9, 9);
    row->addWidget(swatch);
    row->addWidget(new design::TextLabel(label, ui(12), ColorRole::text2, box));
    auto* value = new design::TextLabel(QString(), ui(12, QFont::DemiBold), ColorRole::text, box);
    value->setTabularDigits(true);
    row->addWidget(value);
    return {box, swatch, value};
}

// The order at the end matters for a reader of the fields: all widgets exist before syncColours()
// and sync() run, since both use them without null checks.
ReclaimHero::ReclaimHero(ReclaimModel& model, QWidget* parent) : Card(parent), model_(model) {
    setObjectName(QStringLiteral("hero"));
    auto* column = contentLayout();
    column->setSpacing(14);

    auto* top = new QHBoxLayout;
    top->setSpacing(22);
    auto* main = new QVBoxLayout;
    main->setSpacing(2);
    main->addWidget(
        new design::TextLabel(QStringLiteral("Can be freed"), ui(12, QFont::Medium), ColorRole::textMuted, this));
    // The total, the placeholder and the "Not scanned yet" text share one place in the card;
    // sync() shows exactly one of them.
    total_ = new design::TextLabel(QString(), design::OrvelFont::display(40, QFont::DemiBold), ColorRole::accent, this);
    total_->setTabularDigits(true);
    total_->setObjectName(QStringLiteral("total"));
    main->addWidget(total_);
    placeholder_ = new design::Skeleton(150, 34, this);
    auto* placeholderBox = new QVBoxLayout;
    placeholderBox->setContentsMargins(0, 5, 0, 5);
    placeholderBox->addWidget(placeholder_);
    main->addLayout(placeholderBox);
    notScanned_ = new design::TextLabel(QStringLiteral("Not scanned yet"),
                                        design::OrvelFont::display(34, QFont::DemiBold), ColorRole::textMuted, this);
    main->addWidget(notScanned_);
    top->addLayout(main);
    top->addStretch(1);
    free_ = makeFigure(QStringLiteral("Free"));
    disk_ = makeFigure(QStringLiteral("Disk"));
    top->addWidget(free_.box, 0, Qt::AlignBottom);
    top->addWidget(disk_.box, 0, Qt::AlignBottom);
    column->addLayout(top);

    diskBox_ = new QWidget(this);
    auto* stack = new QVBoxLayout(diskBox_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    // The order used, freeable, free is fixed: sync() and syncColours() address the segments by
    // index 0, 1 and 2. The fractions start at 0 and are set once the disk figures are known.
    bar_ = new design::UsageBar(
        {{QStringLiteral("used"), 0, {}}, {QStringLiteral("freeable"), 0, {}}, {QStringLiteral("free"), 0, {}}}, 12,
        diskBox_);
    bar_->setObjectName(QStringLiteral("diskBar"));
    stack->addWidget(bar_);
    auto* legendRow = new QHBoxLayout;
    legendRow->setSpacing(16);
    used_ = makeLegendItem(QStringLiteral("Used"), diskBox_);
    freeable_ = makeLegendItem(QStringLiteral("Can be freed"), diskBox_);
    freeSpace_ = makeLegendItem(QStringLiteral("Free"), diskBox_);
    for (const auto& item : {used_, freeable_, freeSpace_}) legendRow->addWidget(item.box);
    legendRow->addStretch(1);
    stack->addLayout(legendRow);
    column->addWidget(diskBox_);

    // The status line: one of three rows.
    scanning_ = new QWidget(this);
    auto* scanningRow = bareRow(scanning_, 8);
    scanningRow->addWidget(new design::Skeleton(14, 14, scanning_));
    progress_ = new design::TextLabel(QString(), ui(12.5), ColorRole::text2, scanning_);
    progress_->setElideMode(Qt::ElideMiddle);
    // A progress line can be a long path. Ignoring its preferred width keeps it from widening the
    // card, and the label elides the middle instead.
    progress_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    progress_->setObjectName(QStringLiteral("progress"));
    scanning_->setAccessibleName(QStringLiteral("Scanning"));
    scanningRow->addWidget(progress_, 1);
    column->addWidget(scanning_);
    prompt_ = new design::TextLabel(
        QStringLiteral("Press Scan this computer (Ctrl+R) to see what can be freed. Scanning only reads."), ui(12.5),
        ColorRole::text2, this);
    prompt_->setWordWrap(true);
    prompt_->setObjectName(QStringLiteral("prompt"));
    column->addWidget(prompt_);
    scanned_ = new QWidget(this);
    auto* scannedRow = bareRow(scanned_, 8);
    for (ReclaimRisk risk : {ReclaimRisk::safe, ReclaimRisk::review, ReclaimRisk::careful}) {
        // The cast is unchecked, so makeRiskBadge() has to go on returning a design::Badge. The
        // badge is stored with its risk, which is how sync() finds the bytes for it.
        auto* badge = static_cast<design::Badge*>(makeRiskBadge(risk, scanned_));
        badges_.emplace_back(risk, badge);
        scannedRow->addWidget(badge);
    }
    // Wraps rather than pushing the card wider than a narrow window.
    scannedText_ = new design::TextLabel(QString(), ui(12), ColorRole::textMuted, scanned_);
    scannedText_->setWordWrap(true);
    scannedText_->setObjectName(QStringLiteral("scanned"));
    scannedRow->addWidget(scannedText_, 1);
    column->addWidget(scanned_);

    // Merges updates: the first signal starts a zero timer, and further ones return early until it
    // fires, so five signals in a row cause one sync(). The flag is cleared before sync() so that
    // a change signalled during it queues another pass. With this object as the timer's context,
    // nothing fires after the card is gone.
    auto queue = [this] {
        if (queued_) return;
        queued_ = true;
        QTimer::singleShot(0, this, [this] {
            queued_ = false;
            sync();
        });
    };
    auto& s = model_.scheduler();
    // "Scanned …" is told against the time every card shares (the keep-watch card's line too).
    connect(&s, &ReclaimScheduler::lastReportChanged, this, [] { design::ShownTime::instance().moveOn(); });
    connect(&design::ShownTime::instance(), &design::ShownTime::moved, this, queue);
    connect(&s, &ReclaimScheduler::lastReportChanged, this, queue);
    connect(&s, &ReclaimScheduler::isScanningChanged, this, queue);
    connect(&s, &ReclaimScheduler::progressLinesChanged, this, queue);
    connect(&s, &ReclaimScheduler::lastScanWasCancelledChanged, this, queue);
    connect(&s, &ReclaimScheduler::diskChanged, this, queue);
    connect(&model_, &ReclaimModel::candidatesChanged, this, queue);
    syncColours();
    sync();
}

// Writes only colours, and sync() writes only fractions. Each takes the bar's current segments,
// changes its own part and sets them back, so neither undoes the other.
void ReclaimHero::syncColours() {
    const auto& palette = design::paletteOf(this);
    // Listed in the same order as the legend items and the bar's segments, as the loop below pairs
    // all three by index.
    const QColor colours[] = {design::toQColor(palette.textMuted, 0.55), design::toQColor(palette.accent),
                              design::toQColor(palette.chartFree)};
    const LegendItem* items[] = {&used_, &freeable_, &freeSpace_};
    auto segments = bar_->segments();
    for (int i = 0; i < 3; ++i) {
        // HexArgb keeps the alpha in the style sheet; the default name format would drop it, and
        // the used swatch, drawn at 0.55, would no longer match its segment.
        items[i]->swatch->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 2px;").arg(colours[i].name(QColor::HexArgb)));
        segments[i].color = colours[i];
    }
    bar_->setSegments(segments);
}

// Rewrites the card from the current state and remembers nothing between calls, so it may run at
// any time and as often as needed.
void ReclaimHero::sync() {
    const auto& s = model_.scheduler();
    const auto& report = s.lastReport();
    const bool scanning = s.isScanning();

    // Without a report the label is hidden, so its old text can stay.
    if (report) total_->setText(bytesText(model_.reclaimableTotal()));
    total_->setVisible(report.has_value());
    placeholder_->setVisible(!report && scanning);
    notScanned_->setVisible(!report && !scanning);

    // The disk figures are optional. Until they are there, both figures and the bar with its
    // legend stay hidden.
    const auto& disk = s.disk();
    free_.box->setVisible(disk.has_value());
    disk_.box->setVisible(disk.has_value());
    diskBox_->setVisible(disk.has_value());
    if (disk) {
        // The same number that diskBarFigures() takes as free, so this figure and the bar's legend
        // agree. What is free at this moment goes into the tool tip.
        free_.value->setText(bytesText(disk->important));
        free_.box->setToolTip(
            design::plainToolTip(QStringLiteral("Includes purgeable space the system frees by itself. ") +
                                 bytesText(disk->available) + QStringLiteral(" is free right now.")));
        free_.box->setAccessibleName(QStringLiteral("Free ") + free_.value->text());
        disk_.value->setText(bytesText(disk->total));
        disk_.box->setAccessibleName(QStringLiteral("Disk ") + disk_.value->text());
        const auto f = diskBarFigures(*disk, report.has_value(), model_.reclaimableTotal());
        auto segments = bar_->segments();
        segments[0].fraction = static_cast<double>(f.used) / f.divisor;
        segments[1].fraction = static_cast<double>(f.freeable) / f.divisor;
        segments[2].fraction = static_cast<double>(f.free) / f.divisor;
        bar_->setSegments(segments);
        used_.value->setText(bytesText(f.used));
        freeable_.value->setText(bytesText(f.freeable));
        // Without a report the freeable figure is 0 only because nothing has been measured, so its
        // legend entry is hidden.
        freeable_.box->setVisible(report.has_value());
        freeSpace_.value->setText(bytesText(f.free));
        // Sums the bar up in words, since its segments tell their share only by length and colour.
        diskBox_->setAccessibleName(QStringLiteral("Disk: ") + bytesText(f.used) + QStringLiteral(" used, ") +
                                    bytesText(f.freeable) + QStringLiteral(" can be freed, ") + bytesText(f.free) +
                                    QStringLiteral(" free, of ") + bytesText(disk->total));
    }

    // Exactly one of the three rows is visible. During a repeated scan the earlier report still
    // supplies the large total above, while the progress row takes the place of the badges and the
    // scan time.
    scanning_->setVisible(scanning);
    prompt_->setVisible(!scanning && !report);
    scanned_->setVisible(!scanning && report);
    if (scanning) {
        // Only the last entry is shown. A scan that has not reported anything yet gets the fixed
        // text.
        const auto& lines = s.progressLines();
        progress_->setText(lines.empty() ? QStringLiteral("Scanning. Only reads, nothing is changed.")
                                         : design::oneLine(qs(lines.back())));
    } else if (report) {
        for (auto& [risk, badge] : badges_) {
            const int64_t bytes = model_.bytesFor(risk);
            // A risk level with no bytes has no badge, so the row lists only levels that have
            // something to free.
            badge->setVisible(bytes >= 1);
            badge->setText(riskName(risk) + " " + bytesText(bytes));
        }
        QString text = QStringLiteral("Scanned ") +
                       qs(design::OrvelText::relative(report->scannedAt, design::ShownTime::instance().now()));
        if (s.lastScanWasCancelled()) text += QStringLiteral(" \u00B7 last scan was cancelled");
        scannedText_->setText(text);
    }
}

// The event is passed on to Card in either case, so the base class can react to the palette as
// well.
bool ReclaimHero::event(QEvent* event) {
    // The bar and the legend's swatches hold colours of the palette in force.
    if (event->type() == design::paletteEnvironmentEvent()) syncColours();
    return Card::event(event);
}

// Collects the visible texts in reading order. Visibility is asked relative to this card, so it
// also works when the card itself is not on screen.
QStringList ReclaimHero::texts() const {
    QStringList list;
    std::vector<std::pair<QPoint, QString>> found;
    for (auto* label : findChildren<design::TextLabel*>())
        if (label->isVisibleTo(this)) found.push_back({label->mapTo(this, QPoint()), label->text()});
    for (auto* badge : findChildren<design::Badge*>())
        if (badge->isVisibleTo(this)) found.push_back({badge->mapTo(this, QPoint()), badge->text()});
    // Sorts by the top edge, then by the left: positions (200, 40), (10, 60) and (10, 40) come out
    // as (10, 40), (200, 40), (10, 60). Tops are compared exactly, so texts in one row whose tops
    // differ by a pixel are ordered by that pixel.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    for (auto& [at, text] : found) list << text;
    return list;
}

// The summary and the button's text start empty, so the closing sync() has to fill them before the
// bar is shown.
ReclaimSelectionBar::ReclaimSelectionBar(ReclaimModel& model, QWidget* parent)
    : design::ActionBar(parent), model_(model) {
    setObjectName(QStringLiteral("selectionBar"));
    QHBoxLayout* row = this->row();
    row->addWidget(
        new design::IconTile(design::symbol("trash"), 30, 8, 14, ColorRole::accentSoft, ColorRole::accent, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    summary_ = new design::TextLabel(QString(), ui(13.5, QFont::DemiBold), ColorRole::text, this);
    summary_->setTabularDigits(true);
    texts->addWidget(summary_);
    texts->addWidget(new design::TextLabel(QStringLiteral("You can put them back from the Trash."), ui(12),
                                           ColorRole::textMuted, this));
    row->addLayout(texts);
    row->addStretch(1);
    deselect_ = new design::OrvelButton(QStringLiteral("Deselect all"), design::OrvelButton::Style::outline, this);
    connect(deselect_, &QPushButton::clicked, this, [this] { model_.clearSelection(); });
    row->addWidget(deselect_);
    move_ = new design::OrvelButton(QString(), design::OrvelButton::Style::primary, this);
    move_->setAccessibleDescription(
        QStringLiteral("Opens the exact list of files. Nothing is moved until you confirm there."));
    connect(move_, &QPushButton::clicked, this, [this] { model_.openReview(); });
    row->addWidget(move_);
    // Connected straight to sync(), without the card's timer, so the bar is up to date as soon as
    // the signal returns. The scanning signal is needed because the state of the move button
    // depends on it.
    connect(&model_, &ReclaimModel::selectedChanged, this, &ReclaimSelectionBar::sync);
    connect(&model_, &ReclaimModel::candidatesChanged, this, &ReclaimSelectionBar::sync);
    connect(&model_.scheduler(), &ReclaimScheduler::isScanningChanged, this, &ReclaimSelectionBar::sync);
    sync();
}

QString ReclaimSelectionBar::summary() const {
    return summary_->text();
}

// The summary and the button are built from the same two strings, so they cannot name different
// amounts. The bar does not hide itself when nothing is selected; that is not decided here.
void ReclaimSelectionBar::sync() {
    const auto n = static_cast<int64_t>(model_.selected().size());
    const QString count = qs(design::OrvelText::count(n, "item"));
    const QString bytes = bytesText(model_.selectedBytes());
    summary_->setText(count + QStringLiteral(" selected \u00B7 ") + bytes);
    move_->setText(QStringLiteral("Move ") + count + QStringLiteral(" (") + bytes + QStringLiteral(") to Trash\u2026"));
    // While a scan runs the review cannot be opened from here, but the selection can still be
    // cleared.
    move_->setEnabled(!model_.scheduler().isScanning());
}

} // namespace orvel::app
