/*
 * Holds the ordered rule list in memory and turns user actions into changes to it. An edit changes
 * rules_ and then calls persist(), which hands a copy of the list to the save worker, starts a new
 * preview pass and emits a signal. Worker answers come back as callbacks: save answers carry a
 * sequence number and preview answers a generation, so the model can tell what an answer covers.
 * The rule in the editor and the rule awaiting deletion are copies, and the list changes when
 * saveEdited() or confirmDelete() runs. load() must finish before importRules() or saveEdited()
 * has an effect.
 */
#include "app/pages/rules/rules_page_model.h"

#include <algorithm>
#include <mutex>

#include "app/services/background.h"
#include "core/organizer_settings.h"
#include "design/orvel_text.h"
#include "platform/formatters.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/uuid.h"
#include "rules/rule_tokens.h"

namespace orvel::app {

using rules::Rule;

// Reads nothing yet; the list stays empty until load() finishes. The save slot is shared so that a
// worker job can hold its own reference and work without touching the model.
RulesPageModel::RulesPageModel(ItemsSource currentItems, std::function<void()> onChanged, FilePanels& panels,
                               QObject* parent)
    : QObject(parent), currentItems_(std::move(currentItems)), onChanged_(std::move(onChanged)), panels_(panels),
      store_(rules::RuleStore::defaultURL()), saveSlot_(std::make_shared<SaveSlot>()) {}

RulesPageModel::~RulesPageModel() {
    // Must come first: once the pool is idle, the queued saves have been written or have failed,
    // and what can still be missing is their callback.
    savePool_.waitForIdle();
    // A save landed but its word to Review was still queued for this model.
    if (landedSequence_ < saveSequence_ && onChanged_) onChanged_();
}

int RulesPageModel::enabledCount() const {
    return static_cast<int>(std::count_if(rules_.begin(), rules_.end(), [](const Rule& r) { return r.enabled; }));
}

// Static, so the preview worker can call it without the model. It reads the settings file on the
// calling thread.
rules::RuleContext RulesPageModel::freshContext() {
    const auto settings = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL());
    return rules::RuleContext::fromSettings(settings, std::chrono::system_clock::now());
}

void RulesPageModel::setMessage(std::string text, bool isError) {
    message_ = std::move(text);
    isError_ = isError;
}

void RulesPageModel::load() {
    // The rules file is read on a worker: a large file (or a FIFO planted in
    // its place, which the bounded reader refuses) never holds up the page.
    if (loading_ || loaded_) return;
    // Stops a second load() while the first is still reading; loaded_ takes over that job once the
    // answer is in.
    loading_ = true;
    runInBackground(
        this, [store = store_] { return store.load(); },
        [this](rules::RuleLoadResult result) {
            loading_ = false;
            // Replaces the whole list, so a rule added before this point would vanish from memory.
            rules_ = std::move(result.rules);
            loaded_ = true;
            if (result.setAside)
                setMessage("The rules file could not be read. It was kept as " +
                               platform::lastComponent(*result.setAside) + ".",
                           true);
            // Goes before the signal so that previewing() is already true when listeners redraw on
            // changed().
            refreshPreview();
            emit changed();
        });
}

// A mailbox with room for one list, shared by the model and the save worker. An empty next means
// no job is waiting to start; the number beside the list tells saveLanded() which requests the
// write covers.
struct RulesPageModel::SaveSlot {
    std::mutex mutex;
    std::optional<std::pair<uint64_t, std::vector<Rule>>> next;
};

// An onlyRow of 0 or more is a row index; -1 announces a change to the whole list. The signal goes
// out before the save has landed, so anything that depends on the outcome belongs in then.
void RulesPageModel::persist(int onlyRow, SaveLanded then) {
    save(std::move(then));
    // A notice of an earlier action goes with the next change; an error stays until dismissed.
    if (!isError_) message_.reset();
    refreshPreview();
    if (onlyRow >= 0)
        emit rowChanged(onlyRow);
    else
        emit changed();
}

