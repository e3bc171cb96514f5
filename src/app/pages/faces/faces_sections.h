#pragma once
// The working sections of the faces page, each rebuilt from the overview it is
// given: strong suggestions and the review queue (approve or reject one face
// at a time), groups that might be the same person (merge or keep apart), the
// people grid and the unassigned faces (start a group from one). Every control
// makes one call of the model's perform().
#include <vector>

#include <QWidget>

#include "design/card.h"
#include "faces/face_overview.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvel::design {
class Badge;
class LazyColumn;
class LazyGrid;
class TextLabel;
} // namespace orvel::design

namespace orvel::app::faces {

class FacesModel;
class PersonTile;

// A similarity in words, on the engine's scale (the default thresholds):
// "strong match" from 0.75, "possible match" from 0.6, else "weak match".
QString strengthText(double similarity);

// Rows are built only near the viewport (a lazy column), so fifty of them
// cost no more than the few on screen.
class SuggestionSection : public design::Card {
    Q_OBJECT
public:
    static constexpr int maxRows = 50;

    SuggestionSection(const QString& title, const QString& subtitle, FacesModel& model, QScrollArea* scroll,
                      QWidget* parent = nullptr);
    void setFaces(const std::vector<orvel::faces::FaceView>& faces);

    design::Badge* badge() const { return badge_; }
    int rowCount() const { return int(faces_.size()); }
    // The row while it is built (near the viewport), else null.
    QWidget* row(int index) const;
    design::LazyColumn* rows() const { return rows_; }
    // The line under the rows when more faces wait; null without one.
    design::TextLabel* closingLine() const { return closing_; }

private:
    QWidget* buildRow(const orvel::faces::FaceView& face, QWidget* parent);

    FacesModel& model_;
    design::Badge* badge_;
    design::LazyColumn* rows_;
    std::vector<orvel::faces::FaceView> faces_; // the rows shown
    design::TextLabel* closing_ = nullptr;
};

class MergeSection : public design::Card {
    Q_OBJECT
public:
    MergeSection(FacesModel& model, QWidget* parent = nullptr);
    void setMerges(const std::vector<orvel::faces::FaceMergeView>& merges);

    design::Badge* badge() const { return badge_; }
    int rowCount() const { return int(rows_.size()); }
    QWidget* row(int index) const { return rows_[size_t(index)]; }

private:
    FacesModel& model_;
    design::Badge* badge_;
    QVBoxLayout* rowsLayout_;
    std::vector<QWidget*> rows_;
};

class PeopleSection : public QWidget {
    Q_OBJECT
public:
    PeopleSection(FacesModel& model, QScrollArea* scroll, QWidget* parent = nullptr);
    // The model's list, which stays until its next overview: it is not copied.
    void setPeople(const std::vector<orvel::faces::FacePersonView>& people);

    design::TextLabel* countLabel() const { return count_; }
    design::TextLabel* emptyText() const { return empty_; }
    design::LazyGrid* grid() const { return grid_; }
    // The tile of a group while it is built.
    PersonTile* tile(const std::string& personId) const;

private:
    FacesModel& model_;
    design::TextLabel* count_;
    design::TextLabel* empty_;
    design::LazyGrid* grid_;
    const std::vector<orvel::faces::FacePersonView>* people_ = nullptr;
    std::vector<std::string> ids_;
};

class UnassignedSection : public design::Card {
    Q_OBJECT
public:
    static constexpr int maxCells = 120;

    UnassignedSection(FacesModel& model, QScrollArea* scroll, QWidget* parent = nullptr);
    // The model's overview, which stays until its next one: it is not copied.
    void setOverview(const orvel::faces::FaceOverview& overview);

    design::Badge* badge() const { return badge_; }
    design::LazyGrid* grid() const { return grid_; }

private:
    FacesModel& model_;
    design::Badge* badge_;
    design::LazyGrid* grid_;
    const std::vector<orvel::faces::FaceView>* faces_ = nullptr;
};

} // namespace orvel::app::faces
