/*
 * Checks the three ways the text-input window ends. OK hands back the field's text exactly as it
 * stands, even when it is empty or has spaces around it. Cancel, or closing the window, gives no
 * text at all.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "base/ui/text_input_window_controller.h"

namespace {

// Runs the window modally while `step` acts on it once the loop is running.
int run(TextInputWindowController& window, std::function<void()> step) {
    // The zero-delay single shot fires only once runModal's event loop is running, so the step
    // clicks a window that is already shown.
    QTimer::singleShot(0, &window, std::move(step));
    return window.runModal();
}

}  // namespace

TEST(TextInputWindow, Endings) {
    TextInputWindowController ok("Set Description", "Description:", "Set", "old");
    EXPECT_EQ(ok.windowTitle(), "Set Description");
    EXPECT_EQ(ok.label()->text(), "Description:");
    EXPECT_EQ(ok.okButton()->text(), "Set");
    EXPECT_EQ(ok.textField()->text(), "old");
    EXPECT_EQ(run(ok,
                  [&] {
                      ok.textField()->clear();
                      ok.okButton()->click();
                  }),
              TextInputWindowController::okResponse);
    EXPECT_EQ(ok.textInput(), QString(""));

    // With no title, label or button text given, the window still starts with the supplied text,
    // yet Cancel discards it.
    TextInputWindowController cancelled(std::nullopt, std::nullopt, std::nullopt, "typed");
    EXPECT_EQ(run(cancelled, [&] { cancelled.cancelButton()->click(); }),
              TextInputWindowController::cancelResponse);
    EXPECT_EQ(cancelled.textInput(), std::nullopt);

    TextInputWindowController closed(std::nullopt, std::nullopt, std::nullopt, "typed");
    // Closing by the window frame yields a response that is neither OK nor Cancel.
    const int response = run(closed, [&] { closed.close(); });
    EXPECT_NE(response, TextInputWindowController::okResponse);
    EXPECT_NE(response, TextInputWindowController::cancelResponse);
    EXPECT_EQ(closed.textInput(), std::nullopt);
}

TEST(TextInputWindow, TextAsTyped) {
    TextInputWindowController window(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(window.textField()->text(), "");
    EXPECT_FALSE(window.windowTitle().isEmpty());
    EXPECT_FALSE(window.okButton()->text().isEmpty());
    EXPECT_EQ(run(window,
                  [&] {
                      // The surrounding spaces are kept, so the text comes back untrimmed.
                      window.textField()->setText("  spaced  ");
                      window.okButton()->click();
                  }),
              TextInputWindowController::okResponse);
    EXPECT_EQ(window.textInput(), QString("  spaced  "));
}
