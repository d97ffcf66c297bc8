#include "commands/ui/progress_window_controller.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>

#include "base/ui/vl_app_icons.h"
#include "base/ui/vl_unseen_alert_keys.h"
#include "base/vl_thread_handoff.h"
#include "platform/vl_notification_center.h"
#include "platform/vl_serial_queue.h"

namespace {

// The bar's range: the fraction completed in thousandths.
constexpr int barMaximum = 1000;
// The response that Cancel ends the sheet with; endSheet uses another.
constexpr int cancelResponse = 0;
constexpr int stopResponse = 1;

// A sheet that Escape closes only when it has a Cancel button, and that tells when it closed:
// whether it was the active window then, and whether it ever was since it opened.
class ProgressSheetDialog : public QDialog {
public:
    using Closed = std::function<void(bool wasActive, bool wasEverActive)>;
    ProgressSheetDialog(const bool& cancellable, Closed closed)
        : cancellable_(cancellable), closed_(std::move(closed)) {}
    void reject() override {
        if (cancellable_)
            QDialog::reject();
    }
    void done(int response) override {
        const bool wasActive = isActiveWindow();
        const bool wasEverActive = wasEverActive_ || wasActive;
        wasEverActive_ = false;
        QDialog::done(response);
        if (closed_)
            closed_(wasActive, wasEverActive);
    }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::ActivationChange && isActiveWindow())
            wasEverActive_ = true;
        QDialog::changeEvent(event);
    }

private:
    const bool& cancellable_;
    Closed closed_;
    bool wasEverActive_ = false;
};

}  // namespace

ProgressWindowController::ProgressWindowController(QObject* parent) : QObject(parent) {}

ProgressWindowController::~ProgressWindowController() {
    Q_ASSERT_X(QCoreApplication::instance() == nullptr || vlmain::isMainThread(),
               "~ProgressWindowController", "a progress sheet is destroyed on the main thread");
    delete window_.data();
}

namespace {

// A sheet on its way to the main thread: the block that carries it there destroys it when it
// runs. A block dropped unrun with the program's last events (on the main thread) takes the
// sheet along. The block's last copy may go on the posting thread after the run (Qt counts the
// holders of a queued call itself), so the run, not the last copy, destroys the sheet.
struct SheetOnItsWay {
    explicit SheetOnItsWay(ProgressWindowController* sheet) : sheet(sheet) {}
    ~SheetOnItsWay() { delete sheet; }
    void destroyNow() {
        delete sheet;
        sheet = nullptr;
    }
    SheetOnItsWay(const SheetOnItsWay&) = delete;
    SheetOnItsWay& operator=(const SheetOnItsWay&) = delete;
    ProgressWindowController* sheet;
};

}  // namespace

std::shared_ptr<ProgressWindowController> ProgressWindowController::makeShared() {
    return {new ProgressWindowController, [](ProgressWindowController* sheet) {
                // Without an application there is no main thread's loop and no widget.
                if (vlmain::isMainThread() || QCoreApplication::instance() == nullptr) {
                    delete sheet;
                    return;
                }
                vlmain::post([owner = std::make_shared<SheetOnItsWay>(sheet)] {
                    owner->destroyNow();
                });
            }};
}

QDialog* ProgressWindowController::window() {
    if (!window_)
        loadWindow();
    return window_.data();
}

void ProgressWindowController::loadWindow() {
    // The keyboard goes back to the window when the sheet had it, and when a short operation
    // ended the sheet before it ever became active (the window had it before): otherwise the
    // user went elsewhere meanwhile, and it stays there.
    window_ = new ProgressSheetDialog(hasCancelButton_, [this](bool wasActive, bool wasEverActive) {
        if (wasActive || (!wasEverActive && hostWasActive_))
            focusBeforeSheet_.returnFocus(window_.data());
    });
    // A sheet window that goes first takes the sheet with it: forget the parts.
    connect(window_.data(), &QObject::destroyed, this, [this] {
        imageView_ = messageLabel_ = informativeLabel_ = nullptr;
        progressBar_ = nullptr;
        cancelButton_ = nullptr;
    });
    window_->setAccessibleName(tr("Progress"));
    window_->setWindowModality(Qt::WindowModal);

    imageView_ = new QLabel(window_.data());
    // The icon only adorns the sheet: a screen reader hears nothing for it.
    imageView_->setProperty("decorative", true);
    // A sheet made without an icon shows the application's.
    const QIcon icon = !icon_.isNull() ? icon_ : vlApplicationIcon();
    imageView_->setPixmap(icon.pixmap(48, 48));

    messageLabel_ = new QLabel(messageText_, window_.data());
    messageLabel_->setAccessibleDescription(tr("Message"));
    QFont bold = messageLabel_->font();
    bold.setBold(true);
    messageLabel_->setFont(bold);
    informativeLabel_ = new QLabel(informativeText_, window_.data());
    informativeLabel_->setAccessibleDescription(tr("Progress details"));

    progressBar_ = new QProgressBar(window_.data());
    progressBar_->setAccessibleName(tr("Progress"));
    progressBar_->setTextVisible(false);
    progressBar_->setMinimumWidth(320);
    refreshBar();

    cancelButton_ = new QPushButton(tr("Cancel"), window_.data());
    cancelButton_->setAccessibleName(tr("Cancel"));
    cancelButton_->setAutoDefault(false);
    cancelButton_->setVisible(hasCancelButton_);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(cancelButton_); });

    auto* texts = new QVBoxLayout;
    texts->addWidget(messageLabel_);
    texts->addWidget(informativeLabel_);
    texts->addWidget(progressBar_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    texts->addLayout(buttons);
    auto* layout = new QHBoxLayout(window_.data());
    layout->addWidget(imageView_, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);

    connect(window_.data(), &QDialog::finished, this, &ProgressWindowController::sheetDidEnd);
}

