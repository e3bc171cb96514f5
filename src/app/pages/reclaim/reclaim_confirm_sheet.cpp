/*
 * Shows the reclaim plan for confirmation, then follows the batches and the emptying of the Trash
 * to their end. The model owns the state: its signals make showPhase() swap the body and the
 * refresh methods fill it, while buttons and tick boxes call back into the model. The review list
 * flattens the plan into title and step rows, which a delegate measures and paints at the width of
 * the viewport. Closing goes through the model too: the sheet asks it, and goes when
 * showSheetChanged reports false.
 */
#include "app/pages/reclaim/reclaim_confirm_sheet.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <map>

#include "app/pages/reclaim/batch_text.h"
#include "app/pages/reclaim/batch_views.h"
#include "app/pages/reclaim/reclaim_model.h"
#include "app/pages/reclaim/reclaim_outcome_lines.h"
#include "app/pages/reclaim/reclaim_row.h"
#include "app/pages/reclaim/reclaim_sheet_style.h"
#include "design/badge.h"
#include "design/busy_indicator.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/text_label.h"
#include "design/theme_environment.h"

namespace orvel::app {

using design::ColorRole;
using design::OrvelButton;
using design::qs;
using design::TextLabel;
using design::OrvelFont::ui;
using Phase = ReclaimModel::Phase;
using reclaim::PlanStep;

// --- Review list ---

void ReviewListModel::setPlan(const std::vector<reclaim::ReclaimCandidate>& candidates,
                              const std::optional<reclaim::ReclaimPlan>& plan) {
    const std::vector<PlanStep> none;
    const auto& steps = plan ? plan->steps : none;
    // One pass over the plan, grouping step indexes by candidate.
    std::map<std::string, std::vector<size_t>> byCandidate;
    // Indexes are added in plan order, so the steps of a candidate keep that order below its
    // title. Steps 0 and 2 for a and step 1 for b give a: {0, 2} and b: {1}.
    for (size_t i = 0; i < steps.size(); ++i) byCandidate[steps[i].candidateID].push_back(i);
    std::vector<ReviewRow> next;
    for (const auto& candidate : candidates) {
        const auto found = byCandidate.find(candidate.id);
        if (found == byCandidate.end()) continue;
        // An index, not a reference: the push_back calls below may move the rows to new storage.
        // The title's sum takes allowed steps only, so steps of 100 allowed, 50 refused and 30
        // allowed give 130.
        const size_t titleAt = next.size();
        next.push_back({true, candidate.id, candidate.title, candidate.risk, 0, {}});
        for (size_t s : found->second) {
            next.push_back({false, candidate.id, {}, candidate.risk, 0, steps[s]});
            if (steps[s].verdict.isAllowed()) next[titleAt].allowedBytes += steps[s].bytes;
        }
        byCandidate.erase(found); // a candidate listed twice gets one entry
    }
    update(std::move(next));
}

// Title rows answer just the display and accessible text roles, so they carry no path under
// kPathRole. A step row gives its path there as stored, while the shown text goes through
// oneLine().
QVariant ReviewListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ReviewRow& r = row(index.row());
    if (r.isTitle) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return qs(r.title);
        return {};
    }
    const PlanStep& s = r.step;
    switch (role) {
    case Qt::DisplayRole: return design::oneLine(qs(s.path));
    case kPathRole: return qs(s.path);
    case Qt::AccessibleTextRole: return tagFor(s).first + QStringLiteral(", ") + design::oneLine(qs(s.path));
    default: return {};
    }
}

// A refusal is tested first, so a refused step reads Refused even when it is marked reversible.
// The symbol name chosen here is turned into a symbol by tagSymbol(), so a new name needs a branch
// there too.
std::pair<QString, const char*> ReviewListModel::tagFor(const PlanStep& step) {
    if (!step.verdict.isAllowed()) return {QStringLiteral("Refused"), "hand.raised.fill"};
    if (step.reversible)
        return {step.action == reclaim::ReclaimAction::deleteCacheContents
                    ? QStringLiteral("Contents move to Trash (you can undo)")
                    : QStringLiteral("Moves to Trash (you can undo)"),
                "arrow.uturn.backward.circle"};
    return {step.action == reclaim::ReclaimAction::emptyTrash ? QStringLiteral("Permanently empties the Trash")
                                                              : QStringLiteral("Permanently removes cache files"),
            "exclamationmark.triangle.fill"};
}

