#include "base/ui/vl_unseen_alert_keys.h"

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <QWindow>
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

    struct Typist {
        QPointer<QObject> owner;
        vlunseenkeys::TypingBesideAlerts typing;
    };
    void addTypist(Typist typist) { typists_.push_back(std::move(typist)); }
    bool isTyping() {
        const std::vector<Typist>& typists = livingTypists();
        return std::any_of(typists.begin(), typists.end(),
                           [](const Typist& typist) { return typist.typing.typing(); });
    }
    // Whether the control takes the keys and clicks of typing that goes on now.
    bool holdsTyping(const QWidget& control) {
        const std::vector<Typist>& typists = livingTypists();
        return std::any_of(typists.begin(), typists.end(), [&](const Typist& typist) {
            return typist.typing.typing() && typist.typing.holds(control);
        });
    }
    void endTyping() {
        // Copied: an end may add or drop typists.
        const std::vector<Typist> typists = livingTypists();
        for (const Typist& typist : typists) {
            if (typist.owner && typist.typing.typing())
                typist.typing.end();
        }
    }
    // The alerts shown beside the typing now.
    int alertsBesideTyping = 0;

private:
    std::vector<Typist>& livingTypists() {
        std::erase_if(typists_, [](const Typist& typist) { return !typist.owner; });
        return typists_;
    }

    std::optional<qint64> lastTyping_;
    QElapsedTimer clock_ = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    std::optional<qint64> lastKeyPressed_;
    std::vector<Taker> takers_;
    std::vector<Typist> typists_;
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

// Shows an alert beside the user's typing, without modality and without the keyboard, until it
// takes the keyboard (bringForward).
class BesideTyping : public QObject {
public:
    BesideTyping(QDialog& alert, InputWatch& watch)
        : alert_(&alert), watch_(&watch), keyboardWindow_(QApplication::activeWindow()) {
        ++watch.alertsBesideTyping;
        alert.setWindowModality(Qt::NonModal);
        alert.setAttribute(Qt::WA_ShowWithoutActivating, true);
        alert.installEventFilter(this);
        // On the application: the window's command keys go to its actions.
        QCoreApplication::instance()->installEventFilter(this);
        // The typing ends by a key or a click that the owner of the typing handles; its state is
        // looked at often enough that the alert comes forward as the user stops.
        constexpr int lookMilliseconds = 50;
        connect(&look_, &QTimer::timeout, this, [this] {
            if (!watch_ || !watch_->isTyping())
                bringForward();
        });
        look_.start(lookMilliseconds);
    }
    ~BesideTyping() override {
        if (watch_)
            --watch_->alertsBesideTyping;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!alert_)
            return false;
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::WindowActivate:
                if (watched->isWidgetType() && isOnAlert(*static_cast<QWidget*>(watched)))
                    return !forward_ && alertInput(*static_cast<QWidget*>(watched), *event);
                break;
            default:
                break;
        }
        if (event->type() == QEvent::Shortcut) {
            // A question asked over the alert (the quit's) keeps its own keys.
            const QWidget* active = QApplication::activeWindow();
            if (forward_ ||
                (active && active != alert_ && active->windowModality() != Qt::NonModal))
                return false;
            // A command key (Ctrl+S, Ctrl+Q, a menu's key) is no typing: the alert comes
            // forward with the keyboard instead, and the command waits for its answer.
            bringForward();
            return true;
        }
        QWidget* target = inputTarget(*watched, *event);
        if (!target || isOnAlert(*target) || !isElsewhere(*target))
            return false;
        // Modal by now; input that a kept click began (the context menu of a right click) goes
        // nowhere either.
        if (forward_)
            return true;
        return inputBesideAlert(*target, *event);
    }

