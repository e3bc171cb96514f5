/*
 * Runs an ImagePool whose helper processes are started from this test's own executable, and checks
 * that answers, crashes, deadlines and shutdown behave as the caller expects. The pool is given a
 * command, a number of helpers and a deadline for a request. Tests that need to see the processes
 * themselves look them up in /proc, where children() finds them by parent and isZombie() tells
 * when a killed one is fully gone. A file that crashed a helper or ran past the deadline stays
 * marked in that pool, so the order of requests within a test matters.
 */
#include "platform/imaging/image_pool.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/temp_home.h"
#include "support/wait.h"
#include "support_images/test_images.h"

namespace orvel::platform::imaging {
namespace {

namespace img = test::images;
using namespace std::chrono_literals;

// This test executable's own children: the pool's helpers.
std::vector<pid_t> children() {
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        // Process directories in /proc have all-digit names; the other entries are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The command name stands in parentheses and may itself hold blanks or a ')', so the
        // fields are read from after the last one: first the state, then the parent's id.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid())
            out.push_back(std::stoi(name));
    }
    return out;
}

// Dead and waiting to be reaped, its last thread gone too (only then are its
// descriptors closed: the leader shows as a zombie before the other threads end).
bool isZombie(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    // One blank separates the ')' from the state letter, hence close + 2. If the process has
    // already been reaped, the line is empty and the answer is false.
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z') return false;
    std::ifstream status(proc + "/status");
    for (std::string field; std::getline(status, field);)
        if (field.rfind("Threads:", 0) == 0) return std::stoi(field.substr(8)) <= 1;
    return false;
}

class ImagePoolTest : public ::testing::Test {
protected:
    std::string put(const std::string& name, const std::string& bytes) {
        const std::string path = home_.path(name);
        test::writeFile(path, bytes);
        return path;
    }
    test::TempHome home_;
};

TEST_F(ImagePoolTest, HelpersAnswerFromManyThreadsAtOnce) {
    // Eight threads share three helpers, so requests have to wait for a free one.
    ImagePool pool({ImagePool::selfCommand(), 3, 10s});
    const auto photo = put("photo.jpg", img::jpeg(400, 300, img::horizontalGradient(400)));
    std::atomic<int> decoded{0}, described{0};
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                const auto picture = pool.decode(photo, 100);
                if (picture.ok() && picture.pixels->width == 100 && picture.pixels->height == 75) ++decoded;
                const auto meta = pool.metadata(photo);
                if (meta.ok() && meta.metadata->width == 400) ++described;
            }
        });
    // Destroying the jthreads joins them, so both counters are final before they are read: 8
    // threads * 5 rounds = 40.
    threads.clear();
    EXPECT_EQ(decoded, 40);
    EXPECT_EQ(described, 40);
    EXPECT_LE(pool.liveHelpers(), 3u);
    EXPECT_EQ(pool.decode(home_.path("missing.jpg"), 64).status, AnswerStatus::unreadable);
}

TEST_F(ImagePoolTest, ACrashOrAMissedDeadlineMarksThatFileAndTheNextIsServed) {
    ImagePool pool({ImagePool::selfCommand(), 1, 400ms});
    // The three files hold the same picture and differ in name alone, so the crash and the hang do
    // not come from the bytes.
    const auto photo = put("photo.jpg", img::jpeg(64, 64, img::flat(80)));
    const auto crashing = put("crash-photo.jpg", img::jpeg(64, 64, img::flat(80)));
    const auto hanging = put("hang-photo.jpg", img::jpeg(64, 64, img::flat(80)));

    EXPECT_EQ(pool.decode(crashing, 64).status, AnswerStatus::crashed);
    EXPECT_TRUE(pool.decode(photo, 64).ok());
    EXPECT_EQ(pool.decode(hanging, 64).status, AnswerStatus::timedOut);
    EXPECT_TRUE(pool.metadata(photo).ok());
    EXPECT_EQ(pool.liveHelpers(), 1u);

    // Marked: answered at once, without giving a helper the file again.
    const auto before = std::chrono::steady_clock::now();
    // The first attempt ended as timedOut, but a marked file is answered as crashed. The 300 ms
    // limit lies below the 400 ms deadline, so waiting for a helper again would show.
    EXPECT_EQ(pool.decode(hanging, 64).status, AnswerStatus::crashed);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 300ms);
    // The mark was set by a decode and holds for metadata requests as well.
    EXPECT_EQ(pool.metadata(crashing).status, AnswerStatus::crashed);
    EXPECT_TRUE(pool.decode(photo, 64).ok());
}

TEST_F(ImagePoolTest, AHelperThatDiedWhileIdleIsReplacedWithoutBlamingTheNextFile) {
    ImagePool pool({ImagePool::selfCommand(), 1, 10s});
    const auto photo = put("photo.jpg", img::jpeg(64, 64, img::flat(80)));
    ASSERT_TRUE(pool.decode(photo, 32).ok());
    const auto helpers = children();
    ASSERT_EQ(helpers.size(), 1u);
    ::kill(helpers[0], SIGKILL);
    // Without this wait the next request could reach the pool before the helper's descriptors are
    // closed, and the test would no longer cover a death while idle.
    ASSERT_TRUE(test::waitUntil([&] { return isZombie(helpers[0]); })) << "the helper did not die";
    EXPECT_TRUE(pool.decode(photo, 32).ok());
    // Asked a second time because a mark wrongly put on the photo would show only now.
    EXPECT_TRUE(pool.decode(photo, 32).ok());
}

TEST_F(ImagePoolTest, HelpersEndWithThePool) {
    {
        ImagePool pool({ImagePool::selfCommand(), 2, 10s});
        ASSERT_TRUE(pool.metadata(put("photo.jpg", img::jpeg(8, 8, img::flat(1)))).ok());
        EXPECT_FALSE(children().empty());
    }
    // A zombie keeps its /proc entry and parent, so an empty list means the helpers were reaped,
    // not merely killed.
    EXPECT_TRUE(children().empty());
}

TEST_F(ImagePoolTest, AHelperThatEndsAtOnceFailsTheRequestInsteadOfHanging) {
    // /bin/false exits without reading or answering. The expected status is crashed, so the end of
    // the helper must be noticed rather than the 2 s deadline run out.
    ImagePool pool({{"/bin/false"}, 1, 2s});
    EXPECT_EQ(pool.metadata(put("photo.jpg", img::jpeg(8, 8, img::flat(1)))).status, AnswerStatus::crashed);
}

} // namespace
} // namespace orvel::platform::imaging
