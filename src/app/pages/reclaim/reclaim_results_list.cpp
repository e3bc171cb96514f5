/*
 * Draws the scan's findings as one list and turns clicks, keys and menu choices on a row into
 * calls on the page model or the workspace. ReclaimResultsModel supplies the rows, a delegate
 * paints them, and partRect() alone decides where a part lies, so what is drawn and what reacts
 * share the same rectangles. Opening, folding and ticking change ReclaimModel, and its signals
 * then bring the rows up to date. An open finding is followed by a row of its own holding a real
 * widget, which showDetails() creates once that row exists and rowHeight() asks for its height.
 */
#include "app/pages/reclaim/reclaim_results_list.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

#include "app/pages/reclaim/reclaim_model.h"
#include "app/pages/reclaim/reclaim_results_model.h"
#include "app/pages/reclaim/reclaim_row.h"
#include "app/shell/workspace.h"
#include "design/badge.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/shape.h"
#include "design/text_label.h"
#include "design/theme_environment.h"

namespace orvel::app {

using design::ColorRole;
using design::qs;
using design::OrvelFont::ui;
using reclaim::ReclaimAction;
using reclaim::ReclaimCandidate;
using reclaim::ReclaimRisk;
using Kind = ReclaimResultRow::Kind;

namespace {

// Sections: 10 between them, a divider with 8 below, the header line padded 2, the rows 4 below it.
constexpr int kSectionGap = 10, kDividerBelow = 8, kHeaderPad = 2, kHeaderLine = 26, kRowsTop = 4;
// Findings: padded 6 and 7, a 36 high main line, the command box or the explanation indented 64.
constexpr int kPadX = 6, kPadY = 7, kLine = 36, kMark = 16, kSpacing = 10, kTile = 28, kSizeMin = 70, kChevron = 12,
              kIndent = 64, kCommandGap = 6;
// Serves as button label, control name and menu entry at once. paintCommand() and
// triggerMenuEntry() compare against it, so the places must keep sharing this one constant.
const QString kCopyCommand = QStringLiteral("Copy command");

// The switch has no default, so a compiler can warn when a risk is added; a value outside the enum
// gives an empty sentence.
QString sentence(ReclaimRisk risk) {
    switch (risk) {
    case ReclaimRisk::safe: return QStringLiteral("Rebuilds by itself. Removing it only costs time.");
    case ReclaimRisk::review: return QStringLiteral("Probably fine. Have a look first.");
    case ReclaimRisk::careful: return QStringLiteral("Could be hard to replace. Check each one.");
    }
    return {};
}

const QString kInfoSentence = QStringLiteral("Orvel will not remove these. Not counted in the totals.");

QString countText(int64_t count) {
    return qs(design::OrvelText::count(count, "item"));
}

// The header's link reads differently by state, so its width changes too: partRect() measures this
// same text to place the link and to end the fold area before it.
QString selectText(const ReclaimResultRow& row) {
    return row.allSelected ? QStringLiteral("Deselect") : QStringLiteral("Select all");
}

// The one test for whether a row carries a command box. Height, box, button and text all ask it,
// so they agree; opening the finding makes it false and the row loses the box.
bool showsCommand(const ReclaimResultRow& row) {
    return row.kind == Kind::finding && !row.open && row.candidate->action == ReclaimAction::systemCommand &&
           row.candidate->commandPreview.has_value();
}

QFont titleFont() {
    return ui(13.5, QFont::DemiBold);
}

// A figure with tabular digits, right-aligned and centred vertically in `box`.
void drawFigure(QPainter& painter, const QRectF& box, const QString& text) {
    // The text is placed by its baseline: the box's top, plus half the height left over, plus the
    // ascent. In a box 36 high with a font 16 high and an ascent of 12, the baseline is 10 + 12 =
    // 22 below the top.
    const QFontMetricsF metrics(painter.font());
    const double width = design::tabularAdvance(painter.font(), text);
    design::drawTabular(painter, text,
                        QPointF(box.right() - width, box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent()));
}

// The chevron of a header or a finding, turned a quarter while open.
void paintChevron(QPainter& painter, const QRectF& box, bool open, const QColor& color) {
    // Moving the origin to the centre of the box makes the quarter turn happen in place. The save
    // and restore keep that transform from reaching whatever is painted next.
    painter.save();
    painter.translate(box.center());
    if (open) painter.rotate(90);
    design::Symbols::paint(painter, design::symbol("chevron.right"), QRectF(-6, -6, 12, 12), color, 10.5);
    painter.restore();
}

} // namespace

// Paints the header and finding rows and places the widgets of the detail rows. It keeps no state:
// hover, press, focus and geometry are read from the list on each call, which is why the list has
// to repaint when one of them changes.
class ReclaimResultsDelegate : public QStyledItemDelegate {
public:
    explicit ReclaimResultsDelegate(ReclaimResultsList& list) : QStyledItemDelegate(&list), list_(list) {}

