/*
 * Turns exceptions into VLError values and sends every error through one log line before any alert
 * is shown. The installed presenter and the "nobody to answer" flag are process-wide state shared
 * by every service instance: the presenter sits behind a mutex, and the flag is atomic so any
 * thread may set it. All batch alerts go through showOptionAlert, which maps the presenter's
 * response onto the option bits through answerFor. The typed show…ErrorAlert wrappers differ only
 * in the third button's title and, for name restore, in what a dismissal means. retryUntilDone
 * drives one file's attempts with those answers.
 */
#include "platform/vl_error_service.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "base/vl_default_log.h"

namespace {

// Guards installedPresenter. alertPresenter hands out a shared_ptr copy under the lock, so a
// presenter that is replaced while an alert runs stays alive until that alert returns.
std::mutex presenterMutex;
std::shared_ptr<VLAlertPresenter> installedPresenter;
// Atomic rather than under presenterMutex because it is read on every alert and set from any
// thread.
std::atomic<bool> nobodyToAnswer{false};

QString tr(const char* text) {
    return QCoreApplication::translate("VLErrorService", text);
}

}  // namespace

VLError VLError::from(const std::exception& error) {
    // Checked first, so a described error's own texts win over the generic what() fallback at the
    // end.
    if (const auto* described = dynamic_cast<const VLDescribedError*>(&error)) {
        return {described->localizedDescription(), described->fullDescription(),
                described->recoverySuggestion(), described->recoverySuggestionWithSkip()};
    }
    if (const auto* system = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        const QString path = QString::fromStdString(system->path1().string());
        const QString reason = QString::fromLocal8Bit(system->code().message());
        // Only the file name is shown to the user, and the full path goes to the log. For example,
        // "/a/b.mp3" failing with "No such file or directory" is shown as: The file "b.mp3" could
        // not be opened: No such file or directory.
        QString shown = path.isEmpty() ? reason
                                       : tr("The file \"%1\" could not be opened: %2.")
                                             .arg(QFileInfo(path).fileName(), reason);
        return {shown,
                QStringLiteral("filesystem_error(code: %1, path: \"%2\", what: \"%3\")")
                    .arg(system->code().value())
                    .arg(path, QString::fromLocal8Bit(system->what())),
                {}};
    }
    const QString what = QString::fromLocal8Bit(error.what());
    return {what, what, {}};
}

VLError VLError::from(const std::exception_ptr& error) {
    try {
        // Rethrowing recovers the stored exception's dynamic type, so the overload above can
        // inspect it.
        std::rethrow_exception(error);
    } catch (const std::exception& known) {
        return from(known);
    } catch (...) {
        const QString unknown = tr("An unknown error occurred.");
        return {unknown, QStringLiteral("unknown exception"), {}};
    }
}

VLErrorService::VLErrorService() : log_(&vlDefaultLog()) {}

void VLErrorService::setAlertPresenter(std::shared_ptr<VLAlertPresenter> presenter) {
    std::lock_guard lock(presenterMutex);
    installedPresenter = std::move(presenter);
}

std::shared_ptr<VLAlertPresenter> VLErrorService::alertPresenter() {
    std::lock_guard lock(presenterMutex);
    return installedPresenter;
}

void VLErrorService::setNobodyToAnswer(bool nobody) {
    nobodyToAnswer = nobody;
}

bool VLErrorService::isNobodyToAnswer() {
    return nobodyToAnswer;
}

void VLErrorService::answerOpenAlerts(VLOpenAlertsAnswer how) {
    if (const auto presenter = alertPresenter())
        presenter->answerOpenAlerts(how);
}

void VLErrorService::logError(const VLError& error) const {
    qCCritical(*log_, "%s (%s)", qUtf8Printable(error.localizedDescription),
               qUtf8Printable(error.fullDescription));
}

void VLErrorService::logMessage(const QString& text) const {
    qCInfo(*log_, "%s", qUtf8Printable(text));
}

void VLErrorService::presentError(const VLError& error) const {
    logError(error);
    // While nobody can answer, the presenter is taken as null, so the error is only logged.
    if (auto presenter = nobodyToAnswer ? nullptr : alertPresenter())
        presenter->presentError(error);
}

bool VLErrorService::showErrorAlert(const VLError& error,
                                    const std::function<void()>& onCancel) const {
    logError(error);
    const auto presenter = nobodyToAnswer ? nullptr : alertPresenter();
    if (!presenter)
        return false;
    // Only the second response counts as Cancel. OK, `other`, and the early return above all
    // answer false and leave onCancel unrun.
    if (presenter->runErrorAlert(error) != VLAlertResponse::second)
        return false;
    if (onCancel)
        onCancel();
    return true;
}

