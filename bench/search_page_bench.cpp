// The Search page's model over a large index, offscreen:
//   search_page_bench fill DB ROWS           an index of ROWS generated rows
//   search_page_bench words N                N queries of the rows' words
//   search_page_bench sql QUERY...           the count and page statements the
//                                            model's search runs, for sqlite3
//   search_page_bench model DB VAULT QUERY...
// model drives SearchModel (with its page shown) over DB: each query is typed,
// and the time from the search the typing delay starts to the list published
// on the main thread is printed with the process's CPU time over the same
// span; then the longest main-thread stall during those searches and during
// an indexing run of the VAULT folder into a fresh index.
// Run through bench/search_page.sh.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>

#include "app/pages/search/search_page.h"
#include "app/shell/workspace.h"
#include "platform/imaging/image_helper.h"
#include "platform/task_pool.h"
#include "platform/user_defaults.h"
#include "search/search_index.h"
#include "search/search_query.h"
#include "search/vault_indexer.h"

using namespace orvel;
using Clock = std::chrono::steady_clock;

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Made-up words, the same for every run.
std::vector<std::string> vocabulary() {
    static const char* syllables[] = {"ka", "lo", "mi", "ne", "ru", "ta", "vo", "sel", "dar", "pin", "gor", "fe"};
    std::mt19937 random(7);
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) {
        std::string word;
        const int parts = 2 + int(random() % 3);
        for (int p = 0; p < parts; ++p) word += syllables[random() % 12];
        words.push_back(word);
    }
    return words;
}

int fill(const std::string& db, int rows) {
    search::SearchIndex index(db);
    const auto words = vocabulary();
    std::mt19937 random(11);
    const auto now = std::chrono::system_clock::now();
    int have = index.stats().fileCount;
    // Each upsert is its own transaction: the index does not nest them.
    for (; have < rows; ++have) {
        std::string body;
        for (int w = 0; w < 60; ++w) body += words[random() % words.size()] + (w % 12 == 11 ? "\n" : " ");
        const std::string name = words[random() % words.size()] + "-" + std::to_string(have) + ".txt";
        index.upsert("/bench/vault/folder" + std::to_string(have / 1000) + "/" + name, "/bench/vault",
                     100 + have % 5000, 1.6e9 + have * 60.0, body, false, now);
    }
    std::printf("%d rows\n", index.stats().fileCount);
    return 0;
}

