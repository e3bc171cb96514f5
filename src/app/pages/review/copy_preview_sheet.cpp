/*
 * Shows what a planned copy would do and lets the user start or drop it. refresh() reads the plan
 * from the store and rebuilds the body: a row of figures, the warnings and a framed list of the
 * planned items. The list is a model and view pair whose delegate both measures and paints the
 * rows, and its frame takes its height from those measurements. Both buttons report to the store
 * first and close the sheet afterwards.
 */
#include "app/pages/review/copy_preview_sheet.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "app/pages/review/review_texts.h"
#include "app/services/review_store.h"
#include "design/framed_box.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/shape.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "design/theme_environment.h"

namespace orvel::app {

using design::qs;

using design::ColorRole;
using design::OrvelButton;
using design::TextLabel;
using design::OrvelFont::display;
using design::OrvelFont::ui;

namespace {

// The preview's rows are painted by one view: thousands of planned items
// must not cost a widget tree each.
constexpr int kPadX = 12, kPadY = 8, kBadgeHeight = 22, kLineGap = 3, kSizeWidth = 74;

// A small rounded badge of the preview rows: 11.5 medium, 22 high, radius 7.
double paintRowBadge(QPainter& painter, double right, double top, const QString& text, const QColor& fg,
                     const QColor& fill) {
    const QFont font = ui(11.5, QFont::Medium);
    // 8 on each side of the text. The badge grows leftwards from its right edge, and the returned
    // left edge tells the caller where the next one may end: with right at 500 and text 40 wide,
    // the box spans 444 to 500 and 444 is returned.
    const double width = QFontMetricsF(font).horizontalAdvance(text) + 16;
    const QRectF box(right - width, top, width, kBadgeHeight);
    design::fillRounded(painter, box, 7, fill);
    painter.setFont(font);
    painter.setPen(fg);
    painter.drawText(box, Qt::AlignCenter, text);
    return box.left();
}

// The second line: one line when it fits, else two, the second cut in the middle.
QStringList secondLines(const QString& text, const QFontMetricsF& metrics, double width) {
    if (metrics.horizontalAdvance(text) <= width) return {text};
    // The whole text is known not to fit, so the search stops one character short of it. The head
    // keeps at least one character, even when the width is too small for it. With 10 characters of
    // which 6 fit, the middle goes 5 (fits), 7 (too long), 6 (fits), and the head gets 6.
    int low = 1, high = int(text.size()) - 1;
    while (low < high) { // the longest head that fits
        // Rounds up: with low 5 and high 6, rounding down would try 5 again and again without end.
        const int mid = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(text.left(mid)) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    // The rest is cut only if it is wider than the line, and then in the middle, so that the end
    // of a path, with the file name, stays readable.
    return {text.left(low), metrics.elidedText(text.mid(low), Qt::ElideMiddle, width)};
}

// Owns the planned items. Views and screen readers get just the name through data(), while the
// delegate takes the full item from at().
class PlanModel : public QAbstractListModel {
public:
    explicit PlanModel(std::vector<core::PlannedCopy> items, QObject* parent)
        : QAbstractListModel(parent), items_(std::move(items)) {}
    // A flat list: rows have no children, so a valid parent reports none.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(items_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(items_.size())) return {};
        const auto& planned = items_[size_t(index.row())];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return design::oneLine(qs(planned.item.name));
        return {};
    }
    // Does not check the range, so the row must come from a valid index of this model.
    const core::PlannedCopy& at(int row) const { return items_[size_t(row)]; }

private:
    std::vector<core::PlannedCopy> items_;
};

// Measures and paints one row: icon, name, badges and size on the first line, the destination or
// the reason for skipping below. It looks items up by row number in the model it refers to, so the
// view must show that model directly, without sorting or filtering in between.
class PlanDelegate : public QStyledItemDelegate {
public:
    PlanDelegate(const PlanModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    static QString second(const core::PlannedCopy& planned) {
        // The reason is read only for skipped items; the others show where they will go. Line
        // breaks in either would upset the measured height, hence the single line.
        return design::oneLine(planned.isSkipped() ? qs(*planned.skipReason) : qs(planned.destinationPath));
    }
    // sizeHint() and paint() both take the width from here, so they break the second line at the
    // same place and the row is as tall as what is drawn in it. The viewport's width already
    // leaves out a visible scroll bar.
    static double textWidth(const QStyleOptionViewItem& option) {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        return (view ? view->viewport()->width() : option.rect.width()) - 2 * kPadX;
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetricsF small(ui(11.5));
        const auto lines = secondLines(second(model_.at(index.row())), small, textWidth(option));
        return QSize(int(textWidth(option)) + 2 * kPadX,
                     int(std::ceil(kPadY + kBadgeHeight + kLineGap + lines.size() * small.height() + kPadY)) + 1);
    }

    // Fills the first line from the right: size, then badges, with the variable right moving left
    // past each of them. The name is painted after them, because only then is its remaining space
    // known.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const core::PlannedCopy& planned = model_.at(index.row());
        const design::Palette& p = design::paletteOf(option.widget);
        const auto color = [&](ColorRole role) { return design::toQColor(p.color(role)); };
        const bool skipped = planned.isSkipped();
        // The view uses one painter for all rows, so font, pen and render hints are put back at
        // the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF r(option.rect);
        const double top = r.top() + kPadY;
        const double left = r.left() + kPadX;
        double right = r.right() + 1 - kPadX;

        design::Symbols::paint(*painter, planned.item.isDirectory ? design::symbol("folder") : design::symbol("doc"),
                               QRectF(left, top + (kBadgeHeight - 20) / 2.0, 20, 20),
                               color(skipped ? ColorRole::textMuted : ColorRole::accent), 16);
        const QFont body = ui(12.5);
        painter->setFont(body);
        painter->setPen(color(ColorRole::text2));
        painter->drawText(QRectF(right - kSizeWidth, top, kSizeWidth, kBadgeHeight), Qt::AlignRight | Qt::AlignVCenter,
                          qs(design::OrvelText::bytes(planned.item.sizeBytes)));
        // The size column has the same width in each row, so the badges line up whatever the size
        // reads.
        right -= kSizeWidth + 6;
        // A skipped item is not copied, so neither a new name nor a copy method applies and one
        // badge is enough.
        if (skipped) {
            right = paintRowBadge(*painter, right, top, QStringLiteral("Skipped"), color(ColorRole::warn),
                                  color(ColorRole::warnSoft));
        } else {
            // Painted before the method badge and therefore to the right of it; the 6 is the gap
            // between the two.
            if (planned.renamedForCollision)
                right = paintRowBadge(*painter, right, top,
                                      QStringLiteral("Renamed → ") + design::oneLine(qs(planned.targetName)),
                                      color(ColorRole::warn), color(ColorRole::warnSoft)) -
                        6;
            right = paintRowBadge(*painter, right, top,
                                  planned.willClone ? QStringLiteral("APFS clone") : QStringLiteral("Real copy"),
                                  color(ColorRole::text2), color(ColorRole::surface2));
        }
        const QFont nameFont = ui(13.5, QFont::DemiBold);
        painter->setFont(nameFont);
        painter->setPen(color(ColorRole::text));
        // Starts after the icon (20) and a gap (8) and ends 8 before the leftmost badge: with left
        // at 12 and right at 400 it begins at 40 and is 352 wide. A long new name in the badge can
        // use up the space, and the lower limit then keeps the width from going negative.
        const QRectF nameBox(left + 20 + 8, top, std::max(0.0, right - 8 - (left + 28)), kBadgeHeight);
        painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(nameFont).elidedText(design::oneLine(qs(planned.item.name)), Qt::ElideRight,
                                                             nameBox.width()));