    // The view takes row heights from here, so a change of height shows only after the view lays
    // its items out again.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return QSize(list_.viewport()->width(), list_.rowHeight(index.row()));
    }

    // Qt places index widgets through this call as well. The width left, 600 - 64 - 6 = 530 in a
    // viewport of 600, must equal the one rowHeight() passes to heightForWidth(), or the
    // explanation would be cut off or leave a gap.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const QRect r = option.rect;
        editor->setGeometry(r.left() + kIndent, r.top(), std::max(0, r.width() - kIndent - kPadX),
                            std::max(0, r.height() - kPadY));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ReclaimResultRow* row = list_.row(index.row());
        if (!row) return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        switch (row->kind) {
        case Kind::riskHeader:
        case Kind::infoHeader: paintHeader(*painter, index.row(), *row); break;
        case Kind::finding: paintFinding(*painter, option, index.row(), *row); break;
        case Kind::detail: break; // the explanation paints itself
        }
        // The ring comes last so that it lies over the row's own painting. Its pen is 2 wide and
        // centred on the outline, so moving the outline in by 1 keeps the stroke inside the row.
        if (list_.hasFocus() && list_.currentIndex() == index && row->kind != Kind::detail) {
            QPen ring(color(ColorRole::accent), 2);
            painter->setPen(ring);
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -1), 8, 8);
        }
        painter->restore();
    }

