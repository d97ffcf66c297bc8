// The one place where the application logs an error and shows it to the user: the log line that
// precedes every presented error, the plain presentation, the error alert with OK and Cancel of
// a long operation, and the batch-error alert through which the file commands ask what to do
// when one file of many failed (Stop, Skip, or Retry / Replace / Rename, optionally "Apply to
// All").
//
// The service is logic: it decides what an answer means and writes the log. The alerts
// themselves are drawn by a VLAlertPresenter that the user interface installs (and tests
// script); without one, nothing is shown, an error alert counts as answered with OK and a
// batch-error alert as closed without a button (Skip).
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "base/vl_described_error.h"

// An error as the user sees it and as the log keeps it.
struct VLError {
    // The sentence shown as the alert's message.
    QString localizedDescription;
    // Everything the program knows about the error (kind, code, path), for the log.
    QString fullDescription;
    // Shown below the message when not empty.
    QString recoverySuggestion;
    // Shown in its place by a batch-error alert whose Skip button is enabled, when not empty: a
    // suggestion that names Skip holds only where Skip can be chosen.
    QString recoverySuggestionWithSkip = {};

    // Describes the exception in flight or stored: VLDescribedError (base/vl_described_error.h),
    // std::filesystem::filesystem_error, then any std::exception by its what().
    static VLError from(const std::exception_ptr& error);
    static VLError from(const std::exception& error);
};

// The answer of a batch-error alert: exactly one of stop, skip and the third button, plus
// applyToAll when the box was ticked. Empty means "not asked yet". Each kind of command has its
// own alias, whose third member is named for its third button.
template <class Tag>
struct VLAlertOptions {
    std::int64_t rawValue = 0;

    static constexpr std::int64_t stopBit = 1;
    static constexpr std::int64_t skipBit = 2;
    static constexpr std::int64_t thirdBit = 4;
    static constexpr std::int64_t applyToAllBit = 8;

    static constexpr VLAlertOptions stop() { return {stopBit}; }
    static constexpr VLAlertOptions skip() { return {skipBit}; }
    static constexpr VLAlertOptions third() { return {thirdBit}; }
    static constexpr VLAlertOptions applyToAll() { return {applyToAllBit}; }

    constexpr bool contains(VLAlertOptions other) const {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr VLAlertOptions operator|(VLAlertOptions other) const {
        return {rawValue | other.rawValue};
    }
    constexpr VLAlertOptions operator&(VLAlertOptions other) const {
        return {rawValue & other.rawValue};
    }
    constexpr void insert(VLAlertOptions other) { rawValue |= other.rawValue; }
    constexpr void remove(VLAlertOptions other) { rawValue &= ~other.rawValue; }
    constexpr bool operator==(const VLAlertOptions&) const = default;
};

struct VLAlertWriteTag {
    static constexpr const char* thirdTitle = "Retry";
};
struct VLAlertCopyTag {
    static constexpr const char* thirdTitle = "Replace";
};
struct VLAlertRenameTag {
    static constexpr const char* thirdTitle = "Rename";
};

// Third member: retry.
using AlertWriteOptions = VLAlertOptions<VLAlertWriteTag>;
// Third member: replace.
using AlertCopyOptions = VLAlertOptions<VLAlertCopyTag>;
// Third member: rename.
using AlertRenameOptions = VLAlertOptions<VLAlertRenameTag>;

// What the user did in an alert.
enum class VLAlertResponse {
    first,   // the first button (Stop, OK); Return chooses it
    second,  // the second button (Skip, Cancel)
    third,   // the third button of a batch-error alert
    other,   // Escape, the window closed, or no answer could be had
};

// How the alerts open now are answered by the program itself (VLAlertPresenter::answerOpenAlerts):
// as nobody there answers them (a batch-error alert with Skip, with Stop where Skip is greyed; an
// error alert with OK) or as a stop of what asks (Stop; an error alert with Cancel). A note is
// closed either way.
enum class VLOpenAlertsAnswer { asNobody, asStop };

// Draws the alerts and runs them modally on the main thread; the user interface implements it.
class VLAlertPresenter {
public:
    virtual ~VLAlertPresenter() = default;

    // Answers every alert it runs now, the innermost first, as `how` says; each returns its
    // answer once the event loops above it have ended. Main thread.
    virtual void answerOpenAlerts(VLOpenAlertsAnswer how) { (void)how; }

