// The hub as the file loader sees it, recording what a load's completion does.
#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

#include "commands/vl_undoable_command.h"
#include "shell/vl_file_loader.h"

namespace vlshelltest {

// Stands in for the load host. Watcher calls change a plain list, and each completion step appends
// its name to steps so a test can check the order of the steps.
class RecordingHost : public VLLoadHost {
public:
    VLOperationLock& operationLock() override { return lock; }
    QList<QUrl> watchedURLs() const override { return watchers; }
    void addWatcher(const QUrl& url) override { watchers.append(url); }
    void removeAllWatchers() override { watchers.clear(); }
    void clearUndoHistory() override {
        steps.append("clearUndo");
        // Saves the watchers as they were when undo history was cleared, so a test can see which
        // watchers were in place at completion.
        watchersAtCompletion = watchers;
    }
    void setPreviousSelectedItemURLs(const QList<QUrl>& urls) override {
        steps.append("select");
        selected = urls;
    }
    void refreshSorting(bool reset) override {
        steps.append("sort");
        resetSortOrder = reset;
    }
    // Records whether the operation lock was still taken when the progress sheet ended.
    void endProgressSheet() override { steps.append(lock.isTaken() ? "end(locked)" : "end"); }

    VLOperationLock lock;
    QList<QUrl> watchers;
    QList<QUrl> watchersAtCompletion;
    QStringList steps;
    QList<QUrl> selected;
    // Holds the last reset flag passed to refreshSorting, and stays false until that is called.
    bool resetSortOrder = false;
};

}  // namespace vlshelltest
