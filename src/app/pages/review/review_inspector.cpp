/*
 * Describes the highlighted rows of the review table: a hint for none, full details for one,
 * totals for several. refresh() reads everything from the store, compares it with a signature of
 * what is on screen, and rebuilds the body widget only when they differ. The thumbnail and
 * creation date of a single item come later from a background load, which calls refresh() again
 * when it is done. A generation counter drops loads that belong to an item no longer described.
 */
#include "app/pages/review/review_inspector.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/pages/review/destination_editor.h"
#include "app/pages/review/review_table.h"
#include "app/pages/review/thumbnails.h"
#include "app/services/background.h"
#include "app/services/review_store.h"
#include "app/shell/workspace.h"
#include "design/icon_tile.h"
#include "design/key_value_row.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/shape.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "platform/calendar.h"

namespace orvel::app {

using design::qs;

using core::ReviewItem;
using design::ColorRole;
using design::OrvelButton;
using design::TextLabel;
using design::OrvelFont::ui;

namespace {

QString dateText(std::chrono::system_clock::time_point when) {
    return qs(platform::formatDateTime(when, platform::DateStyle::medium, platform::DateStyle::shortStyle));
}

QWidget* keyValue(const QString& key, const QString& value, QWidget* parent) {
    return new design::KeyValueRow(key, value, parent);
}

// The 150-high preview box: the thumbnail when there is one, else the file icon.
class PreviewBox : public design::ThemedWidget {
public:
    PreviewBox(const ReviewItem& item, QImage thumbnail, QWidget* parent)
        : ThemedWidget(parent), icon_(FileIcons::icon(item)), thumbnail_(std::move(thumbnail)) {
        setFixedHeight(150);
    }

protected:
    // Draws the rounded ground first, then either the thumbnail or the icon, both centred.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        design::fillRounded(painter, rect(), 10, role(ColorRole::surface2));
        if (!thumbnail_.isNull()) {
            // The thumbnail is scaled to fit inside the box without cropping. One of 1000 x 500 in
            // a box of 252 x 150 becomes 252 x 126, leaving 12 above and below.
            QSizeF size = QSizeF(thumbnail_.size()).scaled(QSizeF(rect().size()), Qt::KeepAspectRatio);
            QRectF target(QPointF(0, 0), size);
            target.moveCenter(QRectF(rect()).center());
            painter.drawImage(target, thumbnail_);
            return;
        }
        // The icon keeps 30 clear on each side and stays square. A box of 252 x 150 leaves 192 x
        // 90, so the icon is 90 x 90.
        QRect inner = rect().adjusted(30, 30, -30, -30);
        int side = std::min(inner.width(), inner.height());
        QRect square(0, 0, side, side);
        square.moveCenter(inner.center());
        icon_.paint(&painter, square);
    }

private:
    QIcon icon_;
    QImage thumbnail_;
};

// What loadExtras() brings back from the background. Either part may be missing: a null image or
// no date.
struct Extras {
    QImage thumbnail;
    std::optional<std::chrono::system_clock::time_point> created;
};

} // namespace

ReviewInspector::ReviewInspector(ReviewStore& store, Workspace& workspace, QWidget* parent)
    : ThemedWidget(parent), store_(store), workspace_(workspace) {
    setObjectName(QStringLiteral("reviewInspector"));
    setFixedWidth(280);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(new TextLabel(QStringLiteral("Inspector"), ui(13, QFont::DemiBold), ColorRole::text, this));
    header->addStretch(1);
    auto* close = new QToolButton(this);
    close->setAutoRaise(true);
    close->setIcon(design::Symbols::icon(design::symbol("xmark"), role(ColorRole::textMuted), 11));
    close->setToolTip(QStringLiteral("Hide inspector"));
    close->setAccessibleName(QStringLiteral("Hide inspector"));
    // Only the store's flag changes here. The page reads that flag and hides the inspector.
    connect(close, &QToolButton::clicked, this, [this] { store_.setShowInspector(false); });
    header->addWidget(close);
    column->addLayout(header);
    // A lasting slot under the header for body_, which refresh() deletes and creates again.
    content_ = new QVBoxLayout;
    content_->setSpacing(0);
    column->addLayout(content_);
    column->addStretch(1);
    refresh();
}