    // The application's standard modal error alert (one OK button).
    virtual void presentError(const VLError& error) = 0;
    // An alert with "OK" and "Cancel", in this order; Escape counts as Cancel (second).
    virtual VLAlertResponse runErrorAlert(const VLError& error) = 0;
    // The batch-error alert: "Stop" (default button), "Skip" (enabled only when skipEnabled),
    // `thirdTitle` (no third button when it is empty), and the check box "Apply to All" initially
    // on when applyToAllOn. Answers the response and the box's final state.
    struct BatchAnswer {
        VLAlertResponse response = VLAlertResponse::other;
        bool applyToAll = false;
    };
    virtual BatchAnswer runBatchErrorAlert(const VLError& error, const QString& thirdTitle,
                                           bool skipEnabled, bool applyToAllOn) = 0;
};

// The per-file loop of a write whose failure is answered with the write alert: tries `attempt`
// until it succeeds; after a failure asks with `ask(error, applyToAllOn)`, unless the last answer
// had "Apply to All" on and this is the file's first failure (a retried file that fails again
// always asks). Retry tries again; Skip and Stop end the loop, Stop to be acted on by the
// caller. `answer` carries the last answer from file to file. Answers whether it succeeded.
bool retryUntilDone(const std::function<std::optional<VLError>()>& attempt,
                    const std::function<AlertWriteOptions(const VLError&, bool)>& ask,
                    AlertWriteOptions& answer);

// What became of a file that an undo or redo took back with the write alert: taken back; gone
// (the file no longer exists and was passed, so the step counts as done for it); or left holding
// the change (refused and skipped, or stopped).
enum class VLRestoreOutcome { done, gone, left };

class VLErrorService {
public:
    // The process-wide "Default" log.
    VLErrorService();
    explicit VLErrorService(const QLoggingCategory& log) : log_(&log) {}

    const QLoggingCategory& log() const { return *log_; }

    // The presenter every service uses from now on (none: alerts are not shown). Main thread.
    static void setAlertPresenter(std::shared_ptr<VLAlertPresenter> presenter);
    static std::shared_ptr<VLAlertPresenter> alertPresenter();

    // Nobody is there to answer (a quit asked for again while it is under way, or with no window
    // shown; the display gone): from now on no alert is shown, each is only logged and answered
    // as nobody answers it (a batch-error alert with Skip, with Stop where Skip is greyed; an
    // error alert with OK; a note is only logged). Until set back. Any thread.
    static void setNobodyToAnswer(bool nobody);
    static bool isNobodyToAnswer();
    // Answers the alerts open now as `how` says (VLAlertPresenter::answerOpenAlerts). Main thread.
    static void answerOpenAlerts(VLOpenAlertsAnswer how);

    // Any thread. One line at error level: "<localized description> (<full description>)".
    void logError(const VLError& error) const;
    // Any thread. One line at the default (info) level with the text.
    void logMessage(const QString& text) const;

    // The rest run on the main thread and return once the user has answered.

    // Logs, then shows the error.
    void presentError(const VLError& error) const;
    // Logs, then shows the error with "OK" and "Cancel"; Cancel runs `onCancel` once, OK nothing.
    // Answers whether Cancel was chosen.
    bool showErrorAlert(const VLError& error, const std::function<void()>& onCancel) const;
    // Logs, then asks with the batch-error alert whose third button is "Retry", "Replace" or
    // "Rename".
    AlertWriteOptions showWriteErrorAlert(const VLError& error, bool skipEnabled,
                                          bool applyToAllOn) const;
    AlertCopyOptions showCopyErrorAlert(const VLError& error, bool skipEnabled,
                                        bool applyToAllOn) const;
    // Without `renameOffered` the alert has only Stop and Skip.
    AlertRenameOptions showRenameErrorAlert(const VLError& error, bool skipEnabled,
                                            bool applyToAllOn, bool renameOffered = true) const;
    // The same alert where Skip gives up taking a file's change back for good: Escape and
    // closing the alert stop, as Stop does, and leave the change to a later attempt.
    AlertRenameOptions showNameRestoreErrorAlert(const VLError& error, bool skipEnabled,
                                                 bool applyToAllOn, bool renameOffered) const;

    // The answer for a response and the box's final state: Stop 1, Skip 2, the third button 4,
    // anything else Skip; plus 8 with the box on.
    static std::int64_t answerFor(VLAlertResponse response, bool applyToAll);

private:
    // `dismissStops`: Escape and closing answer Stop rather than Skip.
    std::int64_t showOptionAlert(const VLError& error, const QString& thirdTitle, bool skipEnabled,
                                 bool applyToAllOn, bool dismissStops = false) const;

    const QLoggingCategory* log_;
};
