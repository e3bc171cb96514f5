#pragma once
// Runs work(i) for every index on up to `width` threads and calls done(i) in
// index order as soon as every index before it finished, so results, counts
// and progress come out as a one-at-a-time run would give them. Once `cancel`
// is cancelled no further index starts; done() is then not called past the
// first index that never ran. work() must not throw.
#include <atomic>
#include <cstddef>
#include <vector>

#include "platform/cancel_flag.h"
#include "platform/parallel_for.h"

namespace orvel::vault {

template <class Work, class Done>
void runInOrder(size_t count, size_t width, const platform::CancelFlag& cancel, Work&& work, Done&& done) {
    // One thread at a time calls done(): whoever finds no other doing it. The
    // others go back to work instead of queueing on a lock; the one calling
    // done() looks again for each finish announced meanwhile.
    std::vector<std::atomic<char>> finished(count);
    std::atomic<size_t> announced{0};
    size_t next = 0; // only the thread calling done() touches it
    platform::parallelFor(count, width, cancel, [&](size_t index) {
        work(index);
        finished[index].store(1, std::memory_order_release);
        if (announced.fetch_add(1, std::memory_order_acq_rel) != 0) return;
        for (size_t seen = 1; seen != 0;) {
            while (next < count && finished[next].load(std::memory_order_acquire)) done(next++);
            seen = announced.fetch_sub(seen, std::memory_order_acq_rel) - seen;
        }
    });
}

} // namespace orvel::vault
