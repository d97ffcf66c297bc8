// The preview window: shown beside the view that opened it without taking its focus, and paging
// through several files with their own covers.
#include "covers/ui/vl_preview_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/support/accessibility_walk.h"
#include "base/vl_bridge_qt.h"
#include "covers/vl_image_utilities.h"

namespace {

// Makes a record with a name, codec MP3 and a length of 61 s, shown as 1:01. A width of 0 or less
// adds no cover; a positive width adds a PNG that wide and 10 high, so widths tell the files
// apart.
CVLMetaData fileWithCover(const QString& name, int coverWidth, CVLMetaDataStore& store) {
    CVLMetaData meta;
    vlbridge::infoSetFilename(meta, name);
    meta.infoSet("codec", "MP3");
    meta.infoSet("length_seconds", "61");
    if (coverWidth > 0) {
        QImage image(coverWidth, 10, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QByteArray png = *vlimage::pngData(image);
        CVLMetaDataCoverData payload;
        payload.SetData(png.constData(), std::size_t(png.size()));
        meta.metaAddCover(CVLMetaDataCover(), payload, store);
    }
    return meta;
}

// Finds a paging button by its accessible name, the name a screen reader reads out; null if there
// is none.
QToolButton* pagingButton(VLPreviewPanel& panel, const QString& name) {
    for (auto* button : panel.findChildren<QToolButton*>()) {
        if (button->accessibleName() == name)
            return button;
    }
    return nullptr;
}

TEST(PreviewPanel, ShowingItLeavesTheActiveWindowAndItsFocus) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(field);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focus is set after the window is active, so the later check sees the field as the focus
    // widget.
    field->setFocus();

    VLPreviewPanel panel;
    // An empty byte array leaves no picture, but the panel can still be opened.
    panel.showCover(QByteArray(), QStringLiteral("cover"));
    panel.toggle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Pending events are run before checking that showing the panel took neither activation nor
    // focus.
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(QApplication::focusWidget(), field);
    panel.toggle();
    EXPECT_FALSE(panel.isVisible());
}

TEST(PreviewPanel, PagesThroughSeveralFilesEachWithItsOwnCover) {
    CVLMetaDataStore store;
    VLPreviewPanel panel;
    panel.showAudioFiles({fileWithCover("one.mp3", 11, store), fileWithCover("two.mp3", 0, store),
                          fileWithCover("three.mp3", 33, store)},
                         store, 1);
    panel.toggle();
    QToolButton* previous = pagingButton(panel, "Previous File");
    QToolButton* next = pagingButton(panel, "Next File");
    ASSERT_TRUE(previous && next);
    EXPECT_TRUE(next->isVisible());
    EXPECT_EQ(panel.positionText(), "2 of 3");
    EXPECT_EQ(panel.informationText(), "two.mp3\nMP3, 1:01");
    EXPECT_EQ(vltest::accessibilityFaults(&panel), QStringList()) << "as a screen reader hears it";
    EXPECT_TRUE(panel.shownImage().isNull());

    next->click();
    EXPECT_EQ(panel.positionText(), "3 of 3");
    EXPECT_EQ(panel.shownImage().width(), 33);
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(vltest::accessibilityFaults(&panel), QStringList()) << "a picture is named";
    panel.showNextItem();  // past the last: stays
    EXPECT_EQ(panel.currentItem(), 2u);

    previous->click();
    previous->click();
    EXPECT_EQ(panel.windowTitle(), "one.mp3");
    EXPECT_EQ(panel.shownImage().width(), 11);
    EXPECT_FALSE(previous->isEnabled());
    panel.showItem(7);  // out of range: stays
    EXPECT_EQ(panel.currentItem(), 0u);

    // One file, or a cover, shows no paging; a hidden window keeps no files.
    panel.showAudioFiles({fileWithCover("solo.mp3", 5, store)}, store, 4);
    EXPECT_FALSE(next->isVisible());
    EXPECT_EQ(panel.positionText(), "");
    EXPECT_EQ(panel.currentItem(), 0u);
    panel.showAudioFiles({fileWithCover("a.mp3", 5, store), fileWithCover("b.mp3", 6, store)},
                         store);
    // Hiding drops the file list, so showNextItem has nothing to page to and a.mp3's 5-wide image
    // stays.
    panel.hide();
    EXPECT_EQ(panel.itemCount(), 0u);
    panel.showNextItem();
    EXPECT_EQ(panel.shownImage().width(), 5);
}

}  // namespace
