/*
 * Keeps the state behind the Trash card and its sheet and moves it through review, emptying and
 * done. refresh() and confirmEmpty() send the blocking work to the background through the two
 * access functions; their results come back into the members, and changed() tells the views to
 * read them again. Listing and emptying can overlap, so loading_ and relist_ together make sure
 * that a listing follows each emptying.
 */
#include "app/pages/reclaim/reclaim_trash_model.h"

#include <algorithm>

#include "design/orvel_text.h"
#include "reclaim/execution/trash_emptier.h"

namespace orvel::app {

int64_t ReclaimTrashState::totalBytes() const {
    int64_t total = 0;
    for (const auto& item : items) total += item.bytes;
    return total;
}

ReclaimTrashAccess ReclaimTrashAccess::system() {
    ReclaimTrashAccess access;
    access.list = [] {
        const auto listing = reclaim::TrashEmptier().list();
        ReclaimTrashState state;
        state.needsFullDiskAccess = listing.needsFullDiskAccess;
        // Identity and volume travel with the item, so that the emptying below can hand the
        // emptier the same entry that the listing produced.
        for (const auto& entry : listing.entries)
            state.items.push_back({entry.path, entry.bytes, entry.isDirectory, entry.identity, entry.volume});
        return state;
    };
    access.empty = [](const std::vector<ReclaimTrashItem>& items) {
        std::vector<reclaim::TrashEntry> entries;
        entries.reserve(items.size());
        for (const auto& item : items)
            entries.push_back({item.path, item.bytes, item.isDirectory, item.identity, item.volume});
        const auto receipt = reclaim::TrashEmptier().empty(entries);
        ReclaimTrashOutcome outcome;
        outcome.requested = receipt.requested;
        outcome.deleted = receipt.deletedCount;
        outcome.bytesFreed = receipt.bytesFreed;
        for (const auto& failure : receipt.failures) outcome.failures.push_back({failure.path, failure.reason});
        return outcome;
    };
    return access;
}

// The constructor is private, which rules out std::make_shared. The pin is bound in a second step
// because the shared pointer it needs does not exist until construction has ended.
std::shared_ptr<ReclaimTrashModel> ReclaimTrashModel::make(ReclaimTrashAccess access) {
    std::shared_ptr<ReclaimTrashModel> model(new ReclaimTrashModel(std::move(access)));
    model->pin_.bind(model);
    return model;
}

ReclaimTrashModel::ReclaimTrashModel(ReclaimTrashAccess access) : access_(std::move(access)) {}

void ReclaimTrashModel::refresh() {
    if (loading_) return;
    // Set before the signal, so a slot that calls refresh() again returns at once. stored() clears
    // it.
    loading_ = true;
    emit changed();
    pin_.hold();
    runInBackground(
        this, [list = access_.list] { return list(); }, [this](ReclaimTrashState state) { stored(std::move(state)); });
}

void ReclaimTrashModel::stored(ReclaimTrashState state) {
    state_ = std::move(state);
    loading_ = false;
    emit changed();
    // loading_ is already false here, otherwise this refresh() would return without listing. It
    // also takes its hold on the pin before the hold of the finished listing is released below.
    if (relist_) {
        relist_ = false;
        refresh();
    }
    pin_.release();
}

bool ReclaimTrashModel::canOpen() const {
    return state_ && !state_->items.empty() && phase_ != Phase::emptying;
}

void ReclaimTrashModel::openEmpty() {
    if (!canOpen()) return;
    // A copy, so a listing that arrives during the review does not change what the user is looking
    // at and will delete.
    pending_ = state_->items;
    // The stable sort keeps the listing's order for equal sizes: 5, 9, 5 becomes 9, then the first
    // 5, then the second.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const ReclaimTrashItem& a, const ReclaimTrashItem& b) { return a.bytes > b.bytes; });
    outcome_.reset();
    phase_ = Phase::review;
    showSheet_ = true;
    emit changed();
}

int64_t ReclaimTrashModel::pendingBytes() const {
    int64_t total = 0;
    for (const auto& item : pending_) total += item.bytes;
    return total;
}

void ReclaimTrashModel::confirmEmpty() {
    if (!showSheet_ || phase_ != Phase::review || pending_.empty()) return;
    phase_ = Phase::emptying;
    emit changed();
    pin_.hold();
    // The worker gets its own copies of the function and the items and does not touch the model's
    // members.
    runInBackground(
        this, [empty = access_.empty, items = pending_] { return empty(items); },
        [this](ReclaimTrashOutcome outcome) {
            // Outcome and phase are both set before the signal, so a view that sees the done phase
            // also finds its outcome.
            outcome_ = std::move(outcome);
            phase_ = Phase::done;
            emit changed();
            onEmptied_();
            // A listing still running may have started before the deletion: list again after it.
            if (loading_)
                relist_ = true;
            else
                refresh();
            // Released last, because the lines above still use the model.
            pin_.release();
        });
}

void ReclaimTrashModel::finish() {
    if (phase_ != Phase::done) return;
    showSheet_ = false;
    phase_ = Phase::review;
    emit changed();
}

void ReclaimTrashModel::cancel() {
    // Closing after an emptying leaves the phase at done; the next openEmpty() sets it back to
    // review.
    if (phase_ == Phase::emptying || !showSheet_) return;
    showSheet_ = false;
    emit changed();
}

namespace ReclaimTrashText {

std::string reviewSubtitle(int64_t items, int64_t bytes) {
    return design::OrvelText::count(items, "item") + " \u00B7 " + design::OrvelText::bytes(bytes);
}

std::string doneSubtitle(const ReclaimTrashOutcome& outcome) {
    return "Deleted " + std::to_string(outcome.deleted) + " of " + design::OrvelText::count(outcome.requested, "item") +
           " \u00B7 about " + design::OrvelText::bytes(outcome.bytesFreed) + " freed";
}

std::string deleteButton(int64_t items) {
    return "Delete " + design::OrvelText::count(items, "item") + " permanently";
}

} // namespace ReclaimTrashText

} // namespace orvel::app
