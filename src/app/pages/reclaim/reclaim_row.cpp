#include "app/pages/reclaim/reclaim_row.h"

#include "app/pages/reclaim/batch_text.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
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
#include "design/orvel_toggle.h"
#include "design/plain_text.h"
#include "design/role_label.h"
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

bool informationOnly(const ReclaimCandidate& c) {
    return !c.isRemovableByOrvel();
}

QString joinedPaths(const ReclaimCandidate& c) {
    QStringList paths;
    for (const auto& p : c.paths) paths << qs(p);
    return paths.join(QLatin1Char('\n'));
}

// The chevron of a row: turned a quarter while the row is open.
class Chevron : public design::ThemedWidget {
public:
    explicit Chevron(QWidget* parent) : ThemedWidget(parent) { setFixedSize(12, 16); }
    void setOpen(bool open) {
        open_ = open;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        if (open_) painter.rotate(90);
        design::Symbols::paint(painter, design::symbol("chevron.right"), QRectF(-6, -6, 12, 12),
                               role(ColorRole::textMuted), 10.5);
    }

private:
    bool open_ = false;
};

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
    line->addWidget(dot, 0, Qt::AlignTop);
    auto* label = new design::TextLabel(text, ui(12.5), ColorRole::text2, row);
    label->setWordWrap(true);
    line->addWidget(label, 1);
    return row;
}

// The explanation under an open row.
class RowDetail : public QWidget {
public:
    RowDetail(ReclaimModel& model, const ReclaimCandidate& c, Workspace& workspace, QWidget* parent)
        : QWidget(parent), model_(model), c_(c) {
        setObjectName(QStringLiteral("detail"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(12);
        column->addWidget(section(QStringLiteral("What it is"), para(qs(c.summary), nullptr), this));
        column->addWidget(section(QStringLiteral("If you remove it"), para(qs(c.consequence), nullptr), this));
        if (c.regenerates && c.regenerationNote)
            column->addWidget(section(QStringLiteral("Rebuilds itself"), para(qs(*c.regenerationNote), nullptr), this));
        if (!c.evidence.empty() || c.lastUsed || c.itemCount) {
            auto* list = new QWidget;
            auto* lines = new QVBoxLayout(list);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(3);
            for (const auto& e : c.evidence) lines->addWidget(bullet(qs(e), list));
            if (c.itemCount) lines->addWidget(bullet(qs(design::OrvelText::count(*c.itemCount, "item")), list));
            if (c.lastUsed) {
                const auto now = std::chrono::system_clock::now();
                const QDate day =
                    QDateTime::fromSecsSinceEpoch(
                        std::chrono::duration_cast<std::chrono::seconds>(c.lastUsed->time_since_epoch()).count())
                        .date();
                lines->addWidget(bullet(QStringLiteral("Last used ") +
                                            qs(platform::relativeTimeNamed(*c.lastUsed, now)) + QStringLiteral(" (") +
                                            QLocale().toString(day, QLocale::ShortFormat) + QStringLiteral(")"),
                                        list));
            }
            column->addWidget(section(QStringLiteral("What Orvel observed"), list, this));
        }
        if (c.requiresAppQuit)
            column->addWidget(new design::Notice(
                design::OrvelTone::warn, QStringLiteral("Quit ") + design::oneLine(qs(*c.requiresAppQuit)) + " first",
                QStringLiteral("Orvel refuses to remove this while the app is running."), this));
        if (c.action == ReclaimAction::systemCommand) {
            QWidget* content =
                c.commandPreview
                    ? static_cast<QWidget*>(new ReclaimCommandBox(*c.commandPreview, workspace))
                    : new design::TextLabel(QStringLiteral("No command available."), ui(12.5), ColorRole::textMuted);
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
            sizes_.push_back({path, size});
            row->addWidget(size, 0, Qt::AlignTop);
            auto* reveal = new QPushButton(line);
            reveal->setFlat(true);
            reveal->setIcon(design::Symbols::icon(design::symbol("folder"),
                                                  design::toQColor(design::paletteOf(this).textMuted), 14));
            reveal->setToolTip(QStringLiteral("Reveal in Finder"));
            reveal->setAccessibleName(QStringLiteral("Reveal ") + design::oneLine(qs(path)) +
                                      QStringLiteral(" in Finder"));
            reveal->setCursor(Qt::PointingHandCursor);
            reveal->setFixedSize(22, 20);
            reveal->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
            Workspace* ws = &workspace;
            QObject::connect(reveal, &QPushButton::clicked, line,
                             [ws, path] { ReclaimModel::showInFinder(*ws, path); });
            row->addWidget(reveal, 0, Qt::AlignTop);
            line->setContextMenuPolicy(Qt::CustomContextMenu);
            QObject::connect(line, &QWidget::customContextMenuRequested, line, [line, ws, path](const QPoint& at) {
                QMenu menu(line);
                menu.addAction(QStringLiteral("Reveal in Finder"),
                               [ws, path] { ReclaimModel::showInFinder(*ws, path); });
                menu.addAction(QStringLiteral("Copy path"), [ws, path] { ws->copyToClipboard(qs(path)); });
                menu.exec(line->mapToGlobal(at));
            });
            pathLines->addWidget(line);
        }
        const QString title = c.paths.size() == 1
                                  ? QStringLiteral("Exact path")
                                  : QStringLiteral("Exact paths (") + QString::number(c.paths.size()) + ")";
        column->addWidget(section(title, paths, this));
        syncSizes();
        connect(&model_, &ReclaimModel::pathSizesChanged, this, [this] { syncSizes(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(design::toQColor(design::paletteOf(this).surface2, 0.55));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    void syncSizes() {
        for (auto& [path, label] : sizes_) {
            auto size = model_.size(path, c_);
            label->setText(size ? bytesText(*size) : QStringLiteral("measuring…"));
        }
    }

    ReclaimModel& model_;
    ReclaimCandidate c_;
    std::vector<std::pair<std::string, design::TextLabel*>> sizes_;
};

} // namespace

ClickArea::ClickArea(std::function<void()> onClick, QWidget* parent) : QWidget(parent), onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    design::showFocusRing(this, 6);
}

void ClickArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onClick_();
}

void ClickArea::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) return onClick_();
    QWidget::keyPressEvent(event);
}

QFont monoFont(double size) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size * 0.75); // sizes are device-independent pixels, as in the design's fonts
    return font;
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
    return design::OrvelTone::neutral;
}

