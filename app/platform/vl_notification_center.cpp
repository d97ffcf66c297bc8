/*
 * Keeps a mutex-guarded list of shared observer entries, each holding a token, a name and object
 * filter, a context and a hook on that context's destruction. Posting collects the matching
 * entries under the lock. It queues a call to the context of each entry that lives on another
 * thread, and calls the same-thread entries after releasing the lock. Each call checks the entry's
 * removed flag first, so removal by token or by destruction of the context stops calls that have
 * not run yet.
 */
#include "platform/vl_notification_center.h"

#include <QThread>
#include <algorithm>
#include <atomic>

#include "base/vl_thread_handoff.h"

struct VLNotificationCenter::Entry {
    Token token;
    QString name;
    const void* object;
    QObject* context;
    Observer observer;
    QMetaObject::Connection destroyedConnection;
    // Set under the lock but read without it by queued calls on other threads, hence atomic. A
    // queued call that still holds the entry after it was erased sees true and does nothing.
    std::atomic<bool> removed{false};

    bool observes(const VLNotification& notification) const {
        return (name.isEmpty() || name == notification.name) &&
               (object == nullptr || object == notification.object);
    }
};

VLNotificationCenter& VLNotificationCenter::shared() {
    static VLNotificationCenter center;
    return center;
}

VLNotificationCenter::Token VLNotificationCenter::addObserver(const QString& name, QObject* context,
                                                              Observer observer,
                                                              const void* object) {
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->object = object;
    entry->context = context;
    entry->observer = std::move(observer);
    std::lock_guard lock(mutex_);
    entry->token = nextToken_++;
    // Connected without a receiver, so it runs directly on the thread that destroys the context
    // and drops all of that context's entries there. Removing the token first disconnects it.
    entry->destroyedConnection = QObject::connect(context, &QObject::destroyed,
                                                  [this, context] { removeEntriesOf(context); });
    entries_.push_back(entry);
    return entry->token;
}

void VLNotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [token](const auto& entry) { return entry->token == token; });
    if (found == entries_.end())
        return;
    (*found)->removed = true;
    QObject::disconnect((*found)->destroyedConnection);
    entries_.erase(found);
}

void VLNotificationCenter::removeEntriesOf(QObject* context) {
    std::lock_guard lock(mutex_);
    // The destroyed connection is left alone here because its sender is the context now being
    // destroyed.
    std::erase_if(entries_, [context](const auto& entry) {
        if (entry->context != context)
            return false;
        entry->removed = true;
        return true;
    });
}

void VLNotificationCenter::post(const QString& name, const void* object,
                                const QVariantMap& userInfo) {
    const VLNotification notification{name, object, userInfo};
    std::vector<std::shared_ptr<Entry>> direct;
    {
        // Queued calls are handed over under the lock, so a context being destroyed on its own
        // thread either still receives the event (which Qt then drops) or is no longer listed.
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_) {
            if (!entry->observes(notification))
                continue;
            // Same-thread entries are called after the lock is released. Other entries are queued
            // to their context with a copy of the shared entry, so the removed flag stays readable
            // after the entry is erased.
            if (entry->context->thread() == QThread::currentThread()) {
                direct.push_back(entry);
            } else {
                QMetaObject::invokeMethod(
                    entry->context,
                    vlhandoff::Handed(entry->context->thread(),
                                      [entry, notification] {
                                          if (!entry->removed)
                                              entry->observer(notification);
                                      }),
                    Qt::QueuedConnection);
            }
        }
    }
    // Called outside the lock: an observer may post, add or remove observers itself.
    for (const auto& entry : direct) {
        if (!entry->removed)
            entry->observer(notification);
    }
}