private:
    QColor color(ColorRole role) const { return design::toQColor(design::paletteOf(&list_).color(role)); }

    // Works inwards from both ends of the fold area: chevron, badge and count from the left, the
    // total from the right. The sentence gets what remains and is shortened to fit.
    void paintHeader(QPainter& painter, int index, const ReclaimResultRow& row) const {
        const design::Palette& p = design::paletteOf(&list_);
        const QRect fold = list_.partRect(index, ReclaimResultsList::Part::fold);
        const QRect cell = list_.visualRect(list_.rows().index(index));
        // Measured back up from the header line: with that line at y 121 the divider lies at 121 -
        // 2 - 8 - 1 = 110, right under the gap of a row that starts at 100.
        painter.fillRect(QRectF(cell.left(), fold.top() - kHeaderPad - kDividerBelow - 1, cell.width(), 1),
                         color(ColorRole::border));
        double x = fold.left();
        const double middle = fold.center().y() + 0.5;
        paintChevron(painter, QRectF(x, middle - 6, kChevron, 12), row.open, color(ColorRole::textMuted));
        x += kChevron + kSpacing;
        const bool info = row.kind == Kind::infoHeader;
        // The return value is added to x as the width the badge took; the 400 is only the room
        // offered, not the space used.
        x += design::Badge::paint(painter, QRectF(x, fold.top(), 400, fold.height()),
                                  info ? QStringLiteral("Information") : riskName(row.risk),
                                  info ? design::OrvelTone::info : riskTone(row.risk), p,
                                  info ? design::symbol("info.circle.fill") : riskSymbol(row.risk)) +
             kSpacing;
        const QString count = countText(row.count);
        painter.setFont(ui(12.5, QFont::Medium));
        painter.setPen(color(ColorRole::text2));
        const double countWidth = QFontMetricsF(painter.font()).horizontalAdvance(count);
        painter.drawText(QRectF(x, fold.top(), countWidth + 1, fold.height()), Qt::AlignLeft | Qt::AlignVCenter, count);
        x += countWidth + kSpacing;
        // QRect::right() is left + width - 1, so the true edge needs the 1 added back. The same
        // correction recurs wherever a right edge is computed from a QRect.
        double sentenceRight = fold.right() + 1;
        if (!info) {
            const QString total = qs(design::OrvelText::bytes(row.total));
            const QFont font = ui(13.5, QFont::DemiBold);
            painter.setFont(font);
            painter.setPen(color(ColorRole::text));
            const double totalWidth = design::tabularAdvance(font, total);
            drawFigure(painter, QRectF(fold.right() + 1 - totalWidth, fold.top(), totalWidth, fold.height()), total);
            sentenceRight -= totalWidth + 8;
            const QRect select = list_.partRect(index, ReclaimResultsList::Part::select);
            painter.setFont(ui(12, QFont::Medium));
            // 1 is the position of the select link among a risk header's controls. It depends on
            // controls() adding the fold button first and this link second.
            const bool pressed = list_.pressedRow() == index && list_.pressedControl() == 1;
            painter.setPen(design::toQColor(p.accent, pressed ? 0.6 : 1.0));
            painter.drawText(select, Qt::AlignCenter, selectText(row));
        }
        const QString say = info ? kInfoSentence : sentence(row.risk);
        painter.setFont(ui(12));
        painter.setPen(color(ColorRole::textMuted));
        // In a narrow window the badge, count and total may leave less than nothing; the clamp
        // turns that into zero width instead of a negative one.
        const double width = std::max(0.0, sentenceRight - x);
        painter.drawText(QRectF(x, fold.top(), width, fold.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(painter.font()).elidedText(say, Qt::ElideRight, width));
    }

    // Lays the row out from the right: chevron, then size, and the texts take the room up to the
    // size. The tick box and the open area come from partRect(), so the painted row matches what a
    // click hits.
    void paintFinding(QPainter& painter, const QStyleOptionViewItem& option, int index,
                      const ReclaimResultRow& row) const {
        const ReclaimCandidate& c = *row.candidate;
        const QRectF r(option.rect);
        if (list_.hoveredRow() == index) design::fillRounded(painter, r, 8, color(ColorRole::surface2));
        const QRect check = list_.partRect(index, ReclaimResultsList::Part::check);
        // A finding that Orvel cannot remove gets a plain symbol in place of the tick box, in the
        // same square, so titles stay aligned between both sorts.
        if (c.isRemovableByOrvel()) {
            QStyleOptionButton box;
            box.rect = check;
            box.state = QStyle::State_Enabled | (row.checked ? QStyle::State_On : QStyle::State_Off);
            // 0 is the tick box's position in controls(), where it is added before the open
            // button. Another order there would draw the wrong part as pressed.
            if (list_.pressedRow() == index && list_.pressedControl() == 0) box.state |= QStyle::State_Sunken;
            box.palette = list_.palette();
            list_.style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, &list_);
        } else {
            const bool command = c.action == ReclaimAction::systemCommand;
            design::Symbols::paint(painter, design::symbol(command ? "terminal" : "info.circle"), QRectF(check),
                                   color(ColorRole::textMuted), 12);
        }
        const QRect open = list_.partRect(index, ReclaimResultsList::Part::open);
        const double middle = open.center().y() + 0.5;
        const QRectF tile(open.left(), middle - kTile / 2.0, kTile, kTile);
        design::fillRounded(painter, tile, 7, color(ColorRole::surface2));
        design::Symbols::paint(painter, categoryIcon(c.category), tile, color(ColorRole::text2), 13);

        const QRectF chevron(open.right() + 1 - kChevron, middle - 8, kChevron, 16);
        paintChevron(painter, chevron, row.open, color(ColorRole::textMuted));
        const QFont sizeFont = ui(13.5, QFont::DemiBold);
        const QString size = design::bytesText(c.bytes);
        // Sizes narrower than 70 still take 70, so the titles of most rows end at the same place;
        // a longer figure widens its own box and shortens only its own title.
        const double sizeWidth = std::max<double>(kSizeMin, design::tabularAdvance(sizeFont, size));
        const QRectF sizeBox(chevron.left() - kSpacing - sizeWidth, open.top(), sizeWidth, open.height());
        painter.setFont(sizeFont);
        painter.setPen(color(c.isRemovableByOrvel() ? ColorRole::text : ColorRole::textMuted));
        drawFigure(painter, sizeBox, size);

        // Title with its tags over the consequence.
        const double left = tile.right() + kSpacing;
        // The texts run from the tile to 8 before the size. The tile starts at 32 and is 28 wide,
        // so they begin at 60 + 10 = 70 from the row's left edge, the same as the command box at 6
        // + 64.
        const double right = sizeBox.left() - 8;
        const QFontMetricsF titleMetrics(titleFont());
        const QFont consequenceFont = ui(12);
        const QFontMetricsF consequenceMetrics(consequenceFont);
        // Title, a gap of 2 and the consequence are centred as one block on the middle of the main
        // line, not each on its own.
        const double block = titleMetrics.height() + 2 + consequenceMetrics.height();
        const double top = middle - block / 2;
        std::vector<std::pair<QString, design::Symbol>> tags;
        if (c.regenerates)
            tags.push_back({QStringLiteral("Rebuilds itself"), design::symbol("arrow.triangle.2.circlepath")});
        if (c.requiresAppQuit) tags.push_back({QStringLiteral("Quit app first"), design::symbol("power")});
        // The tags are measured before the title because they are never shortened: the title gives
        // way. With 400 between left and right and tags taking 106 with their gaps, the title gets
        // 294.
        double tagsWidth = 0;
        for (const auto& [text, icon] : tags) tagsWidth += 6 + ReclaimTag::widthFor(text);
        const QString title = design::oneLine(qs(c.title));
        const double titleRoom = std::max(0.0, right - left - tagsWidth);
        const QString shownTitle = titleMetrics.elidedText(title, Qt::ElideRight, titleRoom);
        painter.setFont(titleFont());
        painter.setPen(color(ColorRole::text));
        painter.drawText(QRectF(left, top, titleRoom, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         shownTitle);
        // Starts from the width of the title as shown, after shortening, so the tags follow the
        // text directly rather than standing at the end of its room.
        double x = left + titleMetrics.horizontalAdvance(shownTitle);
        for (const auto& [text, icon] : tags) {
            x += 6;
            x += ReclaimTag::paint(painter, QPointF(x, top + (titleMetrics.height() - ReclaimTag::height) / 2), text,
                                   icon, design::paletteOf(&list_));
        }
        painter.setFont(consequenceFont);
        painter.setPen(color(ColorRole::textMuted));
        const double width = std::max(0.0, right - left);
        painter.drawText(QRectF(left, top + titleMetrics.height() + 2, width, consequenceMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         consequenceMetrics.elidedText(design::oneLine(explanationText(c.consequence)), Qt::ElideRight,
                                                       width));

        if (showsCommand(row)) paintCommand(painter, index);
    }

    void paintCommand(QPainter& painter, int index) const {
        const design::Palette& p = design::paletteOf(&list_);
        const QRectF box(list_.commandBox(index));
        design::fillRounded(painter, box, 8, color(ColorRole::surface2));
        design::strokeInside(painter, box, 8, color(ColorRole::border), 0.5);
        const QRect button = list_.partRect(index, ReclaimResultsList::Part::copyCommand);
        // Has to stay as wide as the textWidth in rowHeight(): 10 on the left, then 8, the button
        // and 4 on the right. If they differ, the command wraps into more lines than the row was
        // made for.
        const QRectF text(box.left() + 10, box.top() + 4, button.left() - 8 - (box.left() + 10), box.height() - 8);
        painter.setFont(monoFont(11.5));
        painter.setPen(color(ColorRole::text));
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere, list_.shownCommand(index));
        // The button is found by its name, not by a fixed position. The test for a negative value
        // comes first because no pressed control would otherwise turn into a huge index.
        const bool pressed = list_.pressedRow() == index && list_.pressedControl() >= 0 &&
                             list_.controls(index)[size_t(list_.pressedControl())].name == kCopyCommand;
        design::OrvelButton::paintOutline(painter, QRectF(button), kCopyCommand, p, pressed,
                                          design::symbol("doc.on.doc"));
    }

    ReclaimResultsList& list_;
};

