/*
 * Keeps the counts and the cancellation flag in atomics and calls the hooks after each change, so
 * a subclass refreshes on whichever thread made it.
 */
#include "model/vl_progress.h"

#include <algorithm>

void VLProgress::setCompletedUnitCount(std::int64_t count) {
    completed_.store(count, std::memory_order_relaxed);
    countsDidChange();
}

void VLProgress::setTotalUnitCount(std::int64_t count) {
    total_.store(count, std::memory_order_relaxed);
    countsDidChange();
}

void VLProgress::incrementCompleted(std::int64_t count) {
    completed_.fetch_add(count, std::memory_order_relaxed);
    countsDidChange();
}

bool VLProgress::isIndeterminate() const {
    const std::int64_t total = totalUnitCount();
    // A total of 0 with some units completed counts as determinate, and fractionCompleted then
    // gives 0.
    return total < 0 || (total == 0 && completedUnitCount() == 0);
}

double VLProgress::fractionCompleted() const {
    const std::int64_t total = totalUnitCount();
    if (isIndeterminate() || total == 0)
        return 0.0;
    return std::min(1.0, double(completedUnitCount()) / double(total));
}

void VLProgress::cancel() {
    // The exchange lets only the first of racing cancel() calls run didCancel.
    if (!cancelled_.exchange(true, std::memory_order_acq_rel))
        didCancel();
}

void VLProgress::reset() {
    cancelled_.store(false, std::memory_order_release);
    completed_.store(0, std::memory_order_relaxed);
    total_.store(0, std::memory_order_relaxed);
    countsDidChange();
}
