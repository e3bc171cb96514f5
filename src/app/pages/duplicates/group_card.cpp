/*
 * Draws one group of duplicate files as a card: a tile per copy, a line naming the kept copy and
 * the reason, and a foldable list of scores. The choices live in the model: picking a tile calls
 * setKeeper, the checkbox calls setIncluded, and choicesChanged runs GroupCard::sync, which reads
 * the keeper and the included set back and passes the resulting flags to the tiles. The grid
 * builds tiles on demand, so a tile gets its first flags from the factory in the constructor and
 * later ones from sync. Only the fold state bypasses the model; it is kept by group id in
 * unfolded_.
 */
#include "app/pages/duplicates/group_card.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

#include "app/pages/duplicates/duplicates_model.h"
#include "app/pages/review/quick_look.h"
#include "app/services/background.h"
#include "app/shell/workspace.h"
#include "design/badge.h"
#include "design/lazy_column.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/rgba_image.h"
#include "design/symbol_view.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "duplicates/best_shot.h"
#include "duplicates/image_tools.h"
#include "platform/paths.h"

namespace orvel::app::duplicates {

using design::ColorRole;
using design::qs;
using design::OrvelFont::ui;

namespace {

constexpr int kInset = 8;
constexpr int kThumbPixels = 320;
// The spacing and the minimum tile width feed both the LazyGrid and estimateHeight. They stay
// shared so that the guessed number of columns follows the grid when either value changes.
constexpr int kGridSpacing = 12;
constexpr int kTileMinWidth = 168;
constexpr int kTileMaxWidth = 240;

QString bytes(int64_t value) {
    return qs(design::OrvelText::bytes(value));
}

QString nameOf(const std::string& path) {
    return design::oneLine(qs(platform::lastComponent(path)));
}

// A row that toggles when clicked or when Space or Enter is pressed on it.
class Toggle : public QWidget {
public:
    Toggle(std::function<void()> onToggle, QWidget* parent) : QWidget(parent), onToggle_(std::move(onToggle)) {
        // A plain QWidget takes no keyboard focus by default, so without this policy the key
        // handler below would never be reached by Tab or click.
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent*) override { onToggle_(); }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            onToggle_();
        else
            QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> onToggle_;
};

} // namespace

// ---- FileTile -----------------------------------------------------------------------

FileTile::FileTile(const engine::DuplicateFile& file, Actions actions, QWidget* parent)
    : ThemedWidget(parent), file_(file), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("fileTile"));
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(design::plainToolTip(design::oneLine(qs(file_.path))));
    // The same height is given to the grid and used in estimateHeight, so a change to the tile's
    // contents has to keep all of it within kHeight.
    setMinimumHeight(kHeight);
    syncAccessibility();
    // Files without pixel dimensions stop here and keep the document symbol. Anything that must
    // happen for every tile belongs above this line.
    if (file_.pixelCount() <= 0) return;
    // Off the main thread, through the image helpers; the tile may be gone by the answer.
    const std::string path = file_.path;
    // The first lambda runs on the worker and captures only a copy of the path, never the tile. It
    // returns a QImage, which unlike QPixmap may be made outside the GUI thread. A failed
    // thumbnail returns a null image, and the tile goes on showing its symbol.
    runInBackground(
        this,
        [path] {
            const auto pixels = engine::ImageTools::thumbnail(path, kThumbPixels);
            if (!pixels) return QImage();
            return design::imageFromRgba(pixels->rgba, pixels->width, pixels->height);
        },
        [this](QImage image) {
            picture_ = std::move(image);
            update();
        });
}

// Returns early when nothing changed, because GroupCard::sync calls this on every built tile for
// each change of choices. The accessible name depends on the flags, so it is rebuilt along with
// the repaint.
void FileTile::setState(bool isKeeper, bool isSuggested, bool willMove) {
    if (isKeeper == keeper_ && isSuggested == suggested_ && willMove == willMove_) return;
    keeper_ = isKeeper;
    suggested_ = isSuggested;
    willMove_ = willMove;
    syncAccessibility();
    update();
}

QString FileTile::folderLine() const {
    return design::oneLine(qs(platform::parentPath(file_.path)));
}

