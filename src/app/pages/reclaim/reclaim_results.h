#pragma once
// The card of what the latest scan found: a section per risk (safe, review,
// careful) that folds and selects as a whole, and an Information section for
// findings Orvel never carries out. Hidden until there is a report.
#include <map>

#include "design/card.h"
#include "reclaim/scan/reclaim_candidate.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace orvel::app {

class ReclaimModel;
class ReclaimRow;
class Workspace;

class ReclaimResults : public design::Card {
    Q_OBJECT
public:
    ReclaimResults(ReclaimModel& model, Workspace& workspace, QWidget* parent = nullptr);

    QLineEdit* filterField() const { return filter_; }
    // The rows shown, in order (open sections only).
    std::vector<ReclaimRow*> rows() const;
    QPushButton* selectButton(reclaim::ReclaimRisk risk) const;
    // Rebuilds the sections from the model (each change of a list the card shows).
    void rebuild();

private:
    void syncSelectButtons();
    QWidget* riskSection(reclaim::ReclaimRisk risk, const std::vector<reclaim::ReclaimCandidate>& items);
    QWidget* infoSection(const std::vector<reclaim::ReclaimCandidate>& items);
    QWidget* sectionBox(const QString& name);
    void addRows(QVBoxLayout* column, const std::vector<reclaim::ReclaimCandidate>& items, QWidget* box);

    ReclaimModel& model_;
    Workspace& workspace_;
    QLineEdit* filter_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    std::map<reclaim::ReclaimRisk, QPushButton*> selectButtons_;
    bool rebuildQueued_ = false;
};

} // namespace orvel::app
