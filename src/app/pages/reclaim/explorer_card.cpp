/*
 * Builds a card that shows where disk space goes, drawn from an ExplorerModel it observes. Each
 * change signal leads to rebuild(), which drops the old content widget and builds a new one:
 * header, scanning line, then the area overview or the folder being browsed, unreadable folders
 * and a footer. Progress signals take a shorter path and only replace one label's text. The two
 * row lists are kept between rebuilds, so they must leave the old content before it is deleted.
 * Building rows also fills names_, which a click on a row later reads to tell the model which
 * folder to enter.
 */
#include "app/pages/reclaim/explorer_card.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/pages/reclaim/reclaim_model.h"
#include "app/shell/workspace.h"
#include "design/card.h"
#include "design/framed_box.h"
#include "design/icon_tile.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/size_rows.h"
#include "design/skeleton.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "design/usage_bar.h"
#include "platform/formatters.h"

namespace orvel::app {

using design::bytesText;

using design::ColorRole;
using design::qs;
using design::TextLabel;
using design::OrvelFont::ui;
using reclaim::ExplorerChildren;
using reclaim::ExplorerResult;

namespace {

// Real-number division; a result that is not a number counts as 0.
double ratio(double part, double whole) {
    // Floating-point division by zero gives infinity or NaN instead of failing, and isfinite()
    // rejects both, so neither reaches a bar width or a percentage.
    const double r = part / whole;
    return std::isfinite(r) ? r : 0.0;
}

} // namespace

namespace {

// Takes a function instead of a fixed colour, so each paint asks the current palette and a theme
// change needs no new dot.
class Dot : public design::ThemedWidget {
public:
    Dot(std::function<QColor(const design::Palette&)> color, QWidget* parent)
        : ThemedWidget(parent), color_(std::move(color)) {
        setFixedSize(9, 9);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_(p()));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    std::function<QColor(const design::Palette&)> color_;
};

// A borderless text button in the accent colour, with an optional leading symbol.
class LinkButton : public QAbstractButton {
public:
    // The font is kept in a member because sizeHint() measures with it and paintEvent() draws with
    // it; the two must use the same one or the text is cut. The Maximum policy stops a layout from
    // stretching the button, and with it the clickable area, beyond its text.
    LinkButton(const QString& text, const QFont& font, std::optional<design::Symbol> symbol, QWidget* parent)
        : QAbstractButton(parent), font_(font), symbol_(std::move(symbol)) {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // The symbol takes a square as high as the text line plus a gap of 2, the same offset
        // paintEvent() uses for the text. With a line height of 15 and a text width of 60.3, the
        // hint is ceil(17 + 60.3) + 2 = 80 wide and 15 + 4 = 19 high.
        const QFontMetricsF metrics(font_);
        const double glyph = symbol_ ? metrics.height() + 2 : 0;
        return QSize(int(std::ceil(glyph + metrics.horizontalAdvance(text()))) + 2,
                     int(std::ceil(metrics.height())) + 4);
    }
    // Equal to the size hint, so a narrow layout cannot squeeze the button and cut its text, which
    // paintEvent() does not elide.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // There is no frame to show a press, so the colour fades to 60 % while the button is held
        // down.
        const QColor color = design::toQColor(design::paletteOf(this).accent, isDown() ? 0.6 : 1.0);
        const QFontMetricsF metrics(font_);
        double x = 0;
        if (symbol_) {
            const double side = metrics.height();
            // QFont::pixelSize() is -1 for a font set in points; the symbol then takes 80 % of the
            // line height instead.
            design::Symbols::paint(painter, *symbol_, QRectF(0, (height() - side) / 2, side, side), color,
                                   font_.pixelSize() > 0 ? font_.pixelSize() : side * 0.8);
            x = side + 2;
        }
        painter.setFont(font_);
        painter.setPen(color);
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QFont font_;
    std::optional<design::Symbol> symbol_;
};

// A row of areas or entries: its share of the whole as a percentage, capped at
// 1 for its bar; the first five positions take the chart colours.
design::SizeRow sizeRow(std::string id, const QString& name, int64_t bytes, double share, std::optional<int> position,
                        bool incomplete) {
    // The share comes in as a fraction, where 1 is the whole. A share of 1.08 is written as 108
    // percent, but its bar stops at 1.0, so folders that add up to more than the disk reports do
    // not overrun the row.
    design::SizeRow row;
    row.id = std::move(id);
    row.name = name;
    row.size = (incomplete ? QStringLiteral("at least ") : QString()) + bytesText(bytes);
    row.share = qs(shareText(100 * share));
    row.bar = std::min(share, 1.0);
    // Positions 0 to 4 match the five coloured segments addOverview() puts in the bar, so both use
    // the same index for the same area. Collective rows pass no position and keep the default
    // branch.
    if (position && *position >= 0 && *position < 5) row.branch = *position;
    return row;
}

// Made as a direct child of the card and outside any layout, so it starts hidden. addOverview() or
// addDrill() shows it once it has rows and a place.
design::SizeRowList* sizeList(QWidget* parent) {
    design::SizeRowLook look;
    look.nameFont = ui(13);
    look.sizeFont = ui(13, QFont::DemiBold);
    look.shareFont = ui(12.5);
    look.revealTip = QStringLiteral("Show in Folder");
    look.revealName = QStringLiteral("Show %1 in Folder");
    look.openTip = QStringLiteral("Look inside");
    look.openName = QStringLiteral("Look inside %1");
    auto* list = new design::SizeRowList(look, parent);
    list->hide();
    return list;
}

QPushButton* outlineButton(const QString& text, QWidget* parent) {
    return new design::OrvelButton(text, design::OrvelButton::Style::outline, parent);
}

// Returns a row with an animated placeholder and one text. Callers that need the text label can
// receive it through the last argument, which may be null.
QWidget* spinnerLine(const QString& text, QWidget* parent, design::TextLabel** label = nullptr) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new design::Skeleton(14, 14, row));
    auto* words = new TextLabel(text, ui(12.5), ColorRole::text2, row);
    // Progress texts can be long paths. Ignoring the text's own width lets the label shrink with
    // the card instead of widening it, and eliding in the middle keeps both ends of the path
    // readable.
    words->setElideMode(Qt::ElideMiddle);
    words->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(words, 1);
    if (label) *label = words;
    return row;
}