// One word, two words and a three-letter prefix, in turn.
int words(int count) {
    const auto all = vocabulary();
    for (int i = 0; i < count; ++i) {
        const std::string& word = all[size_t(i) * 37 % all.size()];
        if (i % 3 == 0) std::printf("%s\n", word.c_str());
        if (i % 3 == 1) std::printf("%s %s\n", word.c_str(), all[size_t(i) * 53 % all.size()].c_str());
        if (i % 3 == 2) std::printf("%s\n", word.substr(0, 3).c_str());
    }
    return 0;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// The same statements SearchIndex::search runs for a query of plain words.
int sql(int argc, char** argv) {
    std::printf(".timer on\n");
    for (int i = 2; i < argc; ++i) {
        const auto expression = search::FTSQuoting::match(argv[i]);
        if (!expression) continue;
        const std::string match = quoted(*expression);
        std::printf("SELECT COUNT(*) FROM fts JOIN files f ON f.id=fts.rowid WHERE fts MATCH %s;\n", match.c_str());
        std::printf("SELECT f.path,f.name,f.ext,f.kind,f.size,f.mtime,highlight(fts,0,char(1),char(2)), "
                    "snippet(fts,2,char(1),char(2),'\xE2\x80\xA6',16), bm25(fts,10.0,3.0,1.0) AS rank "
                    "FROM fts JOIN files f ON f.id=fts.rowid WHERE fts MATCH %s "
                    "ORDER BY rank, f.mtime DESC, f.path LIMIT 50 OFFSET 0;\n",
                    match.c_str());
    }
    return 0;
}

class NoWorkspace : public app::Workspace {
public:
    void revealInFileManager(const QStringList&) override {}
    bool open(const QUrl&) override { return false; }
    void copyToClipboard(const QString&) override {}
};

// The index, noting when a worker starts a search's first step.
class TimedStore : public app::SearchStore {
public:
    explicit TimedStore(std::shared_ptr<search::SearchIndex> index) : index_(std::move(index)) {}
    search::IndexStats stats() override {
        cpuAtStart.store(cpuSeconds());
        started.store(Clock::now().time_since_epoch().count());
        return index_->stats();
    }
    search::SearchResults search(const search::SearchQuery& query, platform::CancelFlag cancel) override {
        return index_->search(query, std::move(cancel));
    }
    std::atomic<Clock::rep> started{0};
    std::atomic<double> cpuAtStart{0};
    std::shared_ptr<search::SearchIndex> index_;
};

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The slowest events the main thread delivered while armed, by receiver and
// type, in the main thread's CPU time (wall beside it): where a stall comes
// from (a model publish, a relayout, a paint). Each names its costliest nested
// events too: a window's repaint is one event whose time is spent in its
// widgets' paints.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    struct Timed {
        double cpu = 0;
        double wall = 0;
        std::string what;
    };
    bool notify(QObject* receiver, QEvent* event) override {
        if (!armed) return QApplication::notify(receiver, event);
        // Named first: a deferred delete ends its receiver.
        std::string what = name(receiver, event);
        const auto start = Clock::now();
        const double startCpu = threadCpuMs();
        ++depth_;
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        Timed timed{threadCpuMs() - startCpu, std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                    std::move(what)};
        if (depth_ > 0) {
            if (timed.cpu >= 0.5) nested_.push_back(std::move(timed));
            return handled;
        }
        if (timed.cpu >= 0.5) {
            std::sort(nested_.begin(), nested_.end(), [](auto& a, auto& b) { return a.cpu > b.cpu; });
            for (size_t i = 0; i < std::min<size_t>(nested_.size(), 6); ++i)
                timed.what += "\n      " + line(nested_[i]);
            sinceTick.push_back(timed);
            if (timed.cpu >= 4) {
                slowest.push_back(std::move(timed));
                std::sort(slowest.begin(), slowest.end(), [](auto& a, auto& b) { return a.cpu > b.cpu; });
                if (slowest.size() > 5) slowest.pop_back();
            }
        }
        nested_.clear();
        return handled;
    }
    static std::string line(const Timed& timed) {
        char figures[64];
        std::snprintf(figures, sizeof figures, "%.1f ms CPU (%.1f wall) ", timed.cpu, timed.wall);
        return figures + timed.what;
    }
    // Prints and forgets the slowest events seen so far.
    void report(const char* phase) {
        for (const auto& timed : slowest) std::printf("  %s: %s\n", phase, line(timed).c_str());
        slowest.clear();
    }
    bool armed = false;
    // The events of half a millisecond or more since the stall meter's last tick.
    std::vector<Timed> sinceTick;

private:
    static std::string name(QObject* receiver, QEvent* event) {
        std::string text = receiver->metaObject()->className();
        if (!receiver->objectName().isEmpty()) text += " '" + receiver->objectName().toStdString() + "'";
        if (receiver->parent()) text += std::string(" in ") + receiver->parent()->metaObject()->className();
        switch (event->type()) {
        case QEvent::Paint: return text + " Paint";
        case QEvent::UpdateRequest: return text + " UpdateRequest";
        case QEvent::LayoutRequest: return text + " LayoutRequest";
        case QEvent::MetaCall: return text + " MetaCall";
        case QEvent::Timer: return text + " Timer";
        case QEvent::Resize: return text + " Resize";
        default: return text + " event " + std::to_string(int(event->type()));
        }
    }
    int depth_ = 0;
    std::vector<Timed> slowest;
    std::vector<Timed> nested_;
};

// The longest gap between turns of the main thread's event loop while armed,
// in wall time and in the main thread's own CPU time: on a shared machine a
// wall gap also holds the time the thread waited for a core.
class StallMeter {
public:
    explicit StallMeter(TimedApplication& app) : app_(app) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            const double cpu = threadCpuMs();
            if (armed_) {
                longest_ = std::max(longest_, now - last_);
                // What the thread ran is named for the gap of most CPU: on a
                // shared machine a long wall gap may be a wait for a core.
                if (cpu - lastCpu_ > longestCpu_) {
                    longestCpu_ = cpu - lastCpu_;
                    parts_ = std::move(app_.sinceTick);
                }
            }
            app_.sinceTick.clear();
            last_ = now;
            lastCpu_ = cpu;
        });
        timer_.start();
    }
    // Arming starts a new measurement.
    void arm(bool on) {
        if (on) {
            longest_ = {};
            longestCpu_ = 0;
            parts_.clear();
        }
        armed_ = on;
        last_ = Clock::now();
        lastCpu_ = threadCpuMs();
    }
    double longestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
    double longestCpuMs() const { return longestCpu_; }
    // What the main thread ran in the gap of most CPU.
    void reportParts(const char* phase) const {
        for (const auto& timed : parts_)
            std::printf("  %s, longest stall: %s\n", phase, TimedApplication::line(timed).c_str());
    }