void ReviewInspector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    design::fillRounded(painter, rect(), 16, role(ColorRole::surface));
    design::strokeInside(painter, rect(), 16, role(ColorRole::border), 0.5);
}

// Can be called on each store change, since an unchanged signature ends it early. The order
// matters: the extras of a former item are cleared before the signature is made, so the signature
// describes the state that will be drawn.
void ReviewInspector::refresh() {
    auto described = store_.items(store_.tableSelection());
    // Stays empty for no rows and for several, so moving to either also clears the extras.
    std::optional<std::string> detail;
    if (described.size() == 1) detail = described.front().path;
    if (detail != detailPath_) {
        // Another item: its own picture and date, never the previous one's.
        detailPath_ = detail;
        thumbnail_ = QImage();
        created_.reset();
        // Raised even when no new load starts, so a load still running for the former item finds a
        // different number and is ignored.
        ++generation_;
        if (detail) loadExtras(described.front());
    }

    // Lists the state that calls for a rebuild. For one included item, phase value 2, measuring on
    // and a thumbnail loaded, it reads like "2mt|/in/a.pdf:1024+Docs". The t and c marks make the
    // arrival of a thumbnail or date count as a change.
    std::string signature = std::to_string(static_cast<int>(store_.phase())) + (store_.measuring() ? "m" : "") +
                            (thumbnail_.isNull() ? "" : "t") + (created_ ? "c" : "");
    for (const auto& item : described)
        signature += "|" + item.path + ":" + std::to_string(item.sizeBytes) +
                     (store_.selection().isSelected(item) ? "+" : "-") + store_.destination(item);
    // The test of body_ lets the first call through, when there is nothing on screen to keep.
    if (signature == signature_ && body_) return;
    signature_ = signature;

    // Deleting the body also deletes the labels, rows and buttons inside it, since they are its
    // children. Pointers to them must not be kept across a refresh.
    delete body_;
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    content_->addWidget(body_);

    if (described.empty()) {
        column->addWidget(
            new TextLabel(QStringLiteral("Select a row to see its details."), ui(12.5), ColorRole::textMuted, body_));
        return;
    }
    if (described.size() == 1) {
        buildDetail(described.front());
        return;
    }
    column->setSpacing(8);
    // The total covers all highlighted rows, included or not; the row below it tells how many of
    // them are included.
    int64_t total = 0;
    int included = 0;
    for (const auto& item : described) {
        total += item.sizeBytes;
        if (store_.selection().isSelected(item)) ++included;
    }
    column->addWidget(
        new TextLabel(qs(design::OrvelText::count(static_cast<int64_t>(described.size()), "item") + " selected"),
                      ui(15, QFont::DemiBold), ColorRole::text, body_));
    column->addWidget(keyValue(QStringLiteral("Total size"), qs(design::OrvelText::bytes(total)), body_));
    column->addWidget(keyValue(QStringLiteral("Included"),
                               QString::number(included) + QStringLiteral(" of ") + QString::number(described.size()),
                               body_));
    column->addWidget(
        new TextLabel(QStringLiteral("Press Space to include or exclude them."), ui(12), ColorRole::textMuted, body_));
}

