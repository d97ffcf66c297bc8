// The folders a command's runs made on their way (a rename or move into a folder that did not
// exist), kept so that the opposite run takes them back: an undo removes the folders that the
// command's execute and redo runs made, a redo those that its undo runs made (a file's old
// folder made again because it was gone), each once it is empty again, deepest first. Only
// folders a run made are listed: a folder that existed before is never removed, nor one that
// holds anything (it stays listed for the next such run).
//
// Touched only by the command's runs, one at a time, on the run's queue.
#pragma once

#include <vector>

#include "commands/vl_undoable_command.h"
#include "platform/vl_file_operations.h"

class VLMadeFolders {
public:
    // Where a run of that kind lists the folders it makes.
    std::vector<VLMadeFolder>* listFor(VLRunKind run) {
        return run == VLRunKind::undo ? &madeByUndo_ : &madeForward_;
    }
    // At the end of a run: removes what the runs of the other kind made, where it is empty.
    void takeBackAfter(VLRunKind run) {
        vlfileops::removeMadeFolders(run == VLRunKind::undo ? madeForward_ : madeByUndo_);
    }

private:
    std::vector<VLMadeFolder> madeForward_;
    std::vector<VLMadeFolder> madeByUndo_;
};
