#include "app/pages/review/plain_text.h"
#include "app/pages/review/copy_preview_sheet.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/pages/review/review_texts.h"
#include "app/services/review_store.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/shape.h"
#include "design/symbols.h"
#include "design/text_label.h"

namespace orvel::app {

using design::ColorRole;
using design::OrvelButton;
using design::TextLabel;
using design::OrvelFont::display;
using design::OrvelFont::ui;

namespace {

// A rounded box in one fill, optionally outlined.
class Box : public design::ThemedWidget {
public:
    Box(ColorRole fill, std::optional<ColorRole> stroke, double radius, QWidget* parent)
        : ThemedWidget(parent), fill_(fill), stroke_(stroke), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        design::fillRounded(painter, rect(), radius_, role(fill_));
        if (stroke_) design::strokeInside(painter, rect(), radius_, role(*stroke_), 1);
    }

private:
    ColorRole fill_;
    std::optional<ColorRole> stroke_;
    double radius_;
};

// A small rounded badge of the preview rows: 11.5 medium, 22 high, radius 7.
class RowBadge : public design::ThemedWidget {
public:
    RowBadge(const QString& text, ColorRole fg, ColorRole fill, QWidget* parent)
        : ThemedWidget(parent), text_(text), fg_(fg), fill_(fill) {
        setFixedSize(QFontMetrics(ui(11.5, QFont::Medium)).horizontalAdvance(text_) + 16, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        design::fillRounded(painter, rect(), 7, role(fill_));
        painter.setFont(ui(11.5, QFont::Medium));
        painter.setPen(role(fg_));
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    ColorRole fg_;
    ColorRole fill_;
};

class SymbolView : public design::ThemedWidget {
public:
    SymbolView(design::Symbol symbol, ColorRole color, QWidget* parent)
        : ThemedWidget(parent), symbol_(std::move(symbol)), color_(color) {
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        design::Symbols::paint(painter, symbol_, rect(), role(color_), 16);
    }

private:
    design::Symbol symbol_;
    ColorRole color_;
};

QWidget* stat(const QString& label, const QString& value, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new TextLabel(label, ui(11.5), ColorRole::textMuted, box));
    column->addWidget(new TextLabel(value, ui(14, QFont::DemiBold), ColorRole::text, box));
    return box;
}

QWidget* row(const core::PlannedCopy& planned, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(3);
    auto* first = new QHBoxLayout;
    bool skipped = planned.isSkipped();
    first->addWidget(new SymbolView(planned.item.isDirectory ? design::symbol("folder") : design::symbol("doc"),
                                    skipped ? ColorRole::textMuted : ColorRole::accent, box));
    auto* name = new TextLabel(q(planned.item.name), ui(13.5, QFont::DemiBold), ColorRole::text, box);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(name, 1);
    if (skipped) {
        first->addWidget(new RowBadge(QStringLiteral("Skipped"), ColorRole::warn, ColorRole::warnSoft, box));
    } else {
        first->addWidget(new RowBadge(planned.willClone ? QStringLiteral("APFS clone") : QStringLiteral("Real copy"),
                                      ColorRole::text2, ColorRole::surface2, box));
        if (planned.renamedForCollision)
            first->addWidget(new RowBadge(QStringLiteral("Renamed → ") + q(planned.targetName), ColorRole::warn,
                                          ColorRole::warnSoft, box));
    }
    auto* size = new TextLabel(q(design::OrvelText::bytes(planned.item.sizeBytes)), ui(12.5), ColorRole::text2, box);
    size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    size->setFixedWidth(74);
    first->addWidget(size);
    column->addLayout(first);
    auto* second = new TextLabel(skipped ? q(*planned.skipReason) : q(planned.destinationPath), ui(11.5),
                                 skipped ? ColorRole::warn : ColorRole::textMuted, box);
    second->setWordWrap(true);
    second->setMaxLines(2);
    column->addWidget(second);
    return box;
}

} // namespace

CopyPreviewSheet::CopyPreviewSheet(ReviewStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setObjectName(QStringLiteral("copyPreviewSheet"));
    setModal(true);
    setFixedWidth(760);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(22, 22, 22, 22);
    column_->setSpacing(14);
    column_->addWidget(new TextLabel(QStringLiteral("Preview: nothing is copied yet"), display(22, QFont::DemiBold),
                                     ColorRole::text, this));
    refresh();
}

void CopyPreviewSheet::reject() {
    // Escape or closing the window: the same as Cancel.
    store_.dismissPreview();
    QDialog::reject();
}

void CopyPreviewSheet::refresh() {
    delete body_;
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column_->addWidget(body_);
    const auto& plan = store_.plan();
    if (!plan) return;
    auto figures = ReviewTexts::previewFigures(*plan);

    auto* summary = new QHBoxLayout;
    summary->setSpacing(24);
    summary->addWidget(stat(QStringLiteral("Items"), q(figures.items), body_));
    summary->addWidget(stat(QStringLiteral("Total"), q(figures.total), body_));
    summary->addWidget(stat(QStringLiteral("Method"), q(figures.method), body_));
    summary->addWidget(stat(QStringLiteral("Renamed"), q(figures.renamed), body_));
    summary->addWidget(stat(QStringLiteral("Free after"), q(figures.freeAfter), body_));
    summary->addStretch(1);
    column->addLayout(summary);

    for (const auto& warning : plan->warnings) {
        bool blocking = warning.severity == core::CopyWarning::Severity::blocking;
        auto* box = new Box(blocking ? ColorRole::dangerSoft : ColorRole::warnSoft, std::nullopt, 9, body_);
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(10, 10, 10, 10);
        auto* text = new TextLabel(q(warning.message), ui(12.5), blocking ? ColorRole::danger : ColorRole::warn, box);
        text->setWordWrap(true);
        inner->addWidget(text);
        column->addWidget(box);
    }

    auto* listBox = new Box(ColorRole::surface, ColorRole::border, 10, body_);
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea(listBox);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    auto* rows = new QWidget;
    rows->setAutoFillBackground(false);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    for (const auto& planned : plan->items) {
        rowsLayout->addWidget(row(planned, rows));
        auto* divider = new Box(ColorRole::border, std::nullopt, 0, rows);
        divider->setFixedHeight(1);
        rowsLayout->addWidget(divider);
    }
    rowsLayout->addStretch(1);
    scroll->setWidget(rows);
    listLayout->addWidget(scroll);
    int natural = rows->sizeHint().height() + 2;
    listBox->setFixedHeight(std::clamp(natural, 160, 360));
    column->addWidget(listBox);

    auto* footer = new QHBoxLayout;
    footer->addWidget(new TextLabel(q(figures.note), ui(12), ColorRole::textMuted, body_));
    footer->addStretch(1);
    auto* cancel = new OrvelButton(QStringLiteral("Cancel"), OrvelButton::Style::outline, body_);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] {
        store_.dismissPreview();
        QDialog::reject();
    });
    auto* copy = new OrvelButton(q(figures.copyButton), OrvelButton::Style::primary, body_);
    copy->setObjectName(QStringLiteral("copyButton"));
    copy->setEnabled(plan->canRun());
    copy->setDefault(true);
    connect(copy, &QPushButton::clicked, this, [this] {
        store_.confirmCopy();
        if (!store_.showPreview()) accept();
    });
    footer->addWidget(cancel);
    footer->addWidget(copy);
    column->addLayout(footer);
    adjustSize();
}

} // namespace orvel::app
