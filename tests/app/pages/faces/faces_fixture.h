#pragma once
// A faces page model over the real store in a temporary home, with the face
// engine's stand-ins: pictures are small generated JPEGs, and which faces each
// holds (with their vectors) comes from a table keyed by file name. A gate can
// hold a run at a chosen picture, so a test acts while it is under way.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>

#include "app/pages/faces/faces_model.h"
#include "app/services/faces_service.h"
#include "app/services/file_panels.h"
#include "platform/user_defaults.h"
#include "support/face_fakes.h"
#include "support/temp_home.h"
#include "support_qt/qt_wait.h"

namespace orvel::test {

// Holds a run at the picture of a name until opened.
class RunGate {
public:
    void holdAt(std::string name) {
        std::lock_guard lock(mutex_);
        name_ = std::move(name);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    bool reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    // On the run's thread.
    void pass(const std::string& name) {
        std::unique_lock lock(mutex_);
        if (name != name_) return;
        reached_ = true;
        changed_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string name_;
    bool open_ = true;
    bool reached_ = false;
};

struct FacesFixture {
    TempHome home;
    std::string storePath = home.supportFolder() + "/orvel-faces.json";
    platform::UserDefaults defaults{home.configHome() + "/Orvel/defaults.json"};
    std::shared_ptr<FakeFaceTable> table = std::make_shared<FakeFaceTable>();
    std::shared_ptr<FakeFaceDetector> detector = std::make_shared<FakeFaceDetector>(table);
    std::shared_ptr<RunGate> gate = std::make_shared<RunGate>();
    std::optional<QString> nextFolder;
    std::vector<app::FilePanels::FolderRequest> folderRequests;
    app::FilePanels panels;
    std::unique_ptr<app::FacesService> service;

    FacesFixture() {
        detector->onDetect = [gate = gate](const std::string& name) { gate->pass(name); };
        service = std::make_unique<app::FacesService>(app::FacesService::Parts{
            detector, std::make_shared<FakeEmbeddingEngine>(table), &app::FacesService::standardProtectedPaths});
        panels.chooseFolderFor = [this](const app::FilePanels::FolderRequest& request) {
            folderRequests.push_back(request);
            return nextFolder;
        };
    }

    std::unique_ptr<app::faces::FacesModel> model() {
        return std::make_unique<app::faces::FacesModel>(storePath, *service, defaults, panels);
    }

    // A JPEG of one colour at home/relative; its faces, when given, go into the table.
    std::string picture(const std::string& relative, QColor colour = QColor(180, 140, 120),
                        std::vector<FakeFace> faces = {}) {
        const std::string path = home.path(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        QImage image(200, 160, QImage::Format_RGB32);
        image.fill(colour);
        image.save(QString::fromStdString(path), "JPEG");
        if (!faces.empty()) table->faces[std::filesystem::path(path).filename().string()] = std::move(faces);
        return path;
    }

    // One face filling the middle of its picture, with the vector given.
    static FakeFace face(std::vector<double> vector, double score = 0.9) {
        return FakeFace{faces::FaceBox{0.25, 0.25, 0.5, 0.5}, score, std::move(vector)};
    }
};

} // namespace orvel::test
