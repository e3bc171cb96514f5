/*
 * Hands each image request to a separate helper process over a socket pair, so that a decoder that
 * crashes or hangs costs a process and not the caller. A request takes an idle helper or starts
 * one, sends a length-prefixed frame, waits for the framed answer under a deadline, then puts the
 * helper back or kills it. One mutex guards the idle list, the count of live helpers and the set
 * of files that failed before; it is released during the slow steps of starting a process, reaping
 * one and talking to it. The condition variable wakes callers waiting for a free place.
 */
#include "platform/imaging/image_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fs_ops.h"
#include "platform/imaging/image_decoder.h"
#include "platform/imaging/image_helper.h"
#include "platform/task_pool.h"

extern char** environ;

namespace orvel::platform::imaging {

namespace {

using Clock = std::chrono::steady_clock;

// ended covers both an orderly close by the peer and a poll or recv error.
enum class Received { ok, ended, timedOut, cancelled };

// Reads exactly `count` bytes unless the peer ends, the deadline passes or the caller cancels.
Received receive(int fd, char* out, size_t count, Clock::time_point deadline, const CancelFlag& cancel = {}) {
    // The longest single poll in milliseconds, which bounds how late a cancel is noticed. With 120
    // ms left and a cancellable flag the polls last at most 50, 50 and 20 ms.
    const long long slice = cancel.canBeCancelled() ? 50 : 1000;
    while (count > 0) {
        if (cancel.isCancelled()) return Received::cancelled;
        // Recomputed on every pass, so partial reads don't extend the deadline. The cast
        // truncates: less than a whole millisecond left counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Received::timedOut;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::min<long long>(left, slice)));
        if (ready < 0 && errno != EINTR) return Received::ended;
        // Nothing to read yet, or a signal interrupted the poll: go round to check cancel and
        // deadline again.
        if (ready <= 0) continue;
        const ssize_t got = ::recv(fd, out, count, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return Received::ended;
        out += got;
        count -= size_t(got);
    }
    return Received::ok;
}

// Loops because a stream socket may accept only part of the bytes. MSG_NOSIGNAL makes a dead
// helper show up as a false return instead of a SIGPIPE that would end this process.
bool sendAll(int fd, const std::string& bytes) {
    const char* at = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t put = ::send(fd, at, left, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        at += put;
        left -= size_t(put);
    }
    return true;
}

ImageAnswer failed(AnswerStatus status) {
    return {status, std::nullopt, std::nullopt};
}

} // namespace

// Owns one helper process and the pool's end of its socket; destroying it ends the process. Not
// copyable, since two owners would kill and reap the same pid.
struct ImagePool::Helper {
    pid_t pid = -1;
    UniqueFd socket;

    Helper() = default;
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper() {
        // SIGKILL follows the close because a helper busy in a decoder would not notice the closed
        // socket. The blocking waitpid then collects the exit status, so no zombie stays behind.
        socket.reset();
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    }

