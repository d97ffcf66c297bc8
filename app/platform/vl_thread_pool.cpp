#include "platform/vl_thread_pool.h"

#include <QRunnable>
#include <QThreadPool>
#include <utility>

#include "base/vl_thread_handoff.h"

namespace vlpool {

namespace {

// A task made and handed over whole before the pool sees it; the pool deletes it after its run.
class HandedTask : public QRunnable {
public:
    HandedTask(const QThreadPool* pool, std::function<void()> job)
        : pool_(pool), job_(std::move(job)) {}
    void run() override {
        vlhandoff::takeOver(pool_);
        job_();
    }

private:
    const QThreadPool* pool_;
    std::function<void()> job_;
};

}  // namespace

void start(std::function<void()> job, QThreadPool* pool) {
    if (pool == nullptr)
        pool = QThreadPool::globalInstance();
    auto* task = new HandedTask(pool, std::move(job));
    vlhandoff::handOver(pool);
    pool->start(task);
}

}  // namespace vlpool