namespace {

// The gap above every title row but the first: at row 0 a title is 24 high, further down 14 + 24 =
// 38.
constexpr int kEntrySpacing = 14;
constexpr int kTitleHeight = 24;
constexpr int kStepSpacing = 6;

design::Symbol tagSymbol(const char* name) {
    // The names come from tagFor's fixed set, each listed in the symbol table.
    if (QByteArray(name) == "hand.raised.fill") return design::symbol("hand.raised.fill");
    if (QByteArray(name) == "arrow.uturn.backward.circle") return design::symbol("arrow.uturn.backward.circle");
    return design::symbol("exclamationmark.triangle.fill");
}

// Measures and paints both kinds of row. For step rows sizeHint() and paint() share geometry(), so
// the space reserved for a wrapped path or reason is the space it is drawn in.
class ReviewDelegate : public QStyledItemDelegate {
public:
    explicit ReviewDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}

    struct StepGeometry {
        double tagWidth, pathX, pathWidth, sizeWidth;
        QRectF path, reason;
        double height;
    };

    // Lays out one step row: the tag, the wrapped path, then the size at the right edge, with a
    // refusal reason under the path. The rectangles are measured from 0,0 and used for their
    // heights; paint() places the text in the cell.
    StepGeometry geometry(const PlanStep& step, int width) const {
        StepGeometry g{};
        g.tagWidth = ReclaimTag::widthFor(ReviewListModel::tagFor(step).first);
        g.sizeWidth = QFontMetricsF(ui(12)).horizontalAdvance(qs(design::OrvelText::bytes(step.bytes)));
        g.pathX = g.tagWidth + 8;
        // At width 700 with a tag of 200 and a size text of 50, pathX is 208 and the path gets 700
        // - 208 - 6 - 50 - 4 = 432. The floor of 60 keeps a narrow view from giving a zero or
        // negative wrap width.
        g.pathWidth = std::max(60.0, width - g.pathX - 6 - g.sizeWidth - 4);
        const QFontMetricsF pm(monoFont(12));
        const QString path = design::oneLine(qs(step.path));
        // The height of 1e7 is in effect unbounded, so just the width limits the text. A path may
        // have no spaces to break at, hence TextWrapAnywhere; the reason wraps at words.
        g.path = pm.boundingRect(QRectF(0, 0, g.pathWidth, 1e7), Qt::TextWrapAnywhere, path);
        double height = std::max<double>(g.path.height(), ReclaimTag::height);
        if (const auto& reason = step.verdict.refusal()) {
            const QFontMetricsF rm(ui(12));
            g.reason = rm.boundingRect(QRectF(0, 0, g.pathWidth, 1e7), Qt::TextWordWrap,
                                       QStringLiteral("Reason: ") + qs(*reason));
            height = g.path.height() + 2 + g.reason.height();
        }
        g.height = std::ceil(height) + kStepSpacing;
        return g;
    }

