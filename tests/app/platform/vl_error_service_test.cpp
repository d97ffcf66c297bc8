/*
 * Tests how the error service turns errors into alerts, answers and log lines. Each fixture
 * installs a scripted alert presenter that hands out answers queued with script() and records
 * every alert in shown. Batch alerts return a raw value built from the button pressed and the
 * apply-to-all box. The presenter and the nobody-to-answer switch are static state on
 * VLErrorService, so each test sets them back before it ends. The last test checks how
 * VLError::from describes the different exception kinds it is given.
 */
#include "platform/vl_error_service.h"

#include <filesystem>

#include "app/commands/command_test_support.h"
#include "model/vl_metadata_error.h"

namespace {

using vlcommandtest::DefaultLogCapture;
using vlcommandtest::ScriptedAlerts;

class ErrorServiceTest : public ::testing::Test {
protected:
    void SetUp() override { VLErrorService::setAlertPresenter(alerts_); }
    // Clearing the static presenter keeps the next test from reaching this fixture's object, and
    // the empty queue shows every scripted answer was asked for.
    void TearDown() override {
        VLErrorService::setAlertPresenter(nullptr);
        EXPECT_TRUE(alerts_->answers.empty());
    }
    std::shared_ptr<ScriptedAlerts> alerts_ = std::make_shared<ScriptedAlerts>();
    const VLError error_{"Cannot write tags to file \"a.mp3\"", "cannotWrite(a.mp3)", {}};
};

TEST_F(ErrorServiceTest, BatchAlertAnswersFollowTheResponseAndTheBox) {
    struct Case {
        VLAlertResponse response;
        bool box;
        std::int64_t answer;
    };
    // Raw answers read as a button value plus 8 for the box: first is 1, second 2, third 4, and
    // other counts as second. For example, third with the box gives 4 + 8 = 12.
    const Case cases[] = {
        {VLAlertResponse::first, false, 1},  {VLAlertResponse::first, true, 9},
        {VLAlertResponse::second, false, 2}, {VLAlertResponse::second, true, 10},
        {VLAlertResponse::third, false, 4},  {VLAlertResponse::third, true, 12},
        {VLAlertResponse::other, false, 2},  {VLAlertResponse::other, true, 10},
    };
    const VLErrorService service;
    for (const Case& c : cases) {
        alerts_->script(c.response, c.box);
        EXPECT_EQ(service.showCopyErrorAlert(error_, true, false).rawValue, c.answer)
            << int(c.response) << c.box;
    }
    // Each kind of alert names its third button.
    alerts_->script(VLAlertResponse::first);
    alerts_->script(VLAlertResponse::first);
    service.showWriteErrorAlert(error_, false, true);
    service.showRenameErrorAlert(error_, true, false);
    const auto& shown = alerts_->shown;
    // shown[0] is the copy alert from the first pass of the loop, and the last two are the write
    // and rename alerts. So each third title is checked against its own kind of alert.
    EXPECT_EQ(shown[0].thirdTitle, "Replace");
    EXPECT_EQ(shown[shown.size() - 2].thirdTitle, "Retry");
    EXPECT_FALSE(shown[shown.size() - 2].skipEnabled);
    EXPECT_TRUE(shown[shown.size() - 2].applyToAllOn);
    EXPECT_EQ(shown.back().thirdTitle, "Rename");
}

TEST_F(ErrorServiceTest, OkCancelAlertRunsTheActionOnlyOnCancel) {
    const VLErrorService service;
    int runs = 0;
    alerts_->script(VLAlertResponse::first);
    EXPECT_FALSE(service.showErrorAlert(error_, [&] { ++runs; }));
    EXPECT_EQ(runs, 0);
    alerts_->script(VLAlertResponse::second);
    EXPECT_TRUE(service.showErrorAlert(error_, [&] { ++runs; }));
    EXPECT_EQ(runs, 1);
}

TEST_F(ErrorServiceTest, EveryShownErrorIsLoggedFirstWithBothDescriptions) {
    DefaultLogCapture capture;
    const VLErrorService service;
    alerts_->script(VLAlertResponse::first);
    // The write alert is logged at critical level before it is shown, with the full description in
    // brackets after the localized one. presentError logs the same line, while logMessage logs at
    // info level with the text as given.
    service.showWriteErrorAlert(error_, true, false);
    service.presentError(error_);
    service.logMessage("Cannot access write file file:///a.mp3 via secure bookmark");
    const auto lines = DefaultLogCapture::taken();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].first, QtCriticalMsg);
    EXPECT_EQ(lines[0].second, "Cannot write tags to file \"a.mp3\" (cannotWrite(a.mp3))");
    EXPECT_EQ(lines[1].second, lines[0].second);
    EXPECT_EQ(lines[2].first, QtInfoMsg);
    EXPECT_EQ(lines[2].second, "Cannot access write file file:///a.mp3 via secure bookmark");
}

