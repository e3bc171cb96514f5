/*
 * Checks what a second launch is told when it acquires a folder: it hands over if the holder
 * answers, it gets otherSilent if the lock is held but nobody answers, and it becomes primary if
 * the folder is its own. Each test works in fresh temporary folders, so no lock carries over
 * between tests.
 */
#include <gtest/gtest.h>

#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/shell/single_instance.h"

using orvel::app::SingleInstance;

TEST(SingleInstance, SecondLaunchHandsOverToTheFirst) {
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    ASSERT_EQ(first.acquire(), SingleInstance::Outcome::primary);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    // The second launch blocks while it talks, so the first must answer from
    // its own event loop: run the second one from a queued call.
    SingleInstance::Outcome secondOutcome = SingleInstance::Outcome::primary;
    QMetaObject::invokeMethod(
        &first,
        [&] {
            SingleInstance second(folder.path());
            secondOutcome = second.acquire();
        },
        Qt::QueuedConnection);
    // Waiting runs this thread's event loop, which delivers the queued call above; without it the
    // second launch would never start.
    EXPECT_TRUE(shown.wait(5000));
    EXPECT_EQ(secondOutcome, SingleInstance::Outcome::handedOver);
}

TEST(SingleInstance, SeparateFoldersDoNotMeet) {
    QTemporaryDir a, b;
    SingleInstance first(a.path()), other(b.path());
    EXPECT_EQ(first.acquire(), SingleInstance::Outcome::primary);
    EXPECT_EQ(other.acquire(), SingleInstance::Outcome::primary);
    EXPECT_NE(first.serverName(), other.serverName());
}

TEST(SingleInstance, ALiveHolderThatDoesNotAnswerKeepsTheSecondLaunchOut) {
    QTemporaryDir folder;
    QLockFile holder(folder.path() + "/orvel.lock");
    // Only the lock is taken, with no SingleInstance behind it to reply.
    ASSERT_TRUE(holder.tryLock(0));
    SingleInstance second(folder.path());
    EXPECT_EQ(second.acquire(), SingleInstance::Outcome::otherSilent);
}