// The dimensions come first only when the file has pixels: a 4000 by 3000 picture reads "4000×3000
// · " and then its size, while other files show the size alone.
QString FileTile::sizeLine() const {
    QString line;
    if (file_.pixelCount() >= 1)
        line = QString::number(file_.pixelWidth) + QStringLiteral("\u00D7") + QString::number(file_.pixelHeight) +
               QStringLiteral(" \u00B7 ");
    return line + bytes(file_.sizeBytes);
}

QString FileTile::dateLine() const {
    return qs(engine::BestShot::dateText(file_.modified)) +
           (file_.hasCaptureDate ? QStringLiteral(" \u00B7 capture date") : QString());
}

// Being the keeper wins over being due to move, the same precedence the badge in paintEvent uses,
// so the spoken state and the painted one agree.
void FileTile::syncAccessibility() {
    QString name = design::oneLine(qs(file_.name())) + QStringLiteral(", ") + bytes(file_.sizeBytes);
    if (keeper_)
        name += QStringLiteral(", kept");
    else if (willMove_)
        name += QStringLiteral(", will move to the Trash");
    setAccessibleName(name);
    setAccessibleDescription(QStringLiteral("Keep this copy"));
}

void FileTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& pal = p();
    // The inset is half of the thickest outline, 1.5, so the stroke stays inside the widget
    // instead of being cut at its edge. The focus ring below does the same with an inset of 1 for
    // a pen of 2.
    const QRectF outline = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(outline, 12, 12);
    painter.fillPath(shape, keeper_ ? design::toQColor(pal.accentSoft, 0.6) : design::toQColor(pal.surface2, 0.5));
    painter.setPen(keeper_ ? QPen(role(ColorRole::accent), 1.5) : QPen(role(ColorRole::border), 0.5));
    painter.drawPath(shape);
    if (hasFocus()) {
        painter.setPen(QPen(role(ColorRole::accent), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }

    // The picture, dimmed with its badge when the file will move.
    painter.save();
    // The opacity lasts until the matching restore, so it dims the picture, its symbol and its
    // border but not the badge or the text drawn later.
    painter.setOpacity(willMove_ ? 0.75 : 1.0);
    const QRectF picture(kInset, kInset, width() - 2 * kInset, kPictureHeight);
    QPainterPath clip;
    clip.addRoundedRect(picture, 8, 8);
    painter.fillPath(clip, role(ColorRole::tile));
    // A null picture means that the thumbnail has not arrived, could not be made, or was never
    // requested. Files with pixels then show the photo symbol, the others the document symbol.
    if (!picture_.isNull()) {
        painter.save();
        painter.setClipPath(clip);
        // Scales the picture to cover the frame and centres it, leaving the clip to cut the
        // excess. A 320 by 160 image in a 200 by 120 frame is scaled by 0.75 to 240 by 120, losing
        // 20 on each side.
        const QSizeF filled = QSizeF(picture_.size()).scaled(picture.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(picture.center().x() - filled.width() / 2, picture.center().y() - filled.height() / 2,
                            filled.width(), filled.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture_);
        painter.restore();
    } else {
        design::Symbols::paint(painter, file_.pixelCount() > 0 ? design::symbol("photo") : design::symbol("doc"),
                               picture, role(ColorRole::textMuted), 22);
    }
    painter.setPen(QPen(role(ColorRole::tileBorder), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(clip);
    painter.restore();
    // The badge undimmed, on its own backing so it reads over any picture.
    if (keeper_ || willMove_) {
        const QString text = keeper_ ? QStringLiteral("Keep") : QStringLiteral("To Trash");
        const auto icon = keeper_ ? design::symbol("checkmark") : design::symbol("trash");
        const double w = design::Badge::idealWidth(text, icon);
        design::Badge::paintOver(painter, QRectF(picture.right() - 6 - w, picture.top() + 6, w, 19), text,
                                 keeper_ ? design::OrvelTone::ok : design::OrvelTone::warn, pal, icon);
    }

    // The mark and up to five lines.
    const double top = kInset + kPictureHeight + 6;
    design::Symbols::paint(painter, keeper_ ? design::symbol("largecircle.fill.circle") : design::symbol("circle"),
                           QRectF(kInset, top, 14, 16), role(keeper_ ? ColorRole::accent : ColorRole::textMuted), 14);
    const double x = kInset + 14 + 7;
    // The text starts at 8 + 14 + 7 = 29 and stops 8 short of the right edge, so a tile 168 wide
    // leaves 131 for each line before it is elided.
    const double w = width() - x - kInset;
    double y = top;
    // Draws one line and moves y down for the next, so the order of the calls is the order on
    // screen. drawText takes a baseline, hence the added ascent. Names and folders are elided in
    // the middle to keep both ends readable.
    auto line = [&](const QString& text, const QFont& font, ColorRole colour, Qt::TextElideMode elide) {
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(role(colour));
        painter.drawText(QPointF(x, y + metrics.ascent()), metrics.elidedText(text, elide, w));
        y += metrics.height() + 2;
    };
    line(design::oneLine(qs(file_.name())), ui(12.5, QFont::Medium), ColorRole::text, Qt::ElideMiddle);
    line(folderLine(), ui(11), ColorRole::textMuted, Qt::ElideMiddle);
    line(sizeLine(), ui(11.5), ColorRole::text2, Qt::ElideRight);
    line(dateLine(), ui(11), ColorRole::textMuted, Qt::ElideRight);
    // Shown only after another copy was chosen over the suggested one; while the suggestion is the
    // keeper, the line would add nothing.
    if (suggested_ && !keeper_)
        line(QStringLiteral("Suggested"), ui(11, QFont::Medium), ColorRole::accent, Qt::ElideRight);
}

// Picks on release, and only if the pointer is still inside the tile, so dragging off before
// letting go cancels the click. Other buttons are ignored, which leaves the right one to the
// context menu.
void FileTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && actions_.pick)
        actions_.pick();
}

void FileTile::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        actions_.pick) {
        actions_.pick();
        return;
    }
    ThemedWidget::keyPressEvent(event);
}

