/*
 * Builds the widgets that explain an open finding, along with the risk labels, tags and click
 * areas used around them. ReclaimRowDetail lays out its blocks once, in its constructor, from the
 * finding it is given; section() frames the titled ones and takes ownership of their content.
 * After that only the size labels change: the page model's pathSizesChanged signal leads to
 * syncSizes(), which asks the model again for the size of each path. The click handlers keep plain
 * pointers to the workspace, and the detail a reference to the model, so both must outlive these
 * widgets.
 */
#include "app/pages/reclaim/reclaim_row.h"

#include "app/pages/reclaim/batch_text.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/pages/reclaim/reclaim_model.h"
#include "app/shell/workspace.h"
#include "design/badge.h"
#include "design/focus_ring.h"
#include "design/icon_tile.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/role_label.h"
#include "design/shape.h"
#include "design/text_label.h"
#include "platform/formatters.h"
#include "platform/iso_time.h"

namespace orvel::app {

using design::bytesText;

using design::ColorRole;
using design::qs;
using design::OrvelFont::ui;
using reclaim::ReclaimAction;
using reclaim::ReclaimCandidate;

namespace {

// Puts a small heading above content. The content may arrive without a parent: the box becomes its
// parent here, so it is deleted together with the box. The heading is upper-cased here, so callers
// pass ordinary case: "What it is" shows as "WHAT IT IS".
QWidget* section(const QString& title, QWidget* content, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QFont font = ui(10.5, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    column->addWidget(new design::TextLabel(title.toUpper(), font, ColorRole::textMuted, box));
    content->setParent(box);
    column->addWidget(content);
    return box;
}

QLabel* para(const QString& text, QWidget* parent) {
    auto* label = new design::RoleLabel(text, ui(12.5), ColorRole::text2, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QWidget* bullet(const QString& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* dot = new design::TextLabel(QStringLiteral("\u2022"), ui(12.5), ColorRole::textMuted, row);
    // Aligned to the top so that the dot stays beside the first line when the text wraps over
    // several.
    line->addWidget(dot, 0, Qt::AlignTop);
    auto* label = new design::TextLabel(text, ui(12.5), ColorRole::text2, row);
    label->setWordWrap(true);
    line->addWidget(label, 1);
    return row;
}

} // namespace

// The callback is called without a check, so it must not be empty: calling an empty std::function
// throws. Strong focus lets both Tab and a click reach the area, which the key handling below
// depends on.
ClickArea::ClickArea(std::function<void()> onClick, QWidget* parent) : QWidget(parent), onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    design::showFocusRing(this, 6);
}

// Acts on release, not on press, and only if the pointer is still inside: pressing and then
// dragging off the area before letting go cancels the click.
void ClickArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onClick_();
}

void ClickArea::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) return onClick_();
    // Keys that do not activate the area go to the base class, which ignores them, so Qt offers
    // them to the parent widget.
    QWidget::keyPressEvent(event);
}

QFont monoFont(double size) { return design::OrvelFont::mono(size); }

// Replaces backquotes two at a time. Each replacement swaps one character for one, so the text
// keeps its length and the positions already found stay valid. In "Run `ls` now" the pair is at 4
// and 7; the next search starts at 8, finds nothing and ends the loop.
QString explanationText(const std::string& text) {
    QString shown = design::qs(text);
    for (qsizetype open = shown.indexOf(u'`'); open >= 0; open = shown.indexOf(u'`', open)) {
        const qsizetype close = shown.indexOf(u'`', open + 1);
        // An opening backquote with no partner ends the work before anything is changed, so it
        // stays as written; pairs found earlier keep their quotation marks.
        if (close < 0) break;
        shown[open] = QChar(0x201C);
        shown[close] = QChar(0x201D);
        open = close + 1;
    }
    return shown;
}

QString riskName(reclaim::ReclaimRisk risk) {
    return design::qs(BatchText::riskName(risk));
}