// The order matters. Building rows_ already fills it, before the connection to rowsInserted
// exists, so showDetails() is called once by hand for those rows. setModel() comes earlier because
// setIndexWidget() ignores an index that belongs to another model. With no rows the last index is
// -1 and the loop does not run.
ReclaimResultsList::ReclaimResultsList(ReclaimModel& model, Workspace& workspace, QWidget* parent)
    : design::PaintedList(parent), model_(model), workspace_(workspace), rows_(new ReclaimResultsModel(model, this)) {
    setObjectName(QStringLiteral("resultsList"));
    setFocusPolicy(Qt::StrongFocus);
    setModel(rows_);
    setItemDelegate(new ReclaimResultsDelegate(*this));
    connect(rows_, &QAbstractItemModel::rowsInserted, this, &ReclaimResultsList::showDetails);
    showDetails({}, 0, rows_->rowCount() - 1);
    finishSetup();
}

const ReclaimResultRow* ReclaimResultsList::row(int index) const {
    return rows_->rowAt(index);
}

// Gives each newly inserted detail row its widget. The rows are a flat list, so a valid parent
// means the insertion is not one of them.
void ReclaimResultsList::showDetails(const QModelIndex& parent, int first, int last) {
    if (parent.isValid()) return;
    for (int i = first; i <= last; ++i) {
        const ReclaimResultRow* shown = row(i);
        if (!shown || shown->kind != Kind::detail) continue;
        auto* detail = new ReclaimRowDetail(model_, *shown->candidate, workspace_, viewport());
        // An explanation that changes its height moves the rows under it.
        detail->installEventFilter(this);
        // The view takes ownership of the widget here and deletes it when the row is removed, so
        // nothing in this class frees it.
        setIndexWidget(rows_->index(i), detail);
    }
}