// The menu is a child of the tile and reflects the state at the time of the call: the keep entry
// is disabled if this copy is already the keeper. Deleting it earlier than the tile is up to the
// caller.
QMenu* FileTile::makeMenu() {
    auto* menu = new QMenu(this);
    auto* keep = menu->addAction(QStringLiteral("Keep This Copy"), this, [this] { actions_.pick(); });
    keep->setEnabled(!keeper_);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Open"), this, [this] { actions_.open(); });
    menu->addAction(QStringLiteral("Preview"), this, [this] { actions_.quickLook(); });
    menu->addAction(QStringLiteral("Show in Folder"), this, [this] { actions_.reveal(); });
    menu->addAction(QStringLiteral("Copy Path"), this, [this] { actions_.copyPath(); });
    return menu;
}

void FileTile::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeMenu();
    // popup returns at once, so the menu has to delete itself when it closes. Otherwise each right
    // click would leave another menu attached to the tile until the tile goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// paintEvent draws the focus ring from hasFocus, so both gaining and losing focus need a repaint.
void FileTile::focusInEvent(QFocusEvent* event) {
    ThemedWidget::focusInEvent(event);
    update();
}

void FileTile::focusOutEvent(QFocusEvent* event) {
    ThemedWidget::focusOutEvent(event);
    update();
}

// ---- GroupCard ----------------------------------------------------------------------

