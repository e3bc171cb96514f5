/*
 * Shows a folder's disk use as a sunburst or treemap beside a legend, with the controls to pick
 * and scan a folder and a breadcrumb to move through it. The card, chart and legend share one
 * DiskMapModel: user actions change its target, mode, focus or hover, and its signals bring the
 * widgets up to date. A state change queues one sync(), which hands the scan result and the
 * focused node to chart and legend; a hover change only repaints them. Both hold raw node
 * pointers, so they keep the result that owns the nodes as well.
 */
#include "app/pages/storage/disk_map_card.h"

#include <cmath>
#include <numbers>

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/pages/storage/storage_texts.h"
#include "app/shell/workspace.h"
#include "design/busy_indicator.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_segmented.h"
#include "design/orvel_text.h"
#include "design/palette.h"
#include "design/plain_text.h"
#include "design/section_header.h"
#include "design/size_rows.h"
#include "design/skeleton.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "platform/app_paths.h"
#include "platform/formatters.h"
#include "storage/volumes.h"

namespace orvel::app {

using design::ColorRole;
namespace OrvelFont = design::OrvelFont;
using design::TextLabel;
using storage::DiskNode;
using Kind = storage::DiskNode::Kind;

QString plainName(std::string_view text) {
    return design::oneLine(design::qs(text));
}

namespace {

QString fileBytes(int64_t bytes) {
    return design::qs(platform::byteCountFile(bytes));
}

// A fixed-size icon for a row. The box is the symbol size plus 4, rounded up, so size 13 gives 17
// by 17. The mouse passes through to the parent, and the colour is looked up from its role at each
// paint rather than stored.
class SymbolView : public design::ThemedWidget {
public:
    SymbolView(const std::string& name, double size, ColorRole role, QWidget* parent = nullptr)
        : ThemedWidget(parent), symbol_(design::symbol(name)), size_(size), role_(role) {
        setFixedSize(static_cast<int>(std::ceil(size + 4)), static_cast<int>(std::ceil(size + 4)));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        design::Symbols::paint(painter, symbol_, rect(), role(role_), size_);
    }

private:
    design::Symbol symbol_;
    double size_;
    ColorRole role_;
};

// A grey disc with a hole and a bar: where the sunburst will be.
class SunburstPlaceholder : public design::ThemedWidget {
public:
    explicit SunburstPlaceholder(QWidget* parent) : ThemedWidget(parent) {
        setFixedSize(260, 260);
        auto* bar = new design::Skeleton(60, 12, this);
        // Centred in the disc: 100 + 60 + 100 and 124 + 12 + 124 both make 260, which keeps the
        // bar inside the 80 wide hole painted below.
        bar->setGeometry(100, 124, 60, 12);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(role(ColorRole::surface2));
        painter.drawEllipse(QRectF(0, 0, 260, 260));
        // The hole is a second disc in the card's surface colour laid over the first, so it has to
        // be painted last.
        painter.setBrush(role(ColorRole::surface));
        painter.drawEllipse(QRectF(90, 90, 80, 80));
    }
};

QWidget* scanningSkeleton(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);
    row->addWidget(new SunburstPlaceholder(box), 0, Qt::AlignTop);
    auto* legend = new QVBoxLayout;
    legend->setSpacing(10);
    for (int i = 0; i < 7; ++i) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(new design::Skeleton(12, 12, box));
        // The name bars shrink by 14 a line, from 180 down to 96 on the seventh, like a list
        // sorted by size.
        line->addWidget(new design::Skeleton(180 - 14 * i, 11, box));
        line->addStretch(1);
        line->addWidget(new design::Skeleton(54, 11, box));
        legend->addLayout(line);
    }
    row->addLayout(legend, 1);
    return box;
}

// The one rule for what can become the focus by a click or from the legend's menu. A folder
// without children would leave nothing to draw, so it is refused just like a file.
bool opensInMap(const DiskNode& node) {
    return node.isDirectory() && !node.children.empty();
}

} // namespace

// Chart

DiskChart::DiskChart(std::shared_ptr<DiskMapModel> model, QWidget* parent)
    : ThemedWidget(parent), model_(std::move(model)) {
    // Without tracking, Qt sends move events only while a button is held, and the hover would not
    // follow the pointer.
    setMouseTracking(true);
    connect(model_.get(), &DiskMapModel::hoverChanged, this, qOverload<>(&QWidget::update));
    connect(model_.get(), &DiskMapModel::stateChanged, this, [this] {
        // Only a change of mode needs a new layout here. A new focus or result arrives through
        // setNode() from the card's queued sync(); until then the chart goes on drawing the old
        // node, which its own result_ keeps alive.
        if (laidMode_ != model_->mode()) relayout();
        update();
    });
}

