#pragma once
// Waiting in tests. Every wait has a limit and names what it waited for, so a
// test whose other side never comes fails with a message instead of hanging
// the whole run.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace orvel::test {

inline constexpr std::chrono::milliseconds kWaitLimit{10'000};

// Polls `done` until it answers true or `limit` passes; `between` runs between
// polls (a Qt test turns its event loop there). False when time ran out.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit,
               const std::function<void()>& between = {});

// A one-shot gate: workers wait until the test opens it.
class Gate {
public:
    explicit Gate(std::string what = "the gate to open") : what_(std::move(what)) {}
    void open();
    // False, with a test failure naming the gate, when it stayed shut past `limit`.
    bool wait(std::chrono::milliseconds limit = kWaitLimit);

private:
    std::string what_;
    std::mutex lock_;
    std::condition_variable opened_;
    bool open_ = false;
};

// A meeting point for a fixed number of threads (a barrier for one round).
class Meeting {
public:
    Meeting(int parties, std::string what) : waiting_(parties), what_(std::move(what)) {}
    // False, with a test failure naming the meeting, when the others did not
    // all arrive within `limit`.
    bool arriveAndWait(std::chrono::milliseconds limit = kWaitLimit);

private:
    int waiting_;
    std::string what_;
    std::mutex lock_;
    std::condition_variable arrived_;
};

} // namespace orvel::test