        const QFont smallFont = ui(11.5);
        const QFontMetricsF small(smallFont);
        painter->setFont(smallFont);
        painter->setPen(color(skipped ? ColorRole::warn : ColorRole::textMuted));
        double y = top + kBadgeHeight + kLineGap;
        for (const QString& line : secondLines(second(planned), small, textWidth(option))) {
            // Drawing at a point places the text's baseline there, so the ascent is added to get
            // from the top of the line to it.
            painter->drawText(QPointF(left, y + small.ascent()), line);
            y += small.height();
        }
        // Each row is followed by a divider, the last one too.
        painter->fillRect(QRectF(r.left(), r.bottom(), r.width(), 1), color(ColorRole::border));
        painter->restore();
    }

private:
    const PlanModel& model_;
};

// The framed list of planned items: as tall as its rows, from 160 to 360.
class PlanList : public design::FramedBox {
public:
    PlanList(std::vector<core::PlannedCopy> items, QWidget* parent)
        : FramedBox(10, ColorRole::surface, ColorRole::border, 1, parent) {
        setObjectName(QStringLiteral("planList"));
        view_ = new QListView(this);
        view_->setFrameShape(QFrame::NoFrame);
        // Rows are laid out to the viewport's width, so there is nothing to scroll sideways.
        view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view_->setSelectionMode(QAbstractItemView::NoSelection);
        // The list takes no keyboard focus, which leaves it with the sheet's buttons.
        view_->setFocusPolicy(Qt::NoFocus);
        view_->viewport()->setAutoFillBackground(false);
        view_->setAutoFillBackground(false);
        model_ = new PlanModel(std::move(items), view_);
        view_->setModel(model_);
        view_->setItemDelegate(new PlanDelegate(*model_, view_));
        design::themeItemView(view_);
        setContent(view_, 1);
        // Needs the model and the delegate in place. The width is not final yet; resizeEvent()
        // measures again once it is.
        fit();
    }
    QListView* view() const { return view_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        FramedBox::resizeEvent(event);
        // Only the width decides how many lines a row takes. fit() changes the height and so
        // causes a resize itself, which must not start another measurement.
        if (event->size().width() != event->oldSize().width()) fit();
    }

private:
    // Sums rows only until the maximum is reached: a long plan costs no more than a short one.
    void fit() {
        QStyleOptionViewItem option;
        // The delegate finds the viewport through this widget; without it, it would fall back to
        // the width of the rectangle.
        option.widget = view_;
        option.rect = QRect(0, 0, std::max(1, width() - 2), 0);
        int total = 2;
        for (int row = 0; row < model_->rowCount() && total < 360; ++row)
            total += view_->itemDelegate()->sizeHint(option, model_->index(row)).height();
        // With rows 56 high, one row adds up to 58 and is raised to 160, three give 170 and stay,
        // and at seven the sum passes 360, so the loop ends and the view scrolls.
        setFixedHeight(std::clamp(total, 160, 360));
    }

