#pragma once
// Enough on every page to fill its rows, in the temporary home of an
// AppFixture, before the window opens.
#include <chrono>
#include <filesystem>
#include <fstream>

#include <QTest>
#include <QWidget>

#include "activity/activity_store.h"
#include "reclaim/scan/reclaim_engine.h"
#include "reclaim/scan/reclaim_scheduler_core.h"

namespace orvel::test {

inline constexpr int64_t kSeedGB = 1'000'000'000;

// A report with a finding of each risk and refused folders (the notice and its
// button), and a few records for the activity list and its receipt panel.
inline void seedPages() {
    reclaim::ReclaimReport report;
    report.scannedAt = std::chrono::system_clock::now() - std::chrono::hours(3);
    const std::pair<reclaim::ReclaimRisk, const char*> risks[] = {{reclaim::ReclaimRisk::safe, "Browser caches"},
                                                                  {reclaim::ReclaimRisk::review, "Old installers"},
                                                                  {reclaim::ReclaimRisk::careful, "Device backups"}};
    int n = 0;
    for (const auto& [risk, title] : risks) {
        reclaim::ReclaimCandidate c;
        c.id = "c" + std::to_string(++n);
        c.title = title;
        c.summary = "Files you have not opened in a long while.";
        c.consequence = "They come back when you need them.";
        c.paths = {"/home/u/.cache/item" + std::to_string(n)};
        c.bytes = 208'230'000'000 / n;
        c.risk = risk;
        c.action = reclaim::ReclaimAction::moveToTrash;
        report.candidates.push_back(c);
    }
    report.denied = {"/home/u/.local/share/private", "/home/u/.config/secret"};
    const std::string reportPath = reclaim::ReclaimSchedulerCore::defaultReportPath();
    std::filesystem::create_directories(std::filesystem::path(reportPath).parent_path());
    std::ofstream(reportPath) << reclaim::toJson(report).dump();

    activity::ActivityStore store;
    for (int i = 0; i < 5; ++i)
        store.append({activity::ActivityKind::transfer,
                      1200 + i,
                      4 * kSeedGB,
                      "/home/u/Inbox/Camera import " + std::to_string(i),
                      "/home/u/Vault/Photos/2026",
                      activity::ActivityResult::ok,
                      "Copied and verified",
                      {}});
}

// Pages fill in from workers and lay out again: waits until the page and its
// frame keep their sizes for a few turns of the event loop.
inline void settlePage(QWidget* page) {
    QSize last;
    for (int still = 0, round = 0; still < 3 && round < 60; ++round) {
        QTest::qWait(25);
        const QSize now = page->size() + page->parentWidget()->size();
        still = now == last ? still + 1 : 0;
        last = now;
    }
}

} // namespace orvel::test