private:
    bool isOnAlert(const QWidget& widget) const {
        return &widget == alert_ || alert_->isAncestorOf(&widget);
    }

    // Input that reaches the alert before it has come forward.
    bool alertInput(QWidget& receiver, QEvent& event) {
        switch (event.type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
                return keptFromAlert(receiver, static_cast<QKeyEvent&>(event));
            case QEvent::MouseButtonPress:
                clicked_ = true;
                return false;
            case QEvent::MouseButtonRelease:
                // A click on a button answers the alert; anywhere else it gives it the keyboard.
                QTimer::singleShot(0, this, [this] { bringForward(); });
                return false;
            case QEvent::WindowActivate:
                // Activated on showing (a window system that activates every new window), not by
                // the user: the keyboard goes back where the typing is.
                if (&receiver == alert_ && !clicked_ && keyboardWindow_ &&
                    keyboardWindow_->isVisible())
                    keyboardWindow_->activateWindow();
                return false;
            default:
                return false;
        }
    }

    // Input elsewhere than on the alert while it waits beside the typing: the typing's own keys
    // and clicks go on; anything else ends the typing and brings the alert forward, and does
    // nothing more. True keeps the event from its receiver.
    bool inputBesideAlert(QWidget& target, QEvent& event) {
        const bool typing = watch_ && watch_->isTyping();
        const bool command = event.type() == QEvent::KeyPress &&
                             isCommandKey(target, static_cast<const QKeyEvent&>(event));
        if (typing && watch_->holdsTyping(target) && !command)
            return false;
        if (typing) {
            // A release, a drag moving on: nothing begins by it.
            if (!beginsInput(event))
                return false;
            // A command key asks for the alert as a window's shortcut does; the typing stays
            // for after its answer. Anything else was aimed away from the typing: it ends.
            if (!command)
                watch_->endTyping();
        }
        // The typing ended (by its own Return, Escape or Tab, or just now): the alert takes the
        // keyboard at once, before a key meant for it goes elsewhere.
        bringForward();
        return true;
    }

    static bool beginsInput(const QEvent& event) {
        switch (event.type()) {
            case QEvent::KeyPress:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::DragEnter:
            case QEvent::Drop:
            case QEvent::TabletPress:
                return true;
            default:
                return false;
        }
    }

    // The control an input event is for: the widget it is sent to, or for an event that reaches
    // a window first, the control under the pointer or with the window's keyboard (a click is
    // kept from the window before it moves the keyboard to the control clicked). None for an
    // event that is no input.
    static QWidget* inputTarget(QObject& receiver, QEvent& event) {
        const bool keys = event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease;
        if (!keys && !beginsInput(event) && event.type() != QEvent::MouseButtonRelease &&
            event.type() != QEvent::DragMove && event.type() != QEvent::TabletRelease)
            return nullptr;
        if (receiver.isWidgetType())
            return static_cast<QWidget*>(&receiver);
        auto* window = qobject_cast<QWindow*>(&receiver);
        if (!window)
            return nullptr;
        const QWidgetList topLevels = QApplication::topLevelWidgets();
        const auto top = std::find_if(topLevels.cbegin(), topLevels.cend(), [&](const QWidget* w) {
            return w->windowHandle() == window;
        });
        if (top == topLevels.cend())
            return nullptr;
        QWidget* control = nullptr;
        if (keys)
            control = (*top)->focusWidget();
        else if (event.isSinglePointEvent())
            control = (*top)->childAt(static_cast<QSinglePointEvent&>(event).position().toPoint());
        else if (event.type() == QEvent::DragEnter || event.type() == QEvent::DragMove ||
                 event.type() == QEvent::Drop)
            control = (*top)->childAt(static_cast<QDropEvent&>(event).position().toPoint());
        return control ? control : *top;
    }

    // Whether the control is in a window the alert keeps input from: the window typed into and
    // any other window left open, not a question asked over the alert (the quit's), which is
    // modal. A popup (a menu) belongs to the window it opened from.
    static bool isElsewhere(const QWidget& control) {
        const QWidget* window = control.window();
        while (window->windowType() == Qt::Popup && window->parentWidget())
            window = window->parentWidget()->window();
        return window->windowModality() == Qt::NonModal;
    }

    // A key with Ctrl, Alt or Meta that reaches the window where the user types and that the
    // control typed into does not take as typing (Ctrl+A selects its text, Ctrl+S does not): a
    // command whose action is greyed while the write runs (Save) brings the alert forward too.
    bool isCommandKey(QWidget& receiver, const QKeyEvent& key) const {
        constexpr Qt::KeyboardModifiers commandModifiers =
            Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
        if (!(key.modifiers() & commandModifiers) || !keyboardWindow_ ||
            receiver.window() != keyboardWindow_)
            return false;
        switch (key.key()) {
            case Qt::Key_Control:
            case Qt::Key_Alt:
            case Qt::Key_AltGr:
            case Qt::Key_Meta:
            case Qt::Key_Shift:
            case Qt::Key_Super_L:
            case Qt::Key_Super_R:
                return false;  // held down for the key that comes with it
            default:
                break;
        }
        QKeyEvent probe(QEvent::ShortcutOverride, key.key(), key.modifiers(), key.text(),
                        key.isAutoRepeat(), key.count());
        probe.ignore();
        QCoreApplication::sendEvent(&receiver, &probe);
        return !probe.isAccepted();
    }

    // A key that reaches the alert although it did not take the keyboard (a window system that
    // activates every new window) goes on where the typing is.
    bool keptFromAlert(QWidget& receiver, QKeyEvent& key) {
        if (clicked_ || !isOnAlert(receiver))
            return false;
        if (key.type() == QEvent::ShortcutOverride) {
            key.ignore();
            return true;
        }
        if (!keyboardWindow_)
            return false;
        QWidget* typing = keyboardWindow_->focusWidget();
        QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.text(), key.isAutoRepeat(),
                       key.count());
        QCoreApplication::sendEvent(typing ? typing : keyboardWindow_.data(), &copy);
        return true;
    }

    void bringForward() {
        if (forward_ || !alert_ || !alert_->isVisible())
            return;
        forward_ = true;
        look_.stop();
        // Modality is taken on showing.
        alert_->hide();
        alert_->setAttribute(Qt::WA_ShowWithoutActivating, false);
        alert_->setWindowModality(Qt::ApplicationModal);
        alert_->show();
        alert_->raise();
        alert_->activateWindow();
    }

    QPointer<QDialog> alert_;
    QPointer<InputWatch> watch_;
    QPointer<QWidget> keyboardWindow_;
    QTimer look_;
    bool clicked_ = false;
    bool forward_ = false;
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

void setTypingBesideAlerts(QObject* owner, TypingBesideAlerts typing) {
    if (InputWatch* watch = InputWatch::shared())
        watch->addTypist({owner, std::move(typing)});
}

bool isTypingBesideAlerts() {
    InputWatch* watch = InputWatch::shared();
    return watch && watch->isTyping();
}

int runBesideTyping(QDialog& alert) {
    InputWatch* watch = InputWatch::shared();
    if (!watch || !watch->isTyping())
        return alert.exec();
    QEventLoop loop;
    QObject::connect(&alert, &QDialog::finished, &loop, &QEventLoop::quit);
    {
        const BesideTyping beside(alert, *watch);
        alert.show();
        loop.exec();
    }
    return alert.result();
}

bool isAlertBesideTyping() {
    const InputWatch* watch = InputWatch::shared();
    return watch && watch->alertsBesideTyping > 0;
}

}  // namespace vlunseenkeys
