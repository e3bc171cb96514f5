#pragma once
// The faces page, shown on the Library screen under the photo library: the
// header with its badges, counts sentence and engine panel, the load-error and
// message notices, the index card, and then the loading placeholders, the
// empty state or the sections. Everything it shows it reads from its model;
// the dissolve confirmation hangs on the page.
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "app/pages/faces/faces_popover.h"

class QAbstractButton;
class QScrollArea;

namespace orvel::design {
class EmptyState;
class Notice;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {
class AppContext;
}

namespace orvel::app::faces {

class FacesModel;
class IndexCard;
class MergeSection;
class PeopleSection;
class SuggestionSection;
class UnassignedSection;

class FacesPage : public QWidget {
    Q_OBJECT
public:
    // Lays itself out in `scroll`'s column; the people and unassigned grids
    // build only the tiles near its viewport. Loads the model when shown
    // unless it has loaded already.
    FacesPage(FacesModel* model, QScrollArea* scroll, QWidget* parent = nullptr);
    ~FacesPage() override;

    FacesModel& model() const { return *model_; }
    // "3 groups · 1 face · 12 photos indexed. …" or the generic sentence.
    QString countsSentence() const;

    design::TextLabel* subtitle() const { return subtitle_; }
    QAbstractButton* accuracyButton() const { return accuracy_; }
    // The engine panel while it is open.
    FacesPopover* enginePanel() const { return honesty_; }
    design::Notice* loadErrorNotice() const { return loadError_; }
    design::Notice* messageNotice() const { return message_; }
    IndexCard* indexCard() const { return indexCard_; }
    QWidget* loadingRow() const { return loading_; }
    QWidget* content() const { return content_; }
    design::EmptyState* emptyState() const { return empty_; }
    design::Notice* legacyNotice() const { return legacy_; }
    SuggestionSection* strongSection() const { return strong_; }
    SuggestionSection* reviewSection() const { return review_; }
    MergeSection* mergeSection() const { return merges_; }
    PeopleSection* peopleSection() const { return people_; }
    UnassignedSection* unassignedSection() const { return unassigned_; }
    // The dissolve question while it is shown.
    QMessageBox* dissolveDialog() const { return dissolve_; }

    void toggleEnginePanel();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    void syncHeader();
    void syncNotices();
    void syncSlot();
    void syncContent();
    void syncDissolve();

    FacesModel* model_;
    design::TextLabel* subtitle_;
    QAbstractButton* accuracy_;
    QPointer<FacesPopover> honesty_;
    design::Notice* loadError_;
    design::Notice* message_;
    IndexCard* indexCard_;
    QWidget* loading_;
    QWidget* content_;
    design::EmptyState* empty_;
    design::Notice* legacy_;
    SuggestionSection* strong_;
    SuggestionSection* review_;
    MergeSection* merges_;
    PeopleSection* people_;
    UnassignedSection* unassigned_;
    QPointer<QMessageBox> dissolve_;
    bool started_ = false;
};

// The faces page of the Library screen, over the app's faces service.
FacesPage* makeFacesPage(AppContext& context, QScrollArea* scroll, QWidget* parent);

} // namespace orvel::app::faces