// The node must belong to the result passed with it. The layout is redone before returning,
// because arcs_ and tiles_ still point at nodes of the previous result. A null node lets go of the
// result and blanks the chart.
void DiskChart::setNode(std::shared_ptr<const storage::DiskScanResult> result, const DiskNode* node) {
    result_ = node ? std::move(result) : nullptr;
    node_ = node;
    relayout();
    update();
}

void DiskChart::resizeEvent(QResizeEvent*) {
    relayout();
}

// Fills the list of the current mode and leaves the other empty. laidMode_ records which one that
// is, and painting, hovering and clicking go by it rather than by the model's mode, so they always
// match the list that was built.
void DiskChart::relayout() {
    laidMode_ = model_->mode();
    arcs_.clear();
    tiles_.clear();
    if (!node_) return;
    if (laidMode_ == DiskMapModel::Mode::treemap) {
        // Tiles are in widget coordinates, so every resize needs new ones. Arcs hold only a ring
        // and angles: the size decides just whether there are any, and paintSunburst() takes the
        // radii from the current size.
        tiles_ = TreemapGeometry::forArea(width(), height()).tiles(*node_);
    } else if (SunburstGeometry::forArea(width(), height()).drawable()) {
        arcs_ = storage::DiskLayout::sunburst(*node_, 4, 0.012);
    }
}

// The hover is kept as an id and looked up below the focused node at each use. An id that is not
// found there gives null, and the centre label falls back to the focused folder.
const DiskNode* DiskChart::hovered() const {
    if (!node_ || !model_->hoverID()) return nullptr;
    return node_->find(*model_->hoverID());
}

// The order is fixed, since paintSunburst() reads the lines by index: name, size, then an optional
// note. The note is the hovered node's share of the focused folder, or the hint to go up when the
// focus has a parent in the chain. At the top folder with no hover there are two lines.
QStringList DiskChart::centreLabel() const {
    if (!node_) return {};
    const DiskNode* found = hovered();
    const DiskNode& shown = found ? *found : *node_;
    QStringList lines{plainName(shown.name()), fileBytes(shown.bytes)};
    if (found)
        lines << QString::number(storage::StorageMath::percent(found->bytes, node_->bytes)) +
                     QStringLiteral("% of folder");
    else if (model_->chain().size() >= 2)
        lines << QStringLiteral("click to go up");
    return lines;
}

// Searches the tiles only, so it is empty in sunburst mode, where tiles_ is empty, and for a
// hovered node that has no tile.
QString DiskChart::hoverBadge() const {
    if (!model_->hoverID()) return {};
    for (const auto& tile : tiles_)
        if (tile.node->hasID(*model_->hoverID()))
            return plainName(tile.node->name()) + QStringLiteral(" · ") + fileBytes(tile.node->bytes);
    return {};
}