// Reads the rows rather than the page model, so findings in folded sections are left out.
std::vector<std::string> ReclaimResultsList::shownFindings() const {
    std::vector<std::string> ids;
    for (const auto& r : rows_->rows())
        if (r.kind == Kind::finding) ids.push_back(r.candidate->id);
    return ids;
}

int ReclaimResultsList::rowOf(const std::string& id) const {
    return rows_->findingRow(id);
}

// The explanation is the row right after its finding, as refresh() builds them. A finding that is
// shown but closed has another finding, a header or nothing there, and the answer is null.
QWidget* ReclaimResultsList::detail(const std::string& id) const {
    const int at = rowOf(id);
    return at >= 0 && row(at + 1) && row(at + 1)->kind == Kind::detail ? indexWidget(rows_->index(at + 1)) : nullptr;
}

QWidget* ReclaimResultsList::accessibleRowWidget(int index) const {
    const ReclaimResultRow* shown = row(index);
    return shown && shown->kind == Kind::detail ? indexWidget(rows_->index(index)) : nullptr;
}

QString ReclaimResultsList::shownCommand(int index) const {
    const ReclaimResultRow* shown = row(index);
    // Any local program can edit the report, and this text is pasted into a
    // terminal: every character shows, controls as visible marks.
    return shown && showsCommand(*shown) ? design::oneLine(qs(*shown->candidate->commandPreview)) : QString();
}

// Measures with the font and wrapping that paintCommand() draws with; changing one without the
// other gives boxes of the wrong height. The rectangle is over a million high so that only the
// width limits the text, and at least 1 wide for very narrow windows.
int ReclaimResultsList::commandTextHeight(const QString& command, int width) const {
    const QFontMetrics metrics(monoFont(11.5));
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWrapAnywhere, command).height();
}

// Takes what the row has left under the main line. A row 89 high gives 89 - 14 - 36 - 6 = 33,
// which is the 25 of content plus the 8 that rowHeight() added.
QRect ReclaimResultsList::commandBox(int index) const {
    const ReclaimResultRow* shown = row(index);
    const QRect r = visualRect(rows_->index(index));
    if (!shown || !showsCommand(*shown) || !r.isValid()) return {};
    const int left = r.left() + kPadX + kIndent;
    return QRect(left, r.top() + kPadY + kLine + kCommandGap, r.right() + 1 - kPadX - left,
                 r.height() - 2 * kPadY - kLine - kCommandGap);
}