private:
    TimedApplication& app_;
    QTimer timer_;
    bool armed_ = false;
    Clock::time_point last_ = Clock::now();
    Clock::duration longest_{};
    double lastCpu_ = 0;
    double longestCpu_ = 0;
    std::vector<TimedApplication::Timed> parts_;
};

TimedApplication* timedApp() {
    return static_cast<TimedApplication*>(QCoreApplication::instance());
}

// Whether the page has drawn what the model last handed it: the table since
// it took in the model's current list, the window since the table last went
// away. A list the model publishes shows on a later turn, and its first paint
// belongs to the search that brought it, not to whatever the benchmark
// measures next.
class PageDrawn : public QObject {
public:
    PageDrawn(QWidget& page, const app::SearchModel& model)
        : page_(page), model_(model), table_(page.findChild<QTableView*>()) {
        table_->viewport()->installEventFilter(this);
        table_->installEventFilter(this);
        page_.installEventFilter(this);
        // The page swaps a list in with a reset or with every cell changed.
        QObject::connect(table_->model(), &QAbstractItemModel::modelReset, this, [this] { swapped(); });
        QObject::connect(table_->model(), &QAbstractItemModel::dataChanged, this, [this] { swapped(); });
    }
    bool showsResults() const { return table_->isVisible() && rowsDrawn_ && shown_ == paths(); }
    bool showsNoRows() const { return !table_->isVisible() && windowDrawn_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == table_->viewport() && event->type() == QEvent::Paint) rowsDrawn_ = true;
        if (watched == table_ && event->type() == QEvent::Hide) windowDrawn_ = false;
        if (watched == &page_ && event->type() == QEvent::UpdateRequest) windowDrawn_ = true;
        return false;
    }

