#pragma once
// Runs work(i) for every index on up to `width` threads and calls done(i) in
// index order as soon as every index before it finished, so results, counts
// and progress come out as a one-at-a-time run would give them. Once `cancel`
// is cancelled no further index starts; done() is then not called past the
// first index that never ran. work() must not throw.
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/cancel_flag.h"
#include "platform/parallel_for.h"

namespace orvel::vault {

template <class Work, class Done>
void runInOrder(size_t count, size_t width, const platform::CancelFlag& cancel, Work&& work, Done&& done) {
    std::mutex lock;
    std::vector<char> finished(count, 0);
    size_t next = 0;
    platform::parallelFor(count, width, cancel, [&](size_t index) {
        work(index);
        std::lock_guard guard(lock);
        finished[index] = 1;
        while (next < count && finished[next]) done(next++);
    });
}

} // namespace orvel::vault