design::Symbol riskSymbol(reclaim::ReclaimRisk risk) {
    switch (risk) {
    case reclaim::ReclaimRisk::safe: return design::symbol("checkmark.shield.fill");
    case reclaim::ReclaimRisk::review: return design::symbol("eye.fill");
    case reclaim::ReclaimRisk::careful: break;
    }
    return design::symbol("exclamationmark.triangle.fill");
}

QWidget* makeRiskBadge(reclaim::ReclaimRisk risk, QWidget* parent) {
    auto* badge = new design::Badge(riskName(risk), riskTone(risk), riskSymbol(risk), parent);
    badge->setAccessibleName(QStringLiteral("Risk: ") + riskName(risk));
    return badge;
}

ReclaimTag::ReclaimTag(const QString& text, const design::Symbol& icon, QWidget* parent)
    : ThemedWidget(parent), text_(text), icon_(icon) {
    setFont(ui(11));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

double ReclaimTag::widthFor(const QString& text) {
    return 7 + 12 + 4 + QFontMetrics(ui(11)).horizontalAdvance(text) + 7;
}

QSize ReclaimTag::sizeHint() const {
    return {int(widthFor(text_)), height};
}

double ReclaimTag::paint(QPainter& painter, const QPointF& topLeft, const QString& text, const design::Symbol& icon,
                         const design::Palette& palette) {
    const double w = widthFor(text);
    const QRectF r(topLeft, QSizeF(w, height));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(design::toQColor(palette.surface2));
    painter.drawRoundedRect(r, height / 2.0, height / 2.0);
    const QColor fg = design::toQColor(palette.text2);
    design::Symbols::paint(painter, icon, QRectF(r.left() + 7, r.top(), 12, height), fg, 9.5);
    painter.setPen(fg);
    painter.setFont(ui(11));
    painter.drawText(QRectF(r.left() + 7 + 12 + 4, r.top(), w, height), Qt::AlignVCenter | Qt::AlignLeft, text);
    painter.restore();
    return w;
}

void ReclaimTag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QPointF(0, 0), text_, icon_, p());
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
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(label_, 1);
    auto* copy = new design::OrvelButton(QStringLiteral("Copy command"), design::OrvelButton::Style::outline,
                                         design::symbol("doc.on.doc"), this);
    copy->setToolTip(QStringLiteral("Copy to paste in Terminal yourself. Orvel never runs it."));
    Workspace* ws = &workspace;
    const QString text = qs(command);
    connect(copy, &QPushButton::clicked, this, [ws, text] { ws->copyToClipboard(text); });
    row->addWidget(copy, 0, Qt::AlignVCenter);
    setAttribute(Qt::WA_StyledBackground, false);
}

