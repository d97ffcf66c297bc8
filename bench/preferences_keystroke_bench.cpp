// One keystroke in the File List pane's value field with 10,000 files in the main window: the
// column list stored, "FileListColumnsDidChange" posted, the list applying it, and the list's
// first screen drawn again. The whole of it should stay under a frame (16 ms).
//
//   build/bin/preferences_keystroke_bench [--count N] [--keys K]
//
// The files are N (default 10,000) hard links to one tagged fixture, opened through the main
// window as File > Open does; K (default 200) keystrokes are timed one by one, alternating a
// letter and Backspace so that every one changes the value; the median and the worst are shown.
// The windows run offscreen unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filelist/ui/vl_file_view.h"
#include "filelist/ui/vl_file_view_controller.h"
#include "filelist/vl_file_list_table_model.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_presenter_registry.h"
#include "platform/vl_notification_center.h"
#include "preferences/ui/vl_file_list_pane.h"
#include "settings/preferences.h"
#include "shell/ui/vl_main_view_controller.h"
#include "shell/ui/vl_main_window_controller.h"

namespace {

bool generate(const QString& folder, int count) {
    const QString source = QStringLiteral(VELORA_FIXTURES_DIR "/mp3-id3v24.mp3");
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QString target = QStringLiteral("%1/%2.mp3").arg(folder).arg(i, 5, 10, QChar(u'0'));
        if (!QFile::link(source, target) && !QFile::copy(source, target))
            return false;
    }
    return true;
}

void press(QWidget* widget, Qt::Key key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &up);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    int count = 10000;
    int keys = 200;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--count"))
            count = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--keys"))
            keys = std::max(2, std::atoi(argv[++i]));
    }

    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("library"));
    if (!generate(folder, count)) {
        std::fprintf(stderr, "preferences_keystroke_bench: cannot make the files\n");
        return 1;
    }
    Preferences preferences(work.filePath(QStringLiteral("Velora.ini")));
    VLMetadataService model(preferences);
    VLFileBookmarkService bookmarks(preferences);
    VLFilePresenterRegistry registry;
    VLNotificationCenter& notifications = VLNotificationCenter::shared();
    VLMainViewController::Services services{model, preferences, notifications, bookmarks, registry};
    VLMainWindowController window(services);
    window.show();
    VLMainViewController& hub = window.hub();
    hub.setOpenPanel([folder](QWidget*, const QString&, auto done) {
        done(VLMainViewController::OpenPanelResult{{QUrl::fromLocalFile(folder)}, folder});
    });
    hub.perform(QStringLiteral("openDocument:"));
    VLFileListTableModel& table = *hub.fileViewController()->tableModel();
    QElapsedTimer wait;
    wait.start();
    while (hub.operationLock().isTaken() || table.rowCount() != count) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (wait.elapsed() > 600000) {
            std::fprintf(stderr, "preferences_keystroke_bench: rows never showed\n");
            return 1;
        }
    }

    FileListPreferencesViewController pane(preferences, notifications);
    pane.paneWillAppear();
    pane.show();
    pane.selectRow(1);
    QLineEdit* value = pane.valueTextField();
    value->setFocus();
    value->end(false);
    QCoreApplication::processEvents();

    std::vector<double> milliseconds;
    for (int key = 0; key < keys; ++key) {
        QElapsedTimer timer;
        timer.start();
        if (key % 2 == 0)
            press(value, Qt::Key_X, QStringLiteral("x"));
        else
            press(value, Qt::Key_Backspace, QString());
        hub.fileViewController()->fileView()->viewport()->repaint();
        milliseconds.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("files %d, keystrokes %d\n", count, keys);
    std::printf("median %.2f ms, worst %.2f ms (frame 16 ms)\n",
                milliseconds[milliseconds.size() / 2], milliseconds.back());
    return 0;
}
