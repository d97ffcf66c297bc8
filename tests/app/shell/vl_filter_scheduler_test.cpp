/*
 * Checks VLFilterScheduler against a manual clock and a job list that stands in for its worker: a
 * job is queued only once the clock passes the quarter-second wait, and runs only when runJobs
 * calls it. Notices of filtered files are counted through an observer added in SetUp. The last
 * test covers VLRecentFilters kept in preferences.
 */
#include "shell/vl_filter_scheduler.h"

#include <gtest/gtest.h>

#include "app/model/model_test_support.h"
#include "app/shell/shell_test_support.h"
#include "platform/vl_notification_center.h"

namespace {

using namespace std::chrono_literals;

class FilterScheduling : public vlmodeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());
        loadTitled({"alpha", "beta", "alphabet"});
        VLNotificationCenter::shared().addObserver(
            QString::fromLatin1(VLMetadataFilteredFilesNotification), &context_,
            [this](const VLNotification&) { ++notices_; });
    }

    // Runs the queued filter jobs as the worker would, then lets the notice arrive.
    void runJobs() {
        while (!jobs_.isEmpty()) jobs_.takeFirst()();
        // A predicate that never holds makes waitFor spend its whole 50 ms delivering queued
        // events, such as the notice.
        vlshelltest::waitFor([] { return false; }, 50ms);
    }

    QObject context_;
    int notices_ = 0;
    QList<std::function<void()>> jobs_;
    vlshelltest::ManualClock clock_;
    // Built last, after the clock and job list it uses.
    VLFilterScheduler scheduler_{service(), clock_.makeTimer(),
                                 [this](std::function<void()> job) { jobs_.append(job); }};
};

TEST_F(FilterScheduling, TextsWithinAQuarterSecondRunOnceWithTheLast) {
    scheduler_.filter("TITLE~a");
    clock_.advance(100ms);
    scheduler_.filter("TITLE~al");
    // This is 349 ms after the first text but only 249 ms after the second: each new text restarts
    // the wait.
    clock_.advance(249ms);
    EXPECT_TRUE(jobs_.isEmpty());
    clock_.advance(1ms);
    ASSERT_EQ(jobs_.size(), 1);
    runJobs();
    EXPECT_EQ(visibleValues("TITLE"), (QStringList{"alpha", "alphabet"}));
    EXPECT_EQ(service().filterString(), "TITLE~al");
    EXPECT_EQ(notices_, 1);
}

TEST_F(FilterScheduling, SameTextRunsNothingAndClearingUnfilters) {
    scheduler_.filter("TITLE~bet");
    clock_.advance(250ms);
    runJobs();
    EXPECT_EQ(visibleValues("TITLE"), (QStringList{"beta", "alphabet"}));

    scheduler_.filter("TITLE~bet");
    // A repeated text queues nothing, and an empty text alone does not clear the filter.
    scheduler_.filter("");
    clock_.advance(1s);
    EXPECT_TRUE(jobs_.isEmpty());

    // Ending the search drops the filter text, and one run then unfilters.
    scheduler_.searchFieldDidEndSearching();
    EXPECT_EQ(scheduler_.filterString(), std::nullopt);
    clock_.advance(250ms);
    runJobs();
    EXPECT_FALSE(service().isFiltered());
    EXPECT_EQ(visibleValues("TITLE").size(), 3);
    EXPECT_EQ(notices_, 2);
}

TEST_F(FilterScheduling, ARunQueuedAfterTheSchedulerWentDoesNothing) {
    std::function<void()> orphan;
    {
        vlshelltest::ManualClock clock;
        VLFilterScheduler scheduler(service(), clock.makeTimer(),
                                    [&](std::function<void()> job) { orphan = job; });
        scheduler.filter("TITLE~beta");
        clock.advance(250ms);
    }
    ASSERT_TRUE(orphan);
    // The job outlived its scheduler and must leave the service unfiltered.
    orphan();
    EXPECT_FALSE(service().isFiltered());
}

TEST_F(FilterScheduling, ARunWaitsWhileItsGateHoldsItBackAndANewTextAsksAfresh) {
    std::vector<bool> asks;
    bool open = false;
    scheduler_.setGate([&](bool firstAsk) {
        asks.push_back(firstAsk);
        return open;
    });
    scheduler_.filter("TITLE~beta");
    clock_.advance(750ms);
    EXPECT_TRUE(jobs_.isEmpty());
    // The gate is asked every quarter second while it stays closed, with true only on the first
    // ask.
    EXPECT_EQ(asks, (std::vector<bool>{true, false, false}));

    scheduler_.filter("TITLE~alpha");
    clock_.advance(250ms);
    EXPECT_EQ(asks.back(), true);
    open = true;
    clock_.advance(250ms);
    ASSERT_EQ(jobs_.size(), 1);
    runJobs();
    EXPECT_EQ(service().filterString(), "TITLE~alpha");
    EXPECT_EQ(notices_, 1);
}

TEST_F(FilterScheduling, RecentFiltersNewestFirst) {
    VLRecentFilters recents(preferences());
    EXPECT_TRUE(recents.list().isEmpty());
    // A repeat moves to the front, empty text is not kept, and the list never grows past limit.
    for (const char* text : {"a", "b", "a", ""}) recents.add(QString::fromLatin1(text));
    EXPECT_EQ(recents.list(), (QStringList{"a", "b"}));
    for (int i = 0; i < 12; ++i) recents.add(QString::number(i));
    EXPECT_EQ(recents.list().size(), VLRecentFilters::limit);
    EXPECT_EQ(recents.list().first(), "11");
    recents.clear();
    EXPECT_TRUE(recents.list().isEmpty());
}

}  // namespace
