/*
 * Checks the notification center's delivery rules through its public calls alone: which observers
 * a post reaches by name and by object, and in what order. It also checks that a removed token, a
 * destroyed context or a removal made during delivery stops later calls. A post made on a worker
 * thread reaches the observer only once the context's thread handles its events.
 */
#include "platform/vl_notification_center.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>
#include <memory>
#include <thread>

namespace {

// Observers run in the order they were added; an empty name matches every post, and an object
// filter passes only posts carrying that object. So post B with &other reaches only the wildcard
// ("*B"), while post B with &sender gives "B" then "*B".
TEST(VLNotificationCenter, DeliversByNameAndObject) {
    VLNotificationCenter center;
    QObject context;
    int sender = 0, other = 0;
    QStringList seen;
    center.addObserver("A", &context, [&](const VLNotification& n) {
        seen << n.name + ":" + n.userInfo.value("k").toString();
    });
    center.addObserver(
        "B", &context, [&](const VLNotification& n) { seen << n.name; }, &sender);
    center.addObserver("", &context, [&](const VLNotification& n) { seen << "*" + n.name; });

    center.post("A", nullptr, {{"k", "v"}});
    center.post("B", &other);
    center.post("B", &sender);
    EXPECT_EQ(seen, QStringList({"A:v", "*A", "*B", "B", "*B"}));
}

// One observer is removed by its token and the other loses its context, so the post must reach
// neither.
TEST(VLNotificationCenter, RemovedObserversAndDestroyedContextsHearNothing) {
    VLNotificationCenter center;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    QObject keeper;
    const auto token = center.addObserver("A", &keeper, [&](const VLNotification&) { ++calls; });
    center.addObserver("A", context.get(), [&](const VLNotification&) { ++calls; });
    center.removeObserver(token);
    context.reset();
    center.post("A");
    EXPECT_EQ(calls, 0);
}

// The first observer removes the second while the same post is still being delivered, and the
// removal already counts for that post.
TEST(VLNotificationCenter, ObserverMayRemoveAnotherDuringDelivery) {
    VLNotificationCenter center;
    QObject context;
    int secondCalls = 0;
    VLNotificationCenter::Token second = 0;
    center.addObserver("A", &context,
                       [&](const VLNotification&) { center.removeObserver(second); });
    second = center.addObserver("A", &context, [&](const VLNotification&) { ++secondCalls; });
    center.post("A");
    EXPECT_EQ(secondCalls, 0);
}

TEST(VLNotificationCenter, PostFromWorkerIsQueuedToTheContextThread) {
    VLNotificationCenter center;
    QObject context;
    QThread* deliveredOn = nullptr;
    center.addObserver("A", &context,
                       [&](const VLNotification&) { deliveredOn = QThread::currentThread(); });
    // Joining the worker before any event processing shows that the call was queued and not run on
    // the worker.
    std::thread worker([&] { center.post("A"); });
    worker.join();
    EXPECT_EQ(deliveredOn, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveredOn, QThread::currentThread());
}

}  // namespace