void DiskChart::paintEvent(QPaintEvent*) {
    if (!node_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (laidMode_ == DiskMapModel::Mode::treemap)
        paintTreemap(painter);
    else
        paintSunburst(painter);
}

namespace {

QColor fillColor(const design::Palette& palette, const DiskNode& node, int branch, double opacity, bool hot) {
    // Returns before opacity and hover are looked at: this kind keeps one colour at every depth,
    // and only its outline shows that it is hovered. Unreadable nodes do follow both, with the
    // warning colour in place of the branch colour.
    if (node.kind == Kind::other) return design::toQColor(palette.chartOther);
    const design::Color& base = node.kind == Kind::unreadable ? palette.warn : design::branchColor(palette, branch);
    return design::toQColor(base, hot ? 1.0 : opacity);
}

} // namespace

void DiskChart::paintSunburst(QPainter& painter) {
    const auto g = SunburstGeometry::forArea(width(), height());
    if (g.drawable()) {
        const QPointF centre(g.centreX, g.centreY);
        const auto& hover = model_->hoverID();
        for (const auto& arc : arcs_) {
            const bool hot = hover && arc.node->hasID(*hover);
            const double outer = g.outerRadiusOf(arc.ring);
            const double inner = g.innerRadius(arc.ring);
            // Angle 0 at twelve o'clock, growing clockwise; Qt counts degrees anticlockwise from three o'clock.
            const double startDeg = 90.0 - arc.startAngle * 180.0 / std::numbers::pi;
            // An arc over the first quarter, 0 to half pi, starts at 90 degrees and sweeps -90, so
            // it ends at 0, which is Qt's three o'clock.
            const double sweepDeg = -arc.sweep() * 180.0 / std::numbers::pi;
            QPainterPath path;
            // The outline runs along the outer edge, back along the inner edge from the end angle,
            // and closes with a straight side. Moving to the start first matters: arcTo() alone
            // would draw a line from the widget's corner to the arc.
            path.arcMoveTo(QRectF(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer), startDeg);
            path.arcTo(QRectF(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer), startDeg, sweepDeg);
            path.arcTo(QRectF(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner), startDeg + sweepDeg,
                       -sweepDeg);
            path.closeSubpath();
            painter.fillPath(path, fillColor(p(), *arc.node, arc.branch, ringOpacity(arc.ring), hot));
            painter.strokePath(path, QPen(role(hot ? ColorRole::text : ColorRole::surface), hot ? 2 : 1));
        }
    }
    // The centre label, over the hole.
    const QStringList lines = centreLabel();
    // The floor of 40 takes over when the hole is small or absent, as the label is painted even if
    // no ring fits. At 420 by 420 the hole's radius of 49.92 gives a width of about 84.9.
    const double width = std::max(g.centreLabelWidth(), 40.0);
    const QFont nameFont = OrvelFont::ui(13, QFont::DemiBold);
    const QFont sizeFont = OrvelFont::display(18, QFont::DemiBold);
    const QFont noteFont = OrvelFont::ui(10.5);
    const QFontMetricsF nameMetrics(nameFont);
    // Measured with room to spare in height, to learn how tall the wrapped name would be. The
    // height used is then capped at two lines.
    const QRectF nameBounds =
        nameMetrics.boundingRect(QRectF(0, 0, width, 1000), Qt::AlignHCenter | Qt::TextWordWrap, lines.value(0));
    const double nameHeight = std::min(nameBounds.height(), nameMetrics.lineSpacing() * 2);
    const double sizeHeight = QFontMetricsF(sizeFont).height();
    // The extra 2 is the gap above the note. Counting it only when there is a note keeps the whole
    // block centred on the hole in both cases.
    const double noteHeight = lines.size() > 2 ? QFontMetricsF(noteFont).height() + 2 : 0;
    double y = g.centreY - (nameHeight + 2 + sizeHeight + noteHeight) / 2;
    const double left = g.centreX - width / 2;
    painter.setPen(role(ColorRole::text));
    painter.setFont(nameFont);
    QString name = lines.value(0);
    // More than two lines, with 1 to spare for rounding. The name is then cut in the middle to a
    // little under two line widths, about 161.7 for a width of 84.9, so that it wraps into the two
    // lines reserved for it.
    if (nameBounds.height() > nameMetrics.lineSpacing() * 2 + 1)
        name = nameMetrics.elidedText(name, Qt::ElideMiddle, width * 2 - 8);
    painter.drawText(QRectF(left, y, width, nameHeight), Qt::AlignHCenter | Qt::TextWordWrap, name);
    y += nameHeight + 2;
    painter.setFont(sizeFont);
    // Twenty wider on each side than the name, since this line does not wrap and a long figure
    // needs the room.
    painter.drawText(QRectF(left - 20, y, width + 40, sizeHeight), Qt::AlignHCenter, lines.value(1));
    y += sizeHeight + 2;
    if (lines.size() > 2) {
        painter.setFont(noteFont);
        painter.setPen(role(ColorRole::textMuted));
        painter.drawText(QRectF(left - 20, y, width + 40, noteHeight), Qt::AlignHCenter, lines.value(2));
    }
}

void DiskChart::paintTreemap(QPainter& painter) {
    const auto& hover = model_->hoverID();
    // Painted in layout order, so later tiles cover earlier ones. TreemapGeometry::hit() searches
    // from the end for the same reason: the tile seen on top is the one found. Changing one order
    // means changing the other.
    for (const auto& tile : tiles_) {
        const bool hot = hover && tile.node->hasID(*hover);
        const QRectF r(tile.rect.x, tile.rect.y, tile.rect.width, tile.rect.height);
        QPainterPath shape;
        // The half-point inset puts a 1 wide outline inside the tile: for a tile at x 1 the line
        // is centred on 1.5 and covers 1 to 2, where it would otherwise straddle the edge and
        // blur.
        shape.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter.fillPath(shape, fillColor(p(), *tile.node, tile.branch, tile.level == 1 ? 0.9 : 0.62, hot));
        painter.strokePath(shape, QPen(role(hot ? ColorRole::text : ColorRole::surface), hot ? 2 : 1));
        if (TreemapGeometry::showsLabel(tile)) {
            painter.setPen(role(ColorRole::text));
            painter.setFont(OrvelFont::ui(11, QFont::DemiBold));
            const QFontMetricsF metrics(painter.font());
            // drawText() at a point takes the baseline, so the ascent is added to place the top of
            // the text 5 below the tile's edge.
            painter.drawText(QPointF(r.x() + 6, r.y() + 5 + metrics.ascent()), plainName(tile.node->name()));
        }
    }
    // Comes after the loop so that the badge lies over the tiles, in the bottom left corner and 6
    // from both edges.
    const QString badge = hoverBadge();
    if (badge.isEmpty()) return;
    const QFont font = OrvelFont::ui(12, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const double w = metrics.horizontalAdvance(badge) + 16;
    const double h = metrics.height() + 8;
    const QRectF capsule(6, height() - 6 - h, w, h);
    QPainterPath path;
    path.addRoundedRect(capsule, h / 2, h / 2);
    painter.fillPath(path, role(ColorRole::surface));
    painter.strokePath(path, QPen(role(ColorRole::border), 1));
    painter.setFont(font);
    painter.setPen(role(ColorRole::text));
    painter.drawText(capsule, Qt::AlignCenter, badge);
}

// Stores the id of what lies under the point. A point over nothing passes an empty id, which
// clears the hover, so gaps and the hole need no case of their own. Without a node the model is
// left alone.
void DiskChart::hoverAt(const QPointF& point) {
    if (!node_) return;
    std::optional<std::string> id;
    if (laidMode_ == DiskMapModel::Mode::treemap) {
        if (const auto* tile = TreemapGeometry::hit(point.x(), point.y(), tiles_)) id = tile->id().str();
    } else if (const auto* arc = SunburstGeometry::forArea(width(), height()).hit(point.x(), point.y(), arcs_)) {
        id = arc->id().str();
    }
    model_->setHoverID(id);
}

void DiskChart::clickAt(const QPointF& point) {
    if (!node_) return;
    const DiskNode* target = nullptr;
    if (laidMode_ == DiskMapModel::Mode::treemap) {
        if (const auto* tile = TreemapGeometry::hit(point.x(), point.y(), tiles_)) target = tile->node;
    } else {
        const auto g = SunburstGeometry::forArea(width(), height());
        // The hole goes up one level and ends the click there. Only the sunburst has this; in the
        // treemap the way up is the breadcrumb.
        if (g.inHole(point.x(), point.y())) {
            model_->up();
            return;
        }
        if (const auto* arc = g.hit(point.x(), point.y(), arcs_)) target = arc->node;
    }
    if (target && opensInMap(*target)) {
        const std::string id = target->id().str(); // the node may go when the focus changes
        // Cleared first, so the hover of the old folder does not carry over to the new focus.
        model_->setHoverID(std::nullopt);
        model_->setFocusID(id);
    }
}

void DiskChart::mouseMoveEvent(QMouseEvent* event) {
    hoverAt(event->position());
}

void DiskChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) clickAt(event->position());
}