// The heights repeat the offsets used in partRect() and commandBox(), so a spacing changed in one
// must be changed in the others. An index without a row has height 0.
int ReclaimResultsList::rowHeight(int index) const {
    const ReclaimResultRow* shown = row(index);
    if (!shown) return 0;
    switch (shown->kind) {
    case Kind::riskHeader:
    case Kind::infoHeader:
        // An open section below another is 10 + 1 + 8 + 4 + 26 + 4 = 53 high; the first section,
        // folded, is 1 + 8 + 4 + 26 = 39.
        return (shown->firstSection ? 0 : kSectionGap) + 1 + kDividerBelow + 2 * kHeaderPad + kHeaderLine +
               (shown->open ? kRowsTop : 0);
    case Kind::finding: {
        int height = 2 * kPadY + kLine;
        if (showsCommand(*shown)) {
            // In a viewport of 600 the box is 600 - 12 - 64 = 524 wide; a button of 110 leaves 524
            // - 10 - 8 - 110 - 4 = 392 for the text.
            const int boxWidth = viewport()->width() - 2 * kPadX - kIndent;
            const QSizeF button = design::OrvelButton::outlineSize(kCopyCommand, design::symbol("doc.on.doc"));
            const int textWidth = boxWidth - 10 - 8 - int(std::ceil(button.width())) - 4;
            const int content =
                std::max(int(std::ceil(button.height())), commandTextHeight(shownCommand(index), textWidth));
            // The 8 is the padding of 4 above and below the text. With 25 of content the row
            // becomes 50 + 6 + 25 + 8 = 89 high.
            height += kCommandGap + content + 8;
        }
        return height;
    }
    case Kind::detail: {
        QWidget* widget = indexWidget(rows_->index(index));
        // Until showDetails() has put a widget in the row, only the padding below it counts.
        if (!widget) return kPadY;
        const int width = std::max(1, viewport()->width() - kIndent - kPadX);
        const int content = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
        return content + kPadY;
    }
    }
    return 0;
}

// Painting, hit-testing and accessibility take their rectangles from here. A part the row's kind
// does not have gives an empty rectangle, and so does a row that is not laid out.
QRect ReclaimResultsList::partRect(int index, Part part) const {
    const ReclaimResultRow* shown = row(index);
    const QRect r = visualRect(rows_->index(index));
    if (!shown || !r.isValid()) return {};
    if (shown->kind == Kind::riskHeader || shown->kind == Kind::infoHeader) {
        // Skips the gap, the divider and the padding: a later section whose row starts at y 100
        // has its line at 100 + 10 + 1 + 8 + 2 = 121.
        const int top = r.top() + (shown->firstSection ? 0 : kSectionGap) + 1 + kDividerBelow + kHeaderPad;
        const QRect line(r.left(), top, r.width(), kHeaderLine);
        const bool info = shown->kind == Kind::infoHeader;
        const int selectWidth =
            info ? 0 : int(std::ceil(QFontMetricsF(ui(12, QFont::Medium)).horizontalAdvance(selectText(*shown)))) + 12;
        // The link stands at the right end and the fold area stops 10 before it, so the two never
        // overlap. In a row 600 wide, a text of 50 makes the link 62 wide from 538, and the fold
        // area is 528 wide.
        const QRect select(line.right() + 1 - selectWidth, top, selectWidth, kHeaderLine);
        if (part == Part::select) return info ? QRect() : select;
        if (part == Part::fold)
            return info ? line : QRect(line.left(), top, select.left() - kSpacing - line.left(), kHeaderLine);
        return {};
    }
    if (shown->kind != Kind::finding) return {};
    // The middle of the main line, not of the row, so the tick box stays beside the title when a
    // command box makes the row taller.
    const int middle = r.top() + kPadY + kLine / 2;
    const int checkLeft = r.left() + kPadX;
    switch (part) {
    case Part::check: return QRect(checkLeft, middle - kMark / 2, kMark, kMark);
    case Part::open: {
        const int left = checkLeft + kMark + kSpacing;
        return QRect(left, r.top() + kPadY, r.right() + 1 - kPadX - left, kLine);
    }
    case Part::copyCommand: {
        const QRect box = commandBox(index);
        // Without a command box there is no button either, which covers open findings and those
        // without a command.
        if (box.isEmpty()) return {};
        const QSizeF size = design::OrvelButton::outlineSize(kCopyCommand, design::symbol("doc.on.doc"));
        const int width = int(std::ceil(size.width())), height = int(std::ceil(size.height()));
        return QRect(box.right() + 1 - 4 - width, box.center().y() - height / 2, width, height);
    }
    case Part::fold:
    case Part::select: break;
    }
    return {};
}

