// Drives the Activity page over a generated journal and prints what a user waits for:
//   activity_page_bench [RECORDS ...]      (default: 5000 200000)
// For each size: memory of the fully loaded list above the empty page, the time of a
// row click, a sort and "Load more"; the time until the first rows are on screen, a
// search keystroke's answer, and the longest the main thread was blocked meanwhile.
// Run with QT_QPA_PLATFORM=offscreen, or under xvfb-run for the real window.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

#include "app/pages/activity/activity_list.h"
#include "app/pages/activity/activity_model.h"
#include "app/pages/activity/activity_page.h"
#include "app/services/file_panels.h"
#include "app/shell/workspace.h"

using namespace orvel;
using Clock = std::chrono::steady_clock;

namespace {

class NullWorkspace : public app::Workspace {
public:
    void revealInFileManager(const QStringList&) override {}
    bool open(const QUrl&) override { return false; }
    void copyToClipboard(const QString&) override {}
};

// Reads /proc/self/status token by token: a line whose first word is not VmRSS: is dropped by
// getline, which reuses key as scratch space. The value is in kB, so 204800 gives 200.0. The
// result is 0 when the file or the line does not exist.
double rssMB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        std::getline(status, key);
    }
    return 0;
}

// Compact records, so that even 200,000 fit below the journal's file size limit.
void writeJournal(const std::string& path, int count) {
    // Kind and result follow from the index alone, so every run writes the same journal. Record 7
    // is a "scan" (7 % 6 = 1) that was "cancelled" (7 % 4 = 3), with 7 items and 259 bytes.
    static const char* kinds[] = {"transfer", "scan", "cleanup", "verification", "spaceReclaimed", "revert"};
    static const char* results[] = {"ok", "partial", "failed", "cancelled"};
    std::string text = "{\"version\":1,\"records\":[";
    for (int i = 0; i < count; ++i) {
        char line[256];
        // Days stop at 28 so that each month has them, and only record 0 goes without the leading
        // comma. A record must fit in line, since snprintf would cut it short and leave broken
        // JSON.
        std::snprintf(line, sizeof line,
                      "%s{\"id\":\"R%d\",\"at\":\"2024-%02d-%02dT%02d:%02d:00.000Z\",\"kind\":\"%s\",\"items\":%d,"
                      "\"bytes\":%d,\"result\":\"%s\",\"detail\":\"file %d.pdf\"}",
                      i ? "," : "", i, 1 + i % 12, 1 + i % 28, i % 24, i % 60, kinds[i % 6], i % 50, i * 37 % 100000,
                      results[i % 4], i);
        text += line;
    }
    text += "]}";
    // The temporary stream closes at the end of this statement, so the whole journal is written
    // before a store opens it.
    std::ofstream(path, std::ios::binary) << text;
}

// The longest gap between ticks of a 5 ms timer on the main thread.
class BlockWatch {
public:
    BlockWatch() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        worst_ = 0;
        last_ = Clock::now();
        timer_.start();
    }
    // A gap is recorded only by the tick that ends it, so the event loop has to run between a
    // block and this call for the block to count.
    double stop() {
        timer_.stop();
        return worst_;
    }

private:
    void tick() {
        auto now = Clock::now();
        // The regular 5 ms interval is taken off: ticks 45 ms apart count as 40 ms blocked. An
        // early tick gives a negative value, which loses to the starting 0.
        worst_ = std::max(worst_, std::chrono::duration<double, std::milli>(now - last_).count() - 5.0);
        last_ = now;
    }
    QTimer timer_;
    Clock::time_point last_;
    double worst_ = 0;
};

