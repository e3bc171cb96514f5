#pragma once
// The rows of the "What can go" list, from the page model: a header per risk
// section and for the Information section, a row per finding of an open
// section, and under each open finding a row for its explanation. The rows
// follow the page model's signals and say what changed: folding a section
// removes its rows, a filter removes and inserts the rows it hides and shows,
// ticking a box changes one row and its section's header.
//
// An open finding's explanation is measured while its row is in the list:
// leaving the list (closed, filtered out, section folded) stops the measuring.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "design/list_rows.h"
#include "platform/cancel_flag.h"
#include "reclaim/scan/reclaim_candidate.h"

namespace orvel::app {

class ReclaimModel;

struct ReclaimResultRow {
    enum class Kind { riskHeader, infoHeader, finding, detail };
    Kind kind = Kind::finding;
    reclaim::ReclaimRisk risk = reclaim::ReclaimRisk::safe;     // of a risk header
    std::shared_ptr<const reclaim::ReclaimCandidate> candidate; // of a finding or its explanation
    bool firstSection = false;                                  // a header with no section above it
    // A header's figures: items and bytes of its section, open, every item ticked.
    int64_t count = 0;
    int64_t total = 0;
    bool open = true;
    bool allSelected = false;
    // A finding's state: ticked, and its explanation open.
    bool checked = false;

    std::string key() const;
    bool operator==(const ReclaimResultRow& other) const;
    bool isFinding() const { return kind == Kind::finding; }
};

class ReclaimResultsModel : public design::ListRows<ReclaimResultRow> {
public:
    enum Role { rowRole = Qt::UserRole + 1 };

    explicit ReclaimResultsModel(ReclaimModel& model, QObject* parent = nullptr);
    ~ReclaimResultsModel() override;

    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    ReclaimModel& pageModel() const { return model_; }
    // The finding row of a candidate, or -1.
    int findingRow(const std::string& id) const;

    // Rebuilds the rows from the page model (also done on its signals).
    void refresh();

protected:
    QList<int> changedRoles(const ReclaimResultRow& before, const ReclaimResultRow& after) const override;

private:
    void syncSelection();
    void syncMeasuring();

    ReclaimModel& model_;
    std::map<std::string, platform::CancelFlag> measuring_; // by candidate id, while its explanation shows
};

} // namespace orvel::app
