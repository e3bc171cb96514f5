// The Free up space page's main-thread costs:
//   reclaim_page_bench [FILES]   (default 200000)
// Prints the time to create the model over a journal of 200 receipts, the list
// of 2,000 findings shown and one tick repainted (wall time beside the main
// thread's CPU time), the longest the main thread was blocked while FILES
// findings are planned and their review shown, and while one finding of FILES
// files is planned.
// Run with QT_QPA_PLATFORM=offscreen (bench/reclaim_page.sh).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <ctime>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "app/pages/reclaim/reclaim_confirm_sheet.h"
#include "app/pages/reclaim/reclaim_history_card.h"
#include "app/pages/reclaim/reclaim_model.h"
#include "app/pages/reclaim/reclaim_results.h"
#include "app/services/reclaim_scheduler.h"
#include "app/shell/workspace.h"
#include "reclaim/execution/reclaim_executor.h"
#include "reclaim/execution/trash_mover.h"

using namespace orvel;
using Clock = std::chrono::steady_clock;

namespace {

// Silences the schedulers built here: permission is refused and a post goes nowhere, so timing a
// page cannot raise a desktop notification.
class NoNotifier : public reclaim::ReclaimNotifying {
public:
    bool requestAuthorization() override { return false; }
    void post(const std::string&, const std::string&, const std::string&) override {}
};

// Reports every app as closed, so the executor built in main() gets the same answer whatever is
// open on the machine.
class NothingRuns : public reclaim::RunningAppChecker {
public:
    bool isRunning(const std::string&) override { return false; }
};

// The results list, the review sheet and the history card each take a Workspace; here its calls do
// nothing, so no file manager opens and the clipboard keeps its content.
class NoWorkspace : public app::Workspace {
public:
    void revealInFileManager(const QStringList&) override {}
    bool open(const QUrl&) override { return false; }
    void copyToClipboard(const QString&) override {}
};

// Builds 200 receipts of five trashed steps, 1,000 results in all, and saves them through toJson()
// at the path main() hands the executor as its journal. It has to run before the model is created,
// since that creation is timed over these receipts.
void writeJournal(const std::string& path) {
    nlohmann::json receipts = nlohmann::json::array();
    for (int i = 0; i < 200; ++i) {
        reclaim::ReclaimReceipt r;
        r.id = "R" + std::to_string(i);
        r.date = std::chrono::system_clock::now() - std::chrono::hours(i);
        for (int s = 0; s < 5; ++s) {
            reclaim::StepResult result;
            result.step.candidateID = "c" + std::to_string(s);
            result.step.path = "/home/u/cache/" + std::to_string(i) + "/" + std::to_string(s);
            result.step.action = reclaim::ReclaimAction::moveToTrash;
            result.outcome = reclaim::StepOutcome::trashed("/home/u/.local/share/Trash/files/x");
            r.results.push_back(result);
        }
        receipts.push_back(reclaim::toJson(r));
    }
    // Each inner pair starts with a string, so nlohmann makes an object of the list, not an array.
    // The unnamed stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(path) << nlohmann::json{{"version", 1}, {"receipts", receipts}}.dump(2);
}

// Wall time and the main thread's CPU time since start().
struct Stopwatch {
    Clock::time_point wall;
    double cpu = 0;