// Changes only the page model. The detail row appears or goes when the row model rebuilds on
// expandedChanged.
void ReclaimResultsList::toggleOpen(const std::string& id) {
    model_.setExpanded(id, !model_.expanded().contains(id));
}

// Describes what can be clicked in a row, in an order the delegate relies on for its pressed
// states. The actions capture the model, a risk, an id or a shared candidate, never the row
// itself, because a rebuild may replace the rows before an action runs.
std::vector<design::PaintedControl> ReclaimResultsList::controls(int index) const {
    using design::PaintedControl;
    const ReclaimResultRow* shown = row(index);
    if (!shown) return {};
    ReclaimModel* model = &model_;
    std::vector<PaintedControl> list;
    if (shown->kind == Kind::riskHeader) {
        const ReclaimRisk risk = shown->risk;
        const QString count = countText(shown->count);
        list.push_back(
            PaintedControl::button(riskName(risk) + ", " + count + ", " + qs(design::OrvelText::bytes(shown->total)),
                                   partRect(index, Part::fold), true, [model, risk] { model->toggleSection(risk); }));
        list.push_back(PaintedControl::button(
            (shown->allSelected ? QStringLiteral("Deselect all ") : QStringLiteral("Select all ")) + riskName(risk) +
                QStringLiteral(" items"),
            partRect(index, Part::select), true, [model, risk] {
                // Asked again at the moment of the click, so the action follows the selection as
                // it is then and not as it was when the control was made.
                if (model->allSelected(risk))
                    model->deselectAll(risk);
                else
                    model->selectAll(risk);
            }));
        return list;
    }
    if (shown->kind == Kind::infoHeader) {
        list.push_back(PaintedControl::button(
            QStringLiteral("Information, ") + countText(shown->count) + QStringLiteral(", not counted in totals"),
            partRect(index, Part::fold), true, [model] { model->setInfoCollapsed(!model->infoCollapsed()); }));
        return list;
    }
    if (shown->kind != Kind::finding) return list;
    const auto candidate = shown->candidate;
    const QString title = design::oneLine(qs(candidate->title));
    const QString size = design::bytesText(candidate->bytes);
    // Both branches add exactly one control, so the open button is second in either case.
    if (candidate->isRemovableByOrvel())
        list.push_back(PaintedControl::toggle(QStringLiteral("Select ") + title + ", " + size,
                                              partRect(index, Part::check), shown->checked,
                                              [model, candidate] { model->toggle(*candidate); }));
    else
        list.push_back(PaintedControl::text(candidate->action == ReclaimAction::systemCommand
                                                ? QStringLiteral("Command only, cannot be selected")
                                                : QStringLiteral("Information only, cannot be selected"),
                                            partRect(index, Part::check)));
    // This method is const, while the action it hands out has to call toggleOpen(), which is not.
    auto* self = const_cast<ReclaimResultsList*>(this);
    auto open = PaintedControl::button(
        title + ", " + riskName(candidate->risk) + ", " + size + ". " +
            design::oneLine(explanationText(candidate->consequence)),
        partRect(index, Part::open), true, [self, id = candidate->id] { self->toggleOpen(id); });
    open.tip = shown->open ? QStringLiteral("Hides details") : QStringLiteral("Shows evidence and exact paths");
    list.push_back(std::move(open));
    if (showsCommand(*shown)) {
        Workspace* ws = &workspace_;
        auto copy = PaintedControl::button(kCopyCommand, partRect(index, Part::copyCommand), true,
                                           [ws, text = qs(*candidate->commandPreview)] { ws->copyToClipboard(text); });
        copy.tip = QStringLiteral("Copy to paste in a terminal yourself. Orvel never runs it.");
        list.push_back(std::move(copy));
    }
    return list;
}

QString ReclaimResultsList::accessibleRowName(int index) const {
    const ReclaimResultRow* shown = row(index);
    if (!shown) return {};
    switch (shown->kind) {
    case Kind::riskHeader: return riskName(shown->risk);
    case Kind::infoHeader: return QStringLiteral("Information");
    case Kind::finding: return design::oneLine(qs(shown->candidate->title));
    case Kind::detail: return QStringLiteral("Details of ") + design::oneLine(qs(shown->candidate->title));
    }
    return {};
}