design::OrvelTone riskTone(reclaim::ReclaimRisk risk) {
    switch (risk) {
    case reclaim::ReclaimRisk::safe: return design::OrvelTone::ok;
    case reclaim::ReclaimRisk::review: return design::OrvelTone::warn;
    case reclaim::ReclaimRisk::careful: return design::OrvelTone::danger;
    }
    // Reached only by a value outside the three cases. The switch has no default, which lets
    // compilers warn here when a new risk is added.
    return design::OrvelTone::neutral;
}

design::Symbol riskSymbol(reclaim::ReclaimRisk risk) {
    switch (risk) {
    case reclaim::ReclaimRisk::safe: return design::symbol("checkmark.shield.fill");
    case reclaim::ReclaimRisk::review: return design::symbol("eye.fill");
    // Careful shares the triangle with the fallback below, so a value outside the enum also gets
    // the warning symbol, although riskTone() gives it the neutral tone.
    case reclaim::ReclaimRisk::careful: break;
    }
    return design::symbol("exclamationmark.triangle.fill");
}

QWidget* makeRiskBadge(reclaim::ReclaimRisk risk, QWidget* parent) {
    auto* badge = new design::Badge(riskName(risk), riskTone(risk), riskSymbol(risk), parent);
    // Without the prefix a screen reader would announce only the risk's name, with nothing to say
    // what it describes.
    badge->setAccessibleName(QStringLiteral("Risk: ") + riskName(risk));
    return badge;
}

double ReclaimTag::widthFor(const QString& text) {
    // Left padding 7, icon slot 12, gap 4, the text, right padding 7: a text 40 wide makes a tag
    // of 70. paint() uses the same numbers and the same font, so change them together or the text
    // no longer fits its capsule.
    return 7 + 12 + 4 + QFontMetrics(ui(11)).horizontalAdvance(text) + 7;
}

double ReclaimTag::paint(QPainter& painter, const QPointF& topLeft, const QString& text, const design::Symbol& icon,
                         const design::Palette& palette) {
    const double w = widthFor(text);
    const QRectF r(topLeft, QSizeF(w, height));
    // The painter belongs to the caller, who goes on drawing the row with it; save and restore
    // keep the pen, brush, font and render hint set here from leaking out.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(design::toQColor(palette.surface2));
    painter.drawRoundedRect(r, height / 2.0, height / 2.0);
    const QColor fg = design::toQColor(palette.text2);
    design::Symbols::paint(painter, icon, QRectF(r.left() + 7, r.top(), 12, height), fg, 9.5);
    painter.setPen(fg);
    painter.setFont(ui(11));
    // The rectangle starts 23 in from the left yet is as wide as the whole tag, so it reaches past
    // the capsule. Left alignment keeps the text itself inside, ending 7 before the right edge.
    painter.drawText(QRectF(r.left() + 7 + 12 + 4, r.top(), w, height), Qt::AlignVCenter | Qt::AlignLeft, text);
    painter.restore();
    return w;
}

ReclaimCommandBox::ReclaimCommandBox(const std::string& command, Workspace& workspace, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("commandBox"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 4, 4);
    row->setSpacing(8);
    // Any local program can edit the report, and this text is pasted into a
    // terminal: show every character of it, controls as visible marks.
    label_ = new design::RoleLabel(design::oneLine(qs(command)), monoFont(11.5), ColorRole::text, this);
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Ignoring the label's preferred width keeps a long command without spaces from forcing the
    // box, and the list around it, to grow wider.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(label_, 1);
    auto* copy = new design::OrvelButton(QStringLiteral("Copy command"), design::OrvelButton::Style::outline,
                                         design::symbol("doc.on.doc"), this);
    copy->setToolTip(QStringLiteral("Copy to paste in a terminal yourself. Orvel never runs it."));
    Workspace* ws = &workspace;
    // The handler keeps its own copy of the text, since the string passed in may be gone by the
    // time of a click.
    const QString text = qs(command);
    connect(copy, &QPushButton::clicked, this, [ws, text] { ws->copyToClipboard(text); });
    row->addWidget(copy, 0, Qt::AlignVCenter);
}

void ReclaimCommandBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(rect());
    design::fillRounded(painter, box, 8, design::toQColor(design::paletteOf(this).surface2));
    design::strokeInside(painter, box, 8, design::toQColor(design::paletteOf(this).border), 0.5);
}

// Keeps a copy of the finding, not a reference, because syncSizes() passes it to the model long
// after construction, when the caller's object may no longer exist.
ReclaimRowDetail::ReclaimRowDetail(ReclaimModel& model, const ReclaimCandidate& c, Workspace& workspace,
                                   QWidget* parent)
    : QWidget(parent), model_(model), c_(c) {
    setObjectName(QStringLiteral("detail"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    column->addWidget(section(QStringLiteral("What it is"), para(explanationText(c.summary), nullptr), this));
    column->addWidget(
        section(QStringLiteral("If you remove it"), para(explanationText(c.consequence), nullptr), this));
    // Both are needed: a note on a finding that is not marked as regenerating is left out, and so
    // is the whole section when there is no note.
    if (c.regenerates && c.regenerationNote)
        column->addWidget(
            section(QStringLiteral("Rebuilds itself"), para(explanationText(*c.regenerationNote), nullptr), this));
    // The section appears if at least one of the three is there. The count is tested for presence,
    // not value, so a count of 0 still gets its line.
    if (!c.evidence.empty() || c.lastUsed || c.itemCount) {
        auto* list = new QWidget;
        auto* lines = new QVBoxLayout(list);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(3);
        for (const auto& e : c.evidence) lines->addWidget(bullet(explanationText(e), list));
        if (c.itemCount) lines->addWidget(bullet(qs(design::OrvelText::count(*c.itemCount, "item")), list));
        if (c.lastUsed) {
            const auto now = std::chrono::system_clock::now();
            // fromSecsSinceEpoch gives local time, so this is the user's calendar day: a last use
            // at 23:30 UTC shows as the next day on a machine two hours ahead.
            const QDate day =
                QDateTime::fromSecsSinceEpoch(
                    std::chrono::duration_cast<std::chrono::seconds>(c.lastUsed->time_since_epoch()).count())
                    .date();
            lines->addWidget(bullet(QStringLiteral("Last used ") + qs(platform::relativeTimeNamed(*c.lastUsed, now)) +
                                        QStringLiteral(" (") + QLocale().toString(day, QLocale::ShortFormat) +
                                        QStringLiteral(")"),
                                    list));
        }
        column->addWidget(section(QStringLiteral("What Orvel observed"), list, this));
    }
    if (c.requiresAppQuit)
        column->addWidget(new design::Notice(
            design::OrvelTone::warn, QStringLiteral("Quit ") + design::oneLine(qs(*c.requiresAppQuit)) + " first",
            QStringLiteral("Orvel refuses to remove this while the app is running."), this));
    if (c.action == ReclaimAction::systemCommand) {
        // The cast gives both branches a common type; the two widget classes do not convert to
        // each other. Neither needs a parent here, as section() adopts the one that is made.
        QWidget* content = c.commandPreview ? static_cast<QWidget*>(new ReclaimCommandBox(*c.commandPreview, workspace))
                                            : new design::TextLabel(QStringLiteral("No command available."), ui(12.5),
                                                                    ColorRole::textMuted);
        column->addWidget(section(QStringLiteral("Command (Orvel will not run it)"), content, this));
    } else if (c.action == ReclaimAction::reportOnly) {
        auto* label = new QWidget(this);
        auto* line = new QHBoxLayout(label);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(new design::IconTile(design::symbol("info.circle.fill"), 16, 0, 12.5, ColorRole::surface2,
                                             ColorRole::text2, label));
        line->addWidget(new design::TextLabel(QStringLiteral("Information only. Orvel will not remove this."),
                                              ui(12.5, QFont::DemiBold), ColorRole::text2, label));
        line->addStretch(1);
        column->addWidget(label);
    }
    auto* paths = new QWidget;
    auto* pathLines = new QVBoxLayout(paths);
    pathLines->setContentsMargins(0, 0, 0, 0);
    pathLines->setSpacing(4);
    if (c.paths.empty())
        pathLines->addWidget(new design::TextLabel(QStringLiteral("No file paths. Nothing on disk is touched."),
                                                   ui(12.5), ColorRole::textMuted, paths));
    for (const auto& path : c.paths) {
        auto* line = new QWidget(paths);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(8);
        auto* text = new design::RoleLabel(design::oneLine(qs(path)), monoFont(11.5), ColorRole::text2, line);
        // One line: a path has no spaces to wrap at; the tooltip holds all of it.
        text->setToolTip(design::plainToolTip(path));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(text, 1, Qt::AlignTop);
        row->addSpacing(6);
        auto* size = new design::TextLabel(QString(), ui(11.5), ColorRole::textMuted, line);
        size->setTabularDigits(true);
        size->setObjectName(QStringLiteral("pathSize"));
        // Filled in the order of the paths, which pathSizes() relies on. The label starts empty
        // and gets its text from syncSizes() below. It is a descendant of this widget, so the
        // plain pointer lasts as long as the entry.
        sizes_.push_back({path, size});
        row->addWidget(size, 0, Qt::AlignTop);
        auto* reveal = new QPushButton(line);
        reveal->setFlat(true);
        reveal->setIcon(
            design::Symbols::icon(design::symbol("folder"), design::toQColor(design::paletteOf(this).textMuted), 14));
        reveal->setToolTip(QStringLiteral("Show in Folder"));
        reveal->setAccessibleName(QStringLiteral("Show ") + design::oneLine(qs(path)) + QStringLiteral(" in Folder"));
        reveal->setCursor(Qt::PointingHandCursor);
        reveal->setFixedSize(22, 20);
        reveal->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        Workspace* ws = &workspace;
        // The path is captured by value: the loop variable refers into the caller's finding, which
        // may be gone when the button is clicked.
        QObject::connect(reveal, &QPushButton::clicked, line, [ws, path] { ReclaimModel::showInFinder(*ws, path); });
        row->addWidget(reveal, 0, Qt::AlignTop);
        line->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(line, &QWidget::customContextMenuRequested, line, [line, ws, path](const QPoint& at) {
            QMenu menu(line);
            menu.addAction(QStringLiteral("Show in Folder"), [ws, path] { ReclaimModel::showInFinder(*ws, path); });
            menu.addAction(QStringLiteral("Copy path"), [ws, path] { ws->copyToClipboard(qs(path)); });
            // The signal reports the position in the line's own coordinates, while exec() expects
            // screen coordinates. It returns only once the menu is closed, so the menu can live on
            // the stack.
            menu.exec(line->mapToGlobal(at));
        });
        pathLines->addWidget(line);
    }
    // One path gives "Exact path", three give "Exact paths (3)", and none gives "Exact paths (0)"
    // above the sentence for an empty list.
    const QString title = c.paths.size() == 1 ? QStringLiteral("Exact path")
                                              : QStringLiteral("Exact paths (") + QString::number(c.paths.size()) + ")";
    column->addWidget(section(title, paths, this));
    // Must come after the loop that fills sizes_. This first pass shows sizes the model already
    // has; the connection brings in later ones and ends with this widget.
    syncSizes();
    connect(&model_, &ReclaimModel::pathSizesChanged, this, [this] { syncSizes(); });
}

void ReclaimRowDetail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(design::toQColor(design::paletteOf(this).surface2, 0.55));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

// The signal handler passes on no path, so every label is read again each time. A missing size
// means there is no result yet; a size of 0 is a result and is shown as bytes.
void ReclaimRowDetail::syncSizes() {
    for (auto& [path, label] : sizes_) {
        auto size = model_.size(path, c_);
        label->setText(size ? bytesText(*size) : QStringLiteral("measuring…"));
    }
}

// Reads the labels, not the model, so a path still without a size is returned as "measuring…".
QStringList ReclaimRowDetail::pathSizes() const {
    QStringList texts;
    for (const auto& [path, label] : sizes_) texts << label->text();
    return texts;
}

} // namespace orvel::app
