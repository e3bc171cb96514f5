#pragma once
// "At most N at once" over a list of work: fn(i) runs for every index in
// [0, count), in index order of starting, on at most `width` threads (the
// calling thread waits). Once `cancel` is cancelled no further index starts;
// the ones running finish. Returns how many indices started: with a
// cancellation, indices from that number on never ran.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "platform/cancel_flag.h"

namespace orvel::platform {

template <class Fn>
size_t parallelFor(size_t count, size_t width, const CancelFlag& cancel, Fn&& fn) {
    std::atomic<size_t> next{0};
    std::atomic<size_t> started{0};
    auto worker = [&] {
        for (;;) {
            if (cancel.isCancelled()) return;
            const size_t index = next.fetch_add(1);
            if (index >= count) return;
            started.fetch_add(1);
            fn(index);
        }
    };
    const size_t threads = std::min(count, std::max<size_t>(width, 1));
    if (threads == 1) {
        worker();
    } else {
        std::vector<std::jthread> pool;
        pool.reserve(threads);
        for (size_t i = 0; i < threads; ++i) pool.emplace_back(worker);
    }
    return started.load();
}

} // namespace orvel::platform
