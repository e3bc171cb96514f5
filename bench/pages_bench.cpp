// Main-thread cost of the pages on large inputs: the Rules page with 2,000
// rules (shown, then one switch toggled) and the copy preview of 3,000 items.
// Goals: Rules page shown in under 0.3 s, a toggle under 50 ms, the preview
// under 0.2 s. Each line gives the wall time (workers included, as a user
// waits) and the main thread's own CPU time; the goals are judged on the wall
// time, which a loaded machine inflates most.
// The Rules page is measured twice: alone in a scroll area, and in the
// application's own window, scrolled to the middle of the list, as a user
// sees it. Run under a display (xvfb-run) or offscreen:
//   pages_bench [--screenshots DIR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QPaintEvent>
#include <QApplication>
#include <QScrollArea>
#include <QTest>

#include "app/pages/review/copy_preview_sheet.h"
#include "app/pages/rules/rule_list.h"
#include "app/pages/rules/rules_page.h"
#include "app/services/file_panels.h"
#include "app/services/review_store.h"
#include "app/shell/navigation.h"
#include "app/shell/orvel_app.h"
#include "app/shell/root_view.h"
#include "app/shell/screen.h"
#include "rules/rule_store.h"

using namespace orvel;
using Clock = std::chrono::steady_clock;

namespace {

// Wall time and the main thread's CPU time since start().
struct Stopwatch {
    Clock::time_point wall;
    double cpu = 0;

    static double threadMillis() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    void start() {
        wall = Clock::now();
        cpu = threadMillis();
    }
    void print(const char* what, int goal) const {
        std::printf("%-36s %8.1f ms wall, %8.1f ms main thread (goal < %d)\n", what,
                    std::chrono::duration<double, std::milli>(Clock::now() - wall).count(), threadMillis() - cpu, goal);
    }
};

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

// The height of what the list was last asked to paint: the whole list's height
// means every row was painted, not only the visible ones.
class PaintedHeight : public QObject {
public:
    int last = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) last = static_cast<QPaintEvent*>(event)->rect().height();
        return false;
    }
};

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
        Stopwatch watch;
        watch.start();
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
        watch.print("Rules page, 2000 rules, shown:", 300);
        if (argc > 2 && std::string(argv[1]) == "--screenshots") scroll.grab().save(QString(argv[2]) + "/rules.png");
        // One switch, clicked where the list draws it.
        auto* list = page->findChild<app::RuleListView*>();
        if (list) {
            const QRect toggle = list->partRect(1000, app::RuleListView::Part::toggle);
            watch.start();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, toggle.center());
            // Drawn too: the window's repaint of what changed runs in the event loop.
            settle();
            watch.print("Rules page, one switch toggled:", 50);
            if (page->model().rules()[1000].enabled) std::printf("  (the switch did not turn the rule off)\n");
            // The file is written on the save worker meanwhile; how long until it lands.
            while (page->model().saving()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            std::printf("  (the save landed after %.1f ms)\n",
                        std::chrono::duration<double, std::milli>(Clock::now() - watch.wall).count());
        }
    }

    // The same page in the application's window, at the size of a large laptop screen.
    {
        app::OrvelApp orvel(app::OrvelApp::defaultServices());
        orvel.showMainWindow();
        QWidget* window = orvel.mainWindow();
        window->resize(1600, 1000);
        settle();
        Stopwatch watch;
        watch.start();
        orvel.navigation().setScreen(app::Screen::rules);
        auto* page = orvel.mainWindow()->findChild<app::RulesPage*>();
        while (!page || !page->model().loaded()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            page = orvel.mainWindow()->findChild<app::RulesPage*>();
        }
        settle();
        watch.print("In the window, Rules page shown:", 300);
        auto* list = page->findChild<app::RuleListView*>();
        QScrollArea* scroll = orvel.mainWindow()->rootView()->contentPanel()->scrollArea();
        if (list && scroll) {
            // Row 1000 in the middle of the window, as after scrolling down to it.
            const QRect row = list->visualRect(list->model()->index(1000, 0));
            const QPoint inPage = list->viewport()->mapTo(scroll->widget(), row.center());
            scroll->ensureVisible(inPage.x(), inPage.y(), 0, scroll->viewport()->height() / 2);
            settle();
            PaintedHeight painted;
            list->viewport()->installEventFilter(&painted);
            // Clicks apart in place and in the test's own event clock, so none
            // is taken for a double click.
            for (int click = 0; click < 3; ++click) {
                const QRect toggle = list->partRect(1000 + click, app::RuleListView::Part::toggle);
                // The pointer comes to the switch first, as a hand moves it there.
                QTest::mouseMove(list->viewport(), toggle.center());
                settle();
                watch.start();
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, toggle.center(),
                                  QApplication::doubleClickInterval() + 10);
                settle();
                watch.print("In the window, one switch toggled:", 50);
                std::printf("  (painted %d px of the list's %d)\n", painted.last, list->height());
            }
            // Row 1000 was turned off above and saved, so it comes back on here.
            for (int row = 1000; row < 1003; ++row)
                if (page->model().rules()[size_t(row)].enabled != (row == 1000))
                    std::printf("  (the switch of row %d did not turn)\n", row);
            while (page->model().saving()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            if (argc > 2 && std::string(argv[1]) == "--screenshots")
                window->grab().save(QString(argv[2]) + "/rules-window.png");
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
    Stopwatch watch;
    watch.start();
    {
        app::CopyPreviewSheet sheet(store);
        sheet.show();
        settle();
        watch.print("Copy preview, 3000 items, shown:", 200);
        if (argc > 2 && std::string(argv[1]) == "--screenshots") sheet.grab().save(QString(argv[2]) + "/preview.png");
    }
    std::filesystem::remove_all(home);
    return 0;
}
