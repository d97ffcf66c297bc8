// The widget tests run inside a QApplication, offscreen unless a platform is asked for (the
// test discovery at build time runs this program without the tests' environment).
#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>

#include "app/support/test_watchdog.h"

namespace {

QString describeWindow(const QWidget* window) {
    QString text = QString::fromLatin1(window->metaObject()->className());
    if (!window->windowTitle().isEmpty())
        text += QStringLiteral(" \"%1\"").arg(window->windowTitle());
    if (const auto* box = qobject_cast<const QMessageBox*>(window))
        text += QStringLiteral(" saying \"%1\"").arg(box->text());
    return text;
}

// The windows a hung test left open: most often an alert that nobody answers.
QString describeOpenWindows() {
    QStringList shown;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            shown.append(describeWindow(window));
    }
    const QWidget* modal = QApplication::activeModalWidget();
    return QStringLiteral("turns its event loop; open windows: %1; the modal one: %2")
        .arg(shown.isEmpty() ? QStringLiteral("none") : shown.join(QStringLiteral(", ")),
             modal ? describeWindow(modal) : QStringLiteral("none"));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    velora_test::installTestWatchdog(describeOpenWindows);
    return RUN_ALL_TESTS();
}