// Clears the hover whoever set it, unlike the legend, which clears only its own.
void DiskChart::leaveEvent(QEvent*) {
    model_->setHoverID(std::nullopt);
}

// The legend: the focused folder's children as painted rows.

DiskLegend::DiskLegend(std::shared_ptr<DiskMapModel> model, Workspace& workspace, QWidget* parent)
    : ThemedWidget(parent), model_(std::move(model)), workspace_(workspace) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    title_ = new TextLabel(QString(), OrvelFont::ui(12.5, QFont::DemiBold), ColorRole::textMuted, this);
    // Ignored lets the title take whatever width is left, so a long folder name cannot push the
    // card wider.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    count_ = new TextLabel(QString(), OrvelFont::ui(12), ColorRole::textMuted, this);
    header->addWidget(title_, 1);
    header->addWidget(count_);
    column->addLayout(header);
    design::SizeRowLook look;
    look.padX = 8;
    look.markSize = 12;
    look.nameFont = OrvelFont::ui(13);
    look.sizeFont = OrvelFont::ui(12.5, QFont::DemiBold);
    look.shareFont = OrvelFont::ui(11.5);
    look.shareRole = ColorRole::textMuted;
    look.shareWidth = 34;
    look.hotRows = true;
    look.revealTip = QStringLiteral("Show in Folder");
    look.revealName = QStringLiteral("Show %1 in Folder");
    list_ = new design::SizeRowList(look, this);
    list_->setObjectName(QStringLiteral("legendRows"));
    // As tall as the rows, scrolling beyond 400.
    list_->setMaximumFitHeight(400);
    // A row is lit when it is the hovered node or holds it somewhere below. With folder A in focus
    // and A/B/C hovered in an outer ring, the row of B lights up. The plain id comparison comes
    // first and saves the search through the subtree.
    list_->setHot([this](const design::SizeRow& row) {
        const auto& hover = model_->hoverID();
        if (!hover) return false;
        if (*hover == row.id) return true;
        const DiskNode* node = child(row.id);
        return node && node->find(*hover) != nullptr;
    });
    column->addWidget(list_);
    column->addStretch(1);
    connect(model_.get(), &DiskMapModel::hoverChanged, list_->viewport(), qOverload<>(&QWidget::update));
    connect(list_, &design::PaintedList::hoveredRowChanged, this, [this](int row) {
        // The chart follows the row under the pointer; leaving the list clears
        // only a hover the list itself set.
        const design::SizeRow* over = list_->rows().rowAt(row);
        if (over) {
            // Remembers what the list itself put into the model, so that the branch below can tell
            // its own hover from one the chart has set since.
            hoveredID_ = over->id;
            model_->setHoverID(over->id);
        } else if (hoveredID_ && model_->hoverID() == hoveredID_) {
            hoveredID_.reset();
            model_->setHoverID(std::nullopt);
        }
    });
    connect(list_, &design::SizeRowList::revealRequested, this, [this](int row) {
        if (const DiskNode* node = childAt(row)) DiskMapModel::reveal(*node, workspace_);
    });
    // Rows carry ids, not pointers, so the node is looked up when the click comes. Clicks on
    // files, empty folders and the other kinds do nothing.
    connect(list_, &design::SizeRowList::clicked, this, [this](int row) {
        if (const DiskNode* node = childAt(row); node && opensInMap(*node)) openInMap(node->id().str());
    });
    connect(list_, &design::SizeRowList::menuRequested, this, &DiskLegend::showMenu);
}

