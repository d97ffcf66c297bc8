/*
 * Widget tests of the cover adjusting dialog: when OK is enabled under the size rule, what OK
 * writes into the action and the preferences, and the preview of the adjusted cover. Tests that
 * need a real cover build a JPEG in memory and pass it in through openWithCover. A preview is a
 * numbered job that a timer starts and that writes its text to the preview label. The tests start
 * it by hand with startPendingPreview, or hold the timer back so that several changes leave one
 * job waiting.
 */
#include "actioneditors/ui/vl_action_adjust_cover_window_controller.h"

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QThreadPool>
#include <limits>

#include "app/actioneditors/ui/action_editor_test_support.h"
#include "covers/vl_cover_label.h"
#include "platform/vl_modal_response.h"

namespace {

using namespace vlactioneditortest;

// Encodes a solid image of the given size as JPEG bytes, so the preview has a cover whose
// dimensions the test knows, such as 1000x800.
QByteArray jpegOf(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

class AdjustCoverDialogTest : public ActionEditorTest {
protected:
    // Opens the dialog the way open() does, but hands it a cover with a JPEG mimetype whose data
    // are the given bytes, so the preview has a picture to adjust.
    std::unique_ptr<VLActionAdjustCoverWindowController> openWithCover(const QByteArray& bytes,
                                                                       bool usePreviousInput) {
        CVLMetaDataCover cover;
        cover.SetMimetype("image/jpeg");
        CVLMetaDataCoverData data;
        data.SetData(bytes.constData(), std::size_t(bytes.size()));
        auto dialog = std::make_unique<VLActionAdjustCoverWindowController>(
            action_, usePreviousInput, preferences(), nullptr, cover, data);
        dialog->windowDidLoad();
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }
    // Fires the pending preview at once, unless its delay has run out already (the machine was
    // busy), and waits for its text.
    static void runPreview(VLActionAdjustCoverWindowController& dialog) {
        dialog.startPendingPreview();
        // The job's text reaches the label only through the event loop, so qWaitFor keeps spinning
        // it for up to five seconds instead of checking once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.previewLabel()->text().isEmpty(); }, 5000));
    }
    // Holds the previews until the test starts them: a quick series of changes stays one.
    static void holdPreviews(VLActionAdjustCoverWindowController& dialog) {
        // With the largest interval, the timer stays active but never fires within a test. Each
        // change therefore leaves a job waiting rather than starting one, and only
        // startPendingPreview runs it.
        dialog.previewTimer().setInterval(std::numeric_limits<int>::max());
    }
    // The action that every dialog of a test edits, unless the test makes its own.
    VLActionAdjustCover action_;
};

TEST_F(AdjustCoverDialogTest, OkNeedsASizeWhileTheBoxIsOnAlsoRightAfterOpening) {
    store("ActionAdjustCoverType", 0);  // restored, without a size key: the size reads 0
    store("ActionAdjustCoverSize", true);
    auto dialog = open<VLActionAdjustCoverWindowController>(action_, true);
    EXPECT_EQ(dialog->sizeTextField()->text(), "0");
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    // A size of 0 counts as no size while the box is on. Turning the box off enables OK and
    // disables the size field.
    QTest::mouseClick(dialog->sizeCheckBox(), Qt::LeftButton);
    EXPECT_TRUE(dialog->okButton()->isEnabled());  // the box off needs no size
    EXPECT_FALSE(dialog->sizeTextField()->isEnabled());
    QTest::mouseClick(dialog->sizeCheckBox(), Qt::LeftButton);
    // An empty field is also no size. The pasted "-5" below bypasses the typing filter and must
    // still keep OK off.
    typeInto(dialog->sizeTextField(), "");
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    dialog->sizeTextField()->setText("-5");  // pasted: the field refuses a typed minus
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    typeInto(dialog->sizeTextField(), "1");
    EXPECT_TRUE(dialog->okButton()->isEnabled());
}

// The first dialog does not use last inputs, so OK changes the action but stores no key. The
// second uses them, so popup indexes land in both the action and the preferences. The third is
// closed by its close button, which answers stopResponse and leaves the action at its defaults and
// the stored compression at the earlier 41.
TEST_F(AdjustCoverDialogTest, OkWritesVersion2AndStoresOnlyWithLastInputs) {
    auto dialog = open<VLActionAdjustCoverWindowController>(action_, false);
    EXPECT_EQ(dialog->compressionLabel()->text(), "High Quality");  // 80
    EXPECT_TRUE(dialog->previewLabel()->text().isEmpty());  // no cover: no preview
    EXPECT_FALSE(dialog->previewTimer().isActive());
    ASSERT_EQ(runAndEnd(*dialog, Ending::ok), vlmodal::okResponse);
    EXPECT_EQ(action_.version.wrappedValue, 2);
    EXPECT_FALSE(has("ActionAdjustCoverType"));

    VLActionAdjustCover other;
    auto reused = open<VLActionAdjustCoverWindowController>(other, true);
    // 41 is named Medium Quality, while the default 80 reads High Quality.
    reused->compressionSlider()->setValue(41);
    EXPECT_EQ(reused->compressionLabel()->text(), "Medium Quality");
    reused->typePopUp()->setCurrentIndex(2);
    reused->scalingModePopUp()->setCurrentIndex(2);
    ASSERT_EQ(runAndEnd(*reused, Ending::ok), vlmodal::okResponse);
    EXPECT_EQ(other.coverType, VLActionAdjustCoverType::png);
    EXPECT_EQ(other.compression, 41);
    EXPECT_EQ(other.scalingMode.wrappedValue, VLActionAdjustCoverScalingMode::cropToSquare);
    EXPECT_EQ(preferences().storedInteger("ActionAdjustCoverType"), 2);
    EXPECT_EQ(preferences().storedInteger("ActionAdjustCoverScalingMode"), 2);

    VLActionAdjustCover untouched;
    auto cancelled = open<VLActionAdjustCoverWindowController>(untouched, true);
    cancelled->compressionSlider()->setValue(10);
    EXPECT_EQ(runAndEnd(*cancelled, Ending::closeButton), vlmodal::stopResponse);
    EXPECT_EQ(untouched.version.wrappedValue, 1);
    EXPECT_EQ(untouched.compression, 80);
    EXPECT_EQ(preferences().storedInteger("ActionAdjustCoverCompression"), 41);
}

// With no stored input the size is 500, and the cover keeps its aspect. 1000x800 becomes 500 by
// 800*500/1000 = 400, which gives "500x400, ".
TEST_F(AdjustCoverDialogTest, PreviewShowsTheAdjustedSizeOfTheCover) {
    auto dialog = openWithCover(jpegOf(1000, 800), false);
    EXPECT_EQ(dialog->inputs().size, 500);
    runPreview(*dialog);
    EXPECT_TRUE(dialog->previewLabel()->text().startsWith("500x400, ")) << dialog->previewLabel()->text().toStdString();

    // Without the size rule the cover stays as it is.
    QTest::mouseClick(dialog->sizeCheckBox(), Qt::LeftButton);
    runPreview(*dialog);
    EXPECT_TRUE(dialog->previewLabel()->text().startsWith("1000x800, "));
}

// Three changes while the timer is held start no job. A single job then computes the last state:
// size 250 on a 1000x800 cover gives 250x200.
TEST_F(AdjustCoverDialogTest, AQuickSeriesOfChangesComputesOnceAndStaleResultsAreDropped) {
    auto dialog = openWithCover(jpegOf(1000, 800), false);
    runPreview(*dialog);
    holdPreviews(*dialog);
    const int before = dialog->previewJobsStarted();
    dialog->compressionSlider()->setValue(50);
    typeInto(dialog->sizeTextField(), "250");
    dialog->typePopUp()->setCurrentIndex(2);
    EXPECT_EQ(dialog->previewJobsStarted(), before);
    ASSERT_TRUE(dialog->previewTimer().isActive()) << "one preview waits";
    runPreview(*dialog);
    EXPECT_EQ(dialog->previewJobsStarted(), before + 1);
    EXPECT_TRUE(dialog->previewLabel()->text().startsWith("250x200, "));

    // A job older than the newest one never shows its text.
    const QString shown = dialog->previewLabel()->text();
    // The number passed is one less than the count of jobs started, so it names an older job than
    // the newest. Its late result must not replace the shown text.
    dialog->previewFinished(dialog->previewJobsStarted() - 1, QStringLiteral("stale"));
    EXPECT_EQ(dialog->previewLabel()->text(), shown);
}

// Bytes that are no picture still start a job, but the job leaves the label empty.
TEST_F(AdjustCoverDialogTest, AnUndecodableCoverShowsNoPreview) {
    auto dialog = openWithCover(QByteArray("no picture at all"), false);
    const int before = dialog->previewJobsStarted();
    dialog->startPendingPreview();
    EXPECT_EQ(dialog->previewJobsStarted(), before + 1);
    // Waiting for the pool and then handling events delivers the job's result if it has one.
    // Without this, an empty label would prove nothing.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->previewLabel()->text().isEmpty());
}

}  // namespace
