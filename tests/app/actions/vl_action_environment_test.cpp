// The application's action environment: an error reported from a run's worker is logged and
// shown on the main thread while the worker waits.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "actions/vl_action_environment.h"
#include "app/commands/command_test_support.h"

namespace {

TEST(VLApplicationActionEnvironment, ShowsAWorkersErrorOnTheMainThreadAndWaits) {
    auto alerts = std::make_shared<vlcommandtest::ScriptedAlerts>();
    VLErrorService::setAlertPresenter(alerts);
    vlcommandtest::DefaultLogCapture log;
    std::atomic<bool> returned = false;
    std::thread worker([&] {
        VLApplicationActionEnvironment::shared().reportError(
            {QStringLiteral("The cover could not be written"), QStringLiteral("full"), {}});
        // Only once the alert has been shown.
        EXPECT_EQ(alerts->shown.size(), 1u);
        returned = true;
    });
    EXPECT_TRUE(vlcommandtest::runUntil([&] { return returned.load(); }));
    worker.join();
    VLErrorService::setAlertPresenter(nullptr);

    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].message, "The cover could not be written");
    bool logged = false;
    for (const auto& [type, line] : vlcommandtest::DefaultLogCapture::taken())
        logged = logged || (type == QtCriticalMsg && line.contains("could not be written"));
    EXPECT_TRUE(logged);
}

}  // namespace
