// Ends a test program whose current test has run past its limit, naming the test and what the
// main thread is doing, so that a hang shows itself in the log at once instead of running into
// the time limit of the whole suite.
#pragma once

#include <QString>
#include <functional>

namespace velora_test {

// Installs the watchdog for every test of the program. `describeMainThread`, run on the main
// thread when the limit is reached, says what is on the screen (the widget tests list their
// open windows); it is not run when the main thread no longer turns its event loop. The limit is
// VELORA_TEST_CASE_LIMIT seconds, 300 unless set.
void installTestWatchdog(std::function<QString()> describeMainThread = {});

}  // namespace velora_test