// Only finding and detail rows have a candidate, so headers get no menu. A closed finding with one
// path and no command offers "Show in Folder", "Copy path" and "Show details". Unlike the painted
// button, the command can be copied here while the finding is open too.
QStringList ReclaimResultsList::menuEntries(int index) const {
    const ReclaimResultRow* shown = row(index);
    if (!shown || !shown->candidate) return {};
    const ReclaimCandidate& c = *shown->candidate;
    QStringList entries;
    if (!c.paths.empty()) {
        entries << QStringLiteral("Show in Folder");
        entries << (c.paths.size() == 1 ? QStringLiteral("Copy path") : QStringLiteral("Copy paths"));
    }
    if (c.commandPreview) entries << kCopyCommand;
    entries << (model_.expanded().contains(c.id) ? QStringLiteral("Hide details") : QStringLiteral("Show details"));
    return entries;
}

void ReclaimResultsList::triggerMenuEntry(int index, const QString& entry) {
    const ReclaimResultRow* shown = row(index);
    // The rows may have changed since the menu opened, so the entry is checked against what this
    // row offers now. This also guarantees that paths.front() and the command read below exist.
    if (!shown || !shown->candidate || !menuEntries(index).contains(entry)) return;
    // Holds its own share of the candidate, so it outlives the row if an action makes the rows
    // rebuild.
    const auto c = shown->candidate;
    if (entry == QStringLiteral("Show in Folder")) {
        ReclaimModel::showInFinder(workspace_, c->paths.front());
    } else if (entry.startsWith(QStringLiteral("Copy path"))) {
        QStringList paths;
        for (const auto& p : c->paths) paths << qs(p);
        workspace_.copyToClipboard(paths.join(QLatin1Char('\n')));
    } else if (entry == kCopyCommand) {
        workspace_.copyToClipboard(qs(*c->commandPreview));
    } else {
        toggleOpen(c->id);
    }
}

void ReclaimResultsList::rowMenuRequested(int index, const QPoint& at) {
    const QStringList entries = menuEntries(index);
    if (entries.isEmpty()) return;
    QMenu menu(this);
    for (const QString& entry : entries) {
        // The entry that shows or hides the details is recognised by its last word and set apart
        // from the copying entries.
        if (entry.endsWith(QStringLiteral("details"))) menu.addSeparator();
        menu.addAction(entry, this, [this, index, entry] { triggerMenuEntry(index, entry); });
    }
    menu.exec(at);
}

// Space and Enter without modifiers act on the current row; other keys go to QListView for moving
// around. Either key folds a header. On a finding Space ticks and Enter opens, but where there is
// nothing to tick Space opens as well.
void ReclaimResultsList::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    const ReclaimResultRow* shown = current.isValid() ? row(current.row()) : nullptr;
    const bool space = event->key() == Qt::Key_Space;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!shown || (!space && !enter) || event->modifiers() != Qt::NoModifier) {
        QListView::keyPressEvent(event);
        return;
    }
    event->accept();
    if (shown->kind == Kind::riskHeader)
        model_.toggleSection(shown->risk);
    else if (shown->kind == Kind::infoHeader)
        model_.setInfoCollapsed(!model_.infoCollapsed());
    else if (shown->kind == Kind::finding && space && shown->candidate->isRemovableByOrvel())
        model_.toggle(*shown->candidate);
    else if (shown->kind == Kind::finding)
        toggleOpen(shown->candidate->id);
}

bool ReclaimResultsList::eventFilter(QObject* watched, QEvent* event) {
    // A widget in the viewport asks for a new layout when its content changes size. The view then
    // measures its rows again, and the delayed form merges several requests into one pass.
    if (event->type() == QEvent::LayoutRequest && watched->parent() == viewport()) scheduleDelayedItemsLayout();
    return design::PaintedList::eventFilter(watched, event);
}

void ReclaimResultsList::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // Without a current row the delegate would have nowhere to draw the focus ring, so the first
    // row becomes current. A row that is current already is kept.
    if (!currentIndex().isValid() && rows_->rowCount() > 0) setCurrentIndex(rows_->index(0));
    viewport()->update();
}

void ReclaimResultsList::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    // The ring depends on hasFocus(), so the rows have to be repainted for it to disappear.
    viewport()->update();
}

} // namespace orvel::app