void DiskLegend::setNode(std::shared_ptr<const storage::DiskScanResult> result, const DiskNode* node) {
    // The rows name nodes of this result: keep it alive while they show.
    result_ = node ? std::move(result) : nullptr;
    node_ = node;
    title_->setText(node_ ? plainName(StorageTexts::legendTitle(*node_)) : QString());
    count_->setText(node_ ? design::qs(StorageTexts::legendCount(*node_)) : QString());
    std::vector<design::SizeRow> rows;
    if (node_) {
        rows.reserve(node_->children.size());
        // The index becomes the row's branch number for its colour, so it counts every child,
        // including the kinds that do not use it.
        for (size_t i = 0; i < node_->children.size(); ++i) rows.push_back(rowFor(node_->children[i], int(i)));
    }
    list_->setRows(std::move(rows));
}

// Turns one child into a painted row. Unreadable children get a lock and the warning colour, and
// no size or share. The others get a swatch, coloured by branch unless the kind is other. node_
// must already be the parent, as the share is taken from its bytes; setNode() sets it before
// building rows.
design::SizeRow DiskLegend::rowFor(const DiskNode& child, int index) const {
    design::SizeRow row;
    row.id = child.id().str();
    row.name = plainName(child.name());
    row.path = child.path().str();
    const bool unreadable = child.kind == Kind::unreadable;
    if (unreadable) {
        row.mark = design::SizeRow::Mark::lock;
        row.tint = ColorRole::warn;
        row.nameRole = ColorRole::warn;
    } else {
        row.mark = design::SizeRow::Mark::swatch;
        if (child.kind == Kind::other)
            row.tint = ColorRole::chartOther;
        else
            row.branch = index;
        row.size = fileBytes(child.bytes);
        row.share = QString::number(storage::StorageMath::percent(child.bytes, node_->bytes)) + "%";
    }
    row.icon = design::symbol(child.kind == Kind::directory ? "folder"
                              : child.kind == Kind::file    ? "doc"
                                                            : "ellipsis.circle");
    // The same two kinds for which showMenu() opens a menu, so a change to one belongs in both.
    row.canReveal = child.kind == Kind::file || child.kind == Kind::directory;
    return row;
}

const DiskNode* DiskLegend::childAt(int row) const {
    const design::SizeRow* shown = list_->rows().rowAt(row);
    return shown ? child(shown->id) : nullptr;
}

// Looks at direct children only, since those are what the rows show. Null means that there is no
// node or that the id is not among its children.
const DiskNode* DiskLegend::child(const std::string& id) const {
    if (!node_) return nullptr;
    for (const DiskNode& c : node_->children)
        if (c.hasID(id)) return &c;
    return nullptr;
}

void DiskLegend::openInMap(const std::string& id) {
    // After this event: the legend is rebuilt for the new focus.
    auto model = model_;
    model->setHoverID(std::nullopt);
    // The lambda's copy of the shared pointer keeps the model alive until the timer fires, even if
    // the legend is gone by then. The id is copied too, as the caller's string ends with its call.
    QTimer::singleShot(0, model.get(), [model, id] { model->setFocusID(id); });
}

void DiskLegend::showMenu(int row, const QPoint& at) {
    const DiskNode* node = childAt(row);
    if (!node || (node->kind != Kind::file && node->kind != Kind::directory)) return;
    QMenu menu(this);
    // Copied before the menu opens: exec() runs its own event loop, in which a queued sync() may
    // replace the nodes, so the actions must not touch the node pointer.
    const std::string id = node->id().str();
    // The path itself, not the plainName() form used for display, because it goes to the file
    // manager and the clipboard.
    const QString path = QString::fromStdString(node->path().str());
    Workspace* workspace = &workspace_;
    if (opensInMap(*node)) menu.addAction(QStringLiteral("Open in Map"), [this, id] { openInMap(id); });
    menu.addAction(QStringLiteral("Show in Folder"), [workspace, path] { workspace->revealInFileManager(path); });
    menu.addAction(QStringLiteral("Copy Path"), [workspace, path] { workspace->copyToClipboard(path); });
    menu.exec(at);
}