// Takes a snapshot of rules_ and merges bursts. Say save 1 is being written when 2 and 3 are asked
// for: 2 fills the slot and queues a job, 3 overwrites the slot and returns early. The file is
// written twice, and landing 3 also answers whoever waited for 2.
void RulesPageModel::save(SaveLanded then) {
    // Validating and writing two thousand rules takes longer than a click may.
    const uint64_t sequence = ++saveSequence_;
    if (then) waitingForSave_.emplace_back(sequence, std::move(then));
    bool queued = false;
    {
        std::lock_guard lock(saveSlot_->mutex);
        queued = saveSlot_->next.has_value();
        saveSlot_->next.emplace(sequence, rules_);
    }
    if (queued) return; // the save waiting to start writes this list instead
    runInBackground(
        this,
        [slot = saveSlot_, store = store_] {
            std::pair<uint64_t, std::vector<Rule>> job;
            {
                // Locked just long enough to take the list, so a click that calls save() does not
                // wait for the file write.
                std::lock_guard lock(slot->mutex);
                // A list is sure to be here: a job is queued only when the slot was empty, and
                // nothing but that job empties it again.
                job = std::move(*slot->next);
                // Needed although the value was moved out: a moved-from optional still counts as
                // filled, and later saves would take it for a queued job and never start one.
                slot->next.reset();
            }
            std::optional<std::string> failure;
            // Carries the error back as text, so a failed save still lands, with its number, in
            // saveLanded().
            try {
                store.save(job.second);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            return std::make_pair(job.first, std::move(failure));
        },
        [this](std::pair<uint64_t, std::optional<std::string>> landed) {
            saveLanded(landed.first, std::move(landed.second));
        },
        &savePool_);
}

void RulesPageModel::saveLanded(uint64_t sequence, std::optional<std::string> failure) {
    // Set before the callbacks run, so saving() gives them the new state.
    landedSequence_ = sequence;
    if (failure) setMessage(*failure, true);
    // Review reads the file afresh: told only once the file holds the change.
    if (onChanged_) onChanged_();
    // The callbacks are moved to a local list first, because one that asks for another save would
    // add to waitingForSave_ while it was being walked.
    std::vector<SaveLanded> done;
    // One write can answer several requests. With 4, 5 and 6 waiting and 5 landed, 6 moves to the
    // front and stays, while 4 and 5 are called in the order they were asked.
    auto covered = std::stable_partition(waitingForSave_.begin(), waitingForSave_.end(),
                                         [&](const auto& waiting) { return waiting.first > sequence; });
    for (auto it = covered; it != waitingForSave_.end(); ++it) done.push_back(std::move(it->second));
    waitingForSave_.erase(covered, waitingForSave_.end());
    for (auto& then : done) then(failure);
    // A plain successful save adds no signal here, since persist() has already announced the
    // change.
    if (failure || !done.empty()) emit changed();
}

void RulesPageModel::importRules() {
    // An import before the file is read would be saved over its contents, then dropped from memory
    // when load() replaces the list.
    if (!loaded_) return;
    const auto chosen = panels_.chooseFileToOpen(QStringLiteral("Import Rules"), QStringLiteral("JSON (*.json)"));
    if (!chosen) return;
    rules::RuleImportResult result;
    try {
        result = rules::RuleStore::importRules(chosen->toStdString());
    } catch (const std::exception& error) {
        setMessage(error.what(), true);
        emit changed();
        return;
    }
    // Added after the existing rules in the order of the result, so the current order is kept.
    rules_.insert(rules_.end(), result.rules.begin(), result.rules.end());
    // The notice waits for the save to land, because its wording depends on the outcome. The count
    // and the skipped entries are captured by value, as result is gone by then.
    persist(-1, [this, count = result.rules.size(),
                 skipped = std::move(result.skipped)](const std::optional<std::string>& saveFailure) {
        const std::string imported = "Imported " + design::OrvelText::count(static_cast<int64_t>(count), "rule");
        // A failed save must not read as success: the rules would be gone at the next visit.
        std::string text = saveFailure ? imported + " but couldn't save: " + *saveFailure
                                       : imported + ", added to the end of the list.";
        if (!skipped.empty()) {
            text += " Skipped " + std::to_string(skipped.size()) + ": ";
            for (size_t i = 0; i < skipped.size(); ++i) text += (i ? "; " : "") + skipped[i];
        }
        // A partial import is flagged as an error too, which keeps the list of skipped entries on
        // show through the next persist().
        setMessage(std::move(text), saveFailure.has_value() || !skipped.empty());
    });
}

// Writes the list as it stands in memory, including changes whose save has not landed yet. Unlike
// a save, it runs on the calling thread.
void RulesPageModel::exportRules() {
    if (rules_.empty()) return;
    const auto chosen =
        panels_.chooseSaveDestination({QStringLiteral("Export Rules"), QStringLiteral("orvel-rules.json"),
                                       QStringLiteral("JSON (*.json)"), QString()});
    if (!chosen) return;
    try {
        rules::RuleStore::exportRules(rules_, chosen->toStdString());
        setMessage("Exported " + design::OrvelText::count(static_cast<int64_t>(rules_.size()), "rule") + ".", false);
    } catch (const std::exception& error) {
        setMessage(std::string("Export failed: ") + error.what(), true);
    }
    emit changed();
}

void RulesPageModel::refreshPreview() {
    // Patterns run under a time budget and the settings are a file: neither
    // belongs on the main thread, and a large rule list takes a while.
    const uint64_t generation = ++previewGeneration_;
    previewing_ = true;
    // The captures are evaluated here, before the worker starts: currentItems_() runs on the
    // calling thread, and the worker gets its own copies of rules and items.
    runInBackground(
        this,
        [rules = rules_, items = currentItems_ ? currentItems_() : std::vector<core::ReviewItem>{}] {
            bool spent = false;
            auto previews = rules::RuleEngine::preview(rules, items, freshContext(), &spent);
            return std::make_pair(std::move(previews), spent);
        },
        [this, generation](std::pair<std::vector<rules::RulePreview>, bool> answer) {
            // If generations 7 and 8 are both running, the answer to 7 is dropped and previewing_
            // stays true until 8 arrives.
            if (generation != previewGeneration_) return;
            previewing_ = false;
            previews_.clear();
            // Keyed by rule id: when two rules share an id, the later preview replaces the earlier
            // one and both rows show it.
            for (auto& preview : answer.first) previews_.insert_or_assign(preview.ruleID, std::move(preview));
            emit previewsChanged();
            // Said in the notice unless it already tells something else.
            if (answer.second && !message_) {
                setMessage(patternsCutShortMessage, false);
                emit changed();
            }
        });
}

// Swaps two rows rather than shifting those between: offset 2 from row 0 exchanges rows 0 and 2. A
// target outside the list is ignored, so moving the first row up does nothing.
void RulesPageModel::move(int index, int offset) {
    const int target = index + offset;
    const int count = static_cast<int>(rules_.size());
    if (index < 0 || index >= count || target < 0 || target >= count) return;
    std::swap(rules_[static_cast<size_t>(index)], rules_[static_cast<size_t>(target)]);
    persist();
}

// Fills the editor with a draft under a fresh id and leaves rules_ alone. Clearing editingIndex_
// matters: saveEdited() then looks for the id, finds none and appends.
void RulesPageModel::newRule() {
    editingIndex_.reset();
    editing_ = Rule{platform::newUUID(),
                    "",
                    true,
                    {rules::RuleCondition::nameContains("")},
                    rules::RuleMatchMode::all,
                    rules::RuleAction{"People/{profile}/"}};
    emit changed();
}

void RulesPageModel::startFromTemplate(int templateIndex) {
    const auto& templates = rules::RuleTemplates::all();
    if (templateIndex < 0 || templateIndex >= static_cast<int>(templates.size())) return;
    editingIndex_.reset();
    editing_ = templates[static_cast<size_t>(templateIndex)].instantiate();
    emit changed();
}

void RulesPageModel::edit(int index) {
    if (index < 0 || index >= static_cast<int>(rules_.size())) return;
    // The editor gets a copy, so closing it without saving leaves the row unchanged.
    editing_ = rules_[static_cast<size_t>(index)];
    editingIndex_ = static_cast<size_t>(index);
    emit changed();
}

void RulesPageModel::closeEditor() {
    editing_.reset();
    editingIndex_.reset();
    emit changed();
}

void RulesPageModel::saveEdited(const Rule& rule) {
    // Before the file is read a save would write over it with this one rule.
    if (!loaded_) return;
    // The remembered row counts only while it still holds the same id. If the rule moved from row
    // 2 to row 1 meanwhile, the search by id finds it there.
    if (editingIndex_ && *editingIndex_ < rules_.size() && rules_[*editingIndex_].id == rule.id) {
        rules_[*editingIndex_] = rule;
    } else {
        const auto found = std::find_if(rules_.begin(), rules_.end(), [&](const Rule& r) { return r.id == rule.id; });
        if (found != rules_.end())
            *found = rule;
        else
            rules_.push_back(rule);
    }
    persist();
}

void RulesPageModel::setEnabledAt(int index, bool enabled) {
    if (index < 0 || index >= static_cast<int>(rules_.size())) return;
    rules_[static_cast<size_t>(index)].enabled = enabled;
    // Passing the row makes persist() emit rowChanged() instead of changed().
    persist(index);
}

void RulesPageModel::toggleEnabledAt(int index) {
    if (index < 0 || index >= static_cast<int>(rules_.size())) return;
    setEnabledAt(index, !rules_[static_cast<size_t>(index)].enabled);
}

// Changes the first rule with this id and announces a change to the whole list; an unknown id is
// ignored.
void RulesPageModel::setEnabled(const std::string& ruleID, bool enabled) {
    const auto found = std::find_if(rules_.begin(), rules_.end(), [&](const Rule& r) { return r.id == ruleID; });
    if (found == rules_.end()) return;
    found->enabled = enabled;
    persist();
}

void RulesPageModel::toggleEnabled(const std::string& ruleID) {
    const auto found = std::find_if(rules_.begin(), rules_.end(), [&](const Rule& r) { return r.id == ruleID; });
    if (found != rules_.end()) setEnabled(ruleID, !found->enabled);
}

void RulesPageModel::duplicate(int index) {
    if (index < 0 || index >= static_cast<int>(rules_.size())) return;
    Rule copy = rules_[static_cast<size_t>(index)];
    // The copy needs its own id, or it would share a preview with its source and searches by id
    // would stop at the source.
    copy.id = platform::newUUID();
    copy.name += " copy";
    rules_.insert(rules_.begin() + index + 1, std::move(copy));
    persist();
}

void RulesPageModel::requestDelete(int index) {
    if (index < 0 || index >= static_cast<int>(rules_.size())) return;
    // Keeps the full rule beside its row, so confirmDelete() can check that the row still holds
    // what the user was asked about.
    pendingDelete_ = rules_[static_cast<size_t>(index)];
    pendingDeleteIndex_ = static_cast<size_t>(index);
    emit changed();
}

void RulesPageModel::confirmDelete() {
    if (pendingDelete_) {
        // The row asked for; if the list changed meanwhile, the same rule elsewhere.
        auto target = rules_.end();
        // Compares whole rules, not just ids, so a rule edited since the request matches nothing
        // and stays in the list.
        if (pendingDeleteIndex_ && *pendingDeleteIndex_ < rules_.size() &&
            rules_[*pendingDeleteIndex_] == *pendingDelete_)
            target = rules_.begin() + static_cast<std::ptrdiff_t>(*pendingDeleteIndex_);
        else
            target = std::find(rules_.begin(), rules_.end(), *pendingDelete_);
        if (target != rules_.end()) {
            rules_.erase(target);
            persist();
        }
    }
    // Cleared after persist(), whose changed() still went out with the request pending; the second
    // signal below lets listeners drop the confirmation.
    pendingDelete_.reset();
    pendingDeleteIndex_.reset();
    emit changed();
}

void RulesPageModel::cancelDelete() {
    pendingDelete_.reset();
    pendingDeleteIndex_.reset();
    emit changed();
}

void RulesPageModel::dismissMessage() {
    message_.reset();
    emit changed();
}

// The first state that applies wins: off, then invalid, then the preview. A rule without a preview
// yet gets no badge rather than a count of zero.
std::optional<RuleBadge> RulesPageModel::badge(const Rule& rule) const {
    using design::OrvelTone;
    if (!rule.enabled) return RuleBadge{"Off", OrvelTone::neutral, ""};
    if (!rule.isValid()) return RuleBadge{"Needs fixing", OrvelTone::warn, ""};
    const auto found = previews_.find(rule.id);
    if (found == previews_.end()) return std::nullopt;
    const auto& preview = found->second;
    // Files already in place count as matches but do not raise the tone: 2 changes and 3 already
    // there give a total of 5 with the accent tone, while 0 and 3 give a total of 3 in neutral.
    const int total = preview.changes + preview.alreadyThere;
    RuleBadge badge{total == 0 ? "No matches" : design::OrvelText::count(total, "match", "matches"),
                    preview.changes > 0 ? OrvelTone::accent : OrvelTone::neutral, ""};
    if (preview.sampleNames.empty()) {
        badge.tooltip = "None of the items waiting in Review match.";
    } else {
        badge.tooltip = platform::groupedInteger(preview.changes) + " would get a new destination, " +
                        platform::groupedInteger(preview.alreadyThere) + " already there. For example: ";
        for (size_t i = 0; i < preview.sampleNames.size(); ++i)
            badge.tooltip += (i ? ", " : "") + preview.sampleNames[i];
    }
    return badge;
}

} // namespace orvel::app
