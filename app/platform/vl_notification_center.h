// The program's notification center: a poster names a notification, optionally the object it
// concerns and a user-info map; every observer registered for that name (and that object, when
// it asked for one) is called.
//
// An observer belongs to a context object and is called on the context's thread: at once when
// the post is made there, queued otherwise. It is removed when its context is destroyed or when
// its token is removed. A context is destroyed on its own thread (as every QObject should be).
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct VLNotification {
    QString name;
    const void* object = nullptr;  // what the notification concerns; compared, never used
    QVariantMap userInfo;
};

class VLNotificationCenter {
public:
    using Observer = std::function<void(const VLNotification&)>;
    using Token = std::uint64_t;

    // The one center the windows and services of the program share.
    static VLNotificationCenter& shared();

    VLNotificationCenter() = default;
    VLNotificationCenter(const VLNotificationCenter&) = delete;
    VLNotificationCenter& operator=(const VLNotificationCenter&) = delete;

    // An empty name observes every notification; a null object observes every poster.
    Token addObserver(const QString& name, QObject* context, Observer observer,
                      const void* object = nullptr);
    void removeObserver(Token token);

    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

private:
    struct Entry;
    void removeEntriesOf(QObject* context);

    std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    Token nextToken_ = 1;
};
