// The faces page over a generated database of many faces: the time from
// reload() until the loaded content is painted, and the longest the main
// thread was blocked meanwhile (goal: no stall over 100 ms).
//   faces_page_bench [FACES ...]      (default: 30000)
// Run with QT_QPA_PLATFORM=offscreen, or under xvfb-run for a real window.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/pages/faces/faces_model.h"
#include "app/pages/faces/faces_page.h"
#include "app/pages/faces/faces_sections.h"
#include "app/services/faces_service.h"
#include "app/services/file_panels.h"
#include "faces/face_store.h"
#include "platform/byte_codec.h"
#include "platform/user_defaults.h"

using namespace orvel;
namespace engine = orvel::faces;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kEngine = "bench-engine-r1";

class BenchEngine : public engine::EmbeddingEngine {
public:
    std::string id() const override { return kEngine; }
    std::string displayName() const override { return "Bench engine"; }
    bool isBaseline() const override { return true; }
    std::vector<double> embedding(const engine::FaceImage&) const override { return {}; }
};
class BenchDetector : public engine::FaceDetecting {
public:
    std::vector<engine::DetectedFace> detect(const engine::FaceImage&) const override { return {}; }
};

std::string thumb(int seed) {
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(seed * 37 % 360, 90, 200));
    QPainter painter(&image);
    painter.setBrush(QColor(230, 190, 160));
    painter.drawEllipse(24, 18, 48, 60);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 70);
    return "data:image/jpeg;base64," + platform::encodeBase64(std::string_view(bytes.constData(), bytes.size()));
}

// People of 60 faces each for two thirds of the faces, the rest unassigned with
// strong, review or no suggestions; 128-number vectors, as the real engine's.
engine::FaceDatabase database(int faces) {
    auto db = engine::FaceDatabase::empty();
    const int people = faces * 2 / 3 / 60;
    std::vector<std::string> thumbs;
    for (int i = 0; i < 200; ++i) thumbs.push_back(thumb(i));
    for (int p = 0; p < people; ++p) {
        engine::FacePersonRecord person;
        person.id = "person-" + std::to_string(p);
        person.name = "Person " + std::to_string(p + 1);
        person.origin = "auto";
        db.people.push_back(person);
    }
    for (int i = 0; i < faces; ++i) {
        engine::FaceRecord face;
        face.id = "face-" + std::to_string(i);
        face.filePath = "/home/bench/Pictures/" + std::to_string(i / 3) + ".jpg";
        face.source = "apple-vision";
        face.score = 0.5 + (i % 50) / 100.0;
        face.thumb = thumbs[size_t(i % 200)];
        face.engine = kEngine;
        std::vector<double> vector(128);
        for (size_t k = 0; k < vector.size(); ++k) vector[k] = std::sin(double(i % 997) * 0.1 + double(k));
        face.setEmbedding(vector);
        if (i < people * 60) {
            face.personId = "person-" + std::to_string(i / 60);
            face.assignment = "auto";
        } else if (i % 3 == 0) {
            face.suggestion = engine::FaceSuggestionRecord{"person-" + std::to_string(i % people), 0.8,
                                                           engine::SuggestionLevel::high};
        } else if (i % 3 == 1) {
            face.suggestion = engine::FaceSuggestionRecord{"person-" + std::to_string(i % people), 0.65,
                                                           engine::SuggestionLevel::medium};
        }
        db.faces.push_back(std::move(face));
        if (i % 3 == 0) {
            const std::string path = "/home/bench/Pictures/" + std::to_string(i / 3) + ".jpg";
            db.files[engine::FaceStore::fileKey(path)] = engine::FileIndexEntry{path, 0, 0, 1, kEngine, 3, kEngine};
        }
    }
    return db;
}

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The longest gap between ticks of a 5 ms timer on the main thread, with the
// main thread's own CPU time in that gap: a gap with little CPU is a thread
// waiting for a core (or for a lock), not one with too much to do.
class BlockWatch {
public:
    struct Gap {
        double wall = 0;
        double cpu = 0;
    };
    BlockWatch() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            const double cpu = threadCpuMs();
            const double gap = std::chrono::duration<double, std::milli>(now - last_).count() - 5.0;
            if (gap > worst_.wall) worst_ = {gap, cpu - lastCpu_};
            if (gap > 50) ++over50_;
            last_ = now;
            lastCpu_ = cpu;
        });
    }
    void start() {
        worst_ = {};
        over50_ = 0;
        last_ = Clock::now();
        lastCpu_ = threadCpuMs();
        timer_.start();
    }
    Gap stop() {
        timer_.stop();
        return worst_;
    }
    int over50() const { return over50_; }

