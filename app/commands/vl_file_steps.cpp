/*
 * Keeps each step of a batch in one of two maps keyed by its batch position; markDone and
 * markUndone each erase the index from the other map, so a step is never in both. Undo lists read
 * the done map highest position first, redo lists the undone map lowest first.
 */
#include "commands/vl_file_steps.h"

void VLFileSteps::clear() {
    done_.clear();
    undone_.clear();
}

void VLFileSteps::markDone(const VLFileStep& step) {
    undone_.erase(step.index);
    done_[step.index] = step;
}

void VLFileSteps::markUndone(std::size_t index, const QString& at) {
    const auto found = done_.find(index);
    // A step not done (never made, or already undone) is left as it is.
    if (found == done_.end())
        return;
    VLFileStep step = found->second;
    step.from = at;
    done_.erase(found);
    undone_[index] = step;
}

std::vector<VLFileStep> VLFileSteps::toUndo() const {
    std::vector<VLFileStep> steps;
    steps.reserve(done_.size());
    for (auto step = done_.rbegin(); step != done_.rend(); ++step) steps.push_back(step->second);
    return steps;
}

QStringList pathsBeforeSteps(const std::vector<VLFileStep>& steps, std::size_t first, bool undo) {
    QStringList paths;
    for (std::size_t i = first; i < steps.size(); ++i)
        paths.append(undo ? steps[i].to : steps[i].from);
    return paths;
}

QStringList VLFileSteps::donePaths() const {
    QStringList paths;
    for (const auto& [index, step] : done_) paths.append(step.to);
    return paths;
}

std::vector<VLFileStep> VLFileSteps::toRedo() const {
    std::vector<VLFileStep> steps;
    steps.reserve(undone_.size());
    for (const auto& [index, step] : undone_) steps.push_back(step);
    return steps;
}