int DiskLegend::rowCount() const {
    return list_->rows().rowCount();
}

// Card

DiskMapCard::DiskMapCard(const std::optional<std::string>& vaultVolumePath, Workspace& workspace, FolderChooser chooser,
                         std::shared_ptr<DiskMapModel> model, QWidget* parent)
    : Card(parent), model_(model ? std::move(model) : DiskMapModel::create()), workspace_(workspace),
      chooser_(std::move(chooser)), vaultVolumePath_(vaultVolumePath) {
    // The widgets are built once, in the order they stand on the card, and sync() later shows,
    // hides and refills them. Only the contents of the breadcrumb row are made anew.
    auto* column = contentLayout();
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new design::CardHeader(QStringLiteral("Disk map"),
                                             QStringLiteral("See what takes up space. Read-only."),
                                             design::symbol("chart.pie"), nullptr, this),
                      1);
    // Each option carries the enum's integer value, which the handler below casts back to a mode,
    // so a mode added to the enum shows up here without further work.
    QList<design::OrvelSegmented::Option> modes;
    for (DiskMapModel::Mode mode : platform::all<DiskMapModel::Mode>())
        modes.append({static_cast<int>(mode), QString::fromUtf8(platform::rawValue(mode))});
    modePicker_ = new design::OrvelSegmented(modes, static_cast<int>(DiskMapModel::Mode::sunburst), this);
    connect(modePicker_, &design::OrvelSegmented::selectionChanged, this,
            [this](const QVariant& value) { model_->setMode(static_cast<DiskMapModel::Mode>(value.toInt())); });
    home_ = new design::OrvelButton(QStringLiteral("Home folder"), design::OrvelButton::Style::outline, this);
    vault_ = new design::OrvelButton(QStringLiteral("Vault volume"), design::OrvelButton::Style::outline, this);
    choose_ = new design::OrvelButton(QStringLiteral("Choose folder…"), design::OrvelButton::Style::outline, this);
    scan_ = new design::OrvelButton(QStringLiteral("Scan"), design::OrvelButton::Style::primary, this);
    cancel_ = new design::OrvelButton(QStringLiteral("Cancel"), design::OrvelButton::Style::outline, this);
    // Cancel and Scan stand side by side, but sync() shows one at a time, so they appear to share
    // the last place.
    for (QWidget* w : std::initializer_list<QWidget*>{modePicker_, home_, vault_, choose_, cancel_, scan_})
        header->addWidget(w);
    column->addLayout(header);
    connect(home_, &QPushButton::clicked, this, [this] {
        // Checked here as well as through the disabled button: sync() runs a turn after the state
        // changes, so the button may still be enabled when a scan has just begun.
        if (!model_->isScanning()) model_->setTarget(platform::AppPaths::homeFolder());
    });
    connect(vault_, &QPushButton::clicked, this, [this] {
        if (!model_->isScanning() && vaultVolumePath_) model_->setTarget(*vaultVolumePath_);
    });
    connect(choose_, &QPushButton::clicked, this, [this] {
        if (!chooser_) return;
        auto picked = chooser_();
        // Asked after the chooser returns, not before, as a scan may have started while it was
        // open. An empty pick, or no chooser at all, leaves the target as it was.
        if (picked && !model_->isScanning()) model_->setTarget(picked->toStdString());
    });
    connect(scan_, &QPushButton::clicked, this, [this] { model_->scan(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { model_->cancel(); });

    targetRow_ = new QWidget(this);
    auto* target = new QHBoxLayout(targetRow_);
    target->setContentsMargins(0, 0, 0, 0);
    target->setSpacing(6);
    target->addWidget(new SymbolView("folder", 13, ColorRole::textMuted, targetRow_));
    targetPath_ = new TextLabel(QString(), OrvelFont::ui(12), ColorRole::textMuted, targetRow_);
    // Cutting the middle keeps both ends of the path, the start and the folder's own name. With
    // the Ignored width below, a long path takes the space there is instead of widening the card.
    targetPath_->setElideMode(Qt::ElideMiddle);
    targetPath_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    target->addWidget(targetPath_, 1);
    column->addWidget(targetRow_);

    scanningRow_ = new QWidget(this);
    auto* scanning = new QHBoxLayout(scanningRow_);
    scanning->setContentsMargins(0, 0, 0, 0);
    scanning->setSpacing(10);
    scanning->addWidget(new design::BusyIndicator(scanningRow_));
    status_ = new TextLabel(QString(), OrvelFont::ui(13, QFont::DemiBold), ColorRole::text, scanningRow_);
    // Digits of equal width keep the text from jittering while the figures change during a scan.
    status_->setTabularDigits(true);
    scanning->addWidget(status_);
    currentPath_ = new TextLabel(QString(), OrvelFont::ui(12), ColorRole::textMuted, scanningRow_);
    currentPath_->setElideMode(Qt::ElideMiddle);
    currentPath_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    scanning->addWidget(currentPath_, 1);
    column->addWidget(scanningRow_);
    scanningSkeleton_ = scanningSkeleton(this);
    column->addWidget(scanningSkeleton_);

    breadcrumbRow_ = new QWidget(this);
    breadcrumbLayout_ = new QHBoxLayout(breadcrumbRow_);
    breadcrumbLayout_->setContentsMargins(0, 0, 0, 0);
    breadcrumbLayout_->setSpacing(4);
    column->addWidget(breadcrumbRow_);

    emptyMessage_ = new TextLabel(QStringLiteral("Nothing to show: this folder is empty or could not be read."),
                                  OrvelFont::ui(12.5), ColorRole::textMuted, this);
    column->addWidget(emptyMessage_);
    chartRow_ = new QWidget(this);
    auto* chartRow = new QHBoxLayout(chartRow_);
    chartRow->setContentsMargins(0, 0, 0, 0);
    chartRow->setSpacing(18);
    chart_ = new DiskChart(model_, chartRow_);
    // With a fixed size the radii and tile area stay the same whatever the card's width; the
    // legend takes up the rest.
    chart_->setFixedSize(420, 420);
    chartRow->addWidget(chart_, 0, Qt::AlignTop);
    legend_ = new DiskLegend(model_, workspace_, chartRow_);
    chartRow->addWidget(legend_, 1, Qt::AlignTop);
    column->addWidget(chartRow_);

    notes_ = new TextLabel(QString(), OrvelFont::ui(12), ColorRole::warn, this);
    notes_->setWordWrap(true);
    column->addWidget(notes_);
    guidance_ = new TextLabel(QString(), OrvelFont::ui(12.5), ColorRole::textMuted, this);
    guidance_->setWordWrap(true);
    column->addWidget(guidance_);

    // Rebuilt after the event that changed the model, never inside it: a
    // breadcrumb button may be the sender.
    connect(model_.get(), &DiskMapModel::stateChanged, this, [this] {
        // Several state changes in one event lead to a single rebuild: the first queues it and the
        // others return here.
        if (rebuildQueued_) return;
        rebuildQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            // Reset before sync(), so that a state change caused by the sync itself queues another
            // turn instead of being dropped.
            rebuildQueued_ = false;
            sync();
        });
    });
    // Runs at once rather than queued, since it only sets two texts and destroys no widget.
    connect(model_.get(), &DiskMapModel::progressChanged, this, [this] { syncProgress(); });
    sync();
}

