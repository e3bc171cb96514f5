/*
 * Exercises moving items to the Trash and back on real files in a temporary home, mostly along the
 * paths where something must be refused. Restoring has to check both ends before it touches the
 * item, so that a refusal leaves it in the Trash. Trashing many items at once has to give one
 * answer for each, in the order asked, even when some fail. The last test covers the check for
 * running apps with identifiers it cannot know.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/fs_ops.h"
#include "platform/posix_error.h"
#include "platform/trash.h"
#include "support/fake_home.h"
#include "reclaim/execution/trash_mover.h"
#include "support/temp_home.h"

using namespace orvel::reclaim;
using orvel::test::FakeHome;
using orvel::test::TempHome;

namespace {

// Turns the result into text that can be compared: empty for success, "errno N" for a system
// error, otherwise the message. System errors are caught first so that their number is reported
// instead of their wording.
std::string restoreError(SystemTrasher& trasher, const std::string& from, const std::string& to) {
    try {
        trasher.restore(from, to);
        return "";
    } catch (const orvel::platform::SystemError& error) {
        return "errno " + std::to_string(error.code());
    } catch (const std::exception& error) {
        return error.what();
    }
}

TEST(SystemTrasher, RestoreRefusesBeforeAnythingMoves) {
    TempHome temp;
    FakeHome home(temp);
    home.file("Documents/x").file("back/item");
    SystemTrasher trasher(std::make_shared<orvel::platform::Trash>(std::vector<std::string>{}));
    const std::string landed = *trasher.trash(home.path("back/item"));
    const std::string files = orvel::platform::Trash().homeFilesFolder();
    EXPECT_EQ(restoreError(trasher, home.path("Documents/x"), home.path("y")), "That item is not in a Trash folder");
    // Resolved, this names the item that was just trashed; it is refused for its ".." alone.
    EXPECT_EQ(restoreError(trasher, files + "/../files/item", home.path("y")), "That Trash path is not normalised");
    // Only a dangling link is left where the item was: it is still something.
    ASSERT_EQ(::symlink("/nonexistent", home.path("back/item").c_str()), 0);
    // A check that follows links would find nothing at the target and go ahead. The link itself
    // has to count as occupying the place.
    EXPECT_EQ(restoreError(trasher, landed, home.path("back/item")), "errno " + std::to_string(EEXIST));
    // Works with the same item after three refusals, which shows that none of them moved it.
    EXPECT_EQ(restoreError(trasher, landed, home.path("back/other")), "");
    EXPECT_TRUE(orvel::platform::lexists(home.path("back/other")));
    // The info file goes along with the item, otherwise the Trash would keep a record of something
    // it no longer holds.
    EXPECT_FALSE(orvel::platform::lexists(temp.dataHome() + "/Trash/info/item.trashinfo"));
}

// Items of several folders at once: each folder is opened on its own, so one
// that became a link fails its own items only; answers stay in order.
TEST(SystemTrasher, TrashAllAnswersEachItemInOrder) {
    TempHome temp;
    FakeHome home(temp);
    home.file("Library/Caches/A/one").file("Library/Caches/A/two").file("Library/Caches/B/three");
    home.file("Elsewhere/four");
    // four can be reached through this link, so without a check on the folder it would be trashed
    // from Elsewhere.
    ASSERT_EQ(::symlink(home.path("Elsewhere").c_str(), home.path("Library/Caches/L").c_str()), 0);
    SystemTrasher trasher(std::make_shared<orvel::platform::Trash>(std::vector<std::string>{}));
    // Items of A stand at positions 0, 1 and 3, with L and B in between. Answers collected folder
    // by folder must be put back in this order.
    const std::vector<std::string> paths = {home.path("Library/Caches/A/one"), home.path("Library/Caches/A/gone"),
                                            home.path("Library/Caches/L/four"), home.path("Library/Caches/A/two"),
                                            home.path("Library/Caches/B/three")};
    auto answers = trasher.trashAll(paths);
    ASSERT_EQ(answers.size(), paths.size());
    // Gives the errno of a failed item and 0 for one without an error. Any other type of exception
    // escapes and fails the test.
    auto code = [](const TrashAnswer& answer) {
        try {
            if (answer.error) std::rethrow_exception(answer.error);
            return 0;
        } catch (const orvel::platform::SystemError& error) {
            return error.code();
        }
    };
    const std::string files = temp.dataHome() + "/Trash/files/";
    EXPECT_EQ(answers[0].landed, files + "one");
    EXPECT_EQ(code(answers[1]), ENOENT);
    // ELOOP comes from refusing to follow a link when the folder is opened; the items from A and B
    // are trashed regardless.
    EXPECT_EQ(code(answers[2]), ELOOP);
    EXPECT_EQ(answers[3].landed, files + "two");
    EXPECT_EQ(answers[4].landed, files + "three");
    EXPECT_TRUE(orvel::platform::lexists(home.path("Elsewhere/four")));
    EXPECT_FALSE(orvel::platform::lexists(home.path("Library/Caches/A/one")));
}

TEST(WorkspaceRunningAppChecker, UnknownIdentifiersAreNotRunning) {
    WorkspaceRunningAppChecker apps;
    // An identifier that means nothing on this system, or an empty one, must answer no, so that it
    // does not hold up a step.
    EXPECT_FALSE(apps.isRunning("com.apple.dt.Xcode"));
    EXPECT_FALSE(apps.isRunning(""));
}

} // namespace
