// Shared pieces of the shell tests: a one-shot timer driven by a hand-moved clock, and waiting
// for the main thread's queued work.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>

#include "shell/vl_open_queue.h"

namespace vlshelltest {

// A clock the test moves by hand; the timers made from it fire when their time has come.
class ManualClock {
public:
    std::chrono::milliseconds now{0};

    // Moves the clock on, firing every shot that falls due on the way.
    void advance(std::chrono::milliseconds by) {
        const auto until = now + by;
        while (pending_ && *pending_ && (*pending_)->due <= until) {
            now = (*pending_)->due;
            auto action = std::move((*pending_)->action);
            pending_->reset();
            action();
        }
        now = until;
    }

    struct Shot {
        std::chrono::milliseconds due;
        std::function<void()> action;
    };

    class Timer final : public VLOneShotTimer {
    public:
        explicit Timer(ManualClock& clock) : clock_(clock) {}
        void start(std::chrono::milliseconds delay, std::function<void()> action) override {
            shot_ = std::make_unique<Shot>(Shot{clock_.now + delay, std::move(action)});
            clock_.pending_ = &shot_;
            ++starts;
        }
        void cancel() override { shot_.reset(); }
        bool isPending() const override { return shot_ != nullptr; }
        int starts = 0;

    private:
        ManualClock& clock_;
        std::unique_ptr<Shot> shot_;
    };

    // One timer per clock: the tests drive one queue or scheduler at a time.
    std::unique_ptr<Timer> makeTimer() { return std::make_unique<Timer>(*this); }

private:
    std::unique_ptr<Shot>* pending_ = nullptr;
};

// Runs the main thread's events until `done` answers true or the time is up.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace vlshelltest
