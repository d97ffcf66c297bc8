// What a batch rename or move did, file by file, so that its undo and redo can take each step
// back or make it again in the right order: an undo takes the steps back last first (a name the
// batch gave up and took again is free once the later step is undone), a redo makes them again
// first first. A step that could not be taken back stays done, and a later undo tries it again.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <map>
#include <vector>

// One file moved: the file at position `index` of the batch went from `from` to `to`; `replaced`
// when it took the place of another item there (kept aside by the command).
struct VLFileStep {
    std::size_t index = 0;
    QString from;
    QString to;
    bool replaced = false;
};

// Where the files of `steps` from `first` on stand before a walk over them: where a redo takes
// each from, or where an undo finds it. A stopped walk names them as not reached.
QStringList pathsBeforeSteps(const std::vector<VLFileStep>& steps, std::size_t first, bool undo);

class VLFileSteps {
public:
    // The batch's first run is made again from scratch: nothing done, nothing undone.
    void clear();
    // The step is done (by the first run or a redo), and no longer undone.
    void markDone(const VLFileStep& step);
    // The step at `index` was taken back, the file now being at `at` (its old path, or another
    // free name next to it); its redo moves it from there.
    void markUndone(std::size_t index, const QString& at);

    // The step at `index` has nothing left to take back or make again (its file is gone):
    // neither done nor undone any more.
    void forget(std::size_t index) {
        done_.erase(index);
        undone_.erase(index);
    }

    // The steps done, last first: what an undo takes back.
    std::vector<VLFileStep> toUndo() const;
    // The steps taken back, first first: what a redo makes again.
    std::vector<VLFileStep> toRedo() const;
    bool hasDone() const { return !done_.empty(); }
    // Where the files of the steps done are now, first first.
    QStringList donePaths() const;
    bool isDone(std::size_t index) const { return done_.contains(index); }
    bool hasUndone() const { return !undone_.empty(); }
    // The steps taken back leave the batch: no redo makes them again.
    void forgetUndone() { undone_.clear(); }

private:
    // By the position in the batch, which is the order of the first run.
    std::map<std::size_t, VLFileStep> done_;
    std::map<std::size_t, VLFileStep> undone_;
};
