/*
 * Exercises two stores for vault keys: one in memory, and one on the desktop keyring reached over
 * D-Bus. The keyring tests start their own message bus and keyring daemon and point the
 * environment at them before the first connection is made. One suite shares an unlocked keyring
 * across its tests. The tests that need a keyring without a collection, or no bus at all, run
 * again in a child process, because a connection once made lasts as long as its process.
 */
#include "library/vault_key_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "library/aes_gcm.h"
#include "library/vault_test_support.h"
#include "platform/process_runner.h"
#include "support/temp_home.h"

// POSIX leaves it to the program to declare this. It is passed to spawned daemons and copied for
// the child test process.
extern char** environ;

namespace orvel::library {
namespace {

namespace fs = std::filesystem;

platform::SecretBytes randomKey() {
    platform::SecretBytes key(32);
    randomBytes(key.data(), key.size());
    return key;
}

// Storing under an identifier already in use replaces the key here, whereas the keyring store
// refuses. Removing an unknown identifier does nothing.
TEST(InMemoryKeyStoreTest, StoresReplacesAndForgets) {
    InMemoryKeyStore store;
    EXPECT_FALSE(store.key("never"));
    const auto first = randomKey();
    const auto second = randomKey();
    store.store(first, "id");
    EXPECT_EQ(*store.key("id"), first);
    EXPECT_FALSE(store.key("ID")) << "identifiers are case-sensitive";
    store.store(second, "id");
    EXPECT_EQ(*store.key("id"), second);
    store.remove("id");
    store.remove("never");
    EXPECT_FALSE(store.key("id"));
    EXPECT_FALSE(store.persistent());
}

// Starts `argv` with stdin from `input` and stdout into a pipe; answers the pid.
pid_t spawn(const std::vector<std::string>& argv, int stdinFd, int stdoutFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative descriptor leaves the stream as inherited. The duplicate made by dup2 stays open
    // across exec, while the pipe ends themselves are close-on-exec and do not leak into the
    // daemon.
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    std::vector<char*> args;
    // The pointers refer to the caller's strings, which outlive the call. The closing null pointer
    // marks the end of the list.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // The program has to be given as a full path, since posix_spawn does not search PATH.
    EXPECT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0) << argv[0];
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A message bus of our own under `root` with a keyring on it, so the user's
// keyring is never touched; unlocked, it has its login collection, else none.
// One per process: libsecret keeps its first connection for the life of the
// process.
void startKeyring(const std::string& root, bool unlocked, pid_t& bus, pid_t& keyring) {
    // The assertions below need a void function, so the process ids go back through references.
    // They are set as soon as each daemon starts, which lets the caller stop it even if a later
    // assertion leaves early.
    const std::string run = root + "/run";
    fs::create_directories(run);
    ::chmod(run.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    // Gives the daemon a data folder with no stored collection in it.
    if (!unlocked) setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    const std::string config = root + "/bus.conf";
    orvel::test::writeFile(config,
                           R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" + run + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    int address[2];
    ASSERT_EQ(::pipe2(address, O_CLOEXEC), 0);
    // The bus prints its address to the pipe. Our copy of the write end is closed next; otherwise
    // a daemon that died early would leave the read waiting for ever.
    bus = spawn({"/usr/bin/dbus-daemon", "--config-file=" + config, "--print-address=1", "--nofork"}, -1, address[1]);
    ::close(address[1]);
    // Read byte by byte up to the newline, because the daemon keeps running and its output does
    // not end there.
    std::string line;
    char c;
    while (::read(address[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(address[0]);
    ASSERT_FALSE(line.empty()) << "dbus-daemon gave no address";
    setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);

    int password[2];
    ASSERT_EQ(::pipe2(password, O_CLOEXEC), 0);
    std::vector<std::string> argv{"/usr/bin/gnome-keyring-daemon", "--components=secrets", "--foreground"};
    // Goes right after the program name, which must stay first.
    if (unlocked) argv.insert(argv.begin() + 1, "--unlock");
    keyring = spawn(argv, password[0], -1);
    ::close(password[0]);
    // With --unlock the daemon takes the password from its standard input, and closing the pipe
    // afterwards marks its end.
    if (unlocked) {
        ASSERT_EQ(::write(password[1], "test", 4), 4);
    }
    ::close(password[1]);

    KeyringKeyStore probe("org.orvel.Test.probe");
    // The daemon needs a moment to appear on the bus, so this asks up to 200 times at 50 ms, about
    // 10 seconds in all.
    for (int i = 0; i < 200 && !probe.available(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(probe.available()) << "the keyring did not come up on the test's bus";
}

void stopKeyring(pid_t bus, pid_t keyring) {
    // The keyring goes first, while its bus is still there. An id that was never set is -1 and is
    // skipped: kill() with -1 would signal every process the user may signal.
    for (pid_t pid : {keyring, bus}) {
        if (pid <= 0) continue;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

// The daemons start once for the whole suite, so keys left by one test are visible to the next.
// The tests therefore use different service names. The home is deleted only after both daemons
// have ended.
class SecretServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home = new orvel::test::TempHome;
        startKeyring(home->root(), true, bus, keyring);
    }

    static void TearDownTestSuite() {
        stopKeyring(bus, keyring);
        delete home;
    }

    static inline orvel::test::TempHome* home = nullptr;
    static inline pid_t bus = -1;
    static inline pid_t keyring = -1;
};

// A key that was replaced would leave its vault unreadable, so a second store under the same
// identifier throws and the first key stays. Deleting is harmless to repeat.
TEST_F(SecretServiceTest, KeysRoundTripAndAreNeverReplaced) {
    KeyringKeyStore store("org.orvel.Test.vault");
    EXPECT_TRUE(store.persistent());
    EXPECT_FALSE(store.key("A-KEY"));
    const auto first = randomKey();
    store.store(first, "A-KEY");
    EXPECT_EQ(*store.key("A-KEY"), first);
    EXPECT_FALSE(store.key("a-key"));

    try {
        store.store(randomKey(), "A-KEY");
        ADD_FAILURE() << "a second key was stored";
    } catch (const VaultKeyError& error) {
        EXPECT_EQ(error.status(), VaultKeyError::kAlreadyExists);
        EXPECT_TRUE(std::string(error.what()).starts_with("Keyring error 4: ")) << error.what();
    }
    EXPECT_EQ(*store.key("A-KEY"), first);

    store.deleteKey("A-KEY");
    store.deleteKey("A-KEY");
    store.deleteKey("never stored");
    EXPECT_FALSE(store.key("A-KEY"));
}

// The same identifier under two services names two separate entries, for deleting as well as for
// reading.
TEST_F(SecretServiceTest, ServicesDoNotSeeEachOthersKeys) {
    KeyringKeyStore one("org.orvel.Test.one");
    KeyringKeyStore two("org.orvel.Test.two");
    const auto a = randomKey();
    const auto b = randomKey();
    one.store(a, "SAME");
    two.store(b, "SAME");
    EXPECT_EQ(*one.key("SAME"), a);
    EXPECT_EQ(*two.key("SAME"), b);
    one.deleteKey("SAME");
    EXPECT_FALSE(one.key("SAME"));
    EXPECT_EQ(*two.key("SAME"), b);
}

// Runs the current test again in a process of its own, which has never
// connected to a bus, and answers true; in that process, answers false.
bool ranInAProcessOfItsOwn() {
    // The child finds this variable set and goes on to run the test body. Without it, each child
    // would start another.
    if (std::getenv("ORVEL_TEST_OWN_PROCESS") != nullptr) return false;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    platform::ProcessOptions options;
    // Starts this same test program with a filter of the form "Suite.Name", so the child runs just
    // the current test.
    options.argv = {fs::read_symlink("/proc/self/exe").string(),
                    std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
    std::map<std::string, std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        // Split at the first equals sign, since values may contain more of them, as in a bus
        // address of the form "unix:path=...".
        const size_t equals = text.find('=');
        if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    environment["ORVEL_TEST_OWN_PROCESS"] = "1";
    options.environment = environment;
    const auto result = platform::runProcess(options);
    // A failed assertion in the child makes its exit status non-zero, so it fails the parent test
    // too, with the child's output as the message.
    EXPECT_TRUE(result.succeeded()) << result.standardOutput;
    return true;
}

// A keyring that answers but has no login collection (never set up, or its
// file removed): the person reads what is missing, not GDBus's words.
TEST(KeyringWithoutCollectionTest, StoringSaysTheLoginCollectionIsMissing) {
    if (ranInAProcessOfItsOwn()) return;
    orvel::test::TempHome home;
    pid_t bus = -1, keyring = -1;
    startKeyring(home.root(), false, bus, keyring);
    KeyringKeyStore store("org.orvel.Test.nologin");
    // Looking up a key is no error without a collection; it is simply not found. Only storing
    // needs the collection and reports that it is missing.
    EXPECT_FALSE(store.key("X"));
    EXPECT_EQ(test::failureOf<VaultKeyError>([&] { store.store(randomKey(), "X"); }), VaultKeyError::kNoCollection);
    stopKeyring(bus, keyring);
}

TEST(KeyringWithoutBusTest, EveryCallFailsAndNothingIsWritten) {
    if (ranInAProcessOfItsOwn()) return;
    orvel::test::TempHome home;
    // A bus address that leads nowhere, and none at all (GLib would then try to
    // start a bus itself): either way the person reads the same sentence.
    for (const bool address : {true, false}) {
        if (address) {
            setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.root() + "/no-bus").c_str(), 1);
        } else {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            unsetenv("DISPLAY");
            // An empty folder, so no bus socket can be found in the usual place either.
            setenv("XDG_RUNTIME_DIR", home.root().c_str(), 1);
        }
        KeyringKeyStore store("org.orvel.Test.none");
        EXPECT_FALSE(store.available());
        // Unlike a key that is merely missing, a lookup without a bus throws, so the caller does
        // not mistake the one for the other.
        EXPECT_EQ(test::failureOf<VaultKeyError>([&] { store.key("X"); }), VaultKeyError::kNoSessionBus);
        EXPECT_EQ(test::failureOf<VaultKeyError>([&] { store.store(randomKey(), "X"); }), VaultKeyError::kNoSessionBus);
        // Deleting throws nothing, even when no keyring can be reached.
        store.deleteKey("X");
    }
    EXPECT_TRUE(test::filesIn(home.root()).empty());
}

} // namespace
} // namespace orvel::library