    // Takes the width from the viewport, not from the option. The heights hold only for that
    // width, so ReviewList::resizeEvent() asks for a new layout when it changes.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const auto* model = static_cast<const ReviewListModel*>(index.model());
        const auto& r = model->row(index.row());
        const int width = view_->viewport()->width();
        if (r.isTitle) return {width, kTitleHeight + (index.row() > 0 ? kEntrySpacing : 0)};
        return {width, int(geometry(r.step, width).height)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const ReviewListModel*>(index.model());
        const auto& r = model->row(index.row());
        const auto& p = design::paletteOf(option.widget);
        const QRect cell = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (r.isTitle) {
            double top = cell.top();
            if (index.row() > 0) {
                // The divider that closes the previous entry.
                painter->fillRect(QRectF(cell.left(), top + kEntrySpacing / 2.0 - 0.5, cell.width(), 1),
                                  design::toQColor(p.border));
                top += kEntrySpacing;
            }
            const QRectF line(cell.left(), top, cell.width(), kTitleHeight);
            const QString size = qs(design::OrvelText::bytes(r.allowedBytes));
            const QFont sizeFont = ui(13, QFont::DemiBold);
            const double sizeWidth = QFontMetricsF(sizeFont).horizontalAdvance(size);
            const QFont titleFont = ui(14, QFont::DemiBold);
            const QFontMetricsF tm(titleFont);
            // The 120 taken off leaves room for the gap of 8 and the badge box of 100 between
            // title and size. At width 700 with a size text of 60, the title may take 520 before
            // it is elided.
            const QString title = tm.elidedText(design::oneLine(qs(r.title)), Qt::ElideRight,
                                                std::max(40.0, line.width() - sizeWidth - 120));
            painter->setFont(titleFont);
            painter->setPen(design::toQColor(p.text));
            // drawText() at a point takes the baseline, so the text is centred by going up half
            // the font height and down by the ascent.
            painter->drawText(QPointF(line.left(), line.center().y() - tm.height() / 2 + tm.ascent()), title);
            const double badgeX = line.left() + tm.horizontalAdvance(title) + 8;
            design::Badge::paint(*painter, QRectF(badgeX, line.top(), 100, line.height()), riskName(r.risk),
                                 riskTone(r.risk), p, riskSymbol(r.risk));
            painter->setFont(sizeFont);
            painter->drawText(QRectF(line.right() - sizeWidth, line.top(), sizeWidth, line.height()),
                              Qt::AlignRight | Qt::AlignVCenter, size);
        } else {
            const PlanStep& s = r.step;
            const auto g = geometry(s, cell.width());
            if (option.state & QStyle::State_Selected)
                painter->fillRect(cell.adjusted(0, 0, 0, -kStepSpacing / 2), design::toQColor(p.accentSoft));
            const auto [tag, symbolName] = ReviewListModel::tagFor(s);
            ReclaimTag::paint(*painter, QPointF(cell.left(), cell.top()), tag, tagSymbol(symbolName), p);
            const bool refused = !s.verdict.isAllowed();
            painter->setFont(monoFont(12));
            painter->setPen(design::toQColor(refused ? p.textMuted : p.text2));
            const QRectF pathRect(cell.left() + g.pathX, cell.top() + 1, g.pathWidth, g.path.height());
            // The display text is the oneLine() form that geometry() measured; drawing the stored
            // path instead could wrap differently from the reserved height.
            painter->drawText(pathRect, Qt::TextWrapAnywhere, index.data(Qt::DisplayRole).toString());
            if (const auto& reason = s.verdict.refusal()) {
                painter->setFont(ui(12));
                painter->setPen(design::toQColor(p.warn));
                painter->drawText(QRectF(pathRect.left(), pathRect.bottom() + 2, g.pathWidth, g.reason.height()),
                                  Qt::TextWordWrap, QStringLiteral("Reason: ") + qs(*reason));
            }
            painter->setFont(ui(12));
            painter->setPen(design::toQColor(p.textMuted));
            painter->drawText(QRectF(cell.right() - g.sizeWidth - 2, cell.top() + 1, g.sizeWidth + 2, 16),
                              Qt::AlignRight | Qt::AlignTop, qs(design::OrvelText::bytes(s.bytes)));
        }
        painter->restore();
    }

private:
    QListView* view_;
};

} // namespace

ReviewList::ReviewList(Workspace& workspace, QWidget* parent) : QListView(parent), model_(new ReviewListModel(this)) {
    setObjectName(QStringLiteral("reviewList"));
    setModel(model_);
    setItemDelegate(new ReviewDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An always visible bar keeps the viewport width independent of the content. If it came and
    // went, the paths would wrap anew each time and the row heights would change with it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are laid out 500 at a time, with control going back to the event loop in between, so a
    // long plan does not hold up the sheet.
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(80);
    enablePathCopy(this, workspace);
    design::themeItemView(this);
}

void ReviewList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Wrapped paths change height with the width.
    if (viewport()->width() != laidOutWidth_) {
        laidOutWidth_ = viewport()->width();
        scheduleDelayedItemsLayout();
    }
}

// --- The sheet ---