GroupCard::GroupCard(const engine::DuplicateGroup& group, DuplicatesModel& model, QScrollArea* scroll,
                     Workspace& workspace, std::set<std::string>& unfolded, QWidget* parent)
    : Card(parent), group_(group), model_(model), workspace_(workspace), unfolded_(unfolded) {
    setObjectName(QStringLiteral("groupCard"));
    auto* column = contentLayout();
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    const bool exact = group_.kind == engine::DuplicateKind::exact;
    header->addWidget(new design::Badge(exact ? QStringLiteral("Identical") : QStringLiteral("Similar"),
                                        exact ? design::OrvelTone::ok : design::OrvelTone::warn,
                                        exact ? design::symbol("equal") : design::symbol("wand.and.stars"), this));
    copies_ =
        new design::TextLabel(qs(design::OrvelText::count(int64_t(group_.files.size()), "copy", std::string("copies"))),
                              ui(12.5, QFont::Medium), ColorRole::text, this);
    copies_->setTabularDigits(true);
    header->addWidget(copies_);
    // distance_ is created only for similar groups with a known maximum distance. Code that reads
    // it, such as headerText, has to check it first.
    if (!exact && group_.maxDistance) {
        distance_ = new design::TextLabel(QStringLiteral("Not identical, difference up to ") +
                                              QString::number(*group_.maxDistance) + QStringLiteral("/64"),
                                          ui(12), ColorRole::textMuted, this);
        header->addWidget(distance_);
    }
    header->addStretch(1);
    recoverable_ = new design::TextLabel(QString(), ui(12), ColorRole::textMuted, this);
    recoverable_->setTabularDigits(true);
    header->addWidget(recoverable_);
    include_ = new QCheckBox(QStringLiteral("Include in cleanup"), this);
    include_->setFont(ui(12.5));
    connect(include_, &QCheckBox::toggled, this, [this](bool on) { model_.setIncluded(group_, on); });
    header->addWidget(include_);
    column->addLayout(header);

    grid_ = new design::LazyGrid(scroll, {kTileMinWidth, kTileMaxWidth, FileTile::kHeight, kGridSpacing}, this);
    // Runs whenever the grid needs a tile, possibly long after the constructor. The path is copied
    // into each action because the local variables are gone by the time an action fires.
    grid_->setTiles(int(group_.files.size()), [this](int index, QWidget* parent) -> QWidget* {
        const auto& file = group_.files[size_t(index)];
        const std::string path = file.path;
        FileTile::Actions actions;
        actions.pick = [this, path] { model_.setKeeper(group_.id, path); };
        actions.quickLook = [this, path] { showQuickLook(path); };
        actions.open = [this, path] { workspace_.open(QUrl::fromLocalFile(qs(path))); };
        actions.reveal = [this, path] { workspace_.revealInFileManager(qs(path)); };
        actions.copyPath = [this, path] { workspace_.copyToClipboard(qs(path)); };
        auto* tile = new FileTile(file, std::move(actions), parent);
        const std::string keeper = model_.keeperOf(group_);
        const bool included = model_.included().contains(group_.id);
        // sync reaches only tiles already built, so a new one must be given the current choices
        // here. The three flags are worked out as in sync, and the two places have to change
        // together.
        tile->setState(path == keeper, path == group_.suggestedKeeper(), included && path != keeper);
        return tile;
    });
    column->addWidget(grid_);

    auto* why = new QHBoxLayout;
    why->setSpacing(6);
    why->addWidget(new design::SymbolView(design::symbol("info.circle"), 11.5, ColorRole::accent, this), 0,
                   Qt::AlignTop);
    keeperLine_ = new design::TextLabel(QString(), ui(12), ColorRole::text2, this);
    keeperLine_->setWordWrap(true);
    why->addWidget(keeperLine_, 1);
    column->addLayout(why);

    auto* toggle = new Toggle([this] { toggleScores(); }, this);
    toggle->setObjectName(QStringLiteral("scoresToggle"));
    auto* toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    disclosure_ = new design::TextLabel(QString(), ui(12), ColorRole::text2, toggle);
    toggleRow->addWidget(disclosure_);
    toggleRow->addStretch(1);
    column->addWidget(toggle);
    // The score lines are built once, even while folded, and sync only shows or hides them. They
    // describe the ranking behind the suggestion, so picking another keeper does not alter them.
    scores_ = new QWidget(this);
    auto* lines = new QVBoxLayout(scores_);
    lines->setContentsMargins(0, 4, 0, 0);
    lines->setSpacing(4);
    // This wording is fixed and not derived from the criteria shown in the lines below it, so a
    // change to the ranking order has to be repeated here.
    auto* order = new design::TextLabel(
        QStringLiteral(
            "Order of checks: a copy in your vault first, then most pixels, largest file, has a capture date, "
            "earlier modified, shorter path."),
        ui(12), ColorRole::textMuted, scores_);
    order->setWordWrap(true);
    lines->addWidget(order);
    for (const QString& text : scoreLines()) {
        auto* line = new design::TextLabel(text, ui(11.5), ColorRole::text2, scores_);
        line->setWordWrap(true);
        lines->addWidget(line);
    }
    column->addWidget(scores_);

    connect(&model_, &DuplicatesModel::choicesChanged, this, &GroupCard::sync);
    // Comes last because sync fills in the labels, checkbox, grid and score area, all of which
    // must exist by now.
    sync();
}

// Guesses the card's height without building it. Since n columns need only n - 1 gaps, one gap is
// added before dividing by 180. At width 600, inner is 564 and 576 / 180 gives 3 columns, so five
// files take 2 rows. The fixed parts add 146 to the grid, and unfolding adds 4 + 6 * 19 = 118: one
// line per file plus the order text. A change to the card's layout needs the same change here.
int GroupCard::estimateHeight(const engine::DuplicateGroup& group, int width, bool unfolded) {
    const int inner = std::max(1, width - 36);
    const int columns = std::max(1, (inner + kGridSpacing) / (kTileMinWidth + kGridSpacing));
    const int rows = (int(group.files.size()) + columns - 1) / columns;
    const int grid = rows * FileTile::kHeight + std::max(0, rows - 1) * kGridSpacing;
    const int keeperLines = 2;
    int height = 36 + 22 + 12 + grid + 12 + keeperLines * 17 + 12 + 18;
    if (unfolded) height += 4 + int(group.files.size() + 1) * 19;
    return height;
}

