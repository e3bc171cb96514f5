#pragma once
// Runs work off the main thread and hands its result back on the main thread.
// A receiver deleted meanwhile never sees the result.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>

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

template <typename Work, typename Done>
void runInBackground(QObject* receiver, Work work, Done done, QThreadPool* pool = QThreadPool::globalInstance()) {
    using Result = std::invoke_result_t<Work>;
    QPointer<QObject> guard(receiver);
    pool->start(QRunnable::create([guard, work = std::move(work), done = std::move(done)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            work();
            postTo(guard, [done]() mutable { done(); });
        } else {
            auto result = work();
            postTo(guard, [done, result = std::move(result)]() mutable { done(std::move(result)); });
        }
    }));
}

// Progress where only the newest value matters (a bar, a "3 of 40" line):
// publish() from any thread keeps the latest value and posts one delivery
// while none is pending, so a fast worker never floods the main thread. The
// delivery calls deliver(receiver, value) there with the newest value, and is
// dropped when the receiver is gone. Copies share one mailbox; capture one in
// the worker.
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
        box_->latest = std::move(value);
        if (std::exchange(box_->posted, true)) return;
        box_->post(box_);
    }

private:
    struct Box {
        std::mutex lock;
        std::optional<T> latest;
        bool posted = false;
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