    // Reads the CPU clock of the calling thread, so it must run on the main thread for print()'s
    // label to hold. Seconds and nanoseconds become milliseconds: 2 s and 500,000 ns give 2000.5.
    static double threadMillis() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    void start() {
        wall = Clock::now();
        cpu = threadMillis();
    }
    // Reads both clocks without stopping them. The goal is printed for the reader and compared
    // with nothing, so a missed goal does not change the exit code. Wall time well above
    // main-thread time means the thread was waiting or not scheduled.
    void print(const char* what, int goal) const {
        std::printf("%-36s %8.1f ms wall, %8.1f ms main thread (goal < %d)\n", what,
                    std::chrono::duration<double, std::milli>(Clock::now() - wall).count(), threadMillis() - cpu, goal);
    }
};

// Lets queued work (rebuilds, deferred deletes, layouts) run.
void settle() {
    // Handling one event can queue others, hence several rounds. processEvents() alone leaves
    // deferred deletes waiting when no event loop runs, so they are sent by hand; otherwise the
    // removal of old widgets would go untimed.
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A report of 2,000 findings over the three risks, a tenth of them information only.
void writeFindings(const std::string& path) {
    reclaim::ReclaimReport report;
    report.scannedAt = std::chrono::system_clock::now();
    // i % 3 picks the risk, so finding-0 is safe, finding-1 review and finding-2 careful, which
    // makes 667 of the 2,000 safe.
    const reclaim::ReclaimRisk risks[] = {reclaim::ReclaimRisk::safe, reclaim::ReclaimRisk::review,
                                          reclaim::ReclaimRisk::careful};
    for (int i = 0; i < 2000; ++i) {
        reclaim::ReclaimCandidate c;
        c.id = "finding-" + std::to_string(i);
        c.title = "Cache of app " + std::to_string(i);
        c.summary = "Files the app keeps to start faster.";
        c.consequence = "The app builds them again when it needs them.";
        c.paths = {"/home/u/.cache/app-" + std::to_string(i)};
        c.bytes = 1'000'000LL * (i + 1);
        c.risk = risks[i % 3];
        c.regenerates = i % 4 == 0;
        c.action = i % 10 == 9 ? reclaim::ReclaimAction::reportOnly : reclaim::ReclaimAction::moveToTrash;
        report.candidates.push_back(std::move(c));
    }
    std::ofstream(path) << reclaim::toJson(report).dump();
}

// The "What can go" list of 2,000 findings on a page that scrolls: shown
// (goal under 150 ms), then one finding ticked and repainted (goal under 20 ms).
void benchFindings(const std::string& root, std::shared_ptr<reclaim::ReclaimExecuting> executor) {
    // The file has to exist before the scheduler is given its path. With an empty detector list,
    // the findings shown come from this report and not from a scan of the machine.
    writeFindings(root + "/findings.json");
    app::ReclaimScheduler scheduler(
        root + "/findings-settings.json", root + "/findings.json", [] { return reclaim::DetectorList{}; },
        std::make_shared<NoNotifier>(), [] { return std::optional<reclaim::DiskSpace>(); },
        [] { return std::chrono::system_clock::now(); });
    app::ReclaimModel model(scheduler, std::move(executor));
    NoWorkspace workspace;
    // Declared after the model and the workspace, so it is destroyed before them: the scroll area
    // owns the results widget, which is built over both.
    QScrollArea page;
    page.setWidgetResizable(true);
    page.resize(1000, 800);
    page.show();
    settle();
    Stopwatch watch;
    watch.start();
    page.setWidget(new app::ReclaimResults(model, workspace));
    settle();
    // repaint() paints at once, where update() would only queue a paint that could fall after the
    // reading.
    page.repaint();
    watch.print("2,000 findings shown", 150);

    // front() needs a safe finding in the list; finding-0 is one, with moveToTrash as its action.
    // The lookup stays outside the timing.
    const auto first = model.removable(reclaim::ReclaimRisk::safe).front();
    watch.start();
    model.toggle(first);
    settle();
    page.repaint();
    watch.print("one finding ticked and repainted", 20);
}

// Records the longest gap in a 5 ms main-thread timer while it runs.
struct StallMeter {
    // Fires only when the main thread is back in its event loop, so anything that blocks the
    // thread shows up as a late tick.
    QTimer tick;
    Clock::time_point last = Clock::now();
    double worst = 0;
    StallMeter() {
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            // The 5 ms interval is taken off, so only the delay counts: ticks 62 ms apart give 57,
            // and an on-time tick gives about 0.
            worst = std::max(worst, std::chrono::duration<double, std::milli>(now - last).count() - 5.0);
            last = now;
        });
        last = Clock::now();
        tick.start();
    }
};

