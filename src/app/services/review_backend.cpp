// The review store's real collaborators: the inbox scanner, the user's rules,
// the copy planner and engine, the program's transfer and activity journals.
#include <chrono>

#include "activity/activity_store.h"
#include "app/services/review_store.h"
#include "core/review_scanner.h"
#include "core/transfer_journal.h"
#include "rules/rule_engine.h"
#include "rules/rule_store.h"

namespace orvel::app {

namespace {

// Adapts the copy engine to the CopyRun interface. The engine lives as long as this object, so
// cancel, called while run is busy on a worker, reaches the same engine.
class EngineRun : public CopyRun {
public:
    // The engine gets a pointer to the journal, which must therefore outlive the run.
    EngineRun(const core::OrganizerSettings& settings, core::TransferJournal& journal) : engine_(settings, &journal) {}
    core::CopySummary run(const core::CopyPlan& plan, const core::CopyEngine::EventHandler& onEvent) override {
        return engine_.run(plan, onEvent);
    }
    void cancel() override { engine_.cancel(); }

private:
    core::CopyEngine engine_;
};

} // namespace

// The journal and the activity store are captured by reference and must outlive the backend and
// any run made from it. The other members capture nothing and read files or the system when
// called, so settings and rules edited in the meantime take effect at the next call.
ReviewBackend ReviewBackend::live(core::TransferJournal& journal, activity::ActivityStore& activity) {
    ReviewBackend backend;
    backend.loadSettings = [] { return core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL()); };
    backend.scan = [](const core::OrganizerSettings& settings, platform::CancelFlag cancel) {
        // ReviewStore::maxItems is handed to the scanner together with the settings.
        core::ReviewScanner scanner{settings, "", ReviewStore::maxItems};
        return scanner.scan(false, cancel);
    };
    backend.measureFolders =
        [](const std::vector<core::ReviewItem>& items, const std::function<void(const std::string&, int64_t)>& onSize,
           platform::CancelFlag cancel) { core::ReviewScanner::measureFolders(items, onSize, cancel); };
    backend.applyRules = [](std::vector<core::ReviewItem>& items, const core::OrganizerSettings& settings) {
        // The scan leaves an unreadable rules file where it is; the Rules page reports it.
        auto rules = rules::RuleStore(rules::RuleStore::defaultURL()).loadForScan();
        // With no rules the items stay as scanned, and false says that nothing was cut short.
        if (rules.empty()) return false;
        bool spent = false;
        // Changes the items in place. One context, with one current time, serves the whole call,
        // so the rules judge all items against the same moment. The result is the engine's spent
        // flag, which the store keeps as rulesCutShort_.
        rules::RuleEngine::apply(rules, items,
                                 rules::RuleContext::fromSettings(settings, std::chrono::system_clock::now()), &spent);
        return spent;
    };
    backend.plan = [](const std::vector<core::ReviewItem>& items, const core::OrganizerSettings& settings) {
        return core::CopyPlanner::plan(items, settings);
    };
    backend.folderSize = [](const std::string& folder) { return core::ReviewScanner::apparentSize(folder); };
    // Each copy gets a new engine, so a cancel given to one run does not carry over to the next.
    backend.makeRun = [&journal](const core::OrganizerSettings& settings) {
        return std::make_unique<EngineRun>(settings, journal);
    };
    backend.record = [&activity](const activity::NewActivity& entry) { activity.append(entry); };
    backend.freeBytes = [](const std::optional<std::string>& path) { return ReviewStore::freeBytes(path); };
    return backend;
}

} // namespace orvel::app
