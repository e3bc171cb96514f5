#include "app/services/background.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support_qt/qt_wait.h"

namespace orvel::app {
namespace {

struct Receiver : QObject {
    std::vector<int> seen;
};

// A worker that publishes faster than the main thread takes them: the main
// thread gets the newest value, never an older one after it, and far fewer
// deliveries than values; a receiver gone by then gets nothing.
TEST(LatestProgress, DeliversOnlyTheNewestValue) {
    Receiver receiver;
    const LatestProgress<int> progress(&receiver, [](Receiver& to, int value) { to.seen.push_back(value); });
    std::thread worker([progress] {
        for (int i = 1; i <= 10'000; ++i) progress.publish(i);
    });
    worker.join();
    ASSERT_TRUE(test::qt::waitUntil([&] { return !receiver.seen.empty() && receiver.seen.back() == 10'000; }));
    EXPECT_LT(receiver.seen.size(), 10'000u);
    EXPECT_TRUE(std::is_sorted(receiver.seen.begin(), receiver.seen.end()));

    auto gone = std::make_unique<Receiver>();
    const LatestProgress<int> late(gone.get(), [](Receiver& to, int value) { to.seen.push_back(value); });
    late.publish(1);
    gone.reset(); // before the main thread takes the delivery: it is dropped
    QCoreApplication::processEvents();
}

// A job's result comes after all the progress it published, the newest last;
// once the result ended the progress, nothing of the job trails it, neither a
// delivery still queued nor a value published later.
TEST(LatestProgress, NothingOfAJobArrivesAfterItsEnd) {
    Receiver receiver;
    const LatestProgress<int> progress(&receiver, [](Receiver& to, int value) { to.seen.push_back(value); });
    whenDone(&receiver, platform::runBlocking([progress](platform::CancelFlag) {
        for (int i = 1; i <= 1000; ++i) progress.publish(i);
        return -1;
    }),
             [&receiver, progress](int end) {
                 progress.end();
                 receiver.seen.push_back(end);
             });
    ASSERT_TRUE(test::qt::waitUntil([&] { return !receiver.seen.empty() && receiver.seen.back() == -1; }));
    ASSERT_GE(receiver.seen.size(), 2u);
    EXPECT_EQ(receiver.seen[receiver.seen.size() - 2], 1000);

    receiver.seen.clear();
    const LatestProgress<int> ended(&receiver, [](Receiver& to, int value) { to.seen.push_back(value); });
    ended.publish(1); // its delivery is queued
    ended.end();
    ended.publish(2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(receiver.seen.empty());
}

// The step after a task runs on a worker, also when the work ended before its
// result was handed on; the result then comes back on the main thread.
TEST(WhenDone, TheStepRunsOnAWorkerEvenForWorkAlreadyEnded) {
    Receiver receiver;
    platform::WorkerPool pool(1);
    auto ended = platform::runBlocking([](platform::CancelFlag) { return 7; }, pool);
    ASSERT_TRUE(pool.waitForIdle());
    const auto mainThread = std::this_thread::get_id();
    whenDone(
        &receiver, std::move(ended),
        [mainThread](int value) {
            return std::vector<int>{value, std::this_thread::get_id() != mainThread};
        },
        [&receiver, mainThread](std::vector<int> stepped) {
            stepped.push_back(std::this_thread::get_id() == mainThread);
            receiver.seen = std::move(stepped);
        });
    ASSERT_TRUE(test::qt::waitUntil([&] { return !receiver.seen.empty(); }));
    EXPECT_EQ(receiver.seen, (std::vector<int>{7, 1, 1})) << "value, step off the main thread, result on it";
}

// Work that throws reaches no receiver: it is logged and dropped, and the
// worker it ran on goes on to the next work.
TEST(WhenDone, WorkThatThrowsIsLoggedAndDropped) {
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) { logged << message; });
    Receiver receiver;
    platform::WorkerPool pool(1);
    runInBackground(
        &receiver, []() -> int { throw std::runtime_error("disk gone"); },
        [&receiver](int) { receiver.seen.push_back(-1); }, &pool);
    runInBackground(
        &receiver, [] { return 2; }, [&receiver](int value) { receiver.seen.push_back(value); }, &pool);
    ASSERT_TRUE(test::qt::waitUntil([&] { return !receiver.seen.empty(); }));
    qInstallMessageHandler(previous);
    EXPECT_EQ(receiver.seen, std::vector<int>{2});
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.front().contains("disk gone")) << logged.front().toStdString();
}

// A step that throws on the worker is logged and dropped as the work's own
// failure is; the worker goes on.
TEST(WhenDone, AStepThatThrowsIsLoggedAndDropped) {
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) { logged << message; });
    Receiver receiver;
    platform::WorkerPool pool(1);
    whenDone(
        &receiver, platform::runBlocking([](platform::CancelFlag) { return 1; }, pool),
        [](int) -> int { throw std::runtime_error("step broke"); }, [&receiver](int) { receiver.seen.push_back(-1); });
    runInBackground(
        &receiver, [] { return 2; }, [&receiver](int value) { receiver.seen.push_back(value); }, &pool);
    ASSERT_TRUE(test::qt::waitUntil([&] { return !receiver.seen.empty(); }));
    qInstallMessageHandler(previous);
    EXPECT_EQ(receiver.seen, std::vector<int>{2});
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.front().contains("step broke")) << logged.front().toStdString();
}

} // namespace
} // namespace orvel::app
