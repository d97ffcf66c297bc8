// Hand-offs of work between threads through a queue that ThreadSanitizer cannot see into.
//
// Qt's event queues and its thread pool order a poster's work before the receiver's with Qt's
// own locks, which a Qt built without the sanitizer does not show it: every capture of a block
// posted to the main thread (made on the worker, read and freed on the main thread) would be
// reported as a race. The program says where it hands work over: handOver(channel) on the
// posting thread just before the work enters the queue, takeOver(channel) on the receiving
// thread before the work runs. A channel is any address standing for one queue (the receiving
// thread's, say). Outside a ThreadSanitizer build both are empty.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define VELORA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELORA_THREAD_SANITIZER 1
#endif
#endif

#include <utility>

#ifdef VELORA_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace vlhandoff {

// What the calling thread did so far happens before the work that takeOver(channel) begins.
inline void handOver([[maybe_unused]] const void* channel) {
#ifdef VELORA_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(channel));
#endif
}

// Everything done before each handOver(channel) so far happens before what the calling thread
// does next.
inline void takeOver([[maybe_unused]] const void* channel) {
#ifdef VELORA_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(channel));
#endif
}

// A block carried to another thread inside a Qt queue. Every copy of it that the queue makes
// (in the queue's own object, on the posting thread) is made before the hand-over, so that the
// receiving thread may read and free it; the block takes the work over when it runs. The
// channel is the receiving queue's: its thread (a QThread), or its thread pool. The copy itself
// is handed over by its own address too, as the channel is read from it.
template <class Block>
class Handed {
public:
    Handed(const void* channel, Block block) : channel_(channel), block_(std::move(block)) {
        handOverCopy();
    }
    Handed(const Handed& other) : channel_(other.channel_), block_(other.block_) { handOverCopy(); }
    Handed(Handed&& other) noexcept : channel_(other.channel_), block_(std::move(other.block_)) {
        handOverCopy();
    }
    Handed& operator=(const Handed&) = delete;
    Handed& operator=(Handed&&) = delete;
    // The queue's copy may be let go of on the posting thread, after the run (Qt counts the
    // holders of a queued call with atomics of its own): the run happens before.
    ~Handed() { takeOver(this); }

    void operator()() {
        takeOver(this);
        takeOver(channel_);
        block_();
        handOver(this);
    }

private:
    void handOverCopy() {
        handOver(this);
        handOver(channel_);
    }

    const void* channel_;
    Block block_;
};

}  // namespace vlhandoff
