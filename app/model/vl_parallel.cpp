/*
 * Spreads numbered work items over helper threads and the calling thread, each claiming the next
 * index from one atomic cursor. The first exception thrown by a body is kept and stops further
 * claims. It is rethrown only after every helper has joined. When a thread cannot be created,
 * fewer workers share the work.
 */
#include "model/vl_parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vlparallel {

int threadCount(int requested, std::size_t items) {
    // A request of 0 or less takes the core count, which may read 0, hence the floor of 1; 8 cores
    // and 3 items give 3 threads, and 0 items give 1.
    std::size_t threads =
        requested > 0 ? std::size_t(requested) : std::max(1u, std::thread::hardware_concurrency());
    threads = std::min(threads, items);
    return int(std::max<std::size_t>(threads, 1));
}

std::size_t forEachInOrder(std::size_t count, int threads, const std::function<bool()>& shouldStop,
                           const std::function<void(std::size_t, int)>& body) {
    std::atomic<std::size_t> cursor{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorMutex;

    const auto work = [&](int worker) {
        while (!failed.load(std::memory_order_relaxed)) {
            if (shouldStop && shouldStop())
                return;
            const std::size_t index = cursor.fetch_add(1, std::memory_order_relaxed);
            if (index >= count)
                return;
            try {
                body(index, worker);
            } catch (...) {
                const std::lock_guard lock(errorMutex);
                if (!firstError)
                    firstError = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
                return;
            }
        }
    };

    std::vector<std::thread> helpers;
    helpers.reserve(std::size_t(std::max(threads - 1, 0)));
    for (int worker = 1; worker < threads; ++worker) {
        try {
            helpers.emplace_back(work, worker);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones running share the work
        }
    }
    work(0);
    for (auto& helper : helpers) helper.join();

    if (firstError)
        std::rethrow_exception(firstError);
    // Each thread that runs out bumps the cursor once past count, so 5 items on 3 threads end at
    // 8, which is why it is capped.
    return std::min(cursor.load(), count);
}

}  // namespace vlparallel