void DiskMapCard::setVaultVolumePath(const std::optional<std::string>& path) {
    vaultVolumePath_ = path;
    sync();
}

// Derives everything the card shows from the model, keeping no state of its own between calls, so
// it can run at any time and as often as needed. The constructor calls it for the first state,
// before any signal has come.
void DiskMapCard::sync() {
    const bool scanning = model_->isScanning();
    const auto& result = model_->result();
    modePicker_->setVisible(result != nullptr);
    modePicker_->setSelection(static_cast<int>(model_->mode()));
    home_->setEnabled(!scanning);
    vault_->setVisible(vaultVolumePath_.has_value());
    vault_->setEnabled(!scanning);
    choose_->setEnabled(!scanning);
    cancel_->setVisible(scanning);
    scan_->setVisible(!scanning);
    scan_->setText(result ? QStringLiteral("Scan again") : QStringLiteral("Scan"));
    // Without a target there is nothing to scan, so the button stays visible but disabled until
    // one is picked.
    scan_->setEnabled(model_->target().has_value());

    targetRow_->setVisible(model_->target().has_value());
    targetPath_->setText(model_->target() ? plainName(*model_->target()) : QString());
    scanningRow_->setVisible(scanning);
    scanningSkeleton_->setVisible(scanning);
    syncProgress();

    const auto chain = model_->chain();
    // The last entry of the chain is the folder in focus, the first the top of the map. setNode()
    // needs a node of the very result it is given, so both are read from the model in this one
    // call.
    const DiskNode* focused = chain.empty() ? nullptr : chain.back();
    breadcrumbRow_->setVisible(result != nullptr);
    rebuildBreadcrumb();
    // Judged by bytes, not by children: a folder that holds only zero-length files counts as empty
    // too, as its shares would have nothing to be measured against.
    const bool empty = result && result->root.bytes == 0;
    emptyMessage_->setVisible(empty);
    chartRow_->setVisible(result && !empty);
    // Passing null for an empty or absent result makes the chart, and the legend below, drop their
    // old nodes and release the result they held.
    chart_->setNode(result, result && !empty ? focused : nullptr);
    legend_->setNode(result, result && !empty ? focused : nullptr);
    const QString notes = result ? design::qs(StorageTexts::notes(*result)) : QString();
    notes_->setText(notes);
    notes_->setVisible(!notes.isEmpty());
    // Shown only before there is a result and while no scan runs; the text depends on whether a
    // target has been picked.
    guidance_->setVisible(!result && !scanning);
    guidance_->setText(
        model_->target() ? QStringLiteral("Press Scan to measure this folder. Large folders can take a while.")
                         : QStringLiteral("Pick a starting point, then press Scan. Nothing is scanned until you do."));
}