    QListView* view_;
    PlanModel* model_;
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

} // namespace

CopyPreviewSheet::CopyPreviewSheet(ReviewStore& store, QWidget* parent)
    : Sheet(QStringLiteral("Preview: nothing is copied yet"), Look{.width = 760}, parent), store_(store) {
    setObjectName(QStringLiteral("copyPreviewSheet"));
    note_ = new TextLabel(QString(), ui(12), ColorRole::textMuted, this);
    setNote(note_);
    auto* cancel = new OrvelButton(QStringLiteral("Cancel"), OrvelButton::Style::outline, this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // In a dialog, a focused auto-default button takes over the Enter key; switched off here, so
    // that Enter keeps meaning Copy.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] {
        store_.dismissPreview();
        // Calls the base class by name, since the sheet's own reject() would dismiss the preview a
        // second time.
        QDialog::reject();
    });
    copy_ = new OrvelButton(QString(), OrvelButton::Style::primary, this);
    copy_->setObjectName(QStringLiteral("copyButton"));
    copy_->setDefault(true);
    connect(copy_, &QPushButton::clicked, this, [this] {
        store_.confirmCopy();
        // The store decides whether the preview is over; as long as it still shows one, the sheet
        // stays open.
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
    // The old body is destroyed at once and not merely hidden, so the layout does not hold two
    // bodies. body_ is the part rebuilt here, while body() is the sheet's own layout around it.
    delete body_;
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    body()->addWidget(body_);
    const auto& plan = store_.plan();
    note_->setVisible(plan.has_value());
    copy_->setVisible(plan.has_value());
    // Without a plan the body stays empty, and Cancel is the button that remains.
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
        // The severity only picks the colours here; whether the copy may start is decided by
        // canRun() below.
        bool blocking = warning.severity == core::CopyWarning::Severity::blocking;
        auto* box =
            new design::FramedBox(9, blocking ? ColorRole::dangerSoft : ColorRole::warnSoft, std::nullopt, 0, body_);
        auto* text = new TextLabel(qs(warning.message), ui(12.5), blocking ? ColorRole::danger : ColorRole::warn, box);
        text->setWordWrap(true);
        box->setContent(text, 10);
        column->addWidget(box);
    }

    // The list receives its own copy of the items and does not refer back to the store's plan.
    column->addWidget(new PlanList(plan->items, body_));

    note_->setText(qs(figures.note));
    copy_->setText(qs(figures.copyButton));
    copy_->setEnabled(plan->canRun());
    // Comes last, so that the sheet takes its size from the finished body, including the warnings
    // and the list.
    adjustSize();
}

} // namespace orvel::app