// Every one of the generated files as a finding of its own, all ticked and
// planned: the main thread while the plan is made (goal: no stall over 50 ms),
// the review sheet shown over it, and a box ticked in that review.
void benchManyFindings(const std::string& root, const std::string& home, int files,
                       std::shared_ptr<reclaim::ReclaimExecuting> executor) {
    reclaim::ReclaimReport report;
    // Five minutes ahead, so the report is later than the files main() has just written.
    report.scannedAt = std::chrono::system_clock::now() + std::chrono::minutes(5);
    for (int i = 0; i < files; ++i) {
        reclaim::ReclaimCandidate c;
        c.id = "file-" + std::to_string(i);
        c.title = "File " + std::to_string(i);
        // Has to match the layout main() creates: file 2345 is big/2/2345.
        c.paths = {home + "/Projects/app/big/" + std::to_string(i / 1000) + "/" + std::to_string(i)};
        c.bytes = 4096;
        c.action = reclaim::ReclaimAction::moveToTrash;
        report.candidates.push_back(std::move(c));
    }
    std::ofstream(root + "/many.json") << reclaim::toJson(report).dump();
    app::ReclaimScheduler scheduler(
        root + "/many-settings.json", root + "/many.json", [] { return reclaim::DetectorList{}; },
        std::make_shared<NoNotifier>(), [] { return std::optional<reclaim::DiskSpace>(); },
        [] { return std::chrono::system_clock::now(); });
    // Moves this function's own copy of the pointer; main() keeps the executor alive through its
    // own.
    app::ReclaimModel model(scheduler, std::move(executor));
    Stopwatch watch;
    watch.start();
    // The findings above set no risk, so ticking them all relies on safe being the default.
    model.selectAll(reclaim::ReclaimRisk::safe);
    std::printf("%d findings ticked:", files);
    watch.print("", 20);

    QElapsedTimer clock;
    clock.start();
    double worst = 0;
    {
        // Starts before openReview(), so a stall inside that call counts too. The block ends the
        // timer before the sheet is built, and worst is copied out first. The loop waits for
        // planning to end and for a plan to exist, because the plan is dereferenced just below.
        StallMeter stalls;
        model.openReview();
        while (model.planning() || !model.plan()) QApplication::processEvents(QEventLoop::AllEvents, 5);
        worst = stalls.worst;
    }
    std::printf("plan of %d findings: %.0f ms, longest main-thread stall %.1f ms (goal < 50), %zu step(s)\n", files,
                static_cast<double>(clock.nsecsElapsed()) / 1e6, worst, model.plan()->steps.size());

    NoWorkspace workspace;
    QWidget host;
    host.resize(900, 800);
    host.show();
    settle();
    watch.start();
    auto* sheet = new app::ReclaimConfirmSheet(model, workspace, &host);
    sheet->resize(760, 700);
    sheet->show();
    settle();
    sheet->repaint();
    watch.print("review of them shown", 150);
    watch.start();
    model.setReadConfirmed(true);
    settle();
    sheet->repaint();
    watch.print("\"I have read this list\" ticked", 20);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 200000;
    const std::string root =
        std::filesystem::temp_directory_path() / ("orvel-reclaim-bench-" + std::to_string(getpid()));
    const std::string home = root + "/home";
    std::filesystem::create_directories(home + "/Projects/app/big");
    for (int i = 0; i < files; ++i) {
        // A new folder for every 1,000 files: the default 200,000 fill 200 folders.
        if (i % 1000 == 0) std::filesystem::create_directories(home + "/Projects/app/big/" + std::to_string(i / 1000));
        std::ofstream(home + "/Projects/app/big/" + std::to_string(i / 1000) + "/" + std::to_string(i)) << "x";
    }
    const std::string journal = root + "/receipts.json";
    writeJournal(journal);
    reclaim::ReclaimReport report;
    report.scannedAt = std::chrono::system_clock::now() + std::chrono::minutes(5);
    reclaim::ReclaimCandidate c;
    c.id = "big";
    c.title = "Big";
    c.paths = {home + "/Projects/app/big"};
    // LL makes the product 64-bit; as a 32-bit int it would overflow from 524,288 files.
    c.bytes = files * 4096LL;
    c.action = reclaim::ReclaimAction::moveToTrash;
    report.candidates = {c};
    std::ofstream(root + "/report.json") << reclaim::toJson(report).dump();

    app::ReclaimScheduler scheduler(
        root + "/settings.json", root + "/report.json", [] { return reclaim::DetectorList{}; },
        std::make_shared<NoNotifier>(), [] { return std::optional<reclaim::DiskSpace>(); },
        [] { return std::chrono::system_clock::now(); });
    // Shared by the three models. The trasher is the real one, but the bench only plans: nothing
    // here calls execute().
    auto executor = std::make_shared<reclaim::ReclaimExecutor>(home, std::vector<std::string>{}, journal,
                                                               std::make_shared<NothingRuns>(),
                                                               std::make_shared<reclaim::SystemTrasher>());
    QElapsedTimer clock;
    clock.start();
    app::ReclaimModel model(scheduler, executor);
    std::printf("model creation with %zu receipts: %.1f ms\n", model.history().size(),
                static_cast<double>(clock.nsecsElapsed()) / 1e6);

    // Opening the history card over those receipts (goal under 300 ms).
    {
        NoWorkspace workspace;
        QWidget host;
        auto* card = new app::ReclaimHistoryCard(model, workspace, &host);
        host.resize(900, 700);
        host.show();
        QApplication::processEvents();
        clock.restart();
        card->toggleOpen();
        QApplication::processEvents();
        card->repaint();
        std::printf("history card opened over %zu receipts: %.1f ms\n", model.history().size(),
                    static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }

    // Each of these uses settings and report files under names of its own, so their findings do
    // not mix with those of the model above.
    benchFindings(root, executor);
    benchManyFindings(root, home, files, executor);

    double worst = 0;
    auto last = Clock::now();
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        worst = std::max(worst, std::chrono::duration<double, std::milli>(now - last).count() - 5.0);
        last = now;
    });
    model.toggle(model.candidates().front());
    clock.restart();
    tick.start();
    // Reset after the timer starts, so the first gap is measured from here and not from the setup
    // above.
    last = Clock::now();
    model.openReview();
    while (model.planning() || !model.plan()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    tick.stop();
    std::printf("plan of %d files: %.0f ms, longest main-thread stall %.1f ms, %zu batch(es)\n", files,
                static_cast<double>(clock.nsecsElapsed()) / 1e6, worst, model.batches().size());
    for (const auto& step : model.plan()->steps)
        if (step.verdict.refusal()) std::printf("refused: %s\n", step.verdict.refusal()->c_str());
    std::filesystem::remove_all(root);
    return 0;
}