void ProgressWindowController::beginSheet(const QString& message,
                                          const std::optional<QString>& informativeText) {
    messageText_ = message;
    informativeText_ = informativeText.value_or(message);
    sinceBegin_.start();
    if (!sheetWindow_)
        return;
    window();  // loads the parts
    // The texts of this operation, also when the window was loaded for an earlier one.
    messageLabel_->setText(messageText_);
    informativeLabel_->setText(informativeText_);
    cancelButton_->setVisible(hasCancelButton_);
    refreshBar();
    const quint64 run = ++sheetRun_;
    if (showDelay_ <= 0) {
        openSheet();
        return;
    }
    QTimer::singleShot(showDelay_, this, [this, run] { openDelayedSheet(run); });
}

int ProgressWindowController::millisecondsBeforeQuestion() const {
    qint64 wait = 0;
    if (showDelay_ > 0 && sinceBegin_.isValid())
        wait = showDelay_ - sinceBegin_.elapsed();
    // While the user types (into the panel), the question waits for a pause, as the sheet waits
    // for the double click. Typing into a cell waits for nothing: the question then comes up
    // beside it without the keyboard.
    const int typing =
        vlunseenkeys::isTypingBesideAlerts() ? 0 : vlunseenkeys::millisecondsUntilTypingPause();
    return int(std::max<qint64>({0, wait, typing}));
}

void ProgressWindowController::showOn(QWidget* window) {
    if (window == nullptr || (window_ && window_->isVisible()))
        return;
    sheetWindow_ = window;
    // The delayed opening is the one that waits for an alert to be answered.
    const bool alertUp = QApplication::activeModalWidget() || vlunseenkeys::isAlertBesideTyping();
    const int delay = std::exchange(showDelay_, alertUp ? 1 : 0);
    beginSheet(messageText_, informativeText_);
    showDelay_ = delay;
    refreshCounter();
}

void ProgressWindowController::openDelayedSheet(quint64 run) {
    if (run != sheetRun_ || !sheetWindow_)
        return;
    // An alert the run put up meanwhile keeps the keyboard and the mouse: a sheet opened now
    // would cover it and take its input. The sheet opens once it has been answered; so while an
    // alert waits beside the user's typing (the sheet would take the keys), and while what the
    // user began waits for the run's end.
    QWidget* modal = QApplication::activeModalWidget();
    if ((modal && modal != window_.data()) || vlunseenkeys::isAlertBesideTyping() ||
        (openingHeld_ && openingHeld_())) {
        constexpr int retryMilliseconds = 50;
        QTimer::singleShot(retryMilliseconds, this, [this, run] { openDelayedSheet(run); });
        return;
    }
    openSheet();
}

void ProgressWindowController::openSheet() {
    QDialog* sheet = window();
    // Where the keyboard was, to go back there when the sheet closes.
    focusBeforeSheet_ = VLFocusReturn(sheetWindow_, QApplication::focusWidget());
    hostWasActive_ = sheetWindow_->window()->isActiveWindow();
    sheet->setParent(sheetWindow_, Qt::Sheet);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->addActions(reachableActions_);
    sheet->open();
}

void ProgressWindowController::endSheet() {
    ++sheetRun_;
    if (sheetWindow_ && window_ && window_->isVisible())
        window_->done(stopResponse);
    sheetWindow_ = nullptr;
    reset();
}

void ProgressWindowController::cancel(QObject*) {
    if (window_ && window_->isVisible() && window_->parentWidget() != nullptr)
        window_->done(cancelResponse);
}

void ProgressWindowController::sheetDidEnd(int response) {
    if (response != cancelResponse)
        return;
    VLNotificationCenter::shared().post(QString::fromLatin1(VLProgressCancelledNotification),
                                        static_cast<const void*>(this));
    VLProgress::cancel();
}

void ProgressWindowController::countsDidChange() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, vlhandoff::Handed(thread(), [this] { countsDidChange(); }),
            Qt::QueuedConnection);
        return;
    }
    refreshBar();
    refreshCounter();
}

void ProgressWindowController::refreshBar() {
    if (!progressBar_)
        return;
    if (isIndeterminate()) {
        progressBar_->setRange(0, 0);  // an animated bar without a value
        return;
    }
    progressBar_->setRange(0, barMaximum);
    progressBar_->setValue(int(fractionCompleted() * barMaximum + 0.5));
}

void ProgressWindowController::refreshCounter() {
    // The counter replaces the informative line from the first completed unit on.
    if (!informativeLabel_ || isIndeterminate() || completedUnitCount() <= 0)
        return;
    informativeLabel_->setText(tr("%1 of %2", "{completedUnit} of {totalUnit}")
                                   .arg(completedUnitCount())
                                   .arg(totalUnitCount()));
}
