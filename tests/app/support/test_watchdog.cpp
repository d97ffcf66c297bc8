/*
 * Installs a GoogleTest listener that records the running test's name and start time under one
 * mutex, while its own thread wakes each second to check whether that test has passed its limit.
 * When it has, the thread prints the test's name, asks the main thread for a description of its
 * state through a queued call, waits at most five seconds for the answer, and aborts the program.
 * The destructor sets the stop flag and joins the thread.
 */
#include "app/support/test_watchdog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace velora_test {
namespace {

using Clock = std::chrono::steady_clock;

// A missing, non-numeric, zero or negative value gives 300 seconds, so setting "0" does not turn
// the watchdog off.
std::chrono::seconds caseLimit() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("VELORA_TEST_CASE_LIMIT", &ok);
    return std::chrono::seconds(ok && seconds > 0 ? seconds : 300);
}

class Watchdog : public testing::EmptyTestEventListener {
public:
    // thread_ is declared last, so it starts only after limit_, mutex_ and the other members are
    // built; declaring it earlier would let watch() read members that do not exist yet.
    explicit Watchdog(std::function<QString()> describe)
        : describe_(std::move(describe)), limit_(caseLimit()), thread_([this] { watch(); }) {}
    ~Watchdog() override {
        {
            // The flag is set under the lock that watch() holds while it checks it; notify_all
            // only cuts the one-second wait short, since the loop would see the flag after at most
            // one second anyway.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void OnTestStart(const testing::TestInfo& test) override {
        std::lock_guard lock(mutex_);
        // The clock restarts for every test, so the limit applies to each test on its own, not to
        // the whole program.
        current_ = std::string(test.test_suite_name()) + "." + test.name();
        started_ = Clock::now();
    }
    void OnTestEnd(const testing::TestInfo&) override {
        std::lock_guard lock(mutex_);
        // An empty name keeps watch() from acting in the time between one test's end and the next
        // test's start.
        current_.clear();
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, std::chrono::seconds(1));
            // Example: with a 300 s limit and a test started at time t, the first wake after t +
            // 300 s ends the program, so the report comes at most about a second late.
            if (!current_.empty() && Clock::now() - started_ > limit_) {
                const std::string name = current_;
                // The lock is released before reporting, so the main thread is not blocked in
                // OnTestStart or OnTestEnd while the report waits for its answer.
                lock.unlock();
                endProgram(name);
            }
        }
    }

    [[noreturn]] void endProgram(const std::string& name) {
        std::fprintf(stderr,
                     "\n[watchdog] %s has run for more than %lld s without ending: one of its "
                     "waits has no end.\n",
                     name.c_str(), static_cast<long long>(limit_.count()));
        std::fprintf(stderr, "[watchdog] the main thread: %s\n", mainThreadState().c_str());
        std::fflush(stderr);
        std::abort();
    }

    // Asks the main thread what it shows, and gives it a few seconds to answer.
    std::string mainThreadState() {
        // Answer is held by a shared pointer, so a reply that comes after the five-second wait has
        // given up still writes into memory that is alive.
        struct Answer {
            std::mutex mutex;
            std::condition_variable ready;
            std::optional<std::string> text;
        };
        const auto answer = std::make_shared<Answer>();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [answer, describe = describe_] {
                const std::string text =
                    describe ? describe().toStdString() : std::string("turns its event loop");
                std::lock_guard lock(answer->mutex);
                answer->text = text;
                answer->ready.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(answer->mutex);
        // The predicate also covers a reply that arrived before the wait began, and any spurious
        // wakeup.
        if (!answer->ready.wait_for(lock, std::chrono::seconds(5),
                                    [&] { return answer->text.has_value(); }))
            return "runs no events (it waits outside any event loop, for a lock or a thread)";
        return *answer->text;
    }

    std::function<QString()> describe_;
    const std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::string current_;
    Clock::time_point started_;
    std::thread thread_;
};

}  // namespace

void installTestWatchdog(std::function<QString()> describeMainThread) {
    // GoogleTest owns and deletes the listener when the program ends.
    testing::UnitTest::GetInstance()->listeners().Append(
        new Watchdog(std::move(describeMainThread)));
}

}  // namespace velora_test