QString GroupCard::headerText() const {
    QString text = copies_->text();
    if (distance_) text += QStringLiteral(" | ") + distance_->text();
    return text;
}

QuickLookWindow* GroupCard::quickLook() const {
    return quickLook_.data();
}

QString GroupCard::keeperText() const {
    return keeperLine_->text();
}
QString GroupCard::recoverableText() const {
    return recoverable_->text();
}
bool GroupCard::scoresShown() const {
    return unfolded_.contains(group_.id);
}

void GroupCard::toggleScores() {
    // erase returns how many ids it removed: 1 means the scores were open and are now closed, 0
    // means they were closed, so the id is inserted.
    if (!unfolded_.erase(group_.id)) unfolded_.insert(group_.id);
    sync();
}

// Makes one line per ranked copy, with a star on rank 0 and a tick before each value that is the
// best for its criterion. A first-ranked a.jpg, best on X with 10 but not on Y with 20, reads "★
// a.jpg: ✓ X 10 · – Y 20".
QStringList GroupCard::scoreLines() const {
    QStringList out;
    for (const auto& score : group_.best.ranked) {
        QStringList parts;
        for (const auto& entry : score.breakdown)
            parts << (entry.isBest ? QStringLiteral("\u2713") : QStringLiteral("\u2013")) + QStringLiteral(" ") +
                         qs(engine::label(entry.criterion)) + QStringLiteral(" ") + qs(entry.value);
        out << (score.rank == 0 ? QStringLiteral("\u2605 ") : QStringLiteral("  ")) + nameOf(score.path()) +
                   QStringLiteral(": ") + parts.join(QStringLiteral(" \u00B7 "));
    }
    return out;
}

void GroupCard::sync() {
    const std::string keeper = model_.keeperOf(group_);
    const bool included = model_.included().contains(group_.id);
    const std::string& suggested = group_.suggestedKeeper();
    recoverable_->setText(bytes(group_.reclaimableBytes(keeper)) + QStringLiteral(" recoverable"));
    {
        // Without the blocker, setChecked would emit toggled and send the value just read from the
        // model back through setIncluded, in the middle of handling the model's own signal.
        const QSignalBlocker quiet(include_);
        include_->setChecked(included);
    }
    // Take an included group of a, b and c where a is suggested and b was picked: a gets suggested
    // and will move, b gets keeper alone, and c gets will move alone. If the group is not
    // included, no tile is marked to move.
    grid_->forEachBuiltTile([&](int index, QWidget* widget) {
        const std::string& path = group_.files[size_t(index)].path;
        static_cast<FileTile*>(widget)->setState(path == keeper, path == suggested, included && path != keeper);
    });
    // why() explains the suggestion, not the user's pick. When the two differ, the suggested file
    // is named before the reason so that the reason is not read as being about the kept copy.
    keeperLine_->setText(keeper == suggested
                             ? QStringLiteral("Keeping ") + nameOf(keeper) + QStringLiteral(": ") + qs(group_.why())
                             : QStringLiteral("Keeping ") + nameOf(keeper) +
                                   QStringLiteral(", your choice. Orvel suggested ") + nameOf(suggested) +
                                   QStringLiteral(": ") + qs(group_.why()));
    const bool open = scoresShown();
    disclosure_->setText((open ? QStringLiteral("\u25BE ") : QStringLiteral("\u25B8 ")) +
                         QStringLiteral("How the suggestion is made"));
    scores_->setVisible(open);
}

void GroupCard::showQuickLook(const std::string& path) {
    // Created on the first preview and reused afterwards, so quickLook returns null until then.
    // Each call passes the paths of the whole group, in tile order, along with the one asked for.
    if (!quickLook_) quickLook_ = new QuickLookWindow(this);
    std::vector<std::string> files;
    for (const auto& f : group_.files) files.push_back(f.path);
    quickLook_->show(files, path);
}

} // namespace orvel::app::duplicates
