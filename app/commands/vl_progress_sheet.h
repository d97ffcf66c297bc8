// The progress sheet as the commands see it: the unit counts and the cancellation of VLProgress,
// plus showing and ending the sheet. ProgressWindowController is the window that implements it;
// without a window (tests, a command whose earlier run detached the sheet) the same calls count
// and cancel without showing anything.
//
// beginSheet and endSheet run on the main thread.
#pragma once

#include <QString>
#include <optional>

#include "model/vl_progress.h"

// Posted with the sheet as object when the user cancels through the sheet.
inline constexpr char VLProgressCancelledNotification[] = "VLProgress.progressCancelled";

class VLProgressSheet : public VLProgress {
public:
    // Shows the sheet on the window it was given with the message and, below it, the
    // informative text (the message again when none is given; an empty text counts as given).
    // Shows nothing once the sheet has no parent window any more.
    virtual void beginSheet(const QString& message,
                            const std::optional<QString>& informativeText = std::nullopt) = 0;
    // Ends the sheet without cancelling, forgets the parent window (so that a later beginSheet
    // shows nothing) and starts a fresh progress: counts 0, not cancelled.
    virtual void endSheet() = 0;
    // How much longer, in milliseconds, a question of the run (a file's alert) waits before it
    // shows: what is left of a delay the sheet has before it opens, or until the user pauses
    // typing. Main thread.
    virtual int millisecondsBeforeQuestion() const { return 0; }
};
