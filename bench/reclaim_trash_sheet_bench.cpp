// How long the empty-the-Trash sheet takes to open over a long review list:
//   reclaim_trash_sheet_bench [ITEMS] [RUNS]   (default 100000, 5)
// Times openEmpty() (the sort), building the sheet and its first paint, and
// prints each run and the median. Run with QT_QPA_PLATFORM=offscreen
// (bench/reclaim_trash_sheet.sh). No disk work: the listing is made up.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>

#include "app/pages/reclaim/reclaim_empty_trash_sheet.h"
#include "app/shell/workspace.h"
#include "platform/task_pool.h"

using namespace orvel;

namespace {

class NoWorkspace : public app::Workspace {
public:
    void revealInFileManager(const QStringList&) override {}
    bool open(const QUrl&) override { return false; }
    void copyToClipboard(const QString&) override {}
};

} // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    app::ReclaimTrashState state;
    for (int i = 0; i < items; ++i)
        state.items.push_back({"/home/u/.local/share/Trash/files/item " + std::to_string(i), (i * 7919) % 100'000,
                               i % 3 == 0, "1:" + std::to_string(i), ""});
    app::ReclaimTrashAccess access;
    access.list = [state] { return state; };
    access.empty = [](const std::vector<app::ReclaimTrashItem>&) { return app::ReclaimTrashOutcome{}; };
    NoWorkspace workspace;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        auto model = app::ReclaimTrashModel::make(access);
        model->refresh();
        while (model->loading()) {
            orvel::platform::WorkerPool::shared().waitForIdle(std::chrono::milliseconds(100));
            QCoreApplication::processEvents();
        }
        QElapsedTimer timer;
        timer.start();
        model->openEmpty();
        app::ReclaimEmptyTrashSheet sheet(model, workspace);
        sheet.show();
        sheet.grab(); // the first paint, rows included
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        std::printf("run %d: %.1f ms\n", run + 1, times.back());
        model->cancel();
    }
    std::sort(times.begin(), times.end());
    std::printf("open the sheet over %d items: median %.1f ms (goal under 300 ms)\n", items, times[times.size() / 2]);
    return 0;
}
