#include "shell/ui/vl_settle_gate.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <optional>

#include "filelist/ui/vl_file_view_controller.h"
#include "shell/ui/vl_main_view_controller.h"
#include "shell/ui/vl_quit_guard.h"
#include "shell/vl_hub_menus.h"
#include "tagpanel/ui/vl_tag_panel_view_controller.h"

namespace {

constexpr int lockRetryMilliseconds = 100;

}  // namespace

VLSettleGate::VLSettleGate(VLMainViewController& hub) : QObject(&hub), hub_(hub) {}

bool VLSettleGate::hasTypedEdits() const {
    const VLTagPanelViewController* panel = hub_.tagPanelViewController();
    const VLFileViewController* list = hub_.fileViewController();
    return (panel && panel->isDirty()) || (list && list->hasUnsavedCellEdit());
}

void VLSettleGate::writeTypedEditsFirst(std::function<void(bool written)> then) {
    QPointer<VLFileViewController> list = hub_.fileViewController();
    // The cell's editor closes unwritten while the panel's edits are written: their write shows
    // the list anew, which would end the edit behind the write.
    std::optional<VLHeldCellEdit> held;
    if (list && list->hasUnsavedCellEdit())
        held = list->holdCellEdit();
    writePanelEdits([list, held, then = std::move(then)](bool written) {
        if (!held || !list) {
            then(written);
            return;
        }
        if (!written) {
            list->resumeCellEdit(*held);
            then(false);
            return;
        }
        // A text that is not written comes back into its editor.
        list->writeCellEdit(*held, then);
    });
}

void VLSettleGate::writePanelEdits(std::function<void(bool written)> then) {
    VLTagPanelViewController* panel = hub_.tagPanelViewController();
    VLFileViewController* list = hub_.fileViewController();
    if (!panel || !panel->isDirty() || !list) {
        then(true);
        return;
    }
    QPointer<VLSettleGate> self(this);
    // Told on the next turn of the event loop: the write's sheet closes right after its end.
    const auto ended = [self, then](bool wroteEveryFile) {
        if (self)
            QTimer::singleShot(0, self, [then, wroteEveryFile] { then(wroteEveryFile); });
    };
    if (!list->commitPendingTagPanelEdits(ended))
        then(false);
}

bool VLSettleGate::settleBeforeCommand(const QString& selector, std::function<void()> run) {
    if (writesCellTextFirst(selector))
        return settleCellEditBefore(std::move(run));
    if (!writesTypedTextFirst(selector))
        return false;
    return settleBefore(std::move(run));
}

bool VLSettleGate::settleCellEditBefore(std::function<void()> run) {
    QPointer<VLFileViewController> list = hub_.fileViewController();
    if (!list || !list->hasUnsavedCellEdit())
        return false;
    const std::optional<VLHeldCellEdit> held = list->holdCellEdit();
    if (!held)
        return false;
    QPointer<VLSettleGate> self(this);
    // A text that is not written comes back into its editor, and `run` does not run.
    list->writeCellEdit(*held, [self, run = std::move(run)](bool written) {
        if (self && written)
            run();
    });
    return true;
}

bool VLSettleGate::settleBefore(std::function<void()> run) {
    if (!hasTypedEdits())
        return false;
    QPointer<VLSettleGate> self(this);
    writeTypedEditsFirst([self, run = std::move(run)](bool written) {
        if (self && written)
            run();
    });
    return true;
}

void VLSettleGate::settleBeforeLoad(bool isReload, std::function<void()> proceed,
                                    std::function<void(bool holdsLock)> abandon) {
    settleLoad(isReload, false, std::move(proceed), std::move(abandon));
}

void VLSettleGate::settleLoad(bool isReload, bool historyDropAgreed, std::function<void()> proceed,
                              std::function<void(bool holdsLock)> abandon) {
    QPointer<VLSettleGate> self(this);
    // The load empties the undo history: a change that an undo could not take back from some
    // files would stay in them for good.
    if (!historyDropAgreed) {
        const QStringList unrestored = hub_.commandRunner().filesLeftToRestore();
        if (!unrestored.isEmpty()) {
            VLQuitGuard::askBeforeDroppingHistory(
                unrestored, isReload ? VLHistoryDrop::reload : VLHistoryDrop::open,
                hub_.hostWindow(), [self, isReload, proceed, abandon](bool goOn) {
                    if (!self)
                        return;
                    if (!goOn) {
                        abandon(true);
                        return;
                    }
                    self->settleLoad(isReload, true, proceed, abandon);
                });
            return;
        }
    }
    // The typed edits belong to the files listed now: they are written there before the list
    // changes, the edits parked for files a save skipped too. The write takes the lock for
    // itself; the load takes it back once the write has ended, and settles again (the panel may
    // hold new edits by then).
    if (hasTypedEdits() || hub_.hasParkedEdits()) {
        hub_.operationLock().release();
        writeTypedEditsFirst([self, isReload, proceed, abandon](bool written) {
            if (!self)
                return;
            const auto settled = [self, isReload, proceed, abandon](bool written) {
                if (!self)
                    return;
                if (!written) {
                    abandon(false);
                    return;
                }
                self->whenLockFree([self, isReload, proceed, abandon] {
                    if (self)
                        self->settleLoad(isReload, true, proceed, abandon);
                });
            };
            if (written)
                self->hub_.writeParkedEdits(settled);
            else
                settled(false);
        });
        return;
    }
    proceed();
}

void VLSettleGate::settleBeforePanelRebuild(std::function<void()> rebuild) {
    VLTagPanelViewController* panel = hub_.tagPanelViewController();
    if (!panel || !panel->isDirty()) {
        rebuild();
        return;
    }
    // One rebuild after the write shows the newest rows.
    if (rebuildWaiting_)
        return;
    rebuildWaiting_ = true;
    QPointer<VLSettleGate> self(this);
    writePanelEdits([self, rebuild](bool) {
        if (!self)
            return;
        // A write that left files unwritten brought their edits back into the panel: its rows,
        // one of which may hold them, stay until the edits are written or dropped.
        const auto rebuildOnceSettled = std::make_shared<std::function<void()>>();
        *rebuildOnceSettled = [self, rebuild, weak = std::weak_ptr(rebuildOnceSettled)] {
            if (!self)
                return;
            VLTagPanelViewController* panel = self->hub_.tagPanelViewController();
            if (panel && (panel->isDirty() || self->hub_.operationLock().isTaken())) {
                if (const auto again = weak.lock())
                    QTimer::singleShot(lockRetryMilliseconds, self, [again] { (*again)(); });
                return;
            }
            self->rebuildWaiting_ = false;
            rebuild();
        };
        // Kept alive by its own pending shots until it has run.
        QTimer::singleShot(0, self, [rebuildOnceSettled] { (*rebuildOnceSettled)(); });
    });
}

bool VLSettleGate::mayOpenNow() const {
    return QApplication::activeModalWidget() == nullptr && !hub_.operationLock().isTaken();
}

void VLSettleGate::whenLockFree(std::function<void()> then) {
    if (hub_.operationLock().tryAcquire()) {
        then();
        return;
    }
    QTimer::singleShot(lockRetryMilliseconds, this,
                       [this, then = std::move(then)]() mutable { whenLockFree(std::move(then)); });
}
