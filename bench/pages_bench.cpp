// Main-thread cost of the pages on large inputs: the Rules page with 2,000
// rules (shown, then one switch toggled) and the copy preview of 3,000 items.
// Goals: Rules page shown in under 0.3 s, a toggle under 50 ms, the preview
// under 0.2 s. Run offscreen: QT_QPA_PLATFORM=offscreen pages_bench [--screenshots DIR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QTest>

#include "app/pages/review/copy_preview_sheet.h"
#include "app/pages/rules/rule_list.h"
#include "app/pages/rules/rules_page.h"
#include "app/services/file_panels.h"
#include "app/services/review_store.h"
#include "rules/rule_store.h"

using namespace orvel;
using Clock = std::chrono::steady_clock;

namespace {

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Lets queued work (rebuilds, deferred deletes) run.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

std::vector<core::ReviewItem> items(int count) {
    std::vector<core::ReviewItem> list;
    for (int i = 0; i < count; ++i) {
        core::ReviewItem item;
        item.name = "invoice " + std::to_string(i) + (i == 1 ? "\nsecond line" : "") + ".pdf";
        item.path = "/home/ann/Downloads/" + item.name;
        item.sizeBytes = 1000 + i;
        item.modifiedAt = std::chrono::system_clock::now();
        item.destinationRelative = "People/Ann/Documents";
        list.push_back(item);
    }
    return list;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string home = (std::filesystem::temp_directory_path() / "orvel-pages-bench").string();
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);

    // Rules page: 2,000 rules.
    std::vector<rules::Rule> ruleList;
    for (int i = 0; i < 2000; ++i) {
        char id[37];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
        ruleList.push_back({id,
                            "Rule " + std::to_string(i),
                            true,
                            {rules::RuleCondition::nameContains("invoice " + std::to_string(i))},
                            rules::RuleMatchMode::all,
                            {"Docs/{year}"}});
    }
    rules::RuleStore::exportRules(ruleList, rules::RuleStore::defaultURL());
    const auto reviewItems = items(300);
    app::FilePanels panels;
    {
        auto start = Clock::now();
        // In a scroll area, as the app's content panel holds every page.
        QScrollArea scroll;
        scroll.setWidgetResizable(true);
        auto* page = new app::RulesPage([&] { return reviewItems; }, [] {}, panels);
        scroll.setWidget(page);
        scroll.resize(1000, 800);
        scroll.show();
        // The file is read on a worker: shown means loaded and drawn.
        while (!page->model().loaded()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        settle();
        std::printf("Rules page, 2000 rules, shown:       %8.1f ms (goal < 300)\n", millisSince(start));
        if (argc > 2 && std::string(argv[1]) == "--screenshots") scroll.grab().save(QString(argv[2]) + "/rules.png");
        // One switch, clicked where the list draws it.
        auto* list = page->findChild<app::RuleListView*>();
        if (list) {
            const QRect toggle = list->partRect(1000, app::RuleListView::Part::toggle);
            start = Clock::now();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, toggle.center());
            settle();
            scroll.grab(); // and drawn
            std::printf("Rules page, one switch toggled:      %8.1f ms (goal < 50)\n", millisSince(start));
            if (page->model().rules()[1000].enabled) std::printf("  (the switch did not turn the rule off)\n");
        }
    }

    // Copy preview: a plan of 3,000 items.
    app::ReviewBackend backend;
    backend.loadSettings = [] {
        core::OrganizerSettings settings;
        settings.vaultPath = "/vault";
        return settings;
    };
    backend.scan = [](const core::OrganizerSettings&, orvel::platform::CancelFlag) {
        core::ReviewScanReport report;
        report.items = items(3000);
        return report;
    };
    backend.measureFolders = [](const std::vector<core::ReviewItem>&,
                                const std::function<void(const std::string&, int64_t)>&,
                                orvel::platform::CancelFlag) {};
    backend.plan = [](const std::vector<core::ReviewItem>& planned, const core::OrganizerSettings&) {
        core::CopyPlan plan;
        plan.vaultPath = "/vault";
        plan.freeBytes = 1'000'000'000'000;
        for (const auto& item : planned) {
            core::PlannedCopy copy;
            copy.item = item;
            copy.targetName = item.name;
            copy.folderPath = "/vault/" + item.destinationRelative;
            copy.destinationPath = copy.folderPath + "/" + item.name;
            plan.items.push_back(copy);
        }
        return plan;
    };
    backend.folderSize = [](const std::string&) { return int64_t{0}; };
    backend.record = [](const activity::NewActivity&) {};
    backend.freeBytes = [](const std::optional<std::string>&) { return std::optional<int64_t>(1'000'000'000'000); };
    app::ReviewStore store(std::move(backend));
    store.rescan();
    if (!QTest::qWaitFor([&] { return store.items().size() == 3000; }, 20000)) return 1;
    std::set<std::string> all;
    for (const auto& item : store.items()) all.insert(item.path);
    store.setIncluded(all, true);
    store.startCopy(); // plans, then shows the preview
    if (!QTest::qWaitFor([&] { return store.plan().has_value(); }, 20000)) return 1;
    const auto start = Clock::now();
    {
        app::CopyPreviewSheet sheet(store);
        sheet.show();
        settle();
        std::printf("Copy preview, 3000 items, shown:     %8.1f ms (goal < 200)\n", millisSince(start));
        if (argc > 2 && std::string(argv[1]) == "--screenshots") sheet.grab().save(QString(argv[2]) + "/preview.png");
    }
    std::filesystem::remove_all(home);
    return 0;
}