// Called for each progress signal and from sync(), so the texts are also reset once the model has
// no progress to report; the path is then empty.
void DiskMapCard::syncProgress() {
    status_->setText(design::qs(StorageTexts::scanStatus(model_->progress())));
    currentPath_->setText(model_->progress() ? plainName(model_->progress()->currentPath) : QString());
}

void DiskMapCard::rebuildBreadcrumb() {
    // takeAt() hands over the layout item, which must be deleted here, while its widget still
    // belongs to the row. The widget is hidden at once and deleted later, because it may be the
    // button whose click is being handled and would otherwise show among the new crumbs. Spacings
    // and stretches have no widget.
    while (auto* item = breadcrumbLayout_->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Comes before the early return, so breadcrumb() is empty when there is no chain.
    crumbs_.clear();
    const auto chain = model_->chain();
    if (chain.empty()) return;
    if (chain.size() >= 2) {
        auto* up = new QToolButton(breadcrumbRow_);
        up->setAutoRaise(true);
        up->setIcon(design::Symbols::icon(design::symbol("chevron.left"), design::toQColor(paletteOf(this).text2), 14));
        up->setToolTip(QStringLiteral("Up one folder"));
        up->setAccessibleName(QStringLiteral("Up one folder"));
        connect(up, &QToolButton::clicked, this, [this] { model_->up(); });
        breadcrumbLayout_->addWidget(up);
        breadcrumbLayout_->addSpacing(4);
    }
    for (size_t i = 0; i < chain.size(); ++i) {
        const DiskNode& node = *chain[i];
        if (i > 0)
            breadcrumbLayout_->addWidget(new SymbolView("chevron.right", 9, ColorRole::textMuted, breadcrumbRow_));
        crumbs_ << plainName(node.name());
        // The focused folder is a plain label, as clicking it would lead nowhere. A chain of Home,
        // Documents, Photos gives the up button, two crumb buttons, two chevrons and one label,
        // and three names in crumbs_.
        if (i + 1 == chain.size()) {
            breadcrumbLayout_->addWidget(new TextLabel(plainName(node.name()), OrvelFont::ui(13, QFont::DemiBold),
                                                       ColorRole::text, breadcrumbRow_));
        } else {
            auto* crumb = new QToolButton(breadcrumbRow_);
            crumb->setAutoRaise(true);
            crumb->setText(design::menuText(plainName(node.name())));
            crumb->setFont(OrvelFont::ui(13));
            QPalette palette = crumb->palette();
            palette.setColor(QPalette::ButtonText, design::toQColor(paletteOf(this).accent));
            crumb->setPalette(palette);
            // The button outlives this loop and perhaps the node, so it keeps the id rather than a
            // pointer.
            const std::string id = node.id().str();
            connect(crumb, &QToolButton::clicked, this, [this, id] {
                model_->setFocusID(id);
                model_->setHoverID(std::nullopt);
            });
            breadcrumbLayout_->addWidget(crumb);
        }
    }
    // The stretch pushes the focused folder's total to the right edge. The chain cannot be empty
    // here, since that case returned above.
    breadcrumbLayout_->addStretch(1);
    breadcrumbLayout_->addWidget(new TextLabel(design::qs(design::OrvelText::bytes(chain.back()->bytes)),
                                               OrvelFont::ui(13, QFont::DemiBold), ColorRole::text, breadcrumbRow_));
}

QStringList DiskMapCard::breadcrumb() const {
    return crumbs_;
}
QString DiskMapCard::guidance() const {
    // isVisibleTo() tells whether the label would show if the card did, so the answer holds even
    // while the card itself is not on screen. The label keeps its text when hidden, hence the
    // empty string.
    return guidance_->isVisibleTo(this) ? guidance_->text() : QString();
}
QString DiskMapCard::notesText() const {
    return notes_->isVisibleTo(this) ? notes_->text() : QString();
}
QString DiskMapCard::statusText() const {
    // Asks the row, not the label, because sync() hides the row as a whole.
    return scanningRow_->isVisibleTo(this) ? status_->text() : QString();
}
QString DiskMapCard::targetText() const {
    return targetRow_->isVisibleTo(this) ? targetPath_->text() : QString();
}
bool DiskMapCard::showsEmptyMessage() const {
    return emptyMessage_->isVisibleTo(this);
}
bool DiskMapCard::showsScanningPlaceholder() const {
    return scanningSkeleton_->isVisibleTo(this);
}

} // namespace orvel::app