ReclaimConfirmSheet::ReclaimConfirmSheet(ReclaimModel& model, Workspace& workspace, QWidget* parent)
    : QDialog(parent), model_(model), workspace_(workspace) {
    setObjectName(QStringLiteral("reclaimConfirmSheet"));
    setWindowTitle(QStringLiteral("Free up space"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(680, 520);
    resize(740, 640);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, design::toQColor(design::paletteOf(parent).bg));
    setPalette(background);
    frame_ = new QVBoxLayout(this);
    frame_->setContentsMargins(22, 22, 22, 22);
    frame_->setSpacing(12);

    connect(&model_, &ReclaimModel::phaseChanged, this, [this] { showPhase(); });
    for (auto signal : {&ReclaimModel::planChanged, &ReclaimModel::planningChanged, &ReclaimModel::batchesChanged,
                        &ReclaimModel::readConfirmedChanged, &ReclaimModel::permanentConfirmedChanged,
                        &ReclaimModel::modeChanged, &ReclaimModel::planCandidatesChanged})
        connect(&model_, signal, this, [this] { refreshReview(); });
    for (auto signal : {&ReclaimModel::runLinesChanged, &ReclaimModel::nextBatchIndexChanged})
        connect(&model_, signal, this, [this] { refreshRunning(); });
    // Calls the base class version: the sheet's own reject() would hand the request back to the
    // model, and in some phases do nothing.
    connect(&model_, &ReclaimModel::showSheetChanged, this, [this](bool shown) {
        if (!shown) QDialog::reject();
    });
    showPhase();
}

// The three Trash phases share one body, so moving from review to emptying to done keeps the same
// view alive. The switch has no default, which lets compilers warn about a phase without a case; a
// value outside the enum falls back to review.
ReclaimConfirmSheet::Body ReclaimConfirmSheet::bodyFor(int phase) {
    switch (static_cast<Phase>(phase)) {
    case Phase::review: return Body::review;
    case Phase::running: return Body::running;
    case Phase::batchResult: return Body::result;
    case Phase::finished: return Body::finished;
    case Phase::emptyTrashReview:
    case Phase::emptyingTrash:
    case Phase::emptyTrashDone: return Body::trash;
    }
    return Body::review;
}

void ReclaimConfirmSheet::showPhase() {
    const Body wanted = bodyFor(int(model_.phase()));
    if (wanted == shown_) return;
    if (body_) {
        body_->hide();
        // A phase change can start from a click inside this body, so the button may still be on
        // the call stack. deleteLater() waits for the event loop, and hide() takes the old body
        // out of view and layout until then.
        body_->deleteLater();
    }
    // These point into the body about to go. The refresh methods test review_ and runTitle_, so
    // null keeps them off deleted widgets.
    header_ = nullptr;
    review_ = nullptr;
    options_ = nullptr;
    preview_ = nullptr;
    read_ = permanent_ = nullptr;
    cancel_ = goToTrash_ = start_ = nullptr;
    runTitle_ = nullptr;
    runLines_.clear();
    // Set before the refresh calls below, which return early unless shown_ names their body. For
    // that reason both can be called whatever was built.
    shown_ = wanted;
    switch (wanted) {
    case Body::review: body_ = buildReview(); break;
    case Body::running: body_ = buildRunning(); break;
    case Body::result: body_ = new BatchResultView(model_, workspace_, this); break;
    case Body::finished: body_ = new BatchFinishedView(model_, workspace_, this); break;
    case Body::trash: body_ = new EmptyTrashView(model_, workspace_, this); break;
    case Body::none: body_ = new QWidget(this); break;
    }
    frame_->addWidget(body_, 1);
    body_->show();
    refreshReview();
    refreshRunning();
}

// Builds the review body with its changing texts left empty; refreshReview() fills them once
// showPhase() has added the body. The tick boxes pass each change to the model, which stays the
// source of what is confirmed.
QWidget* ReclaimConfirmSheet::buildReview() {
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("review"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    header_ =
        new ReclaimSheetHeader(design::symbol("trash"), design::OrvelTone::accent, QString(),
                               QStringLiteral("Every path is listed. You can put them back from the Trash."), body);
    layout->addWidget(header_);
    auto* intro = new TextLabel(QStringLiteral("Nothing happens until you tick the box below and press the button. "
                                               "Orvel works in batches and waits for you after each one."),
                                ui(12.5), ColorRole::textMuted, body);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* listRow = new QHBoxLayout;
    review_ = new ReviewList(workspace_, body);
    listRow->addWidget(review_, 1);
    reviewBusy_ = new design::BusyIndicator(body);
    listRow->addWidget(reviewBusy_, 0, Qt::AlignTop);
    layout->addLayout(listRow, 1);

    options_ = new BatchOptions(model_, body);
    layout->addWidget(options_);

    refused_ = new QWidget(body);
    auto* refusedRow = new QHBoxLayout(refused_);
    refusedRow->setContentsMargins(0, 0, 0, 0);
    refusedRow->setSpacing(6);
    auto* hand = new QLabel(refused_);
    hand->setPixmap(
        design::Symbols::icon(design::symbol("hand.raised.fill"), design::toQColor(design::paletteOf(this).warn), 14)
            .pixmap(14, 14));
    refusedRow->addWidget(hand);
    refusedText_ = new TextLabel(QString(), ui(13, QFont::DemiBold), ColorRole::warn, refused_);
    refusedRow->addWidget(refusedText_, 1);
    layout->addWidget(refused_);

    total_ = new TextLabel(QString(), ui(15, QFont::DemiBold), ColorRole::text, body);
    layout->addWidget(total_);
    count_ = new TextLabel(QString(), ui(12.5, QFont::DemiBold), ColorRole::text2, body);
    layout->addWidget(count_);
    preview_ = new BatchPreviewList(body);
    layout->addWidget(preview_);
    trashNotice_ = new TextLabel(
        QStringLiteral("Emptying the Trash is not part of the batches. It has its own confirmation at the end."),
        ui(12.5), ColorRole::textMuted, body);
    trashNotice_->setWordWrap(true);
    layout->addWidget(trashNotice_);

    read_ = new QCheckBox(QStringLiteral("I have read this list"), body);
    read_->setFont(ui(13));
    connect(read_, &QCheckBox::toggled, this, [this](bool on) { model_.setReadConfirmed(on); });
    layout->addWidget(read_);
    permanent_ = new QCheckBox(QStringLiteral("I understand cache files are removed permanently"), body);
    permanent_->setFont(ui(13));
    connect(permanent_, &QCheckBox::toggled, this, [this](bool on) { model_.setPermanentConfirmed(on); });
    layout->addWidget(permanent_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new OrvelButton(QStringLiteral("Cancel"), OrvelButton::Style::outline, body);
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancelSheet(); });
    goToTrash_ = new OrvelButton(QStringLiteral("Go to Empty Trash\u2026"), OrvelButton::Style::outline, body);
    connect(goToTrash_, &QPushButton::clicked, this, [this] { model_.beginEmptyTrash(); });
    start_ = new OrvelButton(QString(), OrvelButton::Style::primary, body);
    start_->setAccessibleDescription(
        QStringLiteral("Starts only the first batch. You choose whether to continue after it."));
    connect(start_, &QPushButton::clicked, this, [this] {
        // Asked again at the click: refreshReview() disables the button while planning, and this
        // test also covers planning that began after the last refresh.
        if (!model_.planning()) model_.confirm();
    });
    for (auto* b : {cancel_, goToTrash_, start_}) {
        // In a dialog a push button is auto-default unless told otherwise, and Return could press
        // it from elsewhere in the sheet. With this off, Return pressed there does not start a
        // batch.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    return body;
}

void ReclaimConfirmSheet::refreshReview() {
    if (shown_ != Body::review || !review_) return;
    const auto& plan = model_.plan();
    const bool planning = model_.planning();
    header_->setTitle(qs(BatchText::reviewTitle(static_cast<int64_t>(model_.planCandidates().size()))));
    review_->rows()->setPlan(model_.planCandidates(), plan);
    reviewBusy_->setVisible(planning);

    const auto refused = plan ? static_cast<int64_t>(plan->refused().size()) : 0;
    refused_->setVisible(refused > 0);
    refusedText_->setText(qs(BatchText::refusedLine(refused)));
    const auto& batches = model_.batches();
    int64_t total = 0;
    for (const auto& b : batches) total += b.bytes();
    total_->setText(qs(BatchText::totalLine(model_.mode(), total)));
    count_->setText(qs(BatchText::batchCountLine(static_cast<int64_t>(batches.size()))));
    preview_->setBatches(batches);
    trashNotice_->setVisible(model_.hasEmptyTrashStep());
    {
        // Without the blockers, setChecked() would emit toggled() on a change, write to the model
        // and could lead back here through its signals.
        const QSignalBlocker a(read_), b(permanent_);
        read_->setChecked(model_.readConfirmed());
        permanent_->setChecked(model_.permanentConfirmed());
    }
    bool anyPermanent = false;
    for (const auto& b : batches) anyPermanent = anyPermanent || b.hasPermanent();
    // The extra tick is shown just when a batch of this run has a permanent part: in permanent
    // mode without such a batch it stays hidden.
    permanent_->setVisible(model_.mode() == reclaim::ReclaimMode::permanent && anyPermanent);
    goToTrash_->setVisible(batches.empty() && model_.hasEmptyTrashStep());
    start_->setText(qs(BatchText::startButtonTitle(batches)));
    start_->updateGeometry();
    start_->setEnabled(model_.canConfirm() && !planning);
}

QWidget* ReclaimConfirmSheet::buildRunning() {
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("running"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new design::BusyIndicator(body));
    runTitle_ = new TextLabel(QString(), ui(16, QFont::DemiBold), ColorRole::text, body);
    row->addWidget(runTitle_, 1);
    layout->addLayout(row);
    for (int i = 0; i < 8; ++i) {
        auto* label = new TextLabel(QString(), ui(12.5), ColorRole::textMuted, body);
        label->setElideMode(Qt::ElideMiddle);
        runLines_.push_back(label);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    return body;
}

void ReclaimConfirmSheet::refreshRunning() {
    if (shown_ != Body::running || !runTitle_) return;
    runTitle_->setText(
        qs(BatchText::runningTitle(model_.nextBatchIndex(), static_cast<int64_t>(model_.batches().size()))));
    const auto& lines = model_.runLines();
    const size_t first = lines.size() > runLines_.size() ? lines.size() - runLines_.size() : 0;
    for (size_t i = 0; i < runLines_.size(); ++i) {
        const size_t at = first + i;
        runLines_[i]->setVisible(at < lines.size());
        runLines_[i]->setText(at < lines.size() ? design::oneLine(qs(lines[at])) : QString());
    }
}

std::vector<std::pair<QString, bool>> ReclaimConfirmSheet::buttons() const {
    std::vector<std::pair<QString, bool>> found;
    if (!body_) return found;
    // isVisibleTo() asks whether a button would show if the body did, so the answer does not
    // depend on the sheet being on screen. Searching body_ alone leaves out an old body still
    // waiting for deletion.
    for (auto* b : body_->findChildren<OrvelButton*>())
        if (b->isVisibleTo(body_)) found.emplace_back(b->text(), b->isEnabled());
    return found;
}

QStringList ReclaimConfirmSheet::texts() const {
    return body_ ? visibleTexts(body_) : QStringList{};
}

// Escape leads here as well. No case closes the dialog directly: the sheet goes when the model
// reports showSheetChanged(false). From the Trash review it asks for a step back instead.
void ReclaimConfirmSheet::reject() {
    switch (model_.phase()) {
    case Phase::review: model_.cancelSheet(); break;
    case Phase::finished:
    case Phase::emptyTrashDone: model_.setShowSheet(false); break;
    case Phase::emptyTrashReview: model_.backFromEmptyTrash(); break;
    case Phase::running:
    case Phase::emptyingTrash:
    case Phase::batchResult: break; // no safe way out to take for the user here
    }
}

// Ignoring the event keeps Qt from closing the dialog itself; the model is asked, and its
// showSheetChanged(false) is what closes the sheet. Unlike reject(), this makes the same call in
// each phase.
void ReclaimConfirmSheet::closeEvent(QCloseEvent* event) {
    // The window system's close: refused while work runs, else the sheet goes.
    event->ignore();
    model_.cancelSheet();
}

} // namespace orvel::app
