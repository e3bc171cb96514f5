#include "platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs_ops.h"

extern char** environ;

namespace orvel::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::milliseconds(50);

struct Capture {
    OutputStream stream;
    UniqueFd fd;
    std::string* text;
    bool* truncated;
};

// Reads what is there now; false once the stream has ended.
bool drain(Capture& c, const ProcessOptions& options) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(c.fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            std::string_view piece(buffer, static_cast<size_t>(n));
            size_t room = options.maxOutputBytes > c.text->size() ? options.maxOutputBytes - c.text->size() : 0;
            c.text->append(piece.substr(0, room));
            if (piece.size() > room) *c.truncated = true;
            if (options.onOutput) options.onOutput(c.stream, piece);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        c.fd.reset(); // end of stream or a read error
        return false;
    }
}

int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Whether the child has ended, without reaping it, so its process group stays ours to signal.
// An error (ECHILD when something else reaped it) also counts as ended, never as a reason to wait on.
bool hasEnded(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
    return info.si_pid == pid;
}

struct Spawned {
    pid_t pid = -1;
    int error = 0;
};

Spawned spawn(const ProcessOptions& options, int outWrite, int errWrite) {
    std::vector<char*> argv;
    for (const auto& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    std::vector<char*> envp;
    if (options.environment) {
        for (const auto& [name, value] : *options.environment) envText.push_back(name + "=" + value);
        for (auto& entry : envText) envp.push_back(entry.data());
        envp.push_back(nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, outWrite, 1);
    ::posix_spawn_file_actions_adddup2(&actions, errWrite, 2);
    // Descriptors someone left open without close-on-exec stay with us.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!options.workingDirectory.empty())
        ::posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    // The tool starts with default signal handling and an empty mask whatever this
    // process ignores or blocks, in a process group of its own so that ending it
    // also ends what it started.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    Spawned result;
    result.error = ::posix_spawn(&result.pid, argv[0], &actions, &attributes, argv.data(),
                                 options.environment ? envp.data() : environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    return result;
}

} // namespace

ProcessResult runProcess(const ProcessOptions& options) {
    ProcessResult result;
    if (options.argv.empty() || options.argv[0].empty()) {
        result.launchError = EINVAL;
        return result;
    }
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        result.launchError = errno;
        return result;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        result.launchError = errno;
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }
    Capture captures[2] = {
        {OutputStream::standardOutput, UniqueFd(outPipe[0]), &result.standardOutput, &result.outputTruncated},
        {OutputStream::standardError, UniqueFd(errPipe[0]), &result.standardError, &result.errorTruncated},
    };
    Spawned child;
    {
        UniqueFd outWrite(outPipe[1]), errWrite(errPipe[1]);
        child = spawn(options, outWrite.get(), errWrite.get());
    } // the write ends close here, so end of output means the tool (and its children) closed theirs
    if (child.error != 0) {
        result.launchError = child.error;
        return result;
    }
    result.launched = true;
    for (auto& c : captures) ::fcntl(c.fd.get(), F_SETFL, ::fcntl(c.fd.get(), F_GETFL) | O_NONBLOCK);
    UniqueFd pidFd(openPidFd(child.pid));

    const auto start = Clock::now();
    const bool hasTimeout = options.timeout.count() > 0;
    const auto deadline = start + options.timeout;
    bool terminating = false;
    auto killAt = Clock::time_point::max();

    auto endTool = [&] {
        terminating = true;
        ::kill(-child.pid, SIGTERM);
        killAt = Clock::now() + options.gracePeriod;
    };

    while (!hasEnded(child.pid)) {
        auto now = Clock::now();
        if (!terminating && hasTimeout && now >= deadline) {
            result.timedOut = true;
            endTool();
        } else if (!terminating && options.cancel.isCancelled()) {
            result.cancelled = true;
            endTool();
        } else if (terminating && !result.killed && now >= killAt) {
            result.killed = true;
            ::kill(-child.pid, SIGKILL);
        }

        // Sleep until output, the child's end, the next deadline or the next cancel check.
        auto wake = Clock::time_point::max();
        if (!terminating && hasTimeout) wake = std::min(wake, deadline);
        if (terminating && !result.killed) wake = std::min(wake, killAt);
        if ((!terminating && options.cancel.canBeCancelled()) || pidFd.get() < 0) wake = std::min(wake, now + kTick);
        int waitMs = -1;
        if (wake != Clock::time_point::max()) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
            waitMs = static_cast<int>(std::clamp<int64_t>(left, 0, 60'000));
        }
        pollfd fds[3];
        nfds_t count = 0;
        for (auto& c : captures)
            if (c.fd.get() >= 0) fds[count++] = {c.fd.get(), POLLIN, 0};
        if (pidFd.get() >= 0) fds[count++] = {pidFd.get(), POLLIN, 0};
        ::poll(fds, count, waitMs);
        for (auto& c : captures)
            if (c.fd.get() >= 0) drain(c, options);
    }

    // A tool that was ended takes whatever it started along with it.
    if (terminating) ::kill(-child.pid, SIGKILL);
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(child.pid, &status, 0)) < 0 && errno == EINTR) {}
    // Output already written is in the pipes; a background child still holding
    // them open does not keep the caller waiting.
    for (auto& c : captures)
        if (c.fd.get() >= 0) drain(c, options);

    if (reaped == child.pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (reaped == child.pid && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

} // namespace orvel::platform
