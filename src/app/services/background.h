#pragma once
// Runs work off the main thread and hands its result back on the main thread.
// A receiver deleted meanwhile never sees the result. The work runs on the
// platform's worker pools through runBlocking, like the engines' own
// asynchronous entries. Work returns its failures in its result; one that
// throws all the same is written to the log and dropped, as a result for a
// receiver gone is.
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include "platform/run_blocking.h"

namespace orvel::app {

// Posts fn to the main thread, called there with the receiver (fn(Receiver&),
// or fn() when it takes nothing); dropped when the receiver is gone by then.
// Callable from any thread: the guard is only read on the main thread.
template <typename Receiver, typename Fn>
void postTo(QPointer<Receiver> guard, Fn fn) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, fn = std::move(fn)]() mutable {
            Receiver* receiver = guard.data();
            if (!receiver) return;
            if constexpr (std::is_invocable_v<Fn&, Receiver&>)
                fn(*receiver);
            else
                fn();
        },
        Qt::QueuedConnection);
}

// For what work threw: receivers take results only, so it goes to the log.
inline void logDroppedFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        qWarning("Background work failed and its result was dropped: %s", error.what());
    } catch (...) {
        qWarning("Background work failed and its result was dropped.");
    }
}

// Hands a blocking task's result to done on the main thread, where it is
// dropped when the receiver is gone by then; with a step, done gets
// step(result), made on the worker first (slow work that follows the task's
// own). Answers the task's flag, which cancels the work.
template <typename T, typename Step, typename Done>
platform::CancelFlag whenDone(QObject* receiver, platform::BlockingTask<T> task, Step step, Done done) {
    platform::CancelFlag flag = task.flag();
    auto handBack = [guard = QPointer<QObject>(receiver), step = std::move(step),
                     done = std::move(done)](T result) mutable {
        // The step runs on the worker outside the task's own work: what it
        // throws is logged and dropped as the work's own failure is.
        try {
            postTo(guard, [done, stepped = step(std::move(result))]() mutable { done(std::move(stepped)); });
        } catch (...) {
            logDroppedFailure(std::current_exception());
        }
    };
    std::move(task).then(
        [handBack = std::move(handBack), caller = std::this_thread::get_id()](T result) mutable {
            if (std::this_thread::get_id() != caller) return handBack(std::move(result));
            // The work ended before its result was handed on, and then() runs here:
            // the step still goes to a worker.
            platform::WorkerPool::shared().start(
                [handBack, held = std::make_shared<T>(std::move(result))]() mutable { handBack(std::move(*held)); });
        },
        logDroppedFailure);
    return flag;
}

template <typename T, typename Done>
platform::CancelFlag whenDone(QObject* receiver, platform::BlockingTask<T> task, Done done) {
    platform::CancelFlag flag = task.flag();
    std::move(task).then(
        [guard = QPointer<QObject>(receiver), done = std::move(done)](T result) {
            postTo(guard, [done, result = std::move(result)]() mutable { done(std::move(result)); });
        },
        logDroppedFailure);
    return flag;
}

// Runs work() on a worker pool (the shared one unless told) and hands its
// result to done on the main thread: whenDone over runBlocking, for work that
// takes no flag.
template <typename Work, typename Done>
void runInBackground(QObject* receiver, Work work, Done done,
                     platform::WorkerPool* pool = &platform::WorkerPool::shared()) {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
        auto task = platform::runBlocking(
            [work = std::move(work)](const platform::CancelFlag&) mutable {
                work();
                return true;
            },
            *pool);
        whenDone(receiver, std::move(task), [done = std::move(done)](bool) mutable { done(); });
    } else {
        auto task = platform::runBlocking(
            [work = std::move(work)](const platform::CancelFlag&) mutable { return work(); }, *pool);
        whenDone(receiver, std::move(task), std::move(done));
    }
}

// Progress where only the newest value matters (a bar, a "3 of 40" line):
// publish() from any thread keeps the latest value and posts one delivery
// while none is pending, so a fast worker never floods the main thread. The
// delivery calls deliver(receiver, value) there with the newest value, and is
// dropped when the receiver is gone. Copies share one mailbox; capture one in
// the worker. end() closes the mailbox when the job is over or given up.
template <typename T>
class LatestProgress {
public:
    template <typename Receiver, typename Deliver>
    LatestProgress(Receiver* receiver, Deliver deliver) : box_(std::make_shared<Box>()) {
        box_->post = [guard = QPointer<Receiver>(receiver),
                      deliver = std::make_shared<Deliver>(std::move(deliver))](std::shared_ptr<Box> box) {
            postTo(guard, [box = std::move(box), deliver](Receiver& to) {
                std::optional<T> value;
                {
                    std::lock_guard lock(box->lock);
                    value.swap(box->latest);
                    box->posted = false;
                }
                if (value) (*deliver)(to, std::move(*value));
            });
        };
    }

    void publish(T value) const {
        std::lock_guard lock(box_->lock);
        if (box_->ended) return;
        box_->latest = std::move(value);
        if (std::exchange(box_->posted, true)) return;
        box_->post(box_);
    }

    // On the main thread, once the job's result landed or the job was given
    // up: nothing published later, nor a delivery still on its way, reaches
    // the receiver.
    void end() const {
        std::lock_guard lock(box_->lock);
        box_->ended = true;
        box_->latest.reset();
    }

private:
    struct Box {
        std::mutex lock;
        std::optional<T> latest;
        bool posted = false;
        bool ended = false;
        std::function<void(std::shared_ptr<Box>)> post; // set once, before any publish
    };
    std::shared_ptr<Box> box_;
};

// Keeps an object owned through shared_ptr alive while its own work runs, so a
// result that arrives after every view let go of it is still stored. On the
// main thread: hold() when work starts, release() as the very last step of
// storing its result (it may destroy the object).
template <typename T>
class WorkPin {
public:
    void bind(const std::shared_ptr<T>& self) { self_ = self; }
    void hold() {
        if (running_++ == 0) pin_ = self_.lock();
    }
    void release() {
        if (--running_ > 0) return;
        auto last = std::move(pin_);
    }

private:
    std::weak_ptr<T> self_;
    std::shared_ptr<T> pin_;
    int running_ = 0;
};

} // namespace orvel::app
