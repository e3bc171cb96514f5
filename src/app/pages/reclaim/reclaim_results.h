#pragma once
// The card of what the latest scan found: a section per risk (safe, review,
// careful) that folds and selects as a whole, and an Information section for
// findings Orvel never carries out, all in one painted list. Hidden until
// there is a report.
#include "design/card.h"

class QLineEdit;

namespace orvel::design {
class EmptyState;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class ReclaimModel;
class ReclaimResultsList;
class Workspace;

class ReclaimResults : public design::Card {
    Q_OBJECT
public:
    ReclaimResults(ReclaimModel& model, Workspace& workspace, QWidget* parent = nullptr);

    QLineEdit* filterField() const { return filter_; }
    ReclaimResultsList* list() const { return list_; }

private:
    // The card's visibility and its status line: nothing found, nothing matching, or the list.
    void sync();

    ReclaimModel& model_;
    QLineEdit* filter_;
    design::EmptyState* nothing_;
    design::TextLabel* noMatch_;
    ReclaimResultsList* list_;
};

} // namespace orvel::app