    // An idle helper never writes: anything to read, or a hang-up, means it died.
    bool usable() const {
        // A zero timeout makes this a check without waiting; poll reports a hang-up even though
        // only POLLIN is asked for.
        pollfd p{socket.get(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }
};

ImagePool::ImagePool(PoolOptions options) : options_(std::move(options)) {
    // Zero helpers stands for one per core.
    if (options_.helpers == 0) options_.helpers = WorkerPool::cores();
}

ImagePool::~ImagePool() {
    std::lock_guard lock(mutex_);
    idle_.clear();
}

std::vector<std::string> ImagePool::selfCommand() {
    // The running executable even if it was replaced on disk since.
    return {"/proc/self/exe", std::string(kHelperCommand)};
}

ImagePool& ImagePool::shared() {
    static ImagePool pool(PoolOptions{selfCommand(), 0, std::chrono::milliseconds(15000)});
    return pool;
}

size_t ImagePool::liveHelpers() const {
    // The count includes helpers still being started, since acquire() claims the place before it
    // calls spawn().
    std::lock_guard lock(mutex_);
    return live_;
}

std::unique_ptr<ImagePool::Helper> ImagePool::spawn() {
    if (options_.command.empty()) return nullptr;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
    UniqueFd ours(pair[0]), theirs(pair[1]);
    // dup2 onto the same number would keep close-on-exec.
    if (theirs.get() == kHelperSocketFd) theirs.reset(::fcntl(theirs.get(), F_DUPFD_CLOEXEC, kHelperSocketFd + 1));
    if (!theirs.valid()) return nullptr;

    std::vector<char*> argv;
    // The pointers borrow from options_.command, which has to stay unchanged until posix_spawn
    // returns.
    for (const auto& arg : options_.command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // OpenCV's own limit on a picture's pixels, read once when it loads.
    std::string pixelLimit = "OPENCV_IO_MAX_IMAGE_PIXELS=" + std::to_string(kMaxDecodedPixels);
    // Text recognition's OpenMP threads, read when the library loads: one
    // request is one thread, the pool gives the parallelism.
    std::string ompLimit = "OMP_THREAD_LIMIT=1";
    std::vector<char*> envp;
    // Copies this process's environment without the two variables set here, so an inherited value
    // can't compete with the pool's own.
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        if (entry.rfind("OPENCV_IO_MAX_IMAGE_PIXELS=", 0) != 0 && entry.rfind("OMP_THREAD_LIMIT=", 0) != 0)
            envp.push_back(*e);
    }
    envp.push_back(pixelLimit.data());
    envp.push_back(ompLimit.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    // The file actions run in the order they are added: standard streams to /dev/null, the socket
    // onto its fixed number, then everything above that number closed.
    for (int fd = 0; fd <= 2; ++fd)
        ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, theirs.get(), kHelperSocketFd);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, kHelperSocketFd + 1);
    // Ignored signals and the signal mask survive an exec, so the helper is given default handling
    // and an empty mask whatever the calling thread had.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    auto helper = std::make_unique<Helper>();
    const int error = ::posix_spawn(&helper->pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        // Keeps the destructor from signalling or waiting for a process that was never started.
        helper->pid = -1;
        return nullptr;
    }
    helper->socket = std::move(ours);
    // With this copy closed, the helper holds the only other end, so its death reads as end of
    // stream here.
    theirs.reset();
    // A start is slow on a busy machine (loading the libraries); it does not count against a request's deadline.
    char ready = 0;
    // On a late, missing or wrong ready byte, returning destroys the helper, which kills and reaps
    // it.
    if (receive(helper->socket.get(), &ready, 1, Clock::now() + options_.startLimit) != Received::ok ||
        ready != kHelperReady)
        return nullptr;
    return helper;
}

std::unique_ptr<ImagePool::Helper> ImagePool::acquire() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!idle_.empty()) {
            // Takes the helper that was released last.
            auto helper = std::move(idle_.back());
            idle_.pop_back();
            if (helper->usable()) return helper;
            lock.unlock();
            helper.reset(); // died while idle: reaped, and a new one takes its place
            lock.lock();
            // Lowered only after the dead process is reaped, so the place stays taken meanwhile;
            // the next pass can use it for a new helper.
            --live_;
            continue;
        }
        if (live_ < options_.helpers) {
            // Claims the place before unlocking, so threads starting helpers at once can't exceed
            // the limit. With a limit of 4 and 3 live, one caller raises the count to 4 and the
            // next one waits.
            ++live_;
            lock.unlock();
            if (auto helper = spawn()) return helper;
            lock.lock();
            --live_;
            // A failed start frees its place, so a waiting caller gets to try.
            freed_.notify_one();
            return nullptr;
        }
        freed_.wait(lock);
    }
}

// The helper stays counted in live_; it only becomes idle.
void ImagePool::release(std::unique_ptr<Helper> helper) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(helper));
    freed_.notify_one();
}

void ImagePool::retire(std::unique_ptr<Helper> helper) {
    // Destroyed before the lock is taken, because reaping waits for the process and would hold up
    // the other callers.
    helper.reset();
    std::lock_guard lock(mutex_);
    --live_;
    freed_.notify_one();
}

