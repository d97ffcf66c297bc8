#include "platform/vl_serial_queue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <thread>

#include <pthread.h>

#include "base/vl_thread_handoff.h"

Q_LOGGING_CATEGORY(vlQueueLog, "app.velora.Velora.VLSerialQueue")

struct VLSerialQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool closed = false;
    std::thread::id worker;
};

namespace {

// Jobs submitted to any queue that have not ended yet.
std::atomic<std::int64_t> jobsInFlightCount{0};

void runLogged(const std::function<void()>& job, const QString& label) {
    try {
        job();
    } catch (const std::exception& error) {
        qCCritical(vlQueueLog, "Job on %s failed: %s", qUtf8Printable(label), error.what());
    } catch (...) {
        qCCritical(vlQueueLog, "Job on %s failed", qUtf8Printable(label));
    }
}

// The worker: runs jobs until the queue is closed and empty. It owns the state with the queue,
// so it may outlive the queue object by the jobs still in it.
void work(std::shared_ptr<VLSerialQueue::State> state, QString label) {
    // Linux allows 15 characters for a thread's name: keep the label's end, which names it.
    const QByteArray name = label.right(15).toUtf8();
    pthread_setname_np(pthread_self(), name.constData());
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->closed || !state->jobs.empty(); });
        if (state->jobs.empty())
            return;
        std::function<void()> job = std::move(state->jobs.front());
        state->jobs.pop_front();
        lock.unlock();
        runLogged(job, label);
        job = nullptr;  // captured state goes before the next wait
        jobsInFlightCount.fetch_sub(1);
        lock.lock();
    }
}

}  // namespace

VLSerialQueue::VLSerialQueue(QString label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    // Qt reads its logging rules when the first category is used, and that read is not safe
    // beside the main thread's own start-up: do it here, on the creating thread.
    vlQueueLog();
    std::thread worker(work, state_, label_);
    state_->worker = worker.get_id();
    worker.detach();
}

VLSerialQueue::~VLSerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
    }
    state_->wake.notify_one();
}

void VLSerialQueue::async(std::function<void()> job) {
    jobsInFlightCount.fetch_add(1);
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
    }
    state_->wake.notify_one();
}

void VLSerialQueue::async(VLDispatchGroup& group, std::function<void()> job) {
    group.enter();
    // The group must outlive the job's end even when its owner lets go of it meanwhile.
    std::shared_ptr<VLDispatchGroup> keep = group.shared_from_this();
    async([keep, job = std::move(job)] {
        struct Leave {
            VLDispatchGroup& group;
            ~Leave() { group.leave(); }
        } leave{*keep};
        job();
    });
}

std::int64_t VLSerialQueue::jobsInFlight() {
    return jobsInFlightCount.load();
}

bool VLSerialQueue::isCurrent() const {
    return std::this_thread::get_id() == state_->worker;
}

void VLDispatchGroup::enter() {
    std::lock_guard lock(mutex_);
    ++count_;
}

void VLDispatchGroup::leave() {
    std::unique_lock lock(mutex_);
    --count_;
    fireIfEmptyLocked(lock);
}

void VLDispatchGroup::notify(std::function<void()> block) {
    std::unique_lock lock(mutex_);
    block_ = std::move(block);
    fireIfEmptyLocked(lock);
}

std::int64_t VLDispatchGroup::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

void VLDispatchGroup::fireIfEmptyLocked(std::unique_lock<std::mutex>& lock) {
    if (count_ != 0 || !block_)
        return;
    std::function<void()> block = std::move(block_);
    block_ = nullptr;
    lock.unlock();
    vlmain::post(std::move(block));
}

namespace vlmain {

bool isMainThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

void post(std::function<void()> block) {
    // Queued to the application object: one receiver, so blocks run in the order posted.
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        return;  // no main thread's loop (any more): the block is dropped, as Qt drops it
    QMetaObject::invokeMethod(application,
                              vlhandoff::Handed(application->thread(), std::move(block)),
                              Qt::QueuedConnection);
}

void finishWorkersBeforeExit() {
    constexpr int pollMilliseconds = 5;
    while (VLSerialQueue::jobsInFlight() > 0 ||
           !QThreadPool::globalInstance()->waitForDone(pollMilliseconds)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, pollMilliseconds);
        QThread::msleep(1);
    }
}

void waitForWorkersWithoutEvents() {
    constexpr int pollMilliseconds = 5;
    const QDeadlineTimer deadline(std::chrono::minutes(1));
    while ((VLSerialQueue::jobsInFlight() > 0 ||
            !QThreadPool::globalInstance()->waitForDone(pollMilliseconds)) &&
           !deadline.hasExpired())
        QThread::msleep(1);
}

namespace {

// The waits of workers for blocks on the main thread: one lock and one wake-up for all.
std::mutex blockWaitsMutex;
std::condition_variable blockWaitsWake;
bool mainThreadAbandoned = false;  // under blockWaitsMutex
// Blocks for waiting workers running on the main thread now (nested when an alert's event loop
// runs another's). Main thread only.
int blocksForWorkersRunning = 0;

// One wait: whether the block ran, and whether it is over (ran, or dropped unrun with the event
// that carried it, which a program's end may do).
struct BlockWait {
    bool ran = false;
    bool over = false;
};

// Carried by the posted block in all its copies: once the last goes, the wait is over.
struct BlockWaitEnd {
    explicit BlockWaitEnd(std::shared_ptr<BlockWait> w) : wait(std::move(w)) {}
    BlockWaitEnd(const BlockWaitEnd&) = delete;
    BlockWaitEnd& operator=(const BlockWaitEnd&) = delete;
    ~BlockWaitEnd() { settle(false); }
    void settle(bool ran) {
        {
            const std::lock_guard lock(blockWaitsMutex);
            wait->ran = wait->ran || ran;
            wait->over = true;
        }
        blockWaitsWake.notify_all();
    }
    std::shared_ptr<BlockWait> wait;
};

// Counts a block for a waiting worker while it runs.
struct RunningBlockForWorker {
    RunningBlockForWorker() { ++blocksForWorkersRunning; }
    ~RunningBlockForWorker() { --blocksForWorkersRunning; }
    RunningBlockForWorker(const RunningBlockForWorker&) = delete;
    RunningBlockForWorker& operator=(const RunningBlockForWorker&) = delete;
};

}  // namespace

bool invokeAndWaitImpl(std::function<void()> block) {
    if (isMainThread()) {
        block();
        return true;
    }
    auto wait = std::make_shared<BlockWait>();
    {
        const std::lock_guard lock(blockWaitsMutex);
        if (mainThreadAbandoned)
            return false;
    }
    auto end = std::make_shared<BlockWaitEnd>(wait);
    post([block = std::move(block), end] {
        if (isMainThreadAbandoned())
            return;  // the worker waits no more: what the block refers to may be gone
        {
            const RunningBlockForWorker running;
            block();
        }
        end->settle(true);
    });
    end.reset();
    std::unique_lock lock(blockWaitsMutex);
    blockWaitsWake.wait(lock, [&] { return wait->over || mainThreadAbandoned; });
    return wait->ran;
}

bool isRunningBlockForWorker() {
    return blocksForWorkersRunning > 0;
}

void abandonMainThread() {
    {
        const std::lock_guard lock(blockWaitsMutex);
        mainThreadAbandoned = true;
    }
    blockWaitsWake.notify_all();
}

bool isMainThreadAbandoned() {
    const std::lock_guard lock(blockWaitsMutex);
    return mainThreadAbandoned;
}

}  // namespace vlmain
