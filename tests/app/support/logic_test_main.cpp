// The logic tests run inside a QCoreApplication, so that queued calls and timers have an event
// loop to run in.
#include <gtest/gtest.h>
#include <QCoreApplication>

#include "app/support/test_watchdog.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    velora_test::installTestWatchdog();
    return RUN_ALL_TESTS();
}
