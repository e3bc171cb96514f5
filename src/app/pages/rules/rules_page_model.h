#pragma once
// The Rules page's state and actions: the ordered rule list read from and
// saved to the rules file, the notice, the rule open in the editor, the rule
// awaiting delete confirmation, and each rule's match preview over the items
// waiting in Review.
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/file_panels.h"
#include "core/review_item.h"
#include "design/orvel_tone.h"
#include "platform/task_pool.h"
#include "rules/rule_engine.h"
#include "rules/rule_store.h"

namespace orvel::app {

struct RuleBadge {
    std::string text;
    design::OrvelTone tone = design::OrvelTone::neutral;
    std::string tooltip; // empty: none

    bool operator==(const RuleBadge&) const = default;
};

class RulesPageModel : public QObject {
    Q_OBJECT
public:
    using ItemsSource = std::function<std::vector<core::ReviewItem>()>;

    RulesPageModel(ItemsSource currentItems, std::function<void()> onChanged, FilePanels& panels,
                   QObject* parent = nullptr);
    // Waits for the changes still being written: none is lost when the page goes.
    ~RulesPageModel() override;

    const std::vector<rules::Rule>& rules() const { return rules_; }
    const std::map<std::string, rules::RulePreview>& previews() const { return previews_; }
    const std::optional<rules::Rule>& editing() const { return editing_; }
    const std::optional<std::string>& message() const { return message_; }
    bool isError() const { return isError_; }
    bool loaded() const { return loaded_; }
    // A change is still being written to the rules file; its error notice and
    // the word to Review follow when it lands.
    bool saving() const { return landedSequence_ < saveSequence_; }
    const std::optional<rules::Rule>& pendingDelete() const { return pendingDelete_; }
    int enabledCount() const;

    // Reads the rules file on a worker; changed() follows with loaded() true.
    void load();
    void importRules();
    void exportRules();
    // Works out every rule's matches on the worker; previewsChanged() follows
    // once the newest request is done (an older one's answer is dropped).
    void refreshPreview();
    bool previewing() const { return previewing_; }
    void move(int index, int offset);

    void newRule();
    void startFromTemplate(int templateIndex);
    void edit(int index);
    void closeEditor();
    // The editor's save: replaces the row opened with edit(), else the rule with
    // the same id, else appends.
    void saveEdited(const rules::Rule& rule);

    // By row: a hand-edited file may hold two rules with one id.
    void setEnabledAt(int index, bool enabled);
    void toggleEnabledAt(int index);
    void setEnabled(const std::string& ruleID, bool enabled);
    void toggleEnabled(const std::string& ruleID);
    void duplicate(int index);
    void requestDelete(int index);
    void confirmDelete();
    void cancelDelete();
    void dismissMessage();

    // The notice when the patterns ran out of time while counting matches.
    static constexpr const char* patternsCutShortMessage =
        "Some rule patterns took too long and were skipped, so these match counts may be too low.";

    // "Off", "Needs fixing", the match count, or nothing.
    std::optional<RuleBadge> badge(const rules::Rule& rule) const;
    // The context every preview and the editor use: settings read afresh, now, system calendar.
    static rules::RuleContext freshContext();

signals:
    void changed();
    // Only the rule in this row changed (its switch); other rows' badges may too.
    void rowChanged(int index);
    // Only the previews (and so the badges) changed.
    void previewsChanged();

private:
    // Called on the main thread once the save that wrote the list it was asked with lands.
    using SaveLanded = std::function<void(const std::optional<std::string>& failure)>;
    struct SaveSlot;

    // Saves on the save worker, refreshes the previews and announces the change
    // (rowChanged(onlyRow) when only that row's switch changed, else changed()).
    void persist(int onlyRow = -1, SaveLanded then = {});
    void save(SaveLanded then);
    void saveLanded(uint64_t sequence, std::optional<std::string> failure);
    void setMessage(std::string text, bool isError);

    ItemsSource currentItems_;
    std::function<void()> onChanged_;
    FilePanels& panels_;
    rules::RuleStore store_;
    std::vector<rules::Rule> rules_;
    std::map<std::string, rules::RulePreview> previews_;
    uint64_t previewGeneration_ = 0;
    bool previewing_ = false;
    std::optional<rules::Rule> editing_;
    std::optional<std::string> message_;
    bool isError_ = false;
    bool loaded_ = false;
    bool loading_ = false;
    std::optional<rules::Rule> pendingDelete_;
    std::optional<size_t> editingIndex_;
    std::optional<size_t> pendingDeleteIndex_;

    // The newest list waiting for the save worker; a save not yet started takes
    // the newest one, so a run of toggles writes the file once or twice.
    std::shared_ptr<SaveSlot> saveSlot_;
    uint64_t saveSequence_ = 0;
    uint64_t landedSequence_ = 0;
    std::vector<std::pair<uint64_t, SaveLanded>> waitingForSave_;
    // One thread: saves land in the order they were asked for.
    platform::WorkerPool savePool_{1};
};

} // namespace orvel::app
