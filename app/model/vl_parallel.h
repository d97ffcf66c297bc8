// Work spread over the cores: threads take indexes in ascending order from one shared cursor, so
// that the indexes handed out always form a prefix 0 .. n-1, each of them finished, however
// many threads run and whenever the work is stopped.
#pragma once

#include <cstddef>
#include <functional>

namespace vlparallel {

// The number of threads a caller asking for `requested` gets (0: one per core), never more than
// there are items and at least 1.
int threadCount(int requested, std::size_t items);

// Runs body(index, worker) for the indexes 0 .. count-1 on `threads` threads (worker counts from
// 0; one thread runs on the caller's). Before taking each index a thread asks shouldStop (when
// given); once it says yes no new index is handed out. Returns how many indexes were handed out.
// An exception thrown by a body stops the handing out and is rethrown once every thread ended.
std::size_t forEachInOrder(std::size_t count, int threads, const std::function<bool()>& shouldStop,
                           const std::function<void(std::size_t index, int worker)>& body);

}  // namespace vlparallel
