/*
 * Builds one section of a grouped form as a column: an optional header, a framed box holding the
 * rows, and an optional footnote. The text constructor turns its header into a label and hands
 * over to the widget constructor, which does all the assembly. Rows come and go later through the
 * box's own layout, so the header and footnote stay put.
 */
#include "design/form_section.h"

#include <QVBoxLayout>

#include "design/framed_box.h"
#include "design/orvel_font.h"

namespace orvel::design {

Footnote::Footnote(const QString& text, QWidget* parent)
    : RoleLabel(text, OrvelFont::ui(11.5), ColorRole::textMuted, parent) {
    setWordWrap(true);
    setObjectName(QStringLiteral("footnote"));
}

FormSection::FormSection(QWidget* header, const QString& footer, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (header) {
        header->setParent(this);
        column->addWidget(header);
    }
    box_ = new FramedBox(8, ColorRole::surface, ColorRole::border, 0.75, this);
    box_->setObjectName(QStringLiteral("formBox"));
    rows_ = new QVBoxLayout(box_);
    rows_->setContentsMargins(12, 8, 12, 8);
    rows_->setSpacing(8);
    column->addWidget(box_);
    // With an empty footer no label is made and footnote() returns null, so callers have to check
    // it.
    if (!footer.isEmpty()) {
        footnote_ = new Footnote(footer, this);
        column->addWidget(footnote_);
    }
}

namespace {

// The label has no parent yet; the constructor it is passed to adopts it. Null for empty text
// means no header and no gap above the box.
QLabel* headerLabel(const QString& text) {
    if (text.isEmpty()) return nullptr;
    return new RoleLabel(text, OrvelFont::ui(13, QFont::DemiBold), ColorRole::text);
}

} // namespace

FormSection::FormSection(const QString& header, const QString& footer, QWidget* parent)
    : FormSection(headerLabel(header), footer, parent) {}

void FormSection::addRow(QWidget* row) {
    row->setParent(box_);
    rows_->addWidget(row);
}

void FormSection::clearRows() {
    // A row may be the sender of the event that asked for this (its menu or
    // button is still on the stack), so it is deleted once control returns.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        // takeAt hands over the layout item, which is separate from the row widget and has to be
        // freed here.
        delete item;
    }
}

} // namespace orvel::design