private:
    QTimer timer_;
    Clock::time_point last_;
    double lastCpu_ = 0;
    Gap worst_;
    int over50_ = 0;
};

// Paints of a widget, counted.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void run(int faces, const std::string& folder) {
    const std::string store = folder + "/faces-" + std::to_string(faces) + "/orvel-faces.json";
    {
        const auto db = database(faces);
        engine::FaceStore(store).mutate([&](engine::FaceDatabase& stored) { stored = db; });
    }
    platform::UserDefaults defaults(folder + "/defaults.json");
    app::FilePanels panels;
    app::FacesService service({std::make_shared<BenchDetector>(), std::make_shared<BenchEngine>(),
                               [] { return std::vector<std::string>{}; }});

    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    scroll.resize(1200, 900);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    auto* page = new app::faces::FacesPage(new app::faces::FacesModel(store, service, defaults, panels), &scroll, body);
    column->addWidget(page);
    column->addStretch(1);
    scroll.setWidget(body);
    PaintCounter painted;
    // The first card of the loaded content; it is near the top, so it paints as soon as it shows.
    page->strongSection()->installEventFilter(&painted);

    BlockWatch watch;
    watch.start();
    const auto started = Clock::now();
    const double cpuAtStart = threadCpuMs();
    scroll.show(); // the page calls reload() when it is first shown
    QElapsedTimer limit;
    limit.start();
    // Waiting, not spinning, between events, so the main thread's CPU is the page's work.
    // The window's own first show (fonts, backing store) is not the page's work.
    while (limit.elapsed() < 300) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double showing = watch.stop().wall;
    watch.start();
    while (painted.paints == 0 && limit.elapsed() < 120000) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double firstPaint = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    // A second more for the grids' lazy layout and the thumbnails.
    const auto paintedAt = limit.elapsed();
    while (limit.elapsed() < paintedAt + 1000) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const auto stall = watch.stop();
    const double mainCpu = threadCpuMs() - cpuAtStart;

    const auto& counts = page->model().overview().counts;
    std::printf("%d faces (%lld people, %lld unassigned shown of %lld):\n", faces, (long long)counts.people,
                (long long)page->model().overview().unassigned.size(), (long long)counts.unassigned);
    std::printf("  reload() to first paint of the content: %.0f ms\n", firstPaint);
    std::printf("  longest main-thread stall from the load to a second after the paint: %.0f ms, %.0f ms of it the "
                "main thread's own CPU (goal: none over 100 ms)%s\n",
                stall.wall, stall.cpu, stall.wall > 100 ? "  OVER THE GOAL" : "");
    std::printf("  stalls over 50 ms: %d; main thread's CPU from reload() to a second after the paint: %.0f ms\n",
                watch.over50(), mainCpu);
    std::printf("  (the window's own first show, before the database arrived: %.0f ms)\n", showing);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::string folder = (std::filesystem::temp_directory_path() / "orvel-faces-bench").string();
    std::filesystem::remove_all(folder);
    if (argc < 2) {
        run(30000, folder);
    } else {
        for (int i = 1; i < argc; ++i) run(std::atoi(argv[i]), folder);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
