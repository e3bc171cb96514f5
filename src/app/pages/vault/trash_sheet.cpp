/*
 * Builds the sheet that asks before files go to the Trash, showing a heading with their number and
 * a scrolling list of the paths. It moves nothing itself: the two answers go to the callbacks
 * handed to AnswerSheet. Heading and list both read the stored request, so they speak of the same
 * files.
 */
#include "app/pages/vault/trash_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "design/framed_box.h"
#include "design/icon_tile.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/text_label.h"
#include "design/theme_environment.h"

namespace orvel::app {

using design::qs;

TrashSheet::TrashSheet(vault::VaultActions::TrashRequest request, std::function<void()> onCancel,
                       std::function<void()> onConfirm, QWidget* parent)
    : AnswerSheet(QString(), Look{600, 0, design::ColorRole::surface, false}, std::move(onCancel), std::move(onConfirm),
                  parent),
      request_(std::move(request)) {
    // The base class gets an empty title because heading() reads request_, which is initialised
    // only after the base. The header built below takes the place of the hidden label.
    titleLabel()->hide();
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new design::IconTile(design::symbol("trash"), 40, 10, 20, design::ColorRole::warnSoft,
                                           design::ColorRole::warn, this));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(
        new design::TextLabel(heading(), design::OrvelFont::ui(16, QFont::DemiBold), design::ColorRole::text, this));
    auto* note = new design::TextLabel(
        QStringLiteral("They are not deleted. You can put them back from the Trash until you empty it."),
        design::OrvelFont::ui(12.5), design::ColorRole::text2, this);
    note->setWordWrap(true);
    titles->addWidget(note);
    header->addLayout(titles, 1);
    body()->setSpacing(14);
    body()->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget(scroll);
    list_->setAutoFillBackground(false);
    auto* lines = new QVBoxLayout(list_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    const QColor text2 = design::toQColor(design::paletteOf(this).text2);
    for (const auto& path : request_.paths) {
        // Selectable, so a path can be copied; elided in the middle to one line.
        auto* line = new QLabel(list_);
        // A QLabel guesses the format by default, so a file name containing something like <b>
        // could be drawn as markup instead of being shown as it is.
        line->setTextFormat(Qt::PlainText);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->setFont(design::OrvelFont::ui(11.5));
        QPalette colours = line->palette();
        colours.setColor(QPalette::WindowText, text2);
        line->setPalette(colours);
        const QString full = design::oneLine(qs(path));
        // Measured with the label's own font, so setFont() has to come first. A path wider than
        // 540 pixels loses its middle, while the tool tip is made from the whole path.
        line->setText(QFontMetrics(line->font()).elidedText(full, Qt::ElideMiddle, 540));
        line->setToolTip(design::plainToolTip(path));
        lines->addWidget(line);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    lines->addStretch(1);
    scroll->setWidget(list_);
    scroll->viewport()->setAutoFillBackground(false);
    auto* frame = new design::FramedBox(8, design::ColorRole::surface2, design::ColorRole::border, 0.5, this);
    auto* framed = new QVBoxLayout(frame);
    framed->setContentsMargins(10, 10, 10, 10);
    framed->addWidget(scroll);
    // The height is the same for one file or hundreds; a longer list scrolls inside the frame and
    // doesn't push the buttons down.
    frame->setFixedHeight(220);
    body()->addWidget(frame);

    buttonRow()->addStretch(1);
    addAnswerButtons(QStringLiteral("Move to Trash"), Role::destructive);
    fitHeight();
}

QString TrashSheet::heading() const {
    return QStringLiteral("Move ") + qs(design::OrvelText::count(static_cast<int64_t>(request_.paths.size()), "file")) +
           QStringLiteral(" to the Trash?");
}

} // namespace orvel::app
