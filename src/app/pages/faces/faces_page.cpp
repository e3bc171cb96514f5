/*
 * Builds the page's widgets once, then shows, hides and refills them from the model. Model signals
 * run the sync functions for the state they touch, and the buttons here call back into the model,
 * so a change comes round as a signal and not as a direct edit of the widgets. The constructor
 * runs four of the syncs itself, because signals report changes only. The engine panel and the
 * dissolve question are built on demand, delete themselves when closed and are tracked through
 * guarded pointers. Loading waits for the first show event.
 */
#include "app/pages/faces/faces_page.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/pages/faces/faces_model.h"
#include "app/pages/faces/faces_popover.h"
#include "app/pages/faces/faces_sections.h"
#include "app/pages/faces/index_card.h"
#include "app/services/faces_service.h"
#include "app/shell/app_context.h"
#include "design/badge.h"
#include "design/empty_state.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/skeleton.h"
#include "design/text_label.h"
#include "platform/app_paths.h"

namespace orvel::app::faces {

using design::ColorRole;
using design::qs;
using design::OrvelFont::ui;
namespace engine = orvel::faces;

namespace {

// Takes the word in the singular; the plural follows the number, so 3 with "group" gives "3
// groups" and 1 with "face" gives "1 face".
QString count(int64_t value, const char* word) {
    return qs(design::OrvelText::count(value, word));
}

// A button drawn by the badge inside it.
class BadgeButton : public QAbstractButton {
public:
    // Adopts the badge as its child, so the caller may create it without a parent and must not
    // delete it.
    BadgeButton(design::Badge* badge, QWidget* parent) : QAbstractButton(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        badge->setParent(this);
        // Lets presses fall through to the button whatever the badge would do with them, so
        // `clicked` fires over the whole area.
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(badge);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // QAbstractButton leaves this pure virtual, so an override is required; it stays empty because
    // the badge paints itself as a child widget.
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

// The page becomes the model's parent, so the model is deleted with the page and a caller must not
// delete it separately. The header is built first, which sets subtitle_ and accuracy_ before the
// syncs at the end use them.
FacesPage::FacesPage(FacesModel* model, QScrollArea* scroll, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("faces"));
    model_->setParent(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(buildHeader());

    // The title is fixed here and syncNotices supplies the message. The notice below works the
    // other way round: the model's text becomes its title.
    loadError_ = new design::Notice(design::OrvelTone::danger, QStringLiteral("Could not read the faces database"),
                                    QString(), this);
    loadError_->setObjectName(QStringLiteral("loadError"));
    auto* retry = new design::OrvelButton(QStringLiteral("Try again"), design::OrvelButton::Style::outline, loadError_);
    // The button only asks for another load. The notice itself goes away when the model clears its
    // error and signals that, through syncNotices.
    connect(retry, &QPushButton::clicked, model_, &FacesModel::reload);
    loadError_->addAction(retry);
    column->addWidget(loadError_);
    message_ = new design::Notice(design::OrvelTone::info, QString(), std::nullopt, this);
    message_->setObjectName(QStringLiteral("message"));
    column->addWidget(message_);

    indexCard_ = new IndexCard(*model_, this);
    column->addWidget(indexCard_);

    // Shares one place in the column with content_; syncSlot shows at most one of the two.
    loading_ = new QWidget(this);
    loading_->setObjectName(QStringLiteral("loading"));
    auto* placeholders = new QHBoxLayout(loading_);
    placeholders->setContentsMargins(0, 0, 0, 0);
    placeholders->setSpacing(12);
    for (int i = 0; i < 4; ++i) placeholders->addWidget(new design::Skeleton(140.0, 150, loading_));
    placeholders->addStretch(1);
    column->addWidget(loading_);

    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("content"));
    auto* blocks = new QVBoxLayout(content_);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(14);
    empty_ = new design::EmptyState(design::symbol("person.crop.square"), QStringLiteral("No faces indexed yet"),
                                    QStringLiteral("Choose a folder of photos and press Index faces. Groups appear "
                                                   "here as suggestions for you to name or dismiss. Nothing leaves "
                                                   "this computer."),
                                    content_);
    blocks->addWidget(empty_);
    legacy_ = new design::Notice(design::OrvelTone::info, QString(),
                                 QStringLiteral("They are shown read-only as they were and are never compared with "
                                                "faces from this engine; only your own approve, move or merge "
                                                "actions connect them."),
                                 content_);
    legacy_->setObjectName(QStringLiteral("earlierEngine"));
    blocks->addWidget(legacy_);
    // Strong and review are the same class with other texts; which face lands in which list is
    // settled in the overview, not here. The scroll area goes to the sections that build their
    // rows or tiles lazily, while the merge section builds all its rows at once and takes none.
    strong_ = new SuggestionSection(
        QStringLiteral("Strong suggestions"),
        QStringLiteral("Faces that look most like an existing group. Approve or reject each one."), *model_, scroll,
        content_);
    strong_->setObjectName(QStringLiteral("strong"));
    blocks->addWidget(strong_);
    review_ =
        new SuggestionSection(QStringLiteral("Review queue"),
                              QStringLiteral("Weaker matches. Check each one carefully."), *model_, scroll, content_);
    review_->setObjectName(QStringLiteral("review"));
    blocks->addWidget(review_);
    merges_ = new MergeSection(*model_, content_);
    merges_->setObjectName(QStringLiteral("merges"));
    blocks->addWidget(merges_);
    people_ = new PeopleSection(*model_, scroll, content_);
    blocks->addWidget(people_);
    unassigned_ = new UnassignedSection(*model_, scroll, content_);
    unassigned_->setObjectName(QStringLiteral("unassigned"));
    blocks->addWidget(unassigned_);
    column->addWidget(content_);

    // The header is refreshed for both this signal and loadedChanged, because countsSentence reads
    // the counts and the loaded flag. Whichever signal comes last then leaves the right sentence.
    connect(model_, &FacesModel::overviewChanged, this, [this] {
        syncHeader();
        syncContent();
    });
    connect(model_, &FacesModel::loadedChanged, this, [this] {
        syncHeader();
        syncSlot();
    });
    // An error decides two things: whether the notice shows and whether content_ may be seen.
    connect(model_, &FacesModel::loadErrorChanged, this, [this] {
        syncNotices();
        syncSlot();
    });
    connect(model_, &FacesModel::noticeChanged, this, &FacesPage::syncNotices);
    connect(model_, &FacesModel::pendingDissolveChanged, this, &FacesPage::syncDissolve);
    // Brings the widgets in line with the model as it is now. Without these calls a model that
    // never signals would leave both notices, the placeholders and the sections in whatever state
    // they were built.
    syncHeader();
    syncNotices();
    syncSlot();
    syncContent();
}

FacesPage::~FacesPage() = default;

// Sets accuracy_ and subtitle_ on the way; the subtitle has no text until syncHeader runs.
QWidget* FacesPage::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    auto* block = new QVBoxLayout(header);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(3);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* title = new design::TextLabel(QStringLiteral("Faces"), design::OrvelFont::display(22, QFont::DemiBold),
                                        ColorRole::text, header);
    title->setAccessibleName(QStringLiteral("Faces"));
    titleRow->addWidget(title);
    auto* local = new design::Badge(QStringLiteral("On this computer"), design::OrvelTone::ok,
                                    design::symbol("lock.fill"), header);
    local->setToolTip(QStringLiteral("Faces are detected and compared on this computer. Nothing is uploaded."));
    titleRow->addWidget(local);
    accuracy_ = new BadgeButton(new design::Badge(QStringLiteral("Accuracy untested"), design::OrvelTone::warn,
                                                  design::symbol("exclamationmark.triangle.fill")),
                                header);
    accuracy_->setObjectName(QStringLiteral("accuracy"));
    accuracy_->setToolTip(QStringLiteral("About the face engine"));
    // The button has no text of its own, only a badge drawn inside it, so assistive tools need the
    // name spelled out here.
    accuracy_->setAccessibleName(QStringLiteral("Accuracy untested"));
    connect(accuracy_, &QAbstractButton::clicked, this, &FacesPage::toggleEnginePanel);
    titleRow->addWidget(accuracy_);
    titleRow->addStretch(1);
    block->addLayout(titleRow);
    subtitle_ = new design::TextLabel(QString(), ui(12.5), ColorRole::textMuted, header);
    // Digits of equal width keep the sentence from shifting sideways when a count changes.
    subtitle_->setTabularDigits(true);
    subtitle_->setWordWrap(true);
    block->addWidget(subtitle_);
    return header;
}

// Closes the panel if there is one, otherwise builds a new one, so the texts match the engine at
// the moment of opening. WA_DeleteOnClose deletes the panel after it closes, and honesty_, a
// QPointer, then turns null by itself, which makes the next call build again.
void FacesPage::toggleEnginePanel() {
    if (honesty_) {
        honesty_->close();
        return;
    }
    auto* panel = new FacesPopover(340, 8, this);
    panel->setObjectName(QStringLiteral("enginePanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = panel->column();
    // What the panel says follows what the engine is.
    const bool baseline = model_->engineIsBaseline();
    auto* title = new design::TextLabel(baseline ? QStringLiteral("Baseline engine, accuracy untested")
                                                 : QStringLiteral("Face-identification network"),
                                        ui(14, QFont::DemiBold), ColorRole::text, panel);
    title->setObjectName(QStringLiteral("engineTitle"));
    column->addWidget(title);
    auto* about = new design::TextLabel(
        model_->engineName() +
            (baseline ? QStringLiteral(" compares general image features of each cropped face. It is not a "
                                       "face-identification model and has not been measured on real photos. Scores are "
                                       "similarity numbers, not probabilities, and a match never means it is the same "
                                       "person. Thresholds are untuned starting points.")
                      : QStringLiteral(" is a face-identification network: it turns each face into a set of numbers, "
                                       "and the faces of one person lie close together. A review suggestion starts at "
                                       "the network's own same-person limit; a strong one asks for a closer match. Its "
                                       "accuracy has not been measured on your photos: a match never means it is the "
                                       "same person, and nobody is named without you.")),
        ui(12.5), ColorRole::text2, panel);
    about->setObjectName(QStringLiteral("engineAbout"));
    about->setWordWrap(true);
    column->addWidget(about);
    auto* local = new design::TextLabel(
        QStringLiteral("Analysis runs on this computer. Nothing is uploaded, named or tagged automatically."), ui(12.5),
        ColorRole::textMuted, panel);
    local->setWordWrap(true);
    column->addWidget(local);
    // Selectable, so the path can be copied.
    auto* database = new QLabel(panel);
    database->setObjectName(QStringLiteral("database"));
    // A label guesses the format by default; plain text keeps a path that looks like markup from
    // being rendered as such.
    database->setTextFormat(Qt::PlainText);
    database->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Has to be set before the text is shortened below, because the measuring uses the label's own
    // font metrics.
    database->setFont(ui(11.5));
    database->setForegroundRole(QPalette::PlaceholderText);
    const QString path = QStringLiteral("Database: ") + design::oneLine(qs(model_->storePath()));
    // The room is the panel's width of 340 less the popover's padding of 16 on each side, 308
    // pixels; all of these have to change together. Cutting in the middle keeps the start of the
    // path and the file name readable, and the tooltip holds the whole path.
    database->setText(database->fontMetrics().elidedText(path, Qt::ElideMiddle, 340 - 32));
    database->setToolTip(design::plainToolTip(path));
    column->addWidget(database);
    // Stored once the column is filled, since openUnder works out the height from what the column
    // holds.
    honesty_ = panel;
    panel->openUnder(accuracy_);
}

// Counts appear only once loaded and with at least one face. Before the first load the overview is
// a default one, and a loaded database without faces gets the general sentence too, so the header
// never says "0 faces".
QString FacesPage::countsSentence() const {
    const auto& counts = model_->overview().counts;
    if (counts.faces > 0 && model_->loaded())
        return count(counts.people, "group") + QStringLiteral(" \u00B7 ") + count(counts.faces, "face") +
               QStringLiteral(" \u00B7 ") + count(counts.files, "photo") +
               QStringLiteral(" indexed. Every group is a suggestion.");
    return QStringLiteral("Find photos of the same person. Every group is a suggestion; you decide.");
}

void FacesPage::syncHeader() {
    subtitle_->setText(countsSentence());
}

// Each notice is visible exactly while its optional holds a value. A hidden one keeps its old text
// until the next value replaces it.
void FacesPage::syncNotices() {
    const auto& error = model_->loadError();
    loadError_->setVisible(error.has_value());
    if (error) loadError_->setMessage(*error);
    const auto& notice = model_->notice();
    message_->setVisible(notice.has_value());
    if (notice) message_->setTitle(*notice);
}

// Placeholders depend on the loaded flag alone, content on both flags: not loaded shows the
// placeholders, loaded without an error shows the content, and loaded with an error shows neither,
// leaving the notice to speak.
void FacesPage::syncSlot() {
    const bool loaded = model_->loaded();
    loading_->setVisible(!loaded);
    content_->setVisible(loaded && !model_->loadError());
}

// With no faces at all the empty state is the only block left visible, since each section's
// condition includes `any`.
void FacesPage::syncContent() {
    const auto& overview = model_->overview();
    const auto& counts = overview.counts;
    const bool any = counts.faces > 0;
    empty_->setVisible(!any);
    // The number in the title is the difference between all faces and those of the active engine:
    // 10 faces with 7 active ones read "3 faces from the earlier engine".
    const bool earlier = any && (counts.legacyFaces > 0 || counts.activeEngineFaces < counts.faces);
    legacy_->setVisible(earlier);
    if (earlier)
        legacy_->setTitle(count(counts.faces - counts.activeEngineFaces, "face") +
                          QStringLiteral(" from the earlier engine"));
    strong_->setVisible(any && !overview.suggested.empty());
    // isVisibleTo asks whether the section would show if content_ did. Plain isVisible is false
    // while the page or content_ is hidden, as during the constructor, and the section would then
    // stay unfilled. A hidden section keeps its old rows, which is possible because it works on
    // copies of the faces.
    if (strong_->isVisibleTo(content_)) strong_->setFaces(overview.suggested);
    review_->setVisible(any && !overview.review.empty());
    if (review_->isVisibleTo(content_)) review_->setFaces(overview.review);
    merges_->setVisible(any && !overview.mergeSuggestions.empty());
    if (merges_->isVisibleTo(content_)) merges_->setMerges(overview.mergeSuggestions);
    people_->setVisible(any);
    // Called even when the section is hidden, as is setOverview below: both sections keep a
    // pointer into the overview, and the model may free the old overview once it has a new one.
    // Skipping the call would leave them pointing at the freed lists.
    people_->setPeople(overview.people);
    unassigned_->setVisible(any && !overview.unassigned.empty());
    unassigned_->setOverview(overview);
}

// Makes the dialog follow the model: a pending id opens it, clearing the id closes it. A box
// already open is left alone even if the id changes, because the id is read only when the box
// finishes.
void FacesPage::syncDissolve() {
    const auto& pending = model_->pendingDissolve();
    if (!pending) {
        if (dissolve_) dissolve_->close();
        return;
    }
    if (dissolve_) return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("dissolve"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Dissolve this group?"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Dissolve this group?"));
    box->setInformativeText(QStringLiteral(
        "Its faces become unassigned and won't be suggested for this group again. Your photos are not touched."));
    // Created without a parent; addButton hands it over to the box.
    auto* dissolve = new design::OrvelButton(QStringLiteral("Dissolve group"), design::OrvelButton::Style::destructive);
    box->addButton(dissolve, QMessageBox::DestructiveRole);
    dissolve->setObjectName(QStringLiteral("dissolveGroup"));
    auto* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Enter and Escape both land on Cancel, so dissolving takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, dissolve] {
        // Only "Dissolve group" acts; every other way out just clears the question.
        const auto pending = model_->pendingDissolve();
        // Cleared before the model is touched: setPendingDissolve below signals, syncDissolve runs
        // again, and it would otherwise call close() on a box that is already finishing.
        dissolve_ = nullptr;
        // `pending` is a copy, so it stays valid whatever perform does to the model. If the box
        // was closed because the id had been cleared, it is empty and nothing is dissolved.
        if (box->clickedButton() == dissolve && pending) model_->perform(engine::action::Dissolve{*pending});
        model_->setPendingDissolve(std::nullopt);
    });
    dissolve_ = box;
    // open() returns at once instead of waiting for an answer, so the result arrives through the
    // `finished` handler and dissolve_ must be set beforehand.
    box->open();
}

// Runs each time the page appears, for instance after switching back to it; started_ limits the
// automatic load to the first time. Later loads come from the model or from "Try again".
void FacesPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (started_) return;
    started_ = true;
    if (!model_->loaded()) model_->reload();
}

// The model is created without a parent and adopted by the page's constructor. It holds references
// to the service, the defaults and the panels, so the context's objects have to outlive the page.
FacesPage* makeFacesPage(AppContext& context, QScrollArea* scroll, QWidget* parent) {
    auto* model = new FacesModel(engine::FaceStore::resolvePath(platform::AppPaths::processEnvironment()),
                                 context.facesService(), context.defaults(), context.panels());
    return new FacesPage(model, scroll, parent);
}

} // namespace orvel::app::faces
