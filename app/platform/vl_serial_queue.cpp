#include "platform/vl_serial_queue.h"

#include <QCoreApplication>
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
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(block), Qt::QueuedConnection);
}

void finishWorkersBeforeExit() {
    constexpr int pollMilliseconds = 5;
    while (VLSerialQueue::jobsInFlight() > 0 ||
           !QThreadPool::globalInstance()->waitForDone(pollMilliseconds)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, pollMilliseconds);
        QThread::msleep(1);
    }
}

void invokeAndWaitImpl(std::function<void()> block) {
    if (isMainThread()) {
        block();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(block),
                              Qt::BlockingQueuedConnection);
}

}  // namespace vlmain