ReclaimRow::ReclaimRow(ReclaimModel& model, ReclaimCandidate candidate, Workspace& workspace, QWidget* parent)
    : QWidget(parent), model_(model), c_(std::move(candidate)), workspace_(workspace) {
    setObjectName(QStringLiteral("row"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 7, 6, 7);
    column->setSpacing(6);
    design::hoverHighlight(this, 8);

    auto* main = new QHBoxLayout;
    main->setSpacing(10);
    const QString size = bytesText(c_.bytes);
    if (!informationOnly(c_)) {
        check_ = new QCheckBox(this);
        check_->setAccessibleName(QStringLiteral("Select ") + design::oneLine(qs(c_.title)) + ", " + size);
        connect(check_, &QCheckBox::clicked, this, [this] {
            model_.toggle(c_);
            syncChecked();
        });
        main->addWidget(check_);
    } else {
        const bool command = c_.action == ReclaimAction::systemCommand;
        auto* mark = new design::IconTile(command ? design::symbol("terminal") : design::symbol("info.circle"), 16, 0,
                                          12, ColorRole::surface, ColorRole::textMuted, this);
        mark->setAutoFillBackground(false);
        mark->setAccessibleName(command ? QStringLiteral("Command only, cannot be selected")
                                        : QStringLiteral("Information only, cannot be selected"));
        main->addWidget(mark);
    }
    auto* open = new ClickArea([this] { toggleOpen(); }, this);
    open->setObjectName(QStringLiteral("openButton"));
    auto* line = new QHBoxLayout(open);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(
        new design::IconTile(categoryIcon(c_.category), 28, 7, 13, ColorRole::surface2, ColorRole::text2, open));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto* title =
        new design::TextLabel(design::oneLine(qs(c_.title)), ui(13.5, QFont::DemiBold), ColorRole::text, open);
    title->setElideMode(Qt::ElideRight);
    titleLine->addWidget(title, 0);
    if (c_.regenerates)
        titleLine->addWidget(
            new ReclaimTag(QStringLiteral("Rebuilds itself"), design::symbol("arrow.triangle.2.circlepath"), open));
    if (c_.requiresAppQuit)
        titleLine->addWidget(new ReclaimTag(QStringLiteral("Quit app first"), design::symbol("power"), open));
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    auto* consequence = new design::TextLabel(design::oneLine(qs(c_.consequence)), ui(12), ColorRole::textMuted, open);
    consequence->setElideMode(Qt::ElideRight);
    consequence->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(consequence);
    line->addLayout(texts, 1);
    line->addSpacing(8);
    auto* sizeLabel = new design::TextLabel(size, ui(13.5, QFont::DemiBold),
                                            informationOnly(c_) ? ColorRole::textMuted : ColorRole::text, open);
    sizeLabel->setTabularDigits(true);
    sizeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizeLabel->setMinimumWidth(70);
    line->addWidget(sizeLabel);
    auto* chevron = new Chevron(open);
    chevron_ = chevron;
    line->addWidget(chevron);
    open->setAccessibleName(design::oneLine(qs(c_.title)) + ", " + riskName(c_.risk) + ", " + size + ". " +
                            design::oneLine(qs(c_.consequence)));
    main->addWidget(open, 1);
    column->addLayout(main);

    if (c_.action == ReclaimAction::systemCommand && c_.commandPreview) {
        command_ = new ReclaimCommandBox(*c_.commandPreview, workspace_, this);
        command_->setContentsMargins(64, 0, 0, 0);
        column->addWidget(command_);
    }
    connect(&model_, &ReclaimModel::selectedChanged, this, [this] { syncChecked(); });
    connect(&model_, &ReclaimModel::expandedChanged, this, [this] { syncOpen(); });
    syncChecked();
    syncOpen();
}

ReclaimRow::~ReclaimRow() {
    measuring_.cancel(); // the row left the list
}

bool ReclaimRow::isOpen() const {
    return model_.expanded().contains(c_.id);
}

void ReclaimRow::toggleOpen() {
    model_.setExpanded(c_.id, !isOpen());
}

void ReclaimRow::syncChecked() {
    if (check_) check_->setChecked(model_.selected().contains(c_.id));
}

void ReclaimRow::syncOpen() {
    const bool open = isOpen();
    if (open == shownOpen_ && (open == (detail_ != nullptr))) return;
    shownOpen_ = open;
    static_cast<Chevron*>(chevron_)->setOpen(open);
    if (auto* button = findChild<QWidget*>(QStringLiteral("openButton")))
        button->setAccessibleDescription(open ? QStringLiteral("Hides details")
                                              : QStringLiteral("Shows evidence and exact paths"));
    if (command_) command_->setVisible(!open);
    if (open) {
        detail_ = new RowDetail(model_, c_, workspace_, this);
        auto* holder = static_cast<QVBoxLayout*>(layout());
        detail_->setContentsMargins(0, 0, 0, 0);
        auto* indent = new QHBoxLayout;
        indent->setContentsMargins(64 - 6, 0, 0, 0);
        indent->addWidget(detail_);
        holder->addLayout(indent);
        startMeasuring();
    } else {
        stopMeasuring();
        if (detail_) {
            auto* holder = static_cast<QVBoxLayout*>(layout());
            QLayoutItem* last = holder->takeAt(holder->count() - 1);
            delete last;
            detail_->hide();
            detail_->deleteLater();
            detail_ = nullptr;
        }
    }
}

void ReclaimRow::startMeasuring() {
    measuring_.cancel();
    measuring_ = platform::CancelFlag::make();
    model_.measure(c_, measuring_);
}

void ReclaimRow::stopMeasuring() {
    measuring_.cancel();
}

QStringList ReclaimRow::menuEntries() const {
    QStringList entries;
    if (!c_.paths.empty()) {
        entries << QStringLiteral("Reveal in Finder");
        entries << (c_.paths.size() == 1 ? QStringLiteral("Copy path") : QStringLiteral("Copy paths"));
    }
    if (c_.commandPreview) entries << QStringLiteral("Copy command");
    entries << (isOpen() ? QStringLiteral("Hide details") : QStringLiteral("Show details"));
    return entries;
}

void ReclaimRow::triggerMenuEntry(const QString& entry) {
    if (entry == QStringLiteral("Reveal in Finder"))
        ReclaimModel::showInFinder(workspace_, c_.paths.front());
    else if (entry.startsWith(QStringLiteral("Copy path")))
        workspace_.copyToClipboard(joinedPaths(c_));
    else if (entry == QStringLiteral("Copy command"))
        workspace_.copyToClipboard(qs(*c_.commandPreview));
    else if (entry.endsWith(QStringLiteral("details")))
        toggleOpen();
}

void ReclaimRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    for (const QString& entry : menuEntries()) {
        if (entry == QStringLiteral("Show details") || entry == QStringLiteral("Hide details")) menu.addSeparator();
        menu.addAction(entry, this, [this, entry] { triggerMenuEntry(entry); });
    }
    menu.exec(event->globalPos());
}

} // namespace orvel::app