// Runs the event loop until done() holds; the milliseconds it took.
template <class Done>
double waitFor(Done done, int timeoutMs = 60000) {
    // done() is tested before any event is processed, so a condition that already holds returns at
    // once. A timeout returns the elapsed time just the same. Passing a condition that is always
    // false makes this a fixed pause during which events still run.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Covers only what action does before it returns; work it leaves queued in the event loop is not
// included.
template <class Action>
double timed(Action action) {
    QElapsedTimer clock;
    clock.start();
    action();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void run(int count, const std::string& folder) {
    const std::string file = folder + "/orvel-activity-" + std::to_string(count) + ".json";
    writeJournal(file, count);
    const std::string emptyFile = folder + "/empty-" + std::to_string(count) + ".json";
    NullWorkspace workspace;
    app::FilePanels panels;
    core::TransferJournal journal(folder + "/orvel-transfers.json");

    activity::ActivityStore emptyStore(emptyFile);
    double before = 0, emptyPage = 0;
    {
        // The empty page is measured first and destroyed at the end of this block, so its widgets
        // do not coexist with those of the loaded page.
        before = rssMB();
        app::ActivityPage page(emptyStore, journal, workspace, panels);
        page.resize(1200, 800);
        page.show();
        waitFor([] { return false; }, 300);
        emptyPage = rssMB();
    }

    activity::ActivityStore store(file);
    BlockWatch watch;
    // Started before the page is built, so blocking in the constructor counts too, while the time
    // to the first rows begins at show().
    watch.start();
    app::ActivityPage page(store, journal, workspace, panels);
    page.resize(1200, 800);
    auto& model = page.model();
    auto* table = page.findChild<QTableView*>();
    const auto opened = Clock::now();
    page.show();
    double firstRows = waitFor([&] { return !model.records().empty(); });
    QApplication::processEvents();
    // Replaces the value from waitFor, so that show() itself and the event pass after the rows
    // arrive are included.
    firstRows = std::chrono::duration<double, std::milli>(Clock::now() - opened).count();
    double openBlock = watch.stop();

    // A search keystroke: from the key to the answered list.
    watch.start();
    QLineEdit* search = page.filterBar()->searchField();
    const int totalBefore = model.total();
    const auto typed = Clock::now();
    search->setText(QStringLiteral("9"));
    // The answer is recognised by a changed total, so the search text must match some records but
    // not all; otherwise this waits for the full timeout.
    waitFor([&] { return model.total() != totalBefore; });
    double keystroke = std::chrono::duration<double, std::milli>(Clock::now() - typed).count();
    search->setText(QString());
    // The full list must be back before loading starts, because the target below is taken from the
    // total.
    waitFor([&] { return model.total() == totalBefore; });
    double searchBlock = watch.stop();

    // Load every page (at most 5,000 records), timing the presses.
    double loadMoreWorst = 0;
    const size_t target = std::min<size_t>(static_cast<size_t>(model.total()), 5000);
    while (model.records().size() < target) {
        size_t had = model.records().size();
        const auto pressed = Clock::now();
        model.loadMore();
        waitFor([&] { return model.records().size() > had; });
        QApplication::processEvents();
        loadMoreWorst =
            std::max(loadMoreWorst, std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
    }
    waitFor([] { return false; }, 300);
    double loaded = rssMB();

    double clickWorst = 0;
    // With 5,000 records loaded these are rows 1, 50, 2500 and 4999.
    for (int row : {1, 50, static_cast<int>(target) / 2, static_cast<int>(target) - 1}) {
        clickWorst = std::max(clickWorst, timed([&] {
                                  table->selectRow(row);
                                  // repaint() draws immediately, where update() would only queue
                                  // the drawing and leave it out of the timing.
                                  page.repaint();
                              }));
    }
    double sortWorst = 0;
    for (int column :
         {app::ActivityTableModel::items, app::ActivityTableModel::result, app::ActivityTableModel::when}) {
        sortWorst = std::max(sortWorst, timed([&] {
                                 table->sortByColumn(column, Qt::AscendingOrder);
                                 page.repaint();
                             }));
    }

    std::printf("%d records (%zu loaded):\n", count, model.records().size());
    std::printf("  memory: empty page +%.1f MB, loaded list +%.1f MB above the empty page\n", emptyPage - before,
                loaded - emptyPage);
    std::printf("  first rows on screen %.0f ms, main thread blocked at most %.0f ms while opening\n", firstRows,
                openBlock);
    std::printf("  search keystroke answered in %.0f ms, main thread blocked at most %.0f ms\n", keystroke,
                searchBlock);
    std::printf("  row click %.1f ms, sort %.1f ms, load more %.1f ms (worst)\n", clickWorst, sortWorst, loadMoreWorst);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {5000, 200000};
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/orvel-activity-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    for (int count : sizes) run(count, folder);
    std::system((std::string("rm -rf ") + folder).c_str());
    return 0;
}