// setAlertPresenter(nullptr) overrides the presenter installed by SetUp, and teardown's own reset
// leaves it the same way.
TEST_F(ErrorServiceTest, WithoutAPresenterNothingIsAskedAndBatchAlertsSkip) {
    VLErrorService::setAlertPresenter(nullptr);
    const VLErrorService service;
    int runs = 0;
    EXPECT_FALSE(service.showErrorAlert(error_, [&] { ++runs; }));
    EXPECT_EQ(runs, 0);
    // 10 is the value that the copy table above gives for second with the box ticked.
    EXPECT_EQ(service.showWriteErrorAlert(error_, true, true).rawValue, 10);
}

// With nobody to answer (a quit asked for again, the display gone) no alert is shown: each is
// logged and answered as Skip answers it, as Stop where Skip is greyed, an error alert as OK.
TEST_F(ErrorServiceTest, WithNobodyToAnswerEveryAlertIsAnsweredAsSkipWithoutBeingShown) {
    DefaultLogCapture capture;
    const VLErrorService service;
    // The switch is static and is set back before the checks below, so later tests still see
    // alerts shown.
    VLErrorService::setNobodyToAnswer(true);
    int runs = 0;
    EXPECT_EQ(service.showWriteErrorAlert(error_, true, false), AlertWriteOptions::skip());
    // The second argument greys out Skip, so this alert answers Stop instead.
    EXPECT_EQ(service.showWriteErrorAlert(error_, false, true), AlertWriteOptions::stop());
    EXPECT_EQ(service.showCopyErrorAlert(error_, true, false), AlertCopyOptions::skip());
    EXPECT_EQ(service.showNameRestoreErrorAlert(error_, true, false, true),
              AlertRenameOptions::skip());
    EXPECT_FALSE(service.showErrorAlert(error_, [&] { ++runs; }));
    service.presentError(error_);
    VLErrorService::setNobodyToAnswer(false);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(alerts_->shown.empty());
    // Six lines: four batch alerts, the error alert and presentError, none of which reached the
    // presenter.
    EXPECT_EQ(DefaultLogCapture::taken().size(), 6u) << "each is logged all the same";

    alerts_->script(VLAlertResponse::third);
    EXPECT_EQ(service.showWriteErrorAlert(error_, true, false), AlertWriteOptions::third())
        << "somebody answers again once it is set back";
}

// VLError::from takes an exception_ptr. A metadata error names its file and its code, a filesystem
// error names its path, and a VLDescribedError supplies all three texts itself.
TEST(VLErrorTest, DescribesTheApplicationsErrors) {
    const VLError metadata = VLError::from(std::make_exception_ptr(
        VLMetadataError(VLMetadataError::Code::cannotWrite, "/music/a.mp3")));
    EXPECT_TRUE(metadata.localizedDescription.contains("a.mp3"));
    EXPECT_TRUE(metadata.fullDescription.contains("cannotWrite"));
    EXPECT_TRUE(metadata.fullDescription.contains("/music/a.mp3"));

    const VLError system = VLError::from(std::make_exception_ptr(std::filesystem::filesystem_error(
        "open", "/music/b.mp3", std::make_error_code(std::errc::no_such_file_or_directory))));
    EXPECT_TRUE(system.localizedDescription.contains("b.mp3"));
    EXPECT_TRUE(system.fullDescription.contains("/music/b.mp3"));

    struct Described : std::runtime_error, VLDescribedError {
        Described() : std::runtime_error("x") {}
        QString localizedDescription() const override { return "shown"; }
        QString fullDescription() const override { return "full"; }
        QString recoverySuggestion() const override { return "try again"; }
    };
    const VLError described = VLError::from(std::make_exception_ptr(Described()));
    EXPECT_EQ(described.localizedDescription, "shown");
    EXPECT_EQ(described.fullDescription, "full");
    EXPECT_EQ(described.recoverySuggestion, "try again");
}

}  // namespace
