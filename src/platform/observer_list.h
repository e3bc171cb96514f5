#pragma once
// Observers of a store: added and removed by token from any thread, and called
// in the order they were added, on the notifying thread, with no lock held (an
// observer may read the store, add or remove observers). An observer removed
// while a notification is under way may still get that one call.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace orvel::platform {

template <class... Args>
class ObserverList {
public:
    using Observer = std::function<void(Args...)>;

    int add(Observer observer) {
        std::lock_guard guard(lock_);
        const int token = next_++;
        observers_.emplace(token, std::make_shared<Observer>(std::move(observer)));
        return token;
    }

    void remove(int token) {
        std::lock_guard guard(lock_);
        observers_.erase(token);
    }

    void notify(Args... args) const {
        std::vector<std::shared_ptr<Observer>> current;
        {
            std::lock_guard guard(lock_);
            current.reserve(observers_.size());
            for (const auto& [token, observer] : observers_) current.push_back(observer);
        }
        for (const auto& observer : current) (*observer)(args...);
    }

private:
    mutable std::mutex lock_;
    int next_ = 1;
    std::map<int, std::shared_ptr<Observer>> observers_;
};

} // namespace orvel::platform
