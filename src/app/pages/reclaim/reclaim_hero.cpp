#include "app/pages/reclaim/reclaim_hero.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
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
#include "design/shape.h"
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

void clear(QLayout* layout) {
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (auto* inner = item->layout()) clear(inner);
        delete item;
    }
}

QWidget* figure(const QString& label, const QString& value, const QString& help, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* l = new design::TextLabel(label, ui(12, QFont::Medium), ColorRole::textMuted, box);
    l->setAlignment(Qt::AlignRight);
    auto* v = new design::TextLabel(value, ui(17, QFont::DemiBold), ColorRole::text, box);
    v->setTabularDigits(true);
    v->setAlignment(Qt::AlignRight);
    column->addWidget(l);
    column->addWidget(v);
    box->setToolTip(design::plainToolTip(help));
    box->setAccessibleName(label + " " + value);
    return box;
}

QWidget* legend(const QColor& color, const QString& label, int64_t bytes, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* swatch = new QWidget(box);
    swatch->setFixedSize(9, 9);
    swatch->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(color.name(QColor::HexArgb)));
    row->addWidget(swatch);
    row->addWidget(new design::TextLabel(label, ui(12), ColorRole::text2, box));
    auto* value = new design::TextLabel(bytesText(bytes), ui(12, QFont::DemiBold), ColorRole::text, box);
    value->setTabularDigits(true);
    row->addWidget(value);
    return box;
}

} // namespace

DiskBarFigures diskBarFigures(const reclaim::DiskSpace& disk, bool hasReport, int64_t reclaimable) {
    int64_t used = 0;
    if (__builtin_sub_overflow(disk.total, disk.important, &used) || used < 0) used = 0;
    DiskBarFigures f;
    f.freeable = hasReport ? std::clamp<int64_t>(reclaimable, 0, used) : 0;
    f.used = used - f.freeable;
    f.free = disk.important;
    f.divisor = disk.total >= 2 ? static_cast<double>(disk.total) : 1.0;
    return f;
}

ReclaimHero::ReclaimHero(ReclaimModel& model, QWidget* parent) : Card(parent), model_(model) {
    setObjectName(QStringLiteral("hero"));
    contentLayout()->setSpacing(14);
    auto queue = [this] {
        if (queued_) return;
        queued_ = true;
        QTimer::singleShot(0, this, [this] {
            queued_ = false;
            rebuild();
        });
    };
    auto& s = model_.scheduler();
    connect(&s, &ReclaimScheduler::lastReportChanged, this, queue);
    connect(&s, &ReclaimScheduler::isScanningChanged, this, queue);
    connect(&s, &ReclaimScheduler::progressLinesChanged, this, queue);
    connect(&s, &ReclaimScheduler::lastScanWasCancelledChanged, this, queue);
    connect(&s, &ReclaimScheduler::diskChanged, this, queue);
    connect(&model_, &ReclaimModel::candidatesChanged, this, queue);
    rebuild();
}

