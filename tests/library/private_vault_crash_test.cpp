#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "library/private_vault.h"
#include "library/vault_test_support.h"
#include "support/crash_simulator.h"
#include "support/temp_home.h"

namespace orvel::library {
namespace {

namespace fs = std::filesystem;
using orvel::test::TempHome;
using orvel::test::writeFile;

// Files to lock, large enough that a lock takes a while.
std::map<std::string, std::string> fixture() {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 4; ++i) {
        std::string content(96 * 1024 + i, '\0');
        for (size_t k = 0; k < content.size(); ++k) content[k] = char(k * (i + 3));
        files["sub" + std::to_string(i % 2) + "/photo" + std::to_string(i) + ".jpg"] = content;
    }
    return files;
}

// Every original is where it was or comes back, whole, from the vault.
void expectNothingLost(const std::string& folder, const std::string& vaultPath, VaultKeyStore& keys,
                       const std::string& scratch, const std::string& context) {
    const auto originals = fixture();
    const auto present = test::filesIn(folder);
    std::map<std::string, std::string> restored;
    bool missing = false;
    for (const auto& [path, content] : originals) missing |= !present.contains(path);
    if (missing) {
        fs::remove_all(scratch);
        try {
            PrivateVault(vaultPath, keys).unlock(scratch);
        } catch (const std::exception& error) {
            ADD_FAILURE() << context << ": originals gone and unlock failed: " << error.what();
        }
        restored = test::filesIn(scratch + "/" + fs::path(folder).filename().string());
    }
    for (const auto& [path, content] : originals) {
        const auto here = present.find(path);
        if (here != present.end()) {
            EXPECT_EQ(here->second, content) << context << ": " << path << " changed in place";
            continue;
        }
        const auto back = restored.find(path);
        EXPECT_TRUE(back != restored.end() && back->second == content) << context << ": " << path << " lost";
    }
}

class PrivateVaultCrashTest : public ::testing::Test {
protected:
    void SetUp() override { vaultPath = home.path("Vault.orvelvault"); }

    // A vault that already exists (so its folders can be watched) and a fresh folder to lock.
    void prepare() {
        fs::remove_all(vaultPath);
        fs::remove_all(home.path("Folder"));
        writeFile(home.path("Earlier/old.jpg"), "earlier");
        PrivateVault(vaultPath, keys).lock(home.path("Earlier"), false);
        for (const auto& [path, content] : fixture()) writeFile(home.path("Folder/" + path), content);
    }

    // The lock run again (when anything is left to lock) succeeds, removes
    // every original, and the vault holds each file once.
    void expectARetryFinishes(const std::string& context) {
        if (!test::filesIn(home.path("Folder")).empty()) {
            EXPECT_EQ(test::failureOf([&] { PrivateVault(vaultPath, keys).lock(home.path("Folder"), true); }),
                      "<no failure>")
                << context;
        }
        EXPECT_TRUE(test::filesIn(home.path("Folder")).empty()) << context;
        const auto entries = PrivateVault(vaultPath, keys).entries();
        EXPECT_EQ(entries.size(), fixture().size() + 1) << context;
        fs::remove_all(home.path("Restored"));
        PrivateVault(vaultPath, keys).unlock(home.path("Restored"));
        EXPECT_EQ(test::filesIn(home.path("Restored/Folder")), fixture()) << context;
    }

    TempHome home;
    test::LastingMemoryStore keys;
    std::string vaultPath;
};

// A power cut at each durable step, and one right after the lock returned
// (unsynced data thrown away), watching the vault folder and its blobs in turn;
// the lock run again after each finishes.
TEST_F(PrivateVaultCrashTest, APowerCutAtAnyStepLosesNoOriginal) {
    for (const std::string watched : {"", "/blobs"}) {
        for (int step = 0;; ++step) {
            prepare();
            orvel::test::CrashSimulator simulator(vaultPath + watched, step);
            {
                platform::ScopedDurability scope(simulator);
                try {
                    PrivateVault(vaultPath, keys).lock(home.path("Folder"), true);
                } catch (const orvel::test::SimulatedCrash&) {}
            }
            simulator.crash();
            const std::string context = "watching '" + watched + "', step " + std::to_string(step);
            expectNothingLost(home.path("Folder"), vaultPath, keys, home.path("Restored"), context);
            expectARetryFinishes(context);
            if (!simulator.crashed()) break;
            ASSERT_LT(step, 100);
        }
    }
}

// A lock killed at any moment loses no original, and running it again
// finishes the job: every original removed, each file held once.
TEST_F(PrivateVaultCrashTest, AKilledLockLosesNoOriginalAndARetryFinishes) {
    prepare();
    const auto started = std::chrono::steady_clock::now();
    PrivateVault(vaultPath, keys).lock(home.path("Folder"), true);
    const auto duration = std::chrono::steady_clock::now() - started;
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(duration).count() * 5 / 4 + 1;

    std::mt19937 random(20261217);
    for (int round = 0; round < 24; ++round) {
        prepare();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                PrivateVault(vaultPath, keys).lock(home.path("Folder"), true);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % span));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        const std::string context = "round " + std::to_string(round);
        expectNothingLost(home.path("Folder"), vaultPath, keys, home.path("Restored"), context);
        expectARetryFinishes(context);
    }
}

// Killed between two removals: the retry checks the held copies and removes
// the rest, without a second copy of anything.
TEST_F(PrivateVaultCrashTest, ALockKilledWhileRemovingFinishesWhenRunAgain) {
    prepare();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PrivateVault locking(vaultPath, keys);
        int checks = 0;
        locking.beforeCheck = [&](const std::string&) {
            if (++checks == 3) ::kill(::getpid(), SIGKILL);
        };
        locking.lock(home.path("Folder"), true);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(test::filesIn(home.path("Folder")).size(), 2u) << "two removed before the kill";
    expectARetryFinishes("killed at the third removal");
}

} // namespace
} // namespace orvel::library
