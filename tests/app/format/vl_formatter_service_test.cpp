/*
 * Tests the formatting service that wraps the evaluator: format returns the evaluated text, or an
 * empty text as soon as evaluation reports any error. The static dynamicInfo builds the counter
 * fields for one item of a run, and formatDuration is reachable without an instance. The shared
 * instance is also driven from several threads at once to check that concurrent calls do not
 * disturb each other's results.
 */
#include "format/vl_formatter_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/format/formatter_test_support.h"

using formattertest::makeRecord;

TEST(VLFormatterService, FormatsOrGivesTheEmptyTextOnErrors) {
    const CVLMetaData meta = makeRecord({{"TITLE", {"Song"}}});
    const VLFormatterService& service = VLFormatterService::shared();
    EXPECT_EQ(service.format("plain text", meta), "plain text");
    EXPECT_EQ(service.format("", meta), "");
    // The index passed to dynamicInfo is 0-based while %_counter% is 1-based: index 4 of 9 prints
    // 5.
    EXPECT_EQ(service.format("%title% - %_counter%", meta, VLFormatterService::dynamicInfo(4, 9)),
              "Song - 5");
    // The text before the error is dropped too.
    EXPECT_EQ(service.format("%title% ]", meta), "");
    EXPECT_EQ(service.format("$if(a,b)", meta), "");
    // A second instance gives the same results.
    EXPECT_EQ(VLFormatterService().format("[%title%]", meta), "Song");
}

TEST(VLFormatterService, DynamicInfoNumbersTheRun) {
    const VLDynamicInfo info = VLFormatterService::dynamicInfo(0, 12);
    EXPECT_EQ(info.size(), 3);
    EXPECT_EQ(info.value("counter"), "1");
    EXPECT_EQ(info.value("counter_total"), "12");
    EXPECT_EQ(info.value("total_files"), "12");
    // The largest 64-bit index still yields its successor in full, with no wraparound.
    EXPECT_EQ(VLFormatterService::dynamicInfo(9223372036854775807, 1).value("counter"),
              "9223372036854775808");
}

TEST(VLFormatterService, FormatDuration) {
    EXPECT_EQ(VLFormatterService::formatDuration(185, "s", false, false), "03:05");
    EXPECT_EQ(VLFormatterService::formatDuration(185000, "ms", true, true), "0:03:05.000");
    // The sign of a negative duration is dropped: -2 minutes prints as 02:00.000.
    EXPECT_EQ(VLFormatterService::formatDuration(-2, "m", false, true), "02:00.000");
    // Written in full beyond 32 bits.
    EXPECT_EQ(VLFormatterService::formatDuration(3000000000LL, "m", false, false), "3000000000:00");
    EXPECT_EQ(VLFormatterService::formatDuration(INT64_MIN, "ms", false, false), "");
}

// Eight threads each format 500 items through one shared instance; mismatches go into an atomic
// counter because gtest assertions are checked once, after every thread has joined.
TEST(VLFormatterService, EvaluatesOnManyThreadsAtOnce) {
    const VLFormatterService& service = VLFormatterService::shared();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const CVLMetaData meta = makeRecord({{"TITLE", {"T" + std::to_string(t)}}});
            for (int i = 0; i < 500; ++i) {
                const QString text = service.format("$upper(%title%)[ #$num(%_counter%,3)]", meta,
                                                    VLFormatterService::dynamicInfo(i, 500));
                // Expected text for thread t and index i, e.g. t=2, i=6 gives "T2 #007".
                if (text != QString("T%1 #%2").arg(t).arg(i + 1, 3, 10, QChar('0')))
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