void ReclaimHero::rebuild() {
    auto* column = contentLayout();
    clear(column);
    const auto& s = model_.scheduler();
    const auto& report = s.lastReport();
    const auto& palette = design::paletteOf(this);

    auto* top = new QHBoxLayout;
    top->setSpacing(22);
    auto* main = new QVBoxLayout;
    main->setSpacing(2);
    main->addWidget(
        new design::TextLabel(QStringLiteral("Can be freed"), ui(12, QFont::Medium), ColorRole::textMuted, this));
    if (report) {
        auto* total = new design::TextLabel(bytesText(model_.reclaimableTotal()),
                                            design::OrvelFont::display(40, QFont::DemiBold), ColorRole::accent, this);
        total->setTabularDigits(true);
        total->setObjectName(QStringLiteral("total"));
        main->addWidget(total);
    } else if (s.isScanning()) {
        main->addSpacing(5);
        main->addWidget(new design::Skeleton(150, 34, this));
        main->addSpacing(5);
    } else {
        main->addWidget(new design::TextLabel(QStringLiteral("Not scanned yet"),
                                              design::OrvelFont::display(34, QFont::DemiBold), ColorRole::textMuted,
                                              this));
    }
    top->addLayout(main);
    top->addStretch(1);
    if (const auto& disk = s.disk()) {
        top->addWidget(figure(QStringLiteral("Free"), bytesText(disk->important),
                              QStringLiteral("Includes purgeable space macOS frees by itself. ") +
                                  bytesText(disk->available) + QStringLiteral(" is free right now."),
                              this),
                       0, Qt::AlignBottom);
        top->addWidget(figure(QStringLiteral("Disk"), bytesText(disk->total), QString(), this), 0, Qt::AlignBottom);
    }
    column->addLayout(top);

    if (const auto& disk = s.disk()) {
        const auto f = diskBarFigures(*disk, report.has_value(), model_.reclaimableTotal());
        const QColor usedColour = design::toQColor(palette.textMuted, 0.55);
        const QColor accent = design::toQColor(palette.accent);
        const QColor freeColour = design::toQColor(palette.chartFree);
        auto* box = new QWidget(this);
        auto* stack = new QVBoxLayout(box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        auto* bar =
            new design::UsageBar({{QStringLiteral("used"), static_cast<double>(f.used) / f.divisor, usedColour},
                                  {QStringLiteral("freeable"), static_cast<double>(f.freeable) / f.divisor, accent},
                                  {QStringLiteral("free"), static_cast<double>(f.free) / f.divisor, freeColour}},
                                 12, box);
        bar->setObjectName(QStringLiteral("diskBar"));
        stack->addWidget(bar);
        auto* legendRow = new QHBoxLayout;
        legendRow->setSpacing(16);
        legendRow->addWidget(legend(usedColour, QStringLiteral("Used"), f.used, box));
        if (report) legendRow->addWidget(legend(accent, QStringLiteral("Can be freed"), f.freeable, box));
        legendRow->addWidget(legend(freeColour, QStringLiteral("Free"), f.free, box));
        legendRow->addStretch(1);
        stack->addLayout(legendRow);
        box->setAccessibleName(QStringLiteral("Disk: ") + bytesText(f.used) + QStringLiteral(" used, ") +
                               bytesText(f.freeable) + QStringLiteral(" can be freed, ") + bytesText(f.free) +
                               QStringLiteral(" free, of ") + bytesText(disk->total));
        column->addWidget(box);
    }

    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    if (s.isScanning()) {
        auto* spinner = new design::Skeleton(14, 14, this);
        status->addWidget(spinner);
        const auto& lines = s.progressLines();
        auto* line = new design::TextLabel(lines.empty() ? QStringLiteral("Scanning. Only reads, nothing is changed.")
                                                         : design::oneLine(qs(lines.back())),
                                           ui(12.5), ColorRole::text2, this);
        line->setElideMode(Qt::ElideMiddle);
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->setAccessibleName(QStringLiteral("Scanning"));
        line->setObjectName(QStringLiteral("status"));
        status->addWidget(line, 1);
    } else if (!report) {
        auto* line = new design::TextLabel(
            QStringLiteral("Press Scan my Mac (\u2318R) to see what can be freed. Scanning only reads."), ui(12.5),
            ColorRole::text2, this);
        line->setWordWrap(true);
        line->setObjectName(QStringLiteral("status"));
        status->addWidget(line, 1);
    } else {
        for (ReclaimRisk risk : {ReclaimRisk::safe, ReclaimRisk::review, ReclaimRisk::careful}) {
            const int64_t bytes = model_.bytesFor(risk);
            if (bytes < 1) continue;
            auto* badge = static_cast<design::Badge*>(makeRiskBadge(risk, this));
            badge->setText(riskName(risk) + " " + bytesText(bytes));
            status->addWidget(badge);
        }
        QString text = QStringLiteral("Scanned ") +
                       qs(design::OrvelText::relative(report->scannedAt, std::chrono::system_clock::now()));
        if (s.lastScanWasCancelled()) text += QStringLiteral(" \u00B7 last scan was cancelled");
        auto* line = new design::TextLabel(text, ui(12), ColorRole::textMuted, this);
        line->setObjectName(QStringLiteral("status"));
        status->addWidget(line);
        status->addStretch(1);
    }
    column->addLayout(status);
}

bool ReclaimHero::event(QEvent* event) {
    // The bar and legend hold colours of the palette they were built in.
    if (event->type() == design::paletteEnvironmentEvent()) QTimer::singleShot(0, this, [this] { rebuild(); });
    return Card::event(event);
}

QStringList ReclaimHero::texts() const {
    QStringList list;
    std::vector<std::pair<QPoint, QString>> found;
    for (auto* label : findChildren<design::TextLabel*>())
        if (label->isVisibleTo(this)) found.push_back({label->mapTo(this, QPoint()), label->text()});
    for (auto* badge : findChildren<design::Badge*>())
        if (badge->isVisibleTo(this)) found.push_back({badge->mapTo(this, QPoint()), badge->text()});
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    for (auto& [at, text] : found) list << text;
    return list;
}

ReclaimSelectionBar::ReclaimSelectionBar(ReclaimModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("selectionBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10 + 8);
    row->setSpacing(14);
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
    connect(&model_, &ReclaimModel::selectedChanged, this, &ReclaimSelectionBar::sync);
    connect(&model_, &ReclaimModel::candidatesChanged, this, &ReclaimSelectionBar::sync);
    connect(&model_.scheduler(), &ReclaimScheduler::isScanningChanged, this, &ReclaimSelectionBar::sync);
    sync();
}

QString ReclaimSelectionBar::summary() const {
    return summary_->text();
}

void ReclaimSelectionBar::sync() {
    const auto n = static_cast<int64_t>(model_.selected().size());
    const QString count = qs(design::OrvelText::count(n, "item"));
    const QString bytes = bytesText(model_.selectedBytes());
    summary_->setText(count + QStringLiteral(" selected \u00B7 ") + bytes);
    move_->setText(QStringLiteral("Move ") + count + QStringLiteral(" (") + bytes + QStringLiteral(") to Trash\u2026"));
    move_->setEnabled(!model_.scheduler().isScanning());
}

void ReclaimSelectionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& p = design::paletteOf(this);
    const QRectF shape = QRectF(rect()).adjusted(2, 2, -2, -8 - 2);
    design::drawShadow(painter, shape, 16, {QColor(0, 0, 0, 36), 12, 0, 4});
    QPainterPath path;
    path.addRoundedRect(shape, 16, 16);
    painter.fillPath(path, design::toQColor(p.surface));
    painter.setPen(QPen(design::toQColor(p.borderStrong), 0.5));
    painter.drawPath(path);
}

} // namespace orvel::app
