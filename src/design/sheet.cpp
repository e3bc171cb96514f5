/*
 * Builds a modal dialog from a title row, a body and a button row, with margins and dividers
 * chosen by the look. The constructor leaves the body empty: callers fill the layouts through the
 * accessors and then call fitHeight(), which measures what is there at that moment.
 */
#include "design/sheet.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "design/divider.h"
#include "design/orvel_font.h"
#include "design/text_label.h"
#include "design/theme_environment.h"

namespace orvel::design {

Sheet::Sheet(const QString& title, const Look& look, QWidget* parent) : QDialog(parent) {
    setModal(true);
    setWindowTitle(title);
    if (look.width > 0 && look.height > 0)
        setFixedSize(look.width, look.height);
    else if (look.width > 0)
        setFixedWidth(look.width);
    setAutoFillBackground(true);
    QPalette background = palette();
    // Window is the role that the automatic background fill paints with.
    background.setColor(QPalette::Window, toQColor(paletteOf(parent).color(look.fill)));
    setPalette(background);

    auto* column = new QVBoxLayout(this);
    titleRow_ = new QHBoxLayout;
    title_ = new TextLabel(title, OrvelFont::display(22, QFont::DemiBold), ColorRole::text, this);
    titleRow_->addWidget(title_);
    body_ = new QVBoxLayout;
    buttons_ = new QHBoxLayout;
    // Stands first in the row, so buttons added later are pushed right, while a note inserted at 0
    // lands to its left.
    buttons_->addStretch(1);
    if (look.divided) {
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        titleRow_->setContentsMargins(22, 20, 22, 14);
        body_->setContentsMargins(0, 0, 0, 0);
        buttons_->setContentsMargins(22, 14, 22, 14);
        column->addLayout(titleRow_);
        column->addWidget(new Divider(this));
        // The body takes the spare height, which keeps the dividers next to the title and the
        // buttons.
        column->addLayout(body_, 1);
        column->addWidget(new Divider(this));
        column->addLayout(buttons_);
    } else {
        column->setContentsMargins(22, 22, 22, 22);
        column->setSpacing(14);
        body_->setSpacing(14);
        column->addLayout(titleRow_);
        column->addLayout(body_);
        column->addLayout(buttons_);
    }
}

void Sheet::setNote(QWidget* note) {
    note->setParent(this);
    buttons_->insertWidget(0, note);
}

void Sheet::fitHeight() {
    QLayout* column = layout();
    // Applies pending layout changes first, so that the measurements below include widgets just
    // added.
    column->activate();
    if (!column->hasHeightForWidth()) {
        adjustSize();
        return;
    }
    // The total includes the column's margins. The width stays as it is, since the height was
    // worked out for it.
    resize(width(), std::max(minimumHeight(), column->totalHeightForWidth(width())));
}

} // namespace orvel::design
