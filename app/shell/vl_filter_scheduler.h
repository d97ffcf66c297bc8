// Turns what the user types into the filter field into filter runs: each text starts a run a
// quarter of a second later that replaces any run still pending, an unchanged text starts none,
// and clearing the field runs the filter with none. A run that falls due asks its gate first and
// waits, asking again every quarter of a second, while the gate holds it back. Runs happen off
// the main thread; the list hears "MetadataFilteredFiles" on the main thread afterwards. The
// texts sent are remembered as the recent filters ("Filters", newest first).
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "shell/vl_open_queue.h"

class Preferences;
class VLMetadataService;

// The recent filters stored under "Filters", newest first, without repeats, at most `limit`.
class VLRecentFilters {
public:
    static constexpr int limit = 10;

    explicit VLRecentFilters(Preferences& preferences) : preferences_(preferences) {}
    QStringList list() const;
    // Moves the text to the front (an empty text is not remembered).
    void add(const QString& text);
    void clear();

private:
    Preferences& preferences_;
};

class VLFilterScheduler {
public:
    static constexpr std::chrono::milliseconds delay{250};
    // Runs a filter job off the main thread.
    using Executor = std::function<void(std::function<void()>)>;
    // Asked on the main thread when a run falls due (`firstAsk`) and again after each delay
    // while it answers false: whether the run may go ahead now.
    using Gate = std::function<bool(bool firstAsk)>;

    // The default executor runs each job on Qt's global thread pool.
    VLFilterScheduler(VLMetadataService& model, std::unique_ptr<VLOneShotTimer> timer,
                      Executor executor = {});
    ~VLFilterScheduler();

    // The field sent its text: an empty text does nothing; a text other than the one scheduled
    // last is scheduled.
    void filter(const QString& text);
    // The field was cleared: a run without filter.
    void searchFieldDidEndSearching();
    // Cancels the pending run and schedules one with `expression`.
    void scheduleFilter(const std::optional<QString>& expression);
    void setGate(Gate gate) { gate_ = std::move(gate); }

    const std::optional<QString>& filterString() const { return filterString_; }

private:
    // The run with `expression` when the gate lets it go, else asked again a delay later.
    void runWhenOpen(const std::optional<QString>& expression, bool firstAsk);

    VLMetadataService& model_;
    std::unique_ptr<VLOneShotTimer> timer_;
    Executor executor_;
    Gate gate_;
    std::optional<QString> filterString_;
    // Cleared when the scheduler goes, so a run still queued does nothing.
    std::shared_ptr<bool> alive_;
};
