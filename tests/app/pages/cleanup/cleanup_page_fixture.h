/*
 * Joins the model's real scan and removal to a home made for one test. CleanupWorld builds the
 * dependencies from its own parts, and model() hands them over and waits for the first scan. Each
 * removal passes through a GateDeleter, which waits at the shared Gate, notes the path and then
 * calls the standard deleter. A test that wants other running programs must replace apps before it
 * calls model().
 */
#pragma once
// A Cleanup page model over a temporary home, with fake running
// applications and a deleter that can be held mid-run.
#include <QApplication>
#include <QTest>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "app/pages/cleanup/cleanup_model.h"
#include "app/shell/workspace.h"
#include "platform/trash.h"
#include "support/fake_home.h"
#include "support/temp_home.h"

namespace orvel::test::cleanup_page {

// Which program uses an item, by the item's name.
class FakeApps final : public cleanup::RunningAppChecking {
public:
    explicit FakeApps(std::map<std::string, std::string> users = {}) : users_(std::move(users)) {}
    // Gives one answer per path in the same order, empty where no program is known. Only the last
    // part counts: ".cache/mozilla" is looked up as "mozilla".
    std::vector<std::optional<std::string>> programsUsing(const std::vector<std::string>& paths) override {
        std::lock_guard guard(lock_);
        std::vector<std::optional<std::string>> answers;
        for (const auto& path : paths) {
            const auto found = users_.find(std::filesystem::path(path).filename().string());
            answers.push_back(found == users_.end() ? std::nullopt : std::optional(found->second));
        }
        return answers;
    }

private:
    std::mutex lock_;
    std::map<std::string, std::string> users_;
};

// The lock guards both held and removed, which the test thread shares with the thread that
// deletes.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool held = false;
    std::vector<std::string> removed;
    void hold() {
        std::lock_guard guard(lock);
        held = true;
    }
    void release() {
        {
            std::lock_guard guard(lock);
            held = false;
        }
        // Notified after the lock is given up, so a woken removal can take it at once.
        opened.notify_all();
    }
};

// Passes removals on to the standard deleters; while held, every removal waits.
class GateDeleter final : public cleanup::Deleter {
public:
    GateDeleter(std::shared_ptr<cleanup::Deleter> inner, std::shared_ptr<Gate> gate)
        : inner_(std::move(inner)), gate_(std::move(gate)) {}
    bool isPermanent() const override { return inner_->isPermanent(); }
    void remove(const platform::JudgedItem& item) override;

private:
    std::shared_ptr<cleanup::Deleter> inner_;
    std::shared_ptr<Gate> gate_;
};

inline void GateDeleter::remove(const platform::JudgedItem& item) {
    {
        std::unique_lock guard(gate_->lock);
        // The condition is tested before sleeping, so an open gate lets a removal straight
        // through, and a spurious wake-up goes back to waiting.
        gate_->opened.wait(guard, [this] { return !gate_->held; });
        // Noted before the real removal, so a path in this list was attempted, not necessarily
        // removed.
        gate_->removed.push_back(item.path);
    }
    // Outside the lock, so hold() and release() never wait for file work.
    inner_->remove(item);
}

// Writes calls down instead of acting on the desktop. The using line keeps the base class's other
// overloads callable, which the override would hide.
class NullWorkspace : public app::Workspace {
public:
    using Workspace::revealInFileManager;
    void revealInFileManager(const QStringList& paths) override { calls << "reveal " + paths.join(","); }
    bool open(const QUrl&) override { return false; }
    void copyToClipboard(const QString& text) override { calls << "copy " + text; }
    QStringList calls;
};

// temp comes first because home is built on it.
struct CleanupWorld {
    TempHome temp;
    FakeHome home{temp};
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<FakeApps> apps = std::make_shared<FakeApps>();
    std::optional<int64_t> free = 5'000'000'000;

    std::string caches() const { return temp.home() + "/.cache"; }
    std::string trashFiles() const { return platform::Trash().homeFilesFolder(); }

    app::CleanupModelDeps deps(int maxAgeDays = 7) {
        app::CleanupModelDeps d;
        d.allowlist =
            cleanup::CleanupAllowlist(temp.home(), cleanup::CleanupRoot::standard(temp.home(), caches(), trashFiles()));
        d.apps = apps;
        // The gate is captured by value, so a deleter shares its ownership.
        d.deleter = [gate = gate](cleanup::CleanupKind kind) {
            return std::make_shared<GateDeleter>(cleanup::CleanupDeleters::standard(kind), gate);
        };
        // Reads free at each call, so a test can change it later; the world has to outlive the
        // model for this.
        d.freeBytes = [this] { return free; };
        d.maxAgeDays = maxAgeDays;
        return d;
    }

    // Loaded and measured.
    std::shared_ptr<app::CleanupModel> model(int maxAgeDays = 7) {
        auto m = app::CleanupModel::make(deps(maxAgeDays));
        m->refresh();
        [[maybe_unused]] const bool done = QTest::qWaitFor([&] { return m->loaded() && !m->scanning(); }, 20000);
        return m;
    }

    void trashItems(int count, int64_t bytes = 10) {
        platform::Trash trash;
        for (int i = 0; i < count; ++i) {
            // Starting at 1000 keeps the names equally long, so t1000, t1001 and so on sort by
            // number.
            const std::string name = "t" + std::to_string(1000 + i);
            home.file(name, bytes);
            trash.moveToTrash(home.path(name));
        }
    }
};

} // namespace orvel::test::cleanup_page
