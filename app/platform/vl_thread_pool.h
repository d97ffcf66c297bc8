// Tasks for a thread pool.
#pragma once

#include <functional>

class QThreadPool;

namespace vlpool {

// Runs `job` on a thread of the pool (the global one when none is given). Every task the program
// gives a pool goes through here, which tells ThreadSanitizer of the hand-over (see
// base/vl_thread_handoff.h).
void start(std::function<void()> job, QThreadPool* pool = nullptr);

}  // namespace vlpool
