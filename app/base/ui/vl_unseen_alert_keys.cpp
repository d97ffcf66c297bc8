#include "base/ui/vl_unseen_alert_keys.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr char inputWatchName[] = "unseenAlertKeysInputWatch";

// A key or click of the user's, with the time stamp of its input event (0: none given, as for
// events a program sends itself). Keys with Ctrl, Alt or Meta are commands, not typing.
std::optional<qint64> typingTime(const QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
                return std::nullopt;
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            break;
        default:
            return std::nullopt;
    }
    const auto stamp = qint64(static_cast<const QInputEvent*>(event)->timestamp());
    if (stamp == 0)
        return std::nullopt;
    return stamp;
}

class InputWatch : public QObject {
public:
    explicit InputWatch(QObject* application) : QObject(application) {
        setObjectName(QString::fromLatin1(inputWatchName));
        application->installEventFilter(this);
    }

    static InputWatch* shared() {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return nullptr;
        if (auto* watch = application->findChild<InputWatch*>(QString::fromLatin1(inputWatchName),
                                                              Qt::FindDirectChildrenOnly))
            return watch;
        return new InputWatch(application);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (const std::optional<qint64> stamp = typingTime(event)) {
            lastTyping_ = stamp;
            if (event->type() == QEvent::KeyPress)
                lastKeyPressed_ = clock_.elapsed();
        }
        return false;
    }

    std::optional<qint64> lastTyping() const { return lastTyping_; }
    // Milliseconds since the last key of typing reached the application, by its own clock.
    std::optional<qint64> sinceKeyPressed() const {
        if (!lastKeyPressed_)
            return std::nullopt;
        return clock_.elapsed() - *lastKeyPressed_;
    }

    struct Taker {
        QPointer<QObject> owner;
        std::function<bool(const QKeyEvent&)> take;
    };
    void handToTakers(const QKeyEvent& key) {
        std::erase_if(takers_, [](const Taker& taker) { return !taker.owner; });
        for (auto taker = takers_.rbegin(); taker != takers_.rend(); ++taker) {
            if (taker->take(key))
                return;
        }
    }
    void addTaker(Taker taker) { takers_.push_back(std::move(taker)); }

private:
    std::optional<qint64> lastTyping_;
    QElapsedTimer clock_ = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    std::optional<qint64> lastKeyPressed_;
    std::vector<Taker> takers_;
};

// Watches the keys that reach one alert while it is shown.
class AlertKeys : public QObject {
public:
    explicit AlertKeys(QWidget* alert) : QObject(alert), alert_(alert) {
        // On the application: the keys go to the alert's buttons.
        QCoreApplication::instance()->installEventFilter(this);
        // Shown already (installed late): the typing before now counts.
        if (alert->isVisible())
            noteShown();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == alert_ && event->type() == QEvent::Show) {
            noteShown();
            return false;
        }
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        auto* receiver = qobject_cast<QWidget*>(watched);
        if (!receiver || !alert_ || (receiver != alert_ && !alert_->isAncestorOf(receiver)))
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::KeyRelease)
            return keptKeys_.remove(key->key());
        const std::optional<qint64> stamp = typingTime(event);
        const bool typedOn = stamp && chainEnd_ && *stamp - *chainEnd_ < typingGap;
        if (!typedOn) {
            // A pause, or a command key: from now on the keys answer the alert.
            chainEnd_.reset();
            return false;
        }
        chainEnd_ = std::max(*chainEnd_, *stamp);
        keptKeys_.insert(key->key());
        if (InputWatch* watch = InputWatch::shared())
            watch->handToTakers(*key);
        return true;
    }

private:
    static constexpr qint64 typingGap = vlunseenkeys::typingGapMilliseconds;

    void noteShown() {
        if (InputWatch* watch = InputWatch::shared())
            chainEnd_ = watch->lastTyping();
        keptKeys_.clear();
    }

    QPointer<QWidget> alert_;
    // The time of the last key or click of the typing that goes on from before the alert
    // showed; none once it has paused.
    std::optional<qint64> chainEnd_;
    // The keys whose press was kept: their release is kept too.
    QSet<int> keptKeys_;
};

}  // namespace

namespace vlunseenkeys {

void watchInput() {
    InputWatch::shared();
}

int millisecondsUntilTypingPause() {
    const InputWatch* watch = InputWatch::shared();
    const std::optional<qint64> since = watch ? watch->sinceKeyPressed() : std::nullopt;
    if (!since || *since >= typingGapMilliseconds)
        return 0;
    return int(typingGapMilliseconds - *since);
}

void keepTypingFrom(QWidget* alert) {
    if (!alert || !QCoreApplication::instance())
        return;
    watchInput();
    new AlertKeys(alert);
}

void setTaker(QObject* owner, std::function<bool(const QKeyEvent&)> take) {
    if (InputWatch* watch = InputWatch::shared())
        watch->addTaker({owner, std::move(take)});
}

}  // namespace vlunseenkeys
