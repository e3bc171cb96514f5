/*
 * Turns the page model's findings into one flat list of rows: a header per risk that has findings,
 * then the informational section, each followed by its findings while open. Changes to the
 * findings, the search or what is open go through refresh(), which builds the whole list anew and
 * hands it to update(). Selection changes take the shorter way through syncSelection(), which
 * edits the rows in place. After a rebuild, syncMeasuring() starts a measurement for each newly
 * opened finding and cancels those no longer shown.
 */
#include "app/pages/reclaim/reclaim_results_model.h"

#include <set>

#include "app/pages/reclaim/reclaim_model.h"
#include "design/plain_text.h"

namespace orvel::app {

using reclaim::ReclaimCandidate;
using reclaim::ReclaimRisk;
using Kind = ReclaimResultRow::Kind;

namespace {

// The order here is the order of the sections on screen.
constexpr ReclaimRisk kRisks[] = {ReclaimRisk::safe, ReclaimRisk::review, ReclaimRisk::careful};

} // namespace

// Names a row by what it stands for, not by its state, so a tick or a fold leaves the key as it
// was. The prefixes keep a finding apart from its detail row, which has the same candidate id.
std::string ReclaimResultRow::key() const {
    switch (kind) {
    case Kind::riskHeader: return "header:" + std::to_string(int(risk));
    case Kind::infoHeader: return "header:information";
    case Kind::finding: return "finding:" + candidate->id;
    case Kind::detail: return "detail:" + candidate->id;
    }
    return {};
}

bool ReclaimResultRow::operator==(const ReclaimResultRow& other) const {
    // Equal addresses settle it without comparing the candidates' contents; refresh() reuses old
    // pointers to make that the common case.
    const bool sameCandidate =
        candidate == other.candidate || (candidate && other.candidate && *candidate == *other.candidate);
    return kind == other.kind && risk == other.risk && sameCandidate && firstSection == other.firstSection &&
           count == other.count && total == other.total && open == other.open && allSelected == other.allSelected &&
           checked == other.checked;
}

ReclaimResultsModel::ReclaimResultsModel(ReclaimModel& model, QObject* parent)
    : design::ListRows<ReclaimResultRow>(parent), model_(model) {
    for (auto signal :
         {&ReclaimModel::candidatesChanged, &ReclaimModel::searchChanged, &ReclaimModel::enabledRisksChanged,
          &ReclaimModel::collapsedRisksChanged, &ReclaimModel::infoCollapsedChanged, &ReclaimModel::expandedChanged})
        connect(&model_, signal, this, &ReclaimResultsModel::refresh);
    connect(&model_, &ReclaimModel::selectedChanged, this, &ReclaimResultsModel::syncSelection);
    // Fills the rows at once, so a view attached after construction finds them in place without
    // waiting for a signal.
    refresh();
}

// Tells the measurements still listed to stop, since nobody is left to show their result.
ReclaimResultsModel::~ReclaimResultsModel() {
    for (auto& [id, flag] : measuring_) flag.cancel();
}

void ReclaimResultsModel::refresh() {
    std::vector<ReclaimResultRow> next;
    const auto& selected = model_.selected();
    const auto& expanded = model_.expanded();
    auto addFindings = [&](std::vector<ReclaimCandidate> items) {
        for (auto& c : items) {
            ReclaimResultRow row;
            row.kind = Kind::finding;
            row.risk = c.risk;
            // A finding that cannot be removed stays unticked even if its id is among the selected
            // ones.
            row.checked = c.isRemovableByOrvel() && selected.contains(c.id);
            row.open = expanded.contains(c.id);
            // The candidate is moved from here, so its risk, id and removability must be read
            // before this line. The detail row then shares the same object.
            row.candidate = std::make_shared<const ReclaimCandidate>(std::move(c));
            next.push_back(row);
            if (row.open) {
                ReclaimResultRow detail;
                detail.kind = Kind::detail;
                detail.risk = row.risk;
                detail.candidate = row.candidate;
                next.push_back(std::move(detail));
            }
        }
    };
    for (ReclaimRisk risk : kRisks) {
        auto items = model_.removable(risk);
        // Skipping empty groups also matters for allSelected below: all_of is true for an empty
        // range.
        if (items.empty()) continue;
        ReclaimResultRow header;
        header.kind = Kind::riskHeader;
        header.risk = risk;
        // True for the first section that has findings, whichever it is: with nothing safe, the
        // review header is the one without a gap above it.
        header.firstSection = next.empty();
        header.count = int64_t(items.size());
        for (const auto& c : items) header.total = reclaim::saturatingAdd(header.total, c.bytes);
        header.open = !model_.collapsedRisks().contains(risk);
        header.allSelected =
            std::all_of(items.begin(), items.end(), [&](const ReclaimCandidate& c) { return selected.contains(c.id); });
        next.push_back(header);
        // Comes after count, total and allSelected because it empties items. A folded section
        // therefore still shows its full figures.
        if (header.open) addFindings(std::move(items));
    }
    auto info = model_.informational();
    if (!info.empty()) {
        ReclaimResultRow header;
        header.kind = Kind::infoHeader;
        header.firstSection = next.empty();
        header.count = int64_t(info.size());
        header.open = !model_.infoCollapsed();
        next.push_back(header);
        if (header.open) addFindings(std::move(info));
    }
    // Rows that stayed keep their candidate: comparing by address is then enough.
    std::map<std::string, std::shared_ptr<const ReclaimCandidate>> shown;
    // rows() is still the previous list here, so this has to happen before update().
    for (const auto& row : rows())
        if (row.kind == Kind::finding) shown.emplace(row.candidate->id, row.candidate);
    for (auto& row : next)
        if (row.candidate)
            if (auto found = shown.find(row.candidate->id); found != shown.end() && *found->second == *row.candidate)
                row.candidate = found->second;
    update(std::move(next));
    syncMeasuring();
}

void ReclaimResultsModel::syncSelection() {
    const auto& selected = model_.selected();
    auto& list = mutableRows();
    // The headers' "all ticked" follows from the rows of open sections, and from
    // the page model for folded ones.
    std::map<ReclaimRisk, bool> all;
    // Asked once per risk, not once per row.
    for (ReclaimRisk risk : kRisks) all[risk] = model_.allSelected(risk);
    for (int i = 0; i < int(list.size()); ++i) {
        auto& row = list[size_t(i)];
        bool changed = false;
        if (row.kind == Kind::finding) {
            const bool checked = row.candidate->isRemovableByOrvel() && selected.contains(row.candidate->id);
            changed = checked != row.checked;
            row.checked = checked;
        } else if (row.kind == Kind::riskHeader) {
            changed = all[row.risk] != row.allSelected;
            row.allSelected = all[row.risk];
        }
        // Ticking the last open item of a section reports two rows, the finding and its header;
        // rows whose state did not change are not repainted.
        if (changed) emit dataChanged(index(i), index(i), {Qt::CheckStateRole});
    }
}

void ReclaimResultsModel::syncMeasuring() {
    std::set<std::string> open;
    for (const auto& row : rows()) {
        if (row.kind != Kind::detail) continue;
        open.insert(row.candidate->id);
        // A finding that stays open keeps its running or finished measurement, so a rebuild does
        // not start it again. Once closed its entry is erased, and reopening measures afresh.
        if (measuring_.contains(row.candidate->id)) continue;
        auto flag = platform::CancelFlag::make();
        measuring_.emplace(row.candidate->id, flag);
        model_.measure(*row.candidate, flag);
    }
    for (auto it = measuring_.begin(); it != measuring_.end();) {
        if (open.contains(it->first)) {
            ++it;
            continue;
        }
        it->second.cancel(); // closed, filtered out or folded away
        it = measuring_.erase(it);
    }
}

// Copies the two tick fields from the old row into the new one; if the rows are then equal, only
// ticks differed. An empty list is Qt's way of saying that any role may have changed.
QList<int> ReclaimResultsModel::changedRoles(const ReclaimResultRow& before, const ReclaimResultRow& after) const {
    ReclaimResultRow same = after;
    same.checked = before.checked;
    same.allSelected = before.allSelected;
    // A tick changes no height; anything else may.
    return same == before ? QList<int>{Qt::CheckStateRole} : QList<int>{};
}

// Checks the kind as well, since a detail row carries the same id. Gives -1 for a finding that is
// filtered out or folded away.
int ReclaimResultsModel::findingRow(const std::string& id) const {
    const auto& list = rows();
    for (int i = 0; i < int(list.size()); ++i)
        if (list[size_t(i)].kind == Kind::finding && list[size_t(i)].candidate->id == id) return i;
    return -1;
}

Qt::ItemFlags ReclaimResultsModel::flags(const QModelIndex& index) const {
    const ReclaimResultRow* row = rowAt(index.row());
    // An explanation holds its own controls; the keyboard steps over it.
    return row && row->kind != Kind::detail ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant ReclaimResultsModel::data(const QModelIndex& index, int role) const {
    const ReclaimResultRow* row = rowAt(index.row());
    if (!row || index.parent().isValid()) return {};
    // Gives the tick to Qt and to accessibility tools; findings that cannot be ticked report as
    // unchecked.
    if (role == Qt::CheckStateRole && row->kind == Kind::finding) return row->checked ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::DisplayRole && row->candidate) return design::oneLine(design::qs(row->candidate->title));
    return {};
}

} // namespace orvel::app
