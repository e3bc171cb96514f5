/*
 * Shows the lists of a faces overview as cards and grids, and turns button presses into model
 * actions. Data comes in only through the setters, which the page calls with each new overview; a
 * press never edits the rows here but calls the model's perform, and the result shows with the
 * next refill. Suggestions and merges copy what they need. People and unassigned faces keep a
 * pointer to the caller's list, which therefore has to live until the next setter call.
 */
#include "app/pages/faces/faces_sections.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/pages/faces/face_thumb.h"
#include "app/pages/faces/faces_model.h"
#include "app/pages/faces/person_tile.h"
#include "design/badge.h"
#include "design/lazy_column.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/orvel_toggle.h"
#include "design/plain_text.h"
#include "design/section_header.h"
#include "design/symbol_view.h"
#include "design/text_label.h"
#include "platform/formatters.h"

namespace orvel::app::faces {

using design::ColorRole;
using design::qs;
using design::OrvelFont::ui;
namespace engine = orvel::faces;

namespace {

constexpr int kTileHeight = 206;
// A suggestion row: the 44-pixel thumbnail and the row's margins.
constexpr int kSuggestionRowHeight = 50;

QString grouped(int64_t value) {
    return qs(platform::groupedInteger(value));
}

// Removes and deletes the rows (later, so a click that got here may finish).
void clearRows(QVBoxLayout* layout, std::vector<QWidget*>& rows) {
    for (QWidget* row : rows) {
        layout->removeWidget(row);
        // Hidden at once, because the deletion waits for the event loop and the old row would
        // otherwise stay on screen beside the new ones.
        row->hide();
        row->deleteLater();
    }
    rows.clear();
}

// Returns the row and hands its layout back through `line`, which the caller fills from left to
// right.
QWidget* rowFrame(QWidget* parent, QHBoxLayout*& line) {
    auto* row = new QWidget(parent);
    line = new QHBoxLayout(row);
    // The 3 pixels above and below plus the 44-pixel thumbnail make the 50 of
    // kSuggestionRowHeight; change them together.
    line->setContentsMargins(6, 3, 6, 3);
    line->setSpacing(10);
    design::hoverHighlight(row, 8);
    return row;
}

// The text doubles as the object name, so rewording a button also changes the name it is looked up
// by.
design::OrvelButton* outline(const QString& text, QWidget* parent) {
    auto* button = new design::OrvelButton(text, design::OrvelButton::Style::outline, parent);
    button->setObjectName(text);
    return button;
}

// Held to one line because suggestion rows have a fixed height, which a wrapping name would
// overflow.
design::TextLabel* nameLabel(const std::string& name, QWidget* parent) {
    auto* label = new design::TextLabel(design::oneLine(qs(name)), ui(13), ColorRole::text, parent);
    label->setMaxLines(1);
    return label;
}

} // namespace

// Compares with the default thresholds and not with those set in the model, so a score keeps its
// wording when the user moves the thresholds. Both limits are inclusive: a score equal to `high`
// is already a strong match.
QString strengthText(double similarity) {
    const auto& scale = engine::FaceThresholds::defaults;
    if (similarity >= scale.high) return QStringLiteral("strong match");
    if (similarity >= scale.medium) return QStringLiteral("possible match");
    return QStringLiteral("weak match");
}

// Suggestions
SuggestionSection::SuggestionSection(const QString& title, const QString& subtitle, FacesModel& model,
                                     QScrollArea* scroll, QWidget* parent)
    : Card(parent), model_(model) {
    contentLayout()->setSpacing(8);
    badge_ = new design::Badge(QStringLiteral("0"), design::OrvelTone::accent);
    contentLayout()->addWidget(new design::CardHeader(title, subtitle, std::nullopt, badge_, this));
    rows_ = new design::LazyColumn(scroll, this);
    rows_->setSpacing(8);
    contentLayout()->addWidget(rows_);
}

// An index outside the rows gives null; a valid one is turned into the face's id, the key under
// which setFaces registered the row.
QWidget* SuggestionSection::row(int index) const {
    if (index < 0 || index >= rowCount()) return nullptr;
    return rows_->rowWidget(qs(faces_[size_t(index)].id));
}

// Called by the lazy column when it wants the row, which may be well after setFaces has returned.
QWidget* SuggestionSection::buildRow(const engine::FaceView& face, QWidget* parent) {
    QHBoxLayout* line = nullptr;
    QWidget* row = rowFrame(parent, line);
    line->addWidget(new FaceThumb(face.thumb, 44, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(nameLabel(face.fileName, row));
    // A suggestion without a name shows "?", and a missing similarity counts as 0 both here and in
    // the tooltip. The tooltip has two decimals, so 0.8249 reads "Similarity 0.82".
    auto* hint = new design::TextLabel(
        QStringLiteral("Possibly \u201C") +
            (face.suggestionPersonName ? design::oneLine(qs(*face.suggestionPersonName)) : QStringLiteral("?")) +
            QStringLiteral("\u201D \u00B7 ") + strengthText(face.similarity.value_or(0)),
        ui(12), ColorRole::textMuted, row);
    hint->setObjectName(QStringLiteral("suggestion"));
    hint->setToolTip(
        design::plainToolTip(QStringLiteral("Similarity ") + QString::number(face.similarity.value_or(0), 'f', 2)));
    hint->setTabularDigits(true);
    hint->setMaxLines(1);
    texts->addWidget(hint);
    // The texts take all the spare width, which keeps the two buttons at the right edge and lined
    // up from row to row.
    line->addLayout(texts, 1);
    auto* reject = outline(QStringLiteral("Reject"), row);
    // The id is captured by value because `face` refers into faces_, which the next setFaces
    // overwrites.
    connect(reject, &QPushButton::clicked, this,
            [this, id = face.id] { model_.perform(engine::action::Reject{{id}}); });
    line->addWidget(reject);
    auto* approve = outline(QStringLiteral("Approve"), row);
    connect(approve, &QPushButton::clicked, this,
            [this, id = face.id] { model_.perform(engine::action::Approve{{id}}); });
    line->addWidget(approve);
    return row;
}

// The badge counts all faces, while the rows stop at maxRows. With 5 faces beyond that limit, the
// closing line speaks of 5 more.
void SuggestionSection::setFaces(const std::vector<engine::FaceView>& faces) {
    badge_->setText(grouped(int64_t(faces.size())));
    delete closing_;
    closing_ = nullptr;
    // Copied, since the row builders below look faces up by index later on, when the caller's list
    // may be gone. The indexes stay right because faces_ changes only here, together with the
    // rows.
    faces_.assign(faces.begin(), faces.begin() + std::ptrdiff_t(std::min<size_t>(faces.size(), maxRows)));
    std::vector<design::LazyColumn::Row> rows;
    rows.reserve(faces_.size());
    for (size_t i = 0; i < faces_.size(); ++i)
        rows.push_back({qs(faces_[i].id), [](int) { return kSuggestionRowHeight; },
                        [this, i](QWidget* parent) { return buildRow(faces_[i], parent); }});
    // Rows of the same ids would keep widgets showing the old names and scores.
    rows_->setRows({});
    rows_->setRows(std::move(rows));
    if (faces.size() > maxRows) {
        closing_ = new design::TextLabel(qs(design::OrvelText::count(int64_t(faces.size() - maxRows), "more face")) +
                                             QStringLiteral(" after you work through these."),
                                         ui(12), ColorRole::textMuted, this);
        closing_->setObjectName(QStringLiteral("closing"));
        contentLayout()->addWidget(closing_);
    }
}

// Merges
MergeSection::MergeSection(FacesModel& model, QWidget* parent) : Card(parent), model_(model) {
    contentLayout()->setSpacing(8);
    badge_ = new design::Badge(QStringLiteral("0"), design::OrvelTone::accent);
    contentLayout()->addWidget(new design::CardHeader(QStringLiteral("Groups that might be the same person"),
                                                      QStringLiteral("Merging is only ever done by you."), std::nullopt,
                                                      badge_, this));
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(8);
    contentLayout()->addLayout(rowsLayout_);
}

// Rebuilds all rows on each call, so no widget outlives the pair it was made for.
void MergeSection::setMerges(const std::vector<engine::FaceMergeView>& merges) {
    badge_->setText(grouped(int64_t(merges.size())));
    clearRows(rowsLayout_, rows_);
    for (const auto& merge : merges) {
        QHBoxLayout* line = nullptr;
        QWidget* row = rowFrame(this, line);
        line->addWidget(new FaceThumb(merge.a.thumb, 40, row));
        line->addWidget(nameLabel(merge.a.name, row));
        auto* arrow = new design::SymbolView(design::symbol("arrow.left.and.right"), 14, ColorRole::textMuted, row);
        // Read aloud between the two names, this makes the row a sentence; the symbol alone says
        // nothing to a screen reader.
        arrow->setAccessibleName(QStringLiteral("might be the same person as"));
        line->addWidget(arrow);
        line->addWidget(new FaceThumb(merge.b.thumb, 40, row));
        line->addWidget(nameLabel(merge.b.name, row));
        auto* similarity = new design::TextLabel(strengthText(merge.similarity), ui(12), ColorRole::textMuted, row);
        similarity->setObjectName(QStringLiteral("strength"));
        similarity->setToolTip(
            design::plainToolTip(QStringLiteral("Similarity ") + QString::number(merge.similarity, 'f', 2)));
        line->addWidget(similarity);
        line->addStretch(1);
        auto* apart = outline(QStringLiteral("Not the same"), row);
        // Copies both ids, as `merge` belongs to the caller's list and may no longer exist when
        // the button is pressed.
        connect(apart, &QPushButton::clicked, this, [this, a = merge.a.id, b = merge.b.id] {
            model_.perform(engine::action::DismissMerge{a, b});
        });
        line->addWidget(apart);
        // Group a absorbs group b.
        auto* join = outline(QStringLiteral("Merge"), row);
        connect(join, &QPushButton::clicked, this, [this, a = merge.a.id, b = merge.b.id] {
            model_.perform(engine::action::Merge{a, b});
        });
        line->addWidget(join);
        rowsLayout_->addWidget(row);
        rows_.push_back(row);
    }
}

// People
PeopleSection::PeopleSection(FacesModel& model, QScrollArea* scroll, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("people"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    count_ = new design::TextLabel(QString(), ui(12), ColorRole::textMuted);
    count_->setTabularDigits(true);
    stack->addWidget(new design::SectionHeader(QStringLiteral("People"), count_, this));
    empty_ = new design::TextLabel(
        QStringLiteral("No groups yet. Approve suggestions or start a group from an unassigned face."), ui(13),
        ColorRole::textMuted, this);
    empty_->setWordWrap(true);
    stack->addWidget(empty_);
    grid_ = new design::LazyGrid(scroll, design::LazyGrid::Look{150, 200, kTileHeight, 12}, this);
    stack->addWidget(grid_);
}

// Chooses between updating and rebuilding by the ids and their order. Going from A, B to A, B with
// a new name for B updates the tiles in place; going to B, A or to A, B, C rebuilds the grid.
void PeopleSection::setPeople(const std::vector<engine::FacePersonView>& people) {
    count_->setText(qs(design::OrvelText::count(int64_t(people.size()), "group")));
    empty_->setVisible(people.empty());
    grid_->setVisible(!people.empty());
    std::vector<std::string> ids;
    ids.reserve(people.size());
    for (const auto& person : people) ids.push_back(person.id);
    const bool sameGroups = ids == ids_ && grid_->tileCount() == int(ids.size());
    // Has to be switched before any tile is updated or built, because the callbacks below read
    // through it and the previous list may already be freed.
    people_ = &people;
    ids_ = std::move(ids);
    if (sameGroups) {
        // The same groups in the same order: tiles keep their state and focus.
        grid_->forEachBuiltTile(
            [this](int index, QWidget* tile) { static_cast<PersonTile*>(tile)->setPerson((*people_)[size_t(index)]); });
        return;
    }
    // The builder looks the person up when a tile is built, so a tile first reached by scrolling
    // after an in-place update shows the new data. It makes nothing but PersonTile objects, which
    // the static_casts in this class rely on.
    grid_->setTiles(int(ids_.size()), [this](int index, QWidget* parent) -> QWidget* {
        return new PersonTile((*people_)[size_t(index)], model_, parent);
    });
}

// Positions in ids_ are the grid's tile indexes, so a linear search finds the tile; an unknown id
// gives null.
PersonTile* PeopleSection::tile(const std::string& personId) const {
    for (size_t i = 0; i < ids_.size(); ++i)
        if (ids_[i] == personId) return static_cast<PersonTile*>(grid_->tile(int(i)));
    return nullptr;
}

// Unassigned faces
UnassignedSection::UnassignedSection(FacesModel& model, QScrollArea* scroll, QWidget* parent)
    : Card(parent), model_(model) {
    contentLayout()->setSpacing(8);
    badge_ = new design::Badge(QStringLiteral("0"), design::OrvelTone::neutral);
    contentLayout()->addWidget(new design::CardHeader(
        QStringLiteral("Unassigned faces"),
        QStringLiteral("No suggestion. Low-quality detections (too small or low confidence) are kept but never "
                       "matched. Right-click a face to start a group."),
        std::nullopt, badge_, this));
    grid_ = new design::LazyGrid(scroll, design::LazyGrid::Look{52, 52, 52, 6}, this);
    contentLayout()->addWidget(grid_);
}

// The badge shows the overview's own count, while the grid stops at maxCells. Unlike the people
// grid, this one is reset on each call, so its cells carry no state over.
void UnassignedSection::setOverview(const engine::FaceOverview& overview) {
    badge_->setText(grouped(overview.counts.unassigned));
    faces_ = &overview.unassigned;
    grid_->setTiles(int(std::min<size_t>(faces_->size(), maxCells)), [this](int index, QWidget* parent) -> QWidget* {
        const auto& face = (*faces_)[size_t(index)];
        auto* cell = new FaceThumb(face.thumb, 52, parent);
        // Low-quality faces are faded to half, and the tooltip says why.
        cell->setOpacity(face.lowQuality ? 0.5 : 1.0);
        cell->setToolTip(
            design::plainToolTip(qs(face.fileName) + (face.lowQuality ? QStringLiteral(" (low quality)") : QString())));
        // Takes the id by value: the menu may be used after the list behind `face` has been
        // replaced.
        addFaceMenu(cell, QStringLiteral("Start a new group with this face"), [this, id = face.id] {
            model_.perform(engine::action::Create{{id}, std::nullopt});
        });
        return cell;
    });
}

} // namespace orvel::app::faces
