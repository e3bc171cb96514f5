#include "app/pages/review/copy_preview_sheet.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/pages/review/review_texts.h"
#include "app/services/review_store.h"
#include "design/framed_box.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/row_list.h"
#include "design/shape.h"
#include "design/symbols.h"
#include "design/text_label.h"

namespace orvel::app {

using design::qs;

using design::ColorRole;
using design::OrvelButton;
using design::TextLabel;
using design::OrvelFont::display;
using design::OrvelFont::ui;

namespace {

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
    auto* name = new TextLabel(design::oneLine(qs(planned.item.name)), ui(13.5, QFont::DemiBold), ColorRole::text, box);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(name, 1);
    if (skipped) {
        first->addWidget(new RowBadge(QStringLiteral("Skipped"), ColorRole::warn, ColorRole::warnSoft, box));
    } else {
        first->addWidget(new RowBadge(planned.willClone ? QStringLiteral("APFS clone") : QStringLiteral("Real copy"),
                                      ColorRole::text2, ColorRole::surface2, box));
        if (planned.renamedForCollision)
            first->addWidget(new RowBadge(QStringLiteral("Renamed → ") + qs(planned.targetName), ColorRole::warn,
                                          ColorRole::warnSoft, box));
    }
    auto* size = new TextLabel(qs(design::OrvelText::bytes(planned.item.sizeBytes)), ui(12.5), ColorRole::text2, box);
    size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    size->setFixedWidth(74);
    first->addWidget(size);
    column->addLayout(first);
    auto* second = new TextLabel(skipped ? qs(*planned.skipReason) : qs(planned.destinationPath), ui(11.5),
                                 skipped ? ColorRole::warn : ColorRole::textMuted, box);
    second->setWordWrap(true);
    second->setMaxLines(2);
    column->addWidget(second);
    return box;
}

} // namespace

CopyPreviewSheet::CopyPreviewSheet(ReviewStore& store, QWidget* parent)
    : Sheet(QStringLiteral("Preview: nothing is copied yet"), Look{.width = 760}, parent), store_(store) {
    setObjectName(QStringLiteral("copyPreviewSheet"));
    note_ = new TextLabel(QString(), ui(12), ColorRole::textMuted, this);
    setNote(note_);
    auto* cancel = new OrvelButton(QStringLiteral("Cancel"), OrvelButton::Style::outline, this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] {
        store_.dismissPreview();
        QDialog::reject();
    });
    copy_ = new OrvelButton(QString(), OrvelButton::Style::primary, this);
    copy_->setObjectName(QStringLiteral("copyButton"));
    copy_->setDefault(true);
    connect(copy_, &QPushButton::clicked, this, [this] {
        store_.confirmCopy();
        if (!store_.showPreview()) accept();
    });
    buttonRow()->addWidget(cancel);
    buttonRow()->addWidget(copy_);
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
    body()->addWidget(body_);
    const auto& plan = store_.plan();
    note_->setVisible(plan.has_value());
    copy_->setVisible(plan.has_value());
    if (!plan) return;
    auto figures = ReviewTexts::previewFigures(*plan);

    auto* summary = new QHBoxLayout;
    summary->setSpacing(24);
    summary->addWidget(stat(QStringLiteral("Items"), qs(figures.items), body_));
    summary->addWidget(stat(QStringLiteral("Total"), qs(figures.total), body_));
    summary->addWidget(stat(QStringLiteral("Method"), qs(figures.method), body_));
    summary->addWidget(stat(QStringLiteral("Renamed"), qs(figures.renamed), body_));
    summary->addWidget(stat(QStringLiteral("Free after"), qs(figures.freeAfter), body_));
    summary->addStretch(1);
    column->addLayout(summary);

    for (const auto& warning : plan->warnings) {
        bool blocking = warning.severity == core::CopyWarning::Severity::blocking;
        auto* box =
            new design::FramedBox(9, blocking ? ColorRole::dangerSoft : ColorRole::warnSoft, std::nullopt, 0, body_);
        auto* text = new TextLabel(qs(warning.message), ui(12.5), blocking ? ColorRole::danger : ColorRole::warn, box);
        text->setWordWrap(true);
        box->setContent(text, 10);
        column->addWidget(box);
    }

    auto* list = new design::RowList(160, 360, 1, body_);
    for (const auto& planned : plan->items) list->addRow(row(planned, list->rowsParent()));
    list->fitHeight();
    column->addWidget(list);

    note_->setText(qs(figures.note));
    copy_->setText(qs(figures.copyButton));
    copy_->setEnabled(plan->canRun());
    adjustSize();
}

} // namespace orvel::app