// Fills the body that refresh() has just created, and relies on its layout being a QVBoxLayout.
// The item lives only as long as the caller's list, so the button handlers below copy its path.
void ReviewInspector::buildDetail(const ReviewItem& item) {
    auto* column = static_cast<QVBoxLayout*>(body_->layout());
    column->setSpacing(12);
    column->addWidget(new PreviewBox(item, thumbnail_, body_));

    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    auto* name = new TextLabel(design::oneLine(qs(item.name)), ui(14, QFont::DemiBold), ColorRole::text, body_);
    name->setWordWrap(true);
    name->setMaxLines(2);
    names->addWidget(name);
    auto* path = new TextLabel(qs(item.path), ui(11.5), ColorRole::textMuted, body_);
    path->setWordWrap(true);
    path->setMaxLines(3);
    names->addWidget(path);
    column->addLayout(names);

    auto* facts = new QVBoxLayout;
    facts->setSpacing(6);
    facts->addWidget(keyValue(QStringLiteral("Kind"), qs(item.kindLabel()), body_));
    // A folder of 0 bytes may just not be measured yet, so the size is held back while measuring
    // runs. Once it ends, an empty folder shows its real size, and files show theirs at once.
    bool measuring = item.isDirectory && store_.measuring() && item.sizeBytes == 0;
    facts->addWidget(keyValue(QStringLiteral("Size"),
                              measuring ? QStringLiteral("Measuring…") : qs(design::OrvelText::bytes(item.sizeBytes)),
                              body_));
    facts->addWidget(keyValue(QStringLiteral("Modified"), dateText(item.modifiedAt), body_));
    // The row is absent until the background load finds a date, and stays absent if there is none.
    if (created_) facts->addWidget(keyValue(QStringLiteral("Created"), dateText(*created_), body_));
    bool included = store_.selection().isSelected(item);
    facts->addWidget(
        keyValue(QStringLiteral("Included"), included ? QStringLiteral("Yes") : QStringLiteral("No"), body_));
    column->addLayout(facts);

    auto* destination = new QVBoxLayout;
    destination->setSpacing(4);
    destination->addWidget(
        new TextLabel(QStringLiteral("Goes to"), ui(11.5, QFont::Medium), ColorRole::textMuted, body_));
    auto* goes = new QHBoxLayout;
    goes->setSpacing(6);
    goes->addWidget(new design::IconTile(design::symbol("arrow.turn.down.right"), 16, 0, 11, ColorRole::surface,
                                         ColorRole::accent, body_),
                    0, Qt::AlignTop);
    auto* where = new TextLabel(qs(store_.destination(item)), ui(12.5, QFont::Medium), ColorRole::text, body_);
    where->setWordWrap(true);
    where->setMaxLines(3);
    goes->addWidget(where, 1);
    goes->addWidget(new DestinationEditorButton(store_, item, body_), 0, Qt::AlignTop);
    destination->addLayout(goes);
    if (!item.reason.empty()) {
        auto* reason = new TextLabel(qs(item.reason), ui(11.5), ColorRole::textMuted, body_);
        reason->setWordWrap(true);
        destination->addWidget(reason);
    }
    column->addLayout(destination);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    auto* reveal = new OrvelButton(QStringLiteral("Show in Folder"), OrvelButton::Style::outline, body_);
    connect(reveal, &QPushButton::clicked, this,
            [this, path = qs(item.path)] { workspace_.revealInFileManager(path); });
    auto* toggle = new OrvelButton(included ? QStringLiteral("Exclude") : QStringLiteral("Include"),
                                   OrvelButton::Style::outline, body_);
    toggle->setObjectName(QStringLiteral("inspectorToggle"));
    // The choice is fixed while a copy runs. The phase is part of the signature, so the button is
    // rebuilt when the copy starts or ends.
    toggle->setEnabled(store_.phase() != ReviewStore::Phase::copying);
    connect(toggle, &QPushButton::clicked, this, [this, path = item.path] { store_.toggleIncluded({path}); });
    actions->addWidget(reveal);
    actions->addWidget(toggle);
    actions->addStretch(1);
    column->addLayout(actions);
}

// Starts the slow reads for one item. The worker gets copies of the path, size and folder flag and
// touches no member; the results are stored in the second callback.
void ReviewInspector::loadExtras(const ReviewItem& item) {
    int generation = generation_;
    // The size is in device pixels, so the thumbnail stays sharp on a scaled display: 500 x 300 at
    // a ratio of 2.
    QSize target = QSize(250, 150) * devicePixelRatioF();
    auto path = item.path;
    bool folder = item.isDirectory;
    runInBackground(
        this,
        [path, target, folder] {
            Extras extras;
            if (!folder) extras.thumbnail = Thumbnails::load(path, target);
            // Not every file system records a creation time. Qt then returns an invalid date, and
            // the field is left empty.
            QDateTime birth = QFileInfo(QString::fromStdString(path)).birthTime();
            if (birth.isValid())
                extras.created =
                    std::chrono::system_clock::time_point(std::chrono::milliseconds(birth.toMSecsSinceEpoch()));
            return extras;
        },
        [this, generation](Extras extras) {
            // The highlight may have moved on during the load. If generation_ was 4 at the start
            // and is 5 now, the result belongs to another item.
            if (generation != generation_) return;
            thumbnail_ = std::move(extras.thumbnail);
            created_ = extras.created;
            // Rebuilds the body if a thumbnail or date arrived. If neither did, the signature is
            // the same and the call ends early.
            refresh();
        });
}

} // namespace orvel::app
