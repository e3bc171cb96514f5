/*
 * Starts real tools through runProcess and checks what the result says about their end, their
 * output and what they inherit. The tests cover the ways a run can finish: a normal exit, a
 * signal, a failed start, a timeout, a cancellation and a child reaped by the kernel. Several use
 * a time bound or a short-lived change to signal handling, so they depend on a Linux system with
 * the usual shell tools.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/process_runner.h"
#include "support/temp_home.h"

using namespace orvel::platform;
using namespace std::chrono_literals;

namespace {

// The default of 0 sets no time limit.
ProcessResult run(std::vector<std::string> argv, std::chrono::milliseconds timeout = 0ms) {
    ProcessOptions options;
    options.argv = std::move(argv);
    options.timeout = timeout;
    return runProcess(options);
}

} // namespace

TEST(ProcessRunner, ExitStatusSignalAndSeparateStreams) {
    struct Case {
        std::string script;
        // One of the two is set in each row: a tool ended by a signal has no exit code.
        std::optional<int> exitCode, signal;
        std::string out, err;
    } cases[] = {
        {"echo out; echo err >&2", 0, std::nullopt, "out\n", "err\n"},
        {"exit 3", 3, std::nullopt, "", ""},
        {"kill -KILL $$", std::nullopt, SIGKILL, "", ""},
    };
    for (const auto& c : cases) {
        auto r = run({"/bin/sh", "-c", c.script});
        EXPECT_TRUE(r.launched) << c.script;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.script;
        EXPECT_EQ(r.signal, c.signal) << c.script;
        EXPECT_EQ(r.standardOutput, c.out) << c.script;
        EXPECT_EQ(r.standardError, c.err) << c.script;
        EXPECT_FALSE(r.timedOut);
    }
}

TEST(ProcessRunner, ArgumentsAreNeverInterpretedByAShell) {
    orvel::test::TempHome home;
    std::string marker = home.path("touched");
    auto r = run({"/bin/echo", "$(touch " + marker + ")", "a;b", "*"});
    // The command substitution, semicolon and star come back letter for letter, and the missing
    // marker file shows that touch did not run.
    EXPECT_EQ(r.standardOutput, "$(touch " + marker + ") a;b *\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ProcessRunner, StandardInputIsAtEndAtOnce) {
    // cat would wait forever on an inherited terminal or an open pipe.
    auto r = run({"/bin/cat"}, 10s);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.standardOutput, "");
}

TEST(ProcessRunner, FailedStartIsReportedNotThrown) {
    orvel::test::TempHome home;
    const std::string plain = home.path("plain.sh");
    orvel::test::writeFile(plain, "#!/bin/sh\necho no\n"); // mode 0644: not executable
    struct Case {
        std::vector<std::string> argv;
        int error;
    } cases[] = {
        {{"/nonexistent/tool"}, ENOENT},
        {{plain}, EACCES},
        {{}, EINVAL},
        {{"sh", "-c", "true"}, ENOENT}, // no PATH search
    };
    // A row fails at the start itself, so the error is the errno and there is no exit code, which
    // keeps it apart from a tool that ran and failed.
    for (const auto& c : cases) {
        auto r = run(c.argv);
        EXPECT_FALSE(r.launched);
        EXPECT_EQ(r.launchError, c.error) << (c.argv.empty() ? "(empty)" : c.argv[0]);
        EXPECT_FALSE(r.exitCode);
    }
}

TEST(ProcessRunner, TimeOutEndsAToolThatIgnoresSigterm) {
    ProcessOptions options;
    // The empty trap makes the shell ignore SIGTERM, and "started" in the output shows that it
    // ran. "never" would appear only if the run outlasted the sleep.
    options.argv = {"/bin/sh", "-c", "trap '' TERM; echo started; sleep 30; echo never"};
    // Long enough for the shell to set its trap on a busy machine: before that, SIGTERM ends it.
    options.timeout = 2s;
    // The time between SIGTERM and SIGKILL.
    options.gracePeriod = 300ms;
    auto begun = std::chrono::steady_clock::now();
    auto r = runProcess(options);
    EXPECT_TRUE(r.timedOut);
    EXPECT_TRUE(r.killed);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_FALSE(r.exitCode);
    EXPECT_EQ(r.standardOutput, "started\n");
    // The sleeping grandchild (which also ignores SIGTERM) must not hold the run open.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s);
}

TEST(ProcessRunner, TimeOutEndsAPoliteToolWithSigterm) {
    auto r = run({"/bin/sleep", "30"}, 200ms);
    EXPECT_TRUE(r.timedOut);
    // SIGTERM was enough within the grace period, so killed stays false although the run timed
    // out.
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_FALSE(r.succeeded());
}

TEST(ProcessRunner, CancellationEndsTheTool) {
    ProcessOptions options;
    options.argv = {"/bin/sleep", "30"};
    options.cancel = CancelFlag::make();
    // The thread works on its own copy of the flag, so copies must share one state for the run to
    // notice. The jthread joins when it goes out of scope.
    std::jthread canceller([cancel = options.cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        cancel.cancel();
    });
    auto r = runProcess(options);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, SIGTERM);
}

TEST(ProcessRunner, OutputCapKeepsTheStartAndStillDrainsTheTool) {
    ProcessOptions options;
    options.argv = {"/bin/sh", "-c", "head -c 3000000 /dev/zero; echo done >&2"};
    // The cap limits what is kept, not what is read. Each stream has its own truncated flag, so a
    // flood on one leaves the other's complete.
    options.maxOutputBytes = 1000;
    options.timeout = 20s;
    size_t seen = 0;
    // The callback sees all 3,000,000 bytes, including those past the cap. The stream check keeps
    // the 5 bytes of "done" on standard error out of the sum.
    options.onOutput = [&](OutputStream stream, std::string_view piece) {
        if (stream == OutputStream::standardOutput) seen += piece.size();
    };
    auto r = runProcess(options);
    // A tool blocked on a full pipe would never exit; it must finish normally.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.standardOutput.size(), 1000u);
    EXPECT_TRUE(r.outputTruncated);
    EXPECT_EQ(seen, 3000000u);
    EXPECT_EQ(r.standardError, "done\n");
    EXPECT_FALSE(r.errorTruncated);
}

TEST(ProcessRunner, BackgroundChildHoldingThePipeDoesNotBlock) {
    auto begun = std::chrono::steady_clock::now();
    auto r = run({"/bin/sh", "-c", "sleep 5 & echo quick"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.standardOutput, "quick\n");
    // The background sleep holds the pipe open for 5 seconds, so ending within 4 shows that the
    // run follows the tool's exit and not the end of the pipe.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 4s);
}

TEST(ProcessRunner, WorkingDirectoryAndEnvironment) {
    orvel::test::TempHome home;
    ProcessOptions options;
    options.argv = {"/bin/sh", "-c", "pwd; echo \"$ONLY\"; echo \"${HOME:-unset}\""};
    options.workingDirectory = home.home();
    // The map replaces the caller's environment and is not added to it, which is why HOME prints
    // as unset.
    options.environment = std::map<std::string, std::string>{{"ONLY", "this"}};
    auto r = runProcess(options);
    EXPECT_EQ(r.standardOutput, home.home() + "\nthis\nunset\n");

    // An ignored SIGPIPE in the caller is not handed on to the tool.
    struct sigaction ignore {
    }, previous{};
    // An ignored signal stays ignored across exec, so the runner has to restore the default
    // itself. Then yes is ended by SIGPIPE when head closes its end.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    auto piped = run({"/bin/sh", "-c", "yes | head -c 10 >/dev/null; echo done"}, 10s);
    ::sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(piped.standardOutput, "done\n");
    EXPECT_FALSE(piped.timedOut);
}

TEST(ProcessRunner, ReapedElsewhereEndsTheRunWithoutAStatus) {
    // With SIGCHLD ignored the kernel reaps children itself; the runner must not wait forever.
    struct sigaction ignore {
    }, previous{};
    // Set just for the one run and restored right after, since the setting holds for the whole
    // test process and would affect the tests that follow.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &ignore, &previous);
    auto r = run({"/bin/sh", "-c", "echo hi"}, 10s);
    ::sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_TRUE(r.launched);
    EXPECT_FALSE(r.timedOut);
    // The exit status is lost with the reaped child, but the output written before it ended is
    // still delivered.
    EXPECT_FALSE(r.exitCode);
    EXPECT_EQ(r.standardOutput, "hi\n");
}

TEST(ProcessRunner, ToolInheritsNoDescriptorBeyondItsStandardStreams) {
    // A descriptor this process left open without close-on-exec (a library's
    // socket, a lock file) must not reach the tool, where it would outlive us.
    const int leaked = ::fcntl(STDERR_FILENO, F_DUPFD, 57);
    ASSERT_GE(leaked, 57);
    const std::string probe = "/proc/self/fd/" + std::to_string(leaked);
    // The second check finds standard error through the same /proc folder, so "closed" cannot
    // merely mean that the folder is missing.
    auto result = run({"/bin/sh", "-c",
                       "if [ -e " + probe +
                           " ]; then echo open; else echo closed; fi; "
                           "[ -e /proc/self/fd/2 ] && echo stderr"});
    ::close(leaked);
    EXPECT_EQ(result.standardOutput, "closed\nstderr\n");
}