TextLabel* wrapped(const QString& text, double size, ColorRole role, QWidget* parent,
                   QFont::Weight weight = QFont::Normal) {
    auto* label = new TextLabel(text, ui(size, weight), role, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Shares ownership of the model but holds the workspace only by reference, and the click handlers
// keep a plain pointer to it, so the workspace must outlive the card.
ExplorerCard::ExplorerCard(std::shared_ptr<ExplorerModel> model, bool showsScanButton, Workspace& workspace,
                           QWidget* parent)
    : design::Card(parent), model_(std::move(model)), showsScanButton_(showsScanButton), workspace_(workspace) {
    setObjectName(QStringLiteral("explorerCard"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Queued: a button inside the card changes the model, and the rebuild deletes that button.
    connect(
        model_.get(), &ExplorerModel::changed, this, [this] { rebuild(); }, Qt::QueuedConnection);
    // Needs no queue: the handler only sets a label's text and deletes no widget.
    connect(model_.get(), &ExplorerModel::progressChanged, this, [this] { syncProgress(); });
    // The two lists outlive the rebuilds, so a changed folder updates its rows in place.
    areas_ = sizeList(this);
    areas_->setObjectName(QStringLiteral("areaRows"));
    entries_ = sizeList(this);
    entries_->setObjectName(QStringLiteral("entryRows"));
    auto explorer = model_;
    Workspace* ws = &workspace_;
    // Both lists get the same handlers. Each captures its own list and looks the row up by index
    // at the time of the click, doing nothing when rowAt() finds no row.
    for (design::SizeRowList* list : {areas_, entries_}) {
        connect(list, &design::SizeRowList::revealRequested, this, [list, ws](int row) {
            if (const auto* r = list->rows().rowAt(row)) ws->revealInFileManager(qs(r->path));
        });
        // The row itself carries a one-line form of the name for display. The name passed to the
        // model comes from names_, stored under the same path when the row was built, so the
        // breadcrumb starts from the original name.
        connect(list, &design::SizeRowList::openRequested, this, [this, list, explorer](int row) {
            if (const auto* r = list->rows().rowAt(row)) explorer->drill(names_[r->path], r->path);
        });
    }
    // Must come after the lists are created, because rebuild() hides and reparents both of them
    // first.
    rebuild();
}

// The rebuild waits for the next turn of the event loop, so child widgets are not replaced while
// the palette change is still being handled. With the card as the timer's context, the call is
// dropped if the card is destroyed first.
void ExplorerCard::paletteEnvironmentChanged() {
    design::Card::paletteEnvironmentChanged();
    // The bar's colours and the buttons' glyphs are taken at build time.
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

// Changes the text in place, so frequent progress reports do not rebuild the whole card. The label
// is the one scanningBlock() registered.
void ExplorerCard::syncProgress() {
    if (progressLabel_) progressLabel_->setText(qs(model_->progress()));
}

// Rebuilds everything below the card's content layout from the model's present state. The order of
// the addWidget() calls is the order on screen.
void ExplorerCard::rebuild() {
    for (design::SizeRowList* list : {areas_, entries_}) {
        // A widget deletes its children, so the lists have to move back to the card before the old
        // content goes. They stay hidden unless the new content uses them: the overview shows
        // areas_, a browsed folder shows entries_.
        list->hide();
        list->setParent(this);
    }
    if (content_) {
        // deleteLater() leaves the old content alive until control returns to the event loop.
        // Hiding it first keeps it from taking space in the layout beside the new content.
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(14);
    contentLayout()->addWidget(content_);

    const ExplorerModel& m = *model_;
    const auto& result = m.result();
    column_->addWidget(header());
    if (m.scanning()) column_->addWidget(scanningBlock());
    const auto reconciliation = result ? result->reconciliation() : std::nullopt;
    // Figures need a result, its reconciliation and the disk capacity together. Breadcrumbs then
    // decide the view: none means the overview, one or more means the folder last entered. During
    // a repeated scan the earlier result stays visible below the scanning line.
    if (result && reconciliation && result->capacity) {
        if (!m.crumbs().empty())
            addDrill();
        else
            addOverview(*reconciliation, *result->capacity);
    } else if (!m.scanning() && m.cacheRead()) {
        // Reached only when no scan runs and the model has finished reading its cache, so the card
        // does not claim that nothing was scanned while a stored result may still arrive.
        auto* text = wrapped(result ? QStringLiteral("The system did not report the disk size, so Orvel cannot add the "
                                                     "folders up against it.")
                                    : QStringLiteral("Orvel has not looked at your disk yet. A deep scan reads folder "
                                                     "sizes only and never changes anything."),
                             13, ColorRole::text2, content_);
        text->setObjectName(QStringLiteral("explorerEmpty"));
        column_->addWidget(text);
    }
    // These two depend on the result alone, so they also appear when the capacity is unknown and
    // while a folder is open.
    if (result && !result->denied.empty()) column_->addWidget(deniedFolders(result->denied));
    if (result) column_->addWidget(footer(*result));
    // Qt does not show a child at once when it is added to a parent that is already visible, so
    // the new content is shown explicitly.
    content_->show();
}

QWidget* ExplorerCard::header() {
    auto* row = new QWidget(content_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(
        new TextLabel(QStringLiteral("Where your space is"), ui(15, QFont::DemiBold), ColorRole::text, row));
    line->addStretch(1);
    // Cancel appears during every scan, even on a card made without a scan button, so a scan
    // started elsewhere can still be stopped here.
    if (model_->scanning()) {
        auto* cancel = outlineButton(QStringLiteral("Cancel"), row);
        cancel->setObjectName(QStringLiteral("explorerCancel"));
        cancel->setAccessibleName(QStringLiteral("Cancel the deep scan"));
        auto model = model_;
        connect(cancel, &QPushButton::clicked, this, [model] { model->cancel(); });
        line->addWidget(cancel);
    } else if (showsScanButton_) {
        auto* scan = outlineButton(model_->result() ? QStringLiteral("Scan again") : QStringLiteral("Deep scan"), row);
        scan->setObjectName(QStringLiteral("explorerScan"));
        scan->setAccessibleName(QStringLiteral("Deep scan: measure where space is used"));
        auto model = model_;
        connect(scan, &QPushButton::clicked, this, [model] { model->deepScan(); });
        line->addWidget(scan);
    }
    return row;
}

QWidget* ExplorerCard::scanningBlock() {
    auto* row = spinnerLine(qs(model_->progress()), content_, nullptr);
    row->setObjectName(QStringLiteral("explorerScanning"));
    // spinnerLine() adds a single TextLabel, and findChild() returns that one. Another TextLabel
    // placed before it in the row could receive the progress text instead.
    progressLabel_ = row->findChild<TextLabel*>();
    row->setAccessibleName(QStringLiteral("Scanning. ") + qs(model_->progress()));
    return row;
}

// Draws the whole disk in two scales: the bar measures against total capacity, the rows below
// against used space. The bar colours five areas, while the list names twelve before it starts to
// group them.
void ExplorerCard::addOverview(const reclaim::Reconciliation& rec, const reclaim::ExplorerCapacity& capacity) {
    const auto& p = this->p();
    // Summary: figures, bar, purgeable sentence.
    auto* summary = new QWidget(content_);
    summary->setObjectName(QStringLiteral("explorerSummary"));
    summary->setAccessibleName(bytesText(rec.used) + QStringLiteral(" used of ") + bytesText(capacity.total) +
                               QStringLiteral(", ") + bytesText(capacity.available) + QStringLiteral(" free. ") +
                               bytesText(rec.attributed) + QStringLiteral(" accounted for, ") +
                               bytesText(rec.remainder) + QStringLiteral(" not accounted for."));
    auto* sumColumn = new QVBoxLayout(summary);
    sumColumn->setContentsMargins(0, 0, 0, 0);
    sumColumn->setSpacing(6);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(6);
    auto* used =
        new TextLabel(bytesText(rec.used), design::OrvelFont::display(26, QFont::DemiBold), ColorRole::text, summary);
    used->setTabularDigits(true);
    figures->addWidget(used, 0, Qt::AlignBottom);
    figures->addWidget(
        new TextLabel(QStringLiteral("used of ") + bytesText(capacity.total), ui(13), ColorRole::text2, summary), 0,
        Qt::AlignBottom);
    figures->addStretch(1);
    figures->addWidget(new TextLabel(bytesText(capacity.available) + QStringLiteral(" free"), ui(13, QFont::DemiBold),
                                     ColorRole::text, summary),
                       0, Qt::AlignBottom);
    sumColumn->addLayout(figures);

    // Bar: the five largest areas, other areas, not accounted for, then free space to the end.
    const double denominator = std::max<double>(static_cast<double>(capacity.total), 1.0);
    QList<design::UsageBar::Segment> segments;
    // Counts what the coloured segments cover, so the rest can be derived. Say the total is 500,
    // the first five areas hold 150, 100, 50, 20 and 10, attributed is 345 and the remainder is
    // 55. The areas cover 330, other is 345 - 330 = 15, and the segments take 0.66, 0.03 and 0.11,
    // leaving 0.20 for free space.
    int64_t barBytes = 0;
    for (size_t i = 0; i < rec.buckets.size() && i < 5; ++i) {
        const auto& b = rec.buckets[i];
        barBytes += b.bytes;
        // A negative byte count is drawn as zero width, because a negative share would have no
        // meaning in the bar.
        segments << design::UsageBar::Segment{qs(b.id), ratio(std::max<int64_t>(b.bytes, 0), denominator),
                                              design::toQColor(design::branchColor(p, static_cast<int>(i)))};
    }
    const int64_t otherBytes = rec.attributed - barBytes;
    segments << design::UsageBar::Segment{QStringLiteral("other"), ratio(std::max<int64_t>(otherBytes, 0), denominator),
                                          design::toQColor(p.textMuted, 0.45)};
    segments << design::UsageBar::Segment{QStringLiteral("unaccounted"),
                                          ratio(std::max<int64_t>(rec.remainder, 0), denominator),
                                          design::toQColor(p.chartOther)};
    // Free space takes what is left: a full-width share is cut at the bar's end.
    segments << design::UsageBar::Segment{QStringLiteral("free"), 1.0, design::toQColor(p.chartFree)};
    auto* bar = new design::UsageBar(segments, 14, summary);
    bar->setObjectName(QStringLiteral("explorerBar"));
    bar->setShape(1, 5);
    sumColumn->addWidget(bar);
    if (rec.purgeable >= 1)
        sumColumn->addWidget(wrapped(
            bytesText(rec.purgeable) + QStringLiteral(" of the used space is purgeable: the system frees it by itself "
                                                      "when needed."),
            12, ColorRole::textMuted, summary));
    column_->addWidget(summary);

    // Rows: the twelve largest areas, the rest in one row, then the unaccounted block.
    auto* list = new QWidget(content_);
    list->setObjectName(QStringLiteral("explorerAreas"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const double used64 = static_cast<double>(rec.used);
    // Measured against used space, so the same area shows a larger share here than in the bar: 150
    // of 400 used is 37.5 %, but 30 % of a 500 total. Used space below 1 gives 0 for each row.
    auto share = [&](int64_t bytes) { return rec.used < 1 ? 0.0 : ratio(static_cast<double>(bytes), used64); };
    int64_t restBytes = 0;
    size_t restCount = 0;
    std::vector<design::SizeRow> areas;
    for (size_t i = 0; i < rec.buckets.size(); ++i) {
        const auto& b = rec.buckets[i];
        // Nothing here sorts, so the buckets must arrive largest first, for these rows as for the
        // bar. With 15 buckets, indexes 0 to 11 get their own rows and the last three are added up
        // as "3 smaller areas".
        if (i >= 12) {
            restBytes += b.bytes;
            ++restCount;
            continue;
        }
        auto row =
            sizeRow(b.id, design::oneLine(qs(b.name)), b.bytes, share(b.bytes), static_cast<int>(i), !b.complete);
        // An area without a path is a plain figure: it can be neither shown in the file manager
        // nor opened.
        row.path = b.path.value_or(std::string());
        names_[row.path] = b.name; // the crumb keeps the name as stored
        row.canReveal = row.canOpen = b.path.has_value();
        areas.push_back(std::move(row));
    }
    if (restCount > 0)
        areas.push_back(sizeRow("", QString::number(restCount) + QStringLiteral(" smaller areas"), restBytes,
                                share(restBytes), std::nullopt, false));
    areas_->setRows(std::move(areas));
    rows->addWidget(areas_);
    // rebuild() hid the list explicitly, and a widget hidden that way stays hidden when its parent
    // is shown.
    areas_->show();
    rows->addSpacing(8);
    rows->addWidget(remainderBlock(rec));
    column_->addWidget(list);
}

QWidget* ExplorerCard::remainderBlock(const reclaim::Reconciliation& rec) {
    auto* block = new QWidget(content_);
    block->setObjectName(QStringLiteral("explorerRemainder"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Already a percentage, unlike the fraction sizeRow() takes, so it goes to shareText() as it
    // is: a remainder of 55 out of 400 used gives 13.75. With no used space it is 0.
    const double q = rec.used > 0 ? ratio(static_cast<double>(rec.remainder), static_cast<double>(rec.used)) * 100 : 0;
    block->setAccessibleName(QStringLiteral("Not accounted for: ") + bytesText(rec.remainder) + QStringLiteral(", ") +
                             qs(shareText(q)) + QStringLiteral(" of used space."));
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    line->addWidget(new Dot([](const design::Palette& p) { return design::toQColor(p.chartOther); }, block));
    line->addWidget(new TextLabel(QStringLiteral("Not accounted for: ") + bytesText(rec.remainder),
                                  ui(13, QFont::DemiBold), ColorRole::text, block));
    line->addStretch(1);
    line->addWidget(new TextLabel(qs(shareText(q)), ui(12.5), ColorRole::text2, block));
    column->addLayout(line);
    // Causes are listed only when at least one byte is missing. Otherwise an explanation appears
    // only if the folders exceed the used space; in an exact match the headline stands alone.
    if (rec.remainder >= 1) {
        column->addWidget(
            wrapped(QStringLiteral("This is used space Orvel could not attach to a folder. Likely causes:"), 12.5,
                    ColorRole::text2, block));
        for (const auto& cause : rec.causes) {
            // A widget of its own, so the wrapped sentence's height reaches the column.
            auto* causeBox = new QWidget(block);
            auto* causeRow = new QHBoxLayout(causeBox);
            causeRow->setContentsMargins(0, 0, 0, 0);
            causeRow->setSpacing(6);
            causeRow->addWidget(new TextLabel(QStringLiteral("\u2022"), ui(12.5), ColorRole::textMuted, causeBox), 0,
                                Qt::AlignTop);
            auto* text = wrapped(qs(cause.text), 12.5, ColorRole::text2, causeBox);
            text->setObjectName(QStringLiteral("cause"));
            causeRow->addWidget(text, 1);
            column->addWidget(causeBox);
        }
    } else if (rec.attributedExceedsUsed) {
        column->addWidget(
            wrapped(QStringLiteral("The folders add up to slightly more than the system reports (hard links "
                                   "and clones share space), so nothing is missing."),
                    12.5, ColorRole::text2, block));
    }
    return block;
}

// Builds the path back from the open folder: a link to all areas, a link for each folder on the
// way, and the last folder as plain text because it is already open. For crumbs A, B and C, A and
// B are links that pass positions 0 and 1 to goToCrumb().
QWidget* ExplorerCard::breadcrumb() {
    auto* row = new QWidget(content_);
    row->setObjectName(QStringLiteral("breadcrumb"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto model = model_;
    auto* home =
        new LinkButton(QStringLiteral("All areas"), ui(12.5, QFont::Medium), design::symbol("chevron.left"), row);
    home->setObjectName(QStringLiteral("allAreas"));
    home->setAccessibleName(QStringLiteral("Back to all areas"));
    connect(home, &QAbstractButton::clicked, this, [model] { model->goHome(); });
    line->addWidget(home);
    const auto& crumbs = model_->crumbs();
    for (size_t i = 0; i < crumbs.size(); ++i) {
        line->addWidget(new TextLabel(QStringLiteral("/"), ui(12.5), ColorRole::textMuted, row));
        const QString name = design::oneLine(qs(crumbs[i].name));
        if (i + 1 == crumbs.size()) {
            auto* last = new TextLabel(name, ui(12.5, QFont::DemiBold), ColorRole::text, row);
            last->setObjectName(QStringLiteral("lastCrumb"));
            line->addWidget(last);
        } else {
            auto* back = new LinkButton(name, ui(12.5), std::nullopt, row);
            back->setObjectName(QStringLiteral("crumb"));
            back->setAccessibleName(QStringLiteral("Go back to ") + name);
            const int position = static_cast<int>(i);
            connect(back, &QAbstractButton::clicked, this, [model, position] { model->goToCrumb(position); });
            line->addWidget(back);
        }
    }
    line->addStretch(1);
    return row;
}

// Shows the open folder under its breadcrumb: a waiting line while its children load, then its
// entries. If the model has neither, only the breadcrumb appears, so the way back is always there.
void ExplorerCard::addDrill() {
    auto* drill = new QWidget(content_);
    drill->setObjectName(QStringLiteral("explorerDrill"));
    auto* column = new QVBoxLayout(drill);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(breadcrumb());
    const ExplorerModel& m = *model_;
    if (m.loadingChildren()) {
        auto* line = spinnerLine(QStringLiteral("Measuring this folder\u2026"), drill);
        line->setObjectName(QStringLiteral("measuring"));
        column->addWidget(line);
    } else if (const auto& children = m.children()) {
        if (children->items.empty()) {
            auto* nothing = new TextLabel(QStringLiteral("Nothing readable in here."), ui(13), ColorRole::text2, drill);
            nothing->setObjectName(QStringLiteral("nothingReadable"));
            column->addWidget(nothing);
        }
        // Shares here are relative to this folder, not to the disk: an item of 30 in a folder of
        // 120 shows 25 %. The lower limit of 1 covers a folder whose contents add up to zero
        // bytes.
        const double denominator = std::max<double>(static_cast<double>(children->totalBytes()), 1.0);
        std::vector<design::SizeRow> entries;
        for (size_t i = 0; i < children->items.size(); ++i) {
            const auto& item = children->items[i];
            // Completeness is known for the folder as a whole, so one interrupted measurement
            // marks each listed item with "at least". In the overview each area has its own flag.
            auto row =
                sizeRow(item.path, design::oneLine(qs(item.name)), item.bytes,
                        ratio(static_cast<double>(item.bytes), denominator), static_cast<int>(i), !children->complete);
            row.path = item.path;
            names_[row.path] = item.name;
            row.canReveal = true;
            // A file can be shown in the file manager, but only a directory can be opened as the
            // next level.
            row.canOpen = item.isDirectory;
            entries.push_back(std::move(row));
        }
        if (children->smallerCount >= 1)
            entries.push_back(sizeRow(
                "", QString::number(children->smallerCount) + QStringLiteral(" smaller items"), children->smallerBytes,
                ratio(static_cast<double>(children->smallerBytes), denominator), std::nullopt, false));
        entries_->setRows(std::move(entries));
        column->addWidget(entries_);
        entries_->show();
        if (!children->complete) {
            auto* minimum = wrapped(QStringLiteral("The time budget ran out, so sizes here are minimums."), 12.5,
                                    ColorRole::warn, drill);
            minimum->setObjectName(QStringLiteral("minimums"));
            column->addWidget(minimum);
        }
    }
    column_->addWidget(drill);
}

// Expects at least one path; rebuild() leaves the block out when the list is empty. One button
// opens all the folders together.
QWidget* ExplorerCard::deniedFolders(const std::vector<std::string>& denied) {
    const auto count = static_cast<int64_t>(denied.size());
    auto* frame = new design::FramedBox(9, ColorRole::warnSoft, std::nullopt, 1, content_);
    frame->setObjectName(QStringLiteral("explorerFullDiskAccess"));
    auto* box = new QWidget(frame);
    auto* framed = new QVBoxLayout(box);
    framed->setContentsMargins(0, 0, 0, 0);
    framed->setSpacing(8);
    auto* label = new QHBoxLayout;
    label->setSpacing(6);
    label->addWidget(
        new design::IconTile(design::symbol("lock.shield"), 16, 0, 13, ColorRole::warnSoft, ColorRole::warn, box));
    auto* title = new TextLabel(qs(deniedLocationsText(count)), ui(13, QFont::DemiBold), ColorRole::warn, box);
    title->setObjectName(QStringLiteral("deniedTitle"));
    label->addWidget(title, 1);
    framed->addLayout(label);
    framed->addWidget(wrapped(
        QStringLiteral("Your user may not read these folders, so Orvel cannot count them and they show up as "
                       "\"Not accounted for\". Their permissions decide who may read them. Orvel only reads sizes; "
                       "it never changes or deletes anything."),
        12.5, ColorRole::text2, box));
    auto* open = outlineButton(QStringLiteral("Show in Folder"), box);
    open->setAccessibleName(QStringLiteral("Show the folders Orvel could not read in the file manager"));
    Workspace* ws = &workspace_;
    // The paths are copied into the click handler. The vector belongs to the model's result, which
    // a new scan may replace before the button is pressed.
    QStringList paths;
    for (const auto& path : denied) paths << qs(path);
    connect(open, &QPushButton::clicked, this, [ws, paths] { ws->revealInFileManager(paths); });
    framed->addWidget(open, 0, Qt::AlignLeft);
    frame->setContent(box, 12);
    return frame;
}

QWidget* ExplorerCard::footer(const ExplorerResult& result) {
    auto* box = new QWidget(content_);
    box->setObjectName(QStringLiteral("explorerFooter"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    // The age of the scan is worked out against the clock at build time, so the text stays as it
    // is until the next rebuild.
    auto* when = new TextLabel(qs(lastScannedText(result, std::chrono::system_clock::now())), ui(12.5),
                               ColorRole::textMuted, box);
    when->setObjectName(QStringLiteral("lastScanned"));
    column->addWidget(when);
    for (const auto& note : result.notes) column->addWidget(wrapped(qs(note), 12.5, ColorRole::warn, box));
    return box;
}

} // namespace orvel::app