ImageAnswer ImagePool::run(const ImageRequest& request, CancelFlag cancel) {
    std::optional<FileIdentity> identity;
    // Only regular files get an identity; lstat doesn't follow links, so a link's failures are not
    // remembered. Size and modification time are part of it, so an edited file is tried afresh.
    if (struct stat info{}; ::lstat(request.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        identity = FileIdentity{uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_size),
                                int64_t(info.st_mtim.tv_sec), int64_t(info.st_mtim.tv_nsec)};
        std::lock_guard lock(mutex_);
        // A remembered file is answered as crashed for every kind of request, even if it first
        // failed by timing out.
        if (failed_.count(*identity)) return failed(AnswerStatus::crashed);
    }
    const std::string frame = encodeRequest(request);
    // Remembers the file as failed and builds the answer; for failures that come after the request
    // was sent.
    auto mark = [&](AnswerStatus status) {
        if (identity) {
            std::lock_guard lock(mutex_);
            failed_.insert(*identity);
        }
        return failed(status);
    };

    auto helper = acquire();
    if (!helper) return failed(AnswerStatus::crashed);
    if (!sendAll(helper->socket.get(), frame)) {
        // It died before it had the file: the file is not to blame.
        retire(std::move(helper));
        helper = acquire();
        if (!helper) return failed(AnswerStatus::crashed);
        if (!sendAll(helper->socket.get(), frame)) {
            retire(std::move(helper));
            return failed(AnswerStatus::crashed);
        }
    }
    // Counted from after the send, so waiting for a free helper takes nothing from it. Prefix and
    // body share this one deadline.
    const auto deadline = Clock::now() + (isTextRequest(request.kind) ? options_.textDeadline : options_.deadline);
    unsigned char prefix[4];
    auto got = receive(helper->socket.get(), reinterpret_cast<char*>(prefix), 4, deadline, cancel);
    std::string body;
    if (got == Received::ok) {
        const uint32_t length = frameLength(prefix);
        // The length comes from the helper, so it is checked before that much memory is reserved.
        if (length > kMaxAnswerBytes) {
            retire(std::move(helper));
            return mark(AnswerStatus::crashed);
        }
        body.resize(length);
        got = receive(helper->socket.get(), body.data(), length, deadline, cancel);
    }
    if (got == Received::cancelled) {
        // The file is not to blame: the helper goes, the file may be tried again.
        retire(std::move(helper));
        return failed(AnswerStatus::cancelled);
    }
    if (got != Received::ok) {
        // The helper can't be reused: a late answer left in the socket would be read as the reply
        // to the next request.
        retire(std::move(helper));
        return mark(got == Received::timedOut ? AnswerStatus::timedOut : AnswerStatus::crashed);
    }
    auto answer = decodeAnswer(body, request);
    if (!answer) {
        retire(std::move(helper));
        return mark(AnswerStatus::crashed);
    }
    // The whole frame has been read, so the stream stands at the start of the next answer.
    release(std::move(helper));
    return std::move(*answer);
}

ImageAnswer ImagePool::metadata(const std::string& path) {
    return run({RequestKind::metadata, path, 0});
}

ImageAnswer ImagePool::decode(const std::string& path, uint32_t maxPixel) {
    // A maxPixel of 0 becomes 1, and one above kMaxDecodePixel becomes that limit.
    return run({RequestKind::decode, path, std::clamp<uint32_t>(maxPixel, 1, kMaxDecodePixel)});
}

ImageAnswer ImagePool::rawPreview(const std::string& path, uint32_t maxPixel) {
    return run({RequestKind::rawPreview, path, std::clamp<uint32_t>(maxPixel, 1, kMaxDecodePixel)});
}

ImageAnswer ImagePool::videoFrame(const std::string& path, uint32_t maxPixel) {
    return run({RequestKind::videoFrame, path, std::clamp<uint32_t>(maxPixel, 1, kMaxDecodePixel)});
}

ImageAnswer ImagePool::appIcon(const std::string& path, uint32_t maxPixel) {
    return run({RequestKind::appIcon, path, std::clamp<uint32_t>(maxPixel, 1, kMaxDecodePixel)});
}

ImageAnswer ImagePool::pdfText(const std::string& path, uint32_t maxPages, uint32_t maxBytes, CancelFlag cancel) {
    // maxPages is passed on as given; only the byte limit is clamped here.
    return run({RequestKind::pdfText, path, 0, maxPages, std::clamp<uint32_t>(maxBytes, 1, kMaxTextBytes)}, cancel);
}

ImageAnswer ImagePool::recognizeText(const std::string& path, uint32_t maxBytes, CancelFlag cancel) {
    return run({RequestKind::recognizeText, path, 0, 0, std::clamp<uint32_t>(maxBytes, 1, kMaxTextBytes)}, cancel);
}

} // namespace orvel::platform::imaging
