// What must be settled before the list, the tag panel's rows or a command's files change: the
// tag panel's typed edits and covers and a cell edit still open in the list are written to the
// files they were typed for (each as its own undoable step), a dialog, sheet or alert that is
// open has closed, and, before a load, the user agreed to drop a history that left files
// unrestored. Every road asks here: the loads (Open, Add, Reload, drops, a second start), every
// command of the menus, the toolbar and the list's context menu (the Delete key and Sort By among
// them) and a change of the panel's rows in the preferences.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class VLMainViewController;

class VLSettleGate : public QObject {
    Q_OBJECT

public:
    explicit VLSettleGate(VLMainViewController& hub);

    // Whether the panel holds typed edits or covers not yet written, or a cell editor holds a
    // text other than its cell's.
    bool hasTypedEdits() const;

    // Writes the typed edits as the user would have them written: the panel's edits to the
    // files they were typed for (one "Write Tag" step), then an open cell edit as Return writes
    // it (its own "Set <column>" step). `then` is told once, after those writes and their sheet
    // have ended, whether everything reached its files; at once with true when nothing is typed.
    // An edit left unwritten goes back where it was typed (the panel, dirty; the cell's editor).
    void writeTypedEditsFirst(std::function<void(bool written)> then);

    // Before a command: a command that writes typed text first (`selector`, see
    // writesTypedTextFirst()) runs once the typed edits are written, and not when they could not
    // be. Answers false when the caller is to run it at once.
    bool settleBeforeCommand(const QString& selector, std::function<void()> run);
    // The same for an item that is no command of the hub (Open in the list's context menu).
    bool settleBefore(std::function<void()> run);
    // Before Save and Force Save: an open cell editor's text is written first; `run` runs once
    // that has ended, and not when it could not be written (the editor opens again with it).
    // False when no cell editor holds typed text: the caller runs it at once.
    bool settleCellEditBefore(std::function<void()> run);

    // Before a load; the caller holds the operation lock. When an undo left files unrestored,
    // the user is asked first (`isReload` names the road; Cancel abandons the load), then the
    // typed edits are written (the write takes the lock for itself, and the load takes it back
    // once the write has ended and settles again). `proceed` is called with the lock held once
    // everything is settled; `abandon` when the load is not to happen, with whether the lock is
    // still held.
    void settleBeforeLoad(bool isReload, std::function<void()> proceed,
                          std::function<void(bool holdsLock)> abandon);

    // Before the tag panel shows other rows: its typed edits are written first, then `rebuild`
    // runs. When they could not be written the panel keeps its rows, and its edits, until they
    // are written or dropped.
    void settleBeforePanelRebuild(std::function<void()> rebuild);

    // Whether files handed over from outside may replace or join the list now: no dialog,
    // sheet or alert is open and no load or command holds the operation lock.
    bool mayOpenNow() const;

private:
    void settleLoad(bool isReload, bool historyDropAgreed, std::function<void()> proceed,
                    std::function<void(bool holdsLock)> abandon);
    // Takes the lock and runs `then`; while another operation holds it, tries again a moment
    // later.
    void whenLockFree(std::function<void()> then);
    void writePanelEdits(std::function<void(bool written)> then);

    VLMainViewController& hub_;
    // A rebuild of the panel's rows waits for the typed edits' write or drop.
    bool rebuildWaiting_ = false;
};
