/*
 * Checks the serial queue and dispatch group: jobs added to one queue run one after another, in
 * order, off the main thread. A group's notify callback runs on the main thread once every job in
 * the group has left it, even when a job throws. Jobs can post to the main thread or block on its
 * answer, and destroying a queue still lets its queued jobs run. All the waiting is done by
 * pumping the main event loop, because notifications and posts arrive through it.
 */
#include "platform/vl_serial_queue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Pumps main-thread events in slices of at most 10 ms for up to 10 s, then checks once more so the
// result shows whether the condition finally held.
bool runUntil(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

TEST(SerialQueueTest, RunsJobsInOrderOffTheMainThreadAndNotifiesWhenTheGroupEmpties) {
    auto queue = std::make_unique<VLSerialQueue>("app.velora.Velora.TestQueue");
    auto group = std::make_shared<VLDispatchGroup>();
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<bool> onWorker{true};
    for (int i = 0; i < 50; ++i) {
        // Each job takes i by value, since the loop variable changes before the jobs run; order is
        // shared across jobs, so the mutex guards it.
        queue->async(*group, [&, i] {
            if (vlmain::isMainThread() || !queue->isCurrent())
                onWorker = false;
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
    }
    bool notified = false;
    bool notifiedOnMain = false;
    group->notify([&] {
        notified = true;
        notifiedOnMain = vlmain::isMainThread();
    });
    ASSERT_TRUE(runUntil([&] { return notified; }));
    EXPECT_TRUE(notifiedOnMain);
    EXPECT_TRUE(onWorker);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[std::size_t(i)], i);
}

TEST(SerialQueueTest, EmptyGroupNotifiesOnTheNextTurnAndAThrowingJobStillLeaves) {
    auto group = std::make_shared<VLDispatchGroup>();
    bool notified = false;
    group->notify([&] { notified = true; });
    // Even with nothing pending, the callback waits for the event loop instead of running inside
    // notify.
    EXPECT_FALSE(notified);  // never synchronously
    ASSERT_TRUE(runUntil([&] { return notified; }));

    VLSerialQueue queue("app.velora.Velora.TestQueue");
    auto second = std::make_shared<VLDispatchGroup>();
    // The job throws, yet the group must still empty and notify.
    queue.async(*second, [] { throw std::runtime_error("job failed"); });
    bool done = false;
    second->notify([&] { done = true; });
    EXPECT_TRUE(runUntil([&] { return done; }));
}

TEST(SerialQueueTest, AJobWaitsForTheMainThreadsAnswerAndPostsKeepTheirOrder) {
    VLSerialQueue queue("app.velora.Velora.TestQueue");
    auto group = std::make_shared<VLDispatchGroup>();
    std::vector<int> seen;  // main thread only
    int answer = 0;
    queue.async(*group, [&] {
        vlmain::post([&] { seen.push_back(1); });
        // invokeAndWait blocks the job until the main thread returns 42. Post 1 was queued
        // earlier, so it runs first, and post 3 is queued only after the answer, so the order is
        // 1, 2, 3.
        answer = vlmain::invokeAndWait([&] {
            seen.push_back(2);
            return 42;
        });
        vlmain::post([&] { seen.push_back(3); });
    });
    bool done = false;
    group->notify([&] { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    // On the main thread itself it runs at once instead of waiting forever.
    EXPECT_EQ(vlmain::invokeAndWait([] { return 7; }), 7);
}

TEST(SerialQueueTest, DestroyingTheQueueLetsQueuedJobsFinish) {
    std::atomic<int> ran{0};
    {
        // The queue is destroyed right after queueing ten slow jobs; all ten must still run.
        VLSerialQueue queue("app.velora.Velora.TestQueue");
        for (int i = 0; i < 10; ++i)
            queue.async([&] {
                QThread::msleep(2);
                ++ran;
            });
    }
    EXPECT_TRUE(runUntil([&] { return ran.load() == 10; }));
}

}  // namespace
