/*
 * Lets the user change the vault folder of one review item in a popup that opens under a pencil
 * button. Button and popup each hold a copy of the item but read and write its destination through
 * the shared ReviewStore. Saving closes the popup when the store accepts the text and shows a
 * refusal when it does not. The button does not listen to the store, so its look is only as fresh
 * as the last refresh().
 */
#include "app/pages/review/destination_editor.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/services/review_store.h"
#include "design/focus_ring.h"
#include "design/orvel_font.h"
#include "design/symbols.h"
#include "design/text_label.h"

namespace orvel::app {

using design::ColorRole;
using design::OrvelFont::ui;

DestinationEditor::DestinationEditor(ReviewStore& store, core::ReviewItem item, QWidget* parent)
    : QFrame(parent, Qt::Popup), store_(store), item_(std::move(item)) {
    // A Qt::Popup closes on a click outside it, and closing deletes it. Unsaved text is dropped
    // then, and the pointer returned by open() is good only until that moment.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    column->addWidget(new design::TextLabel(QStringLiteral("Destination inside the vault"), ui(13, QFont::DemiBold),
                                            ColorRole::text, this));
    field_ = new QLineEdit(QString::fromStdString(store_.destination(item_)), this);
    field_->setPlaceholderText(QStringLiteral("People/Name/Documents"));
    field_->setFixedWidth(340);
    column->addWidget(field_);
    refusal_ = new design::TextLabel(QStringLiteral("Use a folder path inside the vault: no “..”, not absolute."),
                                     ui(12), ColorRole::danger, this);
    refusal_->hide();
    column->addWidget(refusal_);
    auto* row = new QHBoxLayout;
    auto* resetButton = new QPushButton(QStringLiteral("Reset"), this);
    auto* saveButton = new QPushButton(QStringLiteral("Save"), this);
    saveButton->setDefault(true);
    saveButton->setAutoDefault(true);
    row->addWidget(resetButton);
    row->addStretch(1);
    row->addWidget(saveButton);
    column->addLayout(row);
    connect(resetButton, &QPushButton::clicked, this, &DestinationEditor::reset);
    connect(saveButton, &QPushButton::clicked, this, &DestinationEditor::save);
    connect(field_, &QLineEdit::returnPressed, this, &DestinationEditor::save);
}

DestinationEditor* DestinationEditor::open(ReviewStore& store, const core::ReviewItem& item, const QRect& anchor,
                                           QWidget* parent) {
    auto* editor = new DestinationEditor(store, item, parent);
    // The width is needed for centring, so the size is settled before the move. With an anchor
    // centred on x 500 and a popup 370 wide, the left edge lands on 315.
    editor->adjustSize();
    editor->move(anchor.center().x() - editor->width() / 2, anchor.bottom() + 4);
    editor->show();
    editor->field_->setFocus();
    return editor;
}

bool DestinationEditor::showsRefusal() const {
    // isHidden() tells whether the label itself was hidden, so the answer does not depend on the
    // popup being on screen.
    return !refusal_->isHidden();
}

void DestinationEditor::save() {
    if (store_.setDestination(field_->text().toStdString(), item_)) {
        close();
        return;
    }
    refusal_->show();
    // The refusal adds a row to the layout, so the popup has to grow to fit it. The typed text
    // stays for correction.
    adjustSize();
}

void DestinationEditor::reset() {
    store_.resetDestination(item_);
    close();
}

DestinationEditorButton::DestinationEditorButton(ReviewStore& store, core::ReviewItem item, QWidget* parent)
    : QToolButton(parent), store_(store), item_(std::move(item)) {
    setAutoRaise(true);
    setToolTip(QStringLiteral("Change where this goes"));
    setAccessibleName(QStringLiteral("Change where this goes"));
    setIconSize(QSize(16, 16));
    design::showFocusRing(this, 6);
    connect(this, &QToolButton::clicked, this,
            [this] { DestinationEditor::open(store_, item_, QRect(mapToGlobal(QPoint(0, 0)), size()), this); });
    refresh();
}

void DestinationEditorButton::refresh() {
    const auto& p = design::paletteOf(this);
    // Overrides are keyed by item path. An entry gives the filled accent icon, no entry the muted
    // outline.
    bool overridden = store_.destinationOverrides().count(item_.path) > 0;
    setIcon(overridden ? design::Symbols::icon(design::symbol("pencil.circle.fill"), design::toQColor(p.accent), 16)
                       : design::Symbols::icon(design::symbol("pencil.circle"), design::toQColor(p.textMuted), 16));
    setEnabled(store_.phase() != ReviewStore::Phase::copying);
}

} // namespace orvel::app