private:
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& result : model_.results()) out.push_back(result.path);
        return out;
    }
    void swapped() {
        shown_ = paths();
        rowsDrawn_ = false;
    }
    QWidget& page_;
    const app::SearchModel& model_;
    QTableView* table_;
    std::vector<std::string> shown_;
    bool rowsDrawn_ = false;
    bool windowDrawn_ = true;
};

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(600)) {
    const auto until = Clock::now() + limit;
    // Sleeps until an event arrives (the stall meter's tick at the latest):
    // a spinning wait would add its own CPU to the model's.
    while (!done()) {
        if (Clock::now() > until) return false;
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

int model(const std::string& db, const std::string& vault, const std::vector<std::string>& queries) {
    NoWorkspace workspace;
    auto index = std::make_shared<search::SearchIndex>(db);
    auto store = std::make_shared<TimedStore>(index);
    const std::string freshDb = db + ".indexing";
    std::filesystem::remove(freshDb);
    auto freshIndex = std::make_shared<search::SearchIndex>(freshDb);
    bool indexingRun = false;
    app::SearchModelDeps deps;
    deps.openIndex = [&]() -> std::shared_ptr<app::SearchStore> {
        if (indexingRun) return std::make_shared<TimedStore>(freshIndex);
        return store;
    };
    deps.indexer = [&](const std::shared_ptr<app::SearchStore>&,
                       const search::ExtractionOptions& options) -> std::optional<app::IndexRun> {
        auto indexer = std::make_shared<search::VaultIndexer>(freshIndex, vault, std::vector<std::string>{}, options);
        return app::IndexRun([indexer](const search::VaultIndexer::Progress& progress, platform::CancelFlag cancel) {
            return indexer->run(progress, std::move(cancel));
        });
    };
    deps.settings = [] { return core::OrganizerSettings{}; };
    deps.defaults = &platform::UserDefaults::standard();
    deps.workspace = &workspace;
    deps.now = [] { return std::chrono::system_clock::now(); };
    deps.calendar = [] { return platform::LocalCalendar::forLocale(); };
    auto searchModel = app::SearchModel::make(std::move(deps));
    app::SearchPage page(searchModel, workspace);
    page.resize(1200, 900);
    page.show();
    StallMeter stalls(*timedApp());
    PageDrawn drawn(page, *searchModel);

    if (!waitFor([&] { return searchModel->stats().fileCount > 0; }, std::chrono::seconds(120))) {
        std::fprintf(stderr, "the index did not open\n");
        return 1;
    }
    // Published: after the search ran, the model's list changed with no search running.
    Clock::time_point published{};
    bool sawSearching = false;
    QObject::connect(searchModel.get(), &app::SearchModel::changed, [&] {
        if (searchModel->searching())
            sawSearching = true;
        else if (sawSearching && published == Clock::time_point{} && !searchModel->results().empty())
            published = Clock::now();
    });

    double wallTotal = 0, cpuTotal = 0;
    stalls.arm(true);
    timedApp()->armed = true;
    for (const auto& text : queries) {
        published = {};
        sawSearching = false;
        store->started = 0;
        searchModel->setText(text);
        if (!waitFor([&] { return published != Clock::time_point{}; })) {
            std::fprintf(stderr, "no results for %s\n", text.c_str());
            return 1;
        }
        const double cpu = cpuSeconds() - store->cpuAtStart.load();
        const double wall =
            std::chrono::duration<double>(published - Clock::time_point(Clock::duration(store->started.load())))
                .count();
        // Timed to the publish; the stalls go on until the page has drawn the list.
        if (!waitFor([&] { return drawn.showsResults(); })) {
            std::fprintf(stderr, "the page did not show the results of %s\n", text.c_str());
            return 1;
        }
        wallTotal += wall;
        cpuTotal += cpu;
        std::printf("  %-18s %6d results  %7.2f ms wall  %7.2f ms CPU\n", text.c_str(), searchModel->total(),
                    wall * 1e3, cpu * 1e3);
    }
    stalls.arm(false);
    timedApp()->armed = false;
    timedApp()->report("search");
    stalls.reportParts("search");
    std::printf("search: %zu queries, start to published list %.3f s wall, %.3f s CPU\n", queries.size(), wallTotal,
                cpuTotal);
    std::printf("search: longest main-thread stall %.1f ms wall, %.1f ms main-thread CPU (goal < 16)\n",
                std::max(0.0, stalls.longestMs() - 1.0), stalls.longestCpuMs());
    std::printf("ORVEL %.6f %.6f\n", wallTotal, cpuTotal);

    // Indexing the vault into a fresh index, the page shown throughout.
    indexingRun = true;
    searchModel->setText({});
    // The search field emptied before the run: its placeholder is drawn first.
    if (!waitFor([&] { return !searchModel->searching() && searchModel->results().empty() && drawn.showsNoRows(); })) {
        std::fprintf(stderr, "the page did not clear its results\n");
        return 1;
    }
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    stalls.arm(true);
    timedApp()->armed = true;
    searchModel->startIndexing();
    if (!waitFor([&] { return searchModel->indexing(); }, std::chrono::seconds(60)) ||
        !waitFor([&] { return !searchModel->indexing(); })) {
        std::fprintf(stderr, "indexing did not run\n");
        return 1;
    }
    stalls.arm(false);
    timedApp()->armed = false;
    timedApp()->report("indexing");
    stalls.reportParts("indexing");
    std::printf("indexing: %d files in %.2f s wall, %.2f s CPU; longest main-thread stall %.1f ms wall, %.1f ms "
                "main-thread CPU (goal < 16)\n",
                searchModel->lastSummary() ? searchModel->lastSummary()->added : -1, double(clock.elapsed()) / 1e3,
                cpuSeconds() - cpuBefore, std::max(0.0, stalls.longestMs() - 1.0), stalls.longestCpuMs());
    orvel::platform::WorkerPool::shared().waitForIdle();
    std::filesystem::remove(freshDb);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (auto status = platform::imaging::runImageHelperIfAsked(argc, argv)) return *status;
    if (argc == 3 && std::string(argv[1]) == "words") return words(std::stoi(argv[2]));
    if (argc >= 4 && std::string(argv[1]) == "fill") return fill(argv[2], std::stoi(argv[3]));
    if (argc >= 3 && std::string(argv[1]) == "sql") return sql(argc, argv);
    if (argc >= 5 && std::string(argv[1]) == "model") {
        TimedApplication app(argc, argv);
        return model(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
    }
    std::fprintf(stderr, "usage: search_page_bench fill DB ROWS | sql QUERY... | model DB VAULT QUERY...\n");
    return 2;
}
