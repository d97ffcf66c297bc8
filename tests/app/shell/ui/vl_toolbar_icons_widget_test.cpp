// The toolbar's pictures on a desktop that sets no icon theme (a plain X session, a minimal
// window manager): the fallback theme and the program's own drawings give every button a
// picture of its own, a disabled button looks disabled, and the window carries the
// application icon.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QStandardPaths>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "app/model/model_test_support.h"
#include "base/ui/vl_app_icons.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_presenter_registry.h"
#include "platform/vl_notification_center.h"
#include "shell/ui/vl_main_view_controller.h"
#include "shell/ui/vl_main_window_controller.h"

namespace {

// Pixmaps are asked for at scale 1.0, so every picture is exactly 20 by 20 pixels and pictures can
// be compared pixel for pixel.
constexpr int toolbarIconSide = 20;

// The icon folders an X session searches (the offscreen platform of the tests searches none).
QStringList sessionIconFolders() {
    // Every existing folder named "icons" under the generic data locations, such as the user's and
    // the system's share folders; an empty list makes the tests skip.
    return QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                     QStandardPaths::LocateDirectory);
}

// The first folder that holds the theme's index.theme is enough.
bool fallbackThemeInstalled() {
    for (const QString& folder : sessionIconFolders()) {
        if (QFile::exists(QDir(folder).filePath(QString::fromLatin1(vlFallbackIconTheme) +
                                                QStringLiteral("/index.theme"))))
            return true;
    }
    return false;
}

// Converting to ARGB32 gives every picture the same format, so the alpha check and QImage equality
// do not depend on how the icon engine drew it.
QImage picture(const QIcon& icon, QIcon::Mode mode = QIcon::Normal) {
    return icon.pixmap(QSize(toolbarIconSide, toolbarIconSide), 1.0, mode)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// A null image from an icon that was not found is 0 by 0, so the loops never run and the result is
// false.
bool hasVisiblePixels(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

class ToolbarIcons : public vlmodeltest::ModelTest {
protected:
    void SetUp() override {
        // Skipped before ModelTest::SetUp, so no model, window or theme change is made.
        if (!fallbackThemeInstalled())
            GTEST_SKIP() << "the fallback icon theme " << vlFallbackIconTheme
                         << " is not installed (scripts/install-deps.sh installs it)";
        ModelTest::SetUp();
        // hicolor is the theme every desktop has and the one a session without a theme uses.
        previousTheme_ = QIcon::themeName();
        previousSearchPaths_ = QIcon::themeSearchPaths();
        QIcon::setThemeSearchPaths(sessionIconFolders());
        QIcon::setThemeName(QStringLiteral("hicolor"));
        // The theme is set up first and the application icons are installed next, both before the
        // window is built.
        vlInstallApplicationIcons();
        bookmarks_ = std::make_unique<VLFileBookmarkService>(preferences());
        window_ = std::make_unique<VLMainWindowController>(VLMainViewController::Services{
            service(), preferences(), VLNotificationCenter::shared(), *bookmarks_, registry_});
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override {
        // The window goes first, while the icon settings it was built with are still in place.
        window_.reset();
        QIcon::setThemeName(previousTheme_);
        QIcon::setThemeSearchPaths(previousSearchPaths_);
    }

    QList<QToolButton*> toolbarButtons() const {
        QList<QToolButton*> buttons;
        auto* toolbar = window_->findChild<QToolBar*>(QStringLiteral("MainWindowToolbar"));
        for (QToolButton* button :
             toolbar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
            // Qt's extension button for items that do not fit is no configured item, so it is left
            // out.
            if (button->objectName() != QLatin1String("qt_toolbar_ext_button"))
                buttons.append(button);
        }
        return buttons;
    }

    QString previousTheme_;
    QStringList previousSearchPaths_;
    VLFilePresenterRegistry registry_;
    std::unique_ptr<VLFileBookmarkService> bookmarks_;
    std::unique_ptr<VLMainWindowController> window_;
};

TEST_F(ToolbarIcons, EveryButtonShowsAPictureOfItsOwn) {
    const QList<QToolButton*> buttons = toolbarButtons();
    // A fixed count keeps a button that failed to appear from passing unnoticed.
    ASSERT_EQ(buttons.size(), 15);
    QList<QImage> seen;
    QStringList seenBy;
    for (QToolButton* button : buttons) {
        const QString name = button->objectName();
        const QImage image = picture(button->icon());
        EXPECT_TRUE(hasVisiblePixels(image)) << name.toStdString() << " shows no picture";
        // seen and seenBy grow together, so the index of the first identical earlier picture also
        // gives the name of the button that showed it.
        const qsizetype same = seen.indexOf(image);
        EXPECT_EQ(same, -1) << name.toStdString() << " shows the picture of "
                            << (same >= 0 ? seenBy[same].toStdString() : std::string());
        seen.append(image);
        seenBy.append(name);
    }
}

TEST_F(ToolbarIcons, DisabledButtonsLookDisabled) {
    for (QToolButton* button : toolbarButtons()) {
        const QIcon icon = button->icon();
        // If the disabled picture matches the normal one, no dimmed version was made.
        EXPECT_NE(picture(icon, QIcon::Disabled), picture(icon))
            << button->objectName().toStdString();
    }
}

TEST_F(ToolbarIcons, WindowCarriesTheApplicationIcon) {
    const QImage application = picture(vlApplicationIcon());
    ASSERT_TRUE(hasVisiblePixels(application));
    // The window icon is drawn at the same size and has to match the application icon pixel for
    // pixel.
    EXPECT_EQ(picture(window_->windowIcon()), application);
}

}  // namespace
