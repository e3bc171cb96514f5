#pragma once
// Runs one synchronous, cancellable piece of work on a thread of its own and
// hands its result to whoever waits. The work receives a fresh CancelFlag;
// cancel() sets it, and the work notices it and returns early with what it
// has: cancelling never abandons the work, get() still gives its result.
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/cancel_flag.h"

namespace orvel::library {

template <class T>
class BlockingTask {
public:
    BlockingTask(platform::CancelFlag flag, std::future<T> result, std::thread thread)
        : flag_(std::move(flag)), result_(std::move(result)), thread_(std::move(thread)) {}
    BlockingTask(BlockingTask&&) noexcept = default;
    BlockingTask& operator=(BlockingTask&&) = delete;
    // A task dropped unwaited is cancelled and waited for: its thread never
    // outlives the handle.
    ~BlockingTask() {
        if (!thread_.joinable()) return;
        flag_.cancel();
        thread_.join();
    }

    // May be called from any thread, any number of times.
    void cancel() const { flag_.cancel(); }
    // Waits for the work and returns its result; once.
    T get() {
        T value = result_.get();
        thread_.join();
        return value;
    }

private:
    platform::CancelFlag flag_;
    std::future<T> result_;
    std::thread thread_;
};

template <class Work>
auto runBlocking(Work work) -> BlockingTask<std::invoke_result_t<Work&, platform::CancelFlag>> {
    using Result = std::invoke_result_t<Work&, platform::CancelFlag>;
    platform::CancelFlag flag = platform::CancelFlag::make();
    std::packaged_task<Result(platform::CancelFlag)> task(std::move(work));
    std::future<Result> result = task.get_future();
    std::thread thread(std::move(task), flag);
    return BlockingTask<Result>(std::move(flag), std::move(result), std::move(thread));
}

} // namespace orvel::library