// Maps a response to exactly one action bit. For example, third with the box on gives 4 | 8 = 12,
// and other with the box off gives Skip, 2.
std::int64_t VLErrorService::answerFor(VLAlertResponse response, bool applyToAll) {
    std::int64_t answer = 0;
    switch (response) {
        case VLAlertResponse::first:
            answer = AlertWriteOptions::stopBit;
            break;
        case VLAlertResponse::third:
            answer = AlertWriteOptions::thirdBit;
            break;
        case VLAlertResponse::second:
        case VLAlertResponse::other:
            answer = AlertWriteOptions::skipBit;
            break;
    }
    return applyToAll ? answer | AlertWriteOptions::applyToAllBit : answer;
}

std::int64_t VLErrorService::showOptionAlert(const VLError& error, const QString& thirdTitle,
                                             bool skipEnabled, bool applyToAllOn,
                                             bool dismissStops) const {
    logError(error);
    // Skip where it is enabled, else Stop, and never with Apply to All. A later file therefore
    // runs through the log-and-answer path again instead of reusing this answer.
    if (nobodyToAnswer)
        return answerFor(skipEnabled ? VLAlertResponse::second : VLAlertResponse::first, false);
    const auto presenter = alertPresenter();
    const VLAlertResponse dismissed =
        dismissStops ? VLAlertResponse::first : VLAlertResponse::other;
    // Without a presenter, the box's initial state is kept. With the default dismissStops this
    // gives Skip, 2, or 10 when applyToAllOn is set.
    if (!presenter)
        return answerFor(dismissed, applyToAllOn);
    VLError shown = error;
    // The Skip-naming suggestion replaces the plain one only when Skip can actually be pressed.
    if (skipEnabled && !error.recoverySuggestionWithSkip.isEmpty())
        shown.recoverySuggestion = error.recoverySuggestionWithSkip;
    const VLAlertPresenter::BatchAnswer answer =
        presenter->runBatchErrorAlert(shown, thirdTitle, skipEnabled, applyToAllOn);
    const VLAlertResponse response =
        answer.response == VLAlertResponse::other ? dismissed : answer.response;
    return answerFor(response, answer.applyToAll);
}

AlertWriteOptions VLErrorService::showWriteErrorAlert(const VLError& error, bool skipEnabled,
                                                      bool applyToAllOn) const {
    return {showOptionAlert(error, tr(VLAlertWriteTag::thirdTitle), skipEnabled, applyToAllOn)};
}

AlertCopyOptions VLErrorService::showCopyErrorAlert(const VLError& error, bool skipEnabled,
                                                    bool applyToAllOn) const {
    return {showOptionAlert(error, tr(VLAlertCopyTag::thirdTitle), skipEnabled, applyToAllOn)};
}

AlertRenameOptions VLErrorService::showRenameErrorAlert(const VLError& error, bool skipEnabled,
                                                        bool applyToAllOn,
                                                        bool renameOffered) const {
    const QString thirdTitle = renameOffered ? tr(VLAlertRenameTag::thirdTitle) : QString();
    return {showOptionAlert(error, thirdTitle, skipEnabled, applyToAllOn)};
}

AlertRenameOptions VLErrorService::showNameRestoreErrorAlert(const VLError& error, bool skipEnabled,
                                                             bool applyToAllOn,
                                                             bool renameOffered) const {
    const QString thirdTitle = renameOffered ? tr(VLAlertRenameTag::thirdTitle) : QString();
    // Passes dismissStops, so closing the alert stops the restore instead of skipping the file for
    // good.
    return {showOptionAlert(error, thirdTitle, skipEnabled, applyToAllOn, true)};
}

bool retryUntilDone(const std::function<std::optional<VLError>()>& attempt,
                    const std::function<AlertWriteOptions(const VLError&, bool)>& ask,
                    AlertWriteOptions& answer) {
    // isRetry is false only on the first attempt for this file. Every later pass is a retry, so it
    // asks the user.
    for (bool isRetry = false;; isRetry = true) {
        const std::optional<VLError> error = attempt();
        if (!error)
            return true;
        const bool applyToAllOn = answer.contains(AlertWriteOptions::applyToAll());
        // On a file's first failure, an earlier answer carrying Apply to All is reused without
        // asking. For example, 10 (Skip and Apply to All) ends the loop at once, while 12 (Retry
        // and Apply to All) tries once more and asks if that attempt also fails.
        if (isRetry || !applyToAllOn)
            answer = ask(*error, applyToAllOn);
        // The answer stays in `answer` so the next file can reuse it.
        if (!answer.contains(AlertWriteOptions::third()))
            return false;  // Stop or Skip
    }
}
