// A serial work queue over a worker thread of its own, a group that tells when the jobs
// submitted in it have all ended, and the hops between a worker and the main thread.
//
// Jobs of one queue run one after another, in the order submitted, on the queue's thread. The
// thread ends once the queue is gone and its last job has run; destroying the queue never waits
// for it, so the main thread never blocks on a worker. The program's end waits for every job of
// every queue (vlmain::finishWorkersBeforeExit), so that none outlives what the exit takes down.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

// The application's bundle identifier; queue labels and log categories start with it.
inline constexpr char VLBundleIdentifier[] = "app.velora.Velora";

class VLDispatchGroup;

class VLSerialQueue {
public:
    // The label names the worker thread (for debuggers and logs), e.g.
    // "app.velora.Velora.WriteTagsQueue".
    explicit VLSerialQueue(QString label);
    ~VLSerialQueue();
    VLSerialQueue(const VLSerialQueue&) = delete;
    VLSerialQueue& operator=(const VLSerialQueue&) = delete;

    const QString& label() const { return label_; }

    void async(std::function<void()> job);
    // Enters the group now and leaves it when the job has ended, also when the job throws (the
    // exception is logged and dropped).
    void async(VLDispatchGroup& group, std::function<void()> job);

    // Whether the calling thread is this queue's worker.
    bool isCurrent() const;
    // The jobs of all queues that are waiting or running now.
    static std::int64_t jobsInFlight();

    // The jobs and the worker's state; shared by the queue and its thread.
    struct State;

private:
    QString label_;
    std::shared_ptr<State> state_;
};

// Counts the jobs in flight; notify() runs its block on the main thread once the count is 0.
// Shared by reference between the submitter and the queue (keep it in a shared_ptr).
class VLDispatchGroup : public std::enable_shared_from_this<VLDispatchGroup> {
public:
    VLDispatchGroup() = default;
    VLDispatchGroup(const VLDispatchGroup&) = delete;
    VLDispatchGroup& operator=(const VLDispatchGroup&) = delete;

    void enter();
    void leave();
    // Queues `block` on the main thread as soon as the group is empty: at once (on the next turn
    // of the main event loop) when it is empty now. One block per group; a later call replaces
    // an earlier one that has not run yet.
    void notify(std::function<void()> block);
    std::int64_t count() const;

private:
    void fireIfEmptyLocked(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::int64_t count_ = 0;
    std::function<void()> block_;
};

namespace vlmain {

// Whether the calling thread is the application's main thread.
bool isMainThread();

// Queues `block` on the main thread and returns at once. Blocks posted from one thread run in
// the order they were posted.
void post(std::function<void()> block);

// After the main event loop has ended, before the shared services go: runs the main thread's
// events until no job of any queue and no task of the global thread pool is left (their blocks
// for the main thread still run meanwhile).
void finishWorkersBeforeExit();

// When the program ends underneath the main thread (abandonMainThread): waits, without running
// any event, until no job of any queue and no task of the global thread pool is left, or a
// minute has passed (a worker that never ends then goes down with the program).
void waitForWorkersWithoutEvents();

// Runs `block` on the main thread and waits for its result. Only for workers: called on the
// main thread it runs the block directly, since waiting there would never end. Once the main
// thread has been given up (abandonMainThread), it answers at once, the block not run, with a
// value-initialised result; so does a wait under way then. Answers whether the block ran.
bool invokeAndWaitImpl(std::function<void()> block);

template <class F>
auto invokeAndWait(F&& block) -> std::invoke_result_t<F&> {
    using Result = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<Result>) {
        invokeAndWaitImpl([&block] { block(); });
    } else {
        std::optional<Result> result;
        if (!invokeAndWaitImpl([&] { result.emplace(block()); }))
            return Result{};
        return std::move(*result);
    }
}

// Whether the main thread is running, now, a block that a worker waits for (invokeAndWait): an
// alert a step asks with. An event loop run meanwhile runs inside that block, and must not wait
// for the worker, which waits for the block's end. Main thread.
bool isRunningBlockForWorker();

// The program is ending underneath the main thread (exit() called from inside the event loop):
// it runs no block any more, so no worker waits for one from now on. Main thread; for good.
void abandonMainThread();
bool isMainThreadAbandoned();

}  // namespace vlmain
