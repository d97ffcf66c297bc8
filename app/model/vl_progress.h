// The unit counts and the cancellation of one long operation, shared between the worker that does
// the work and the sheet that shows it.
//
// Every member may be called from any thread. Workers read isCancelled() between files and add
// what they finished with incrementCompleted(); the progress sheet derives from this class and
// refreshes its bar from the hooks, hopping to the main thread itself.
#pragma once

#include <atomic>
#include <cstdint>

class VLProgress {
public:
    VLProgress() = default;
    virtual ~VLProgress() = default;
    VLProgress(const VLProgress&) = delete;
    VLProgress& operator=(const VLProgress&) = delete;

    std::int64_t completedUnitCount() const { return completed_.load(std::memory_order_relaxed); }
    std::int64_t totalUnitCount() const { return total_.load(std::memory_order_relaxed); }
    void setCompletedUnitCount(std::int64_t count);
    void setTotalUnitCount(std::int64_t count);
    void incrementCompleted(std::int64_t count);

    // While the total is negative, or both counts are 0: an animated bar without a counter.
    bool isIndeterminate() const;
    // Completed over total, 0 while indeterminate; not above 1.
    double fractionCompleted() const;

    // Stays cancelled until reset().
    void cancel();
    virtual bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

    // Counts 0, not cancelled: ready for the next operation.
    void reset();

protected:
    // Called after every change of a count, on the thread that made it.
    virtual void countsDidChange() {}
    // Called once per cancellation, on the thread that cancelled.
    virtual void didCancel() {}

private:
    std::atomic<std::int64_t> completed_{0};
    std::atomic<std::int64_t> total_{0};
    std::atomic<bool> cancelled_{false};
};
