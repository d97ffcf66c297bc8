// File > Open of a large folder until its rows show in the main window, against the model's own
// load of the same files (enumerate and read, as the loading worker calls it): what the hub adds
// (sheet, watchers, completion, sorting, the list's first rows) should stay around a quarter.
//
//   build/bin/open_bench [FOLDER] [--count N] [--runs R]
//
// Without FOLDER the files are generated: N (default 10,000) hard links to the tagged fixtures
// in a temporary folder, spread over subfolders of 100. With FOLDER (e.g. a library made by
// bench/make-bench-library.py) its audio files are used as they are. Each figure is the best of
// R passes (default 3) of wall-clock time, after one untimed pass of each; the window runs
// offscreen unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "filelist/ui/vl_file_view_controller.h"
#include "filelist/vl_file_list_table_model.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_presenter_registry.h"
#include "platform/vl_notification_center.h"
#include "settings/preferences.h"
#include "shell/ui/vl_main_view_controller.h"
#include "shell/ui/vl_main_window_controller.h"

namespace {

// N links to the tagged fixtures, 100 to a subfolder.
bool generate(const QString& folder, int count) {
    const QStringList fixtures = {"mp3-id3v24.mp3",     "mp3-id3v23.mp3", "flac-tagged.flac",
                                  "m4a-aac-tagged.m4a", "vorbis.ogg",     "opus.opus"};
    QStringList sources;
    for (const QString& name : fixtures) {
        const QString path = QStringLiteral(VELORA_FIXTURES_DIR "/") + name;
        if (QFile::exists(path))
            sources.append(path);
    }
    if (sources.isEmpty())
        return false;
    for (int i = 0; i < count; ++i) {
        const QString& source = sources[i % sources.size()];
        const QString sub = QStringLiteral("%1/%2").arg(folder).arg(i / 100, 3, 10, QChar(u'0'));
        QDir().mkpath(sub);
        const QString target = QStringLiteral("%1/%2.%3")
                                   .arg(sub)
                                   .arg(i, 5, 10, QChar(u'0'))
                                   .arg(QFileInfo(source).suffix());
        if (!QFile::link(source, target) &&
            std::system(qPrintable(QStringLiteral("ln '%1' '%2'").arg(source, target))) != 0 &&
            !QFile::copy(source, target))
            return false;
    }
    return true;
}

double modelLoad(VLMetadataService& model, const QString& folder, qsizetype& files) {
    model.removeAll();
    QElapsedTimer timer;
    timer.start();
    const QStringList found = VLMetadataService::enumerateFolder({folder}, nullptr);
    model.loadFiles(found, nullptr, false);
    files = found.size();
    return double(timer.nsecsElapsed()) / 1e9;
}

struct OpenTimes {
    double loaded = 0;  // the load's completion has run (lock released, sheet closed)
    double sorted = 0;  // the list has shown its sorted rows
    double shown = 0;   // the rows show, sorted
};

OpenTimes openInWindow(VLMainWindowController& window, const QString& folder, qsizetype files) {
    VLMainViewController& hub = window.hub();
    hub.setOpenPanel([folder](QWidget*, const QString&, auto done) {
        done(VLMainViewController::OpenPanelResult{{QUrl::fromLocalFile(folder)}, folder});
    });
    // Start from an empty list, untimed.
    hub.model().removeAll();
    hub.fileViewController()->reloadFileList();
    QCoreApplication::processEvents();

    OpenTimes times;
    QElapsedTimer timer;
    timer.start();
    const QMetaObject::Connection loaded =
        QObject::connect(&hub, &VLMainViewController::loadDidFinish, &hub,
                         [&] { times.loaded = double(timer.nsecsElapsed()) / 1e9; });
    const QMetaObject::Connection sorted =
        QObject::connect(hub.fileViewController(), &VLFileViewController::sortDidFinish, &hub,
                         [&] { times.sorted = double(timer.nsecsElapsed()) / 1e9; });
    hub.perform(QStringLiteral("openDocument:"));
    VLFileListTableModel& table = *hub.fileViewController()->tableModel();
    while (hub.operationLock().isTaken() || table.rowCount() != files) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (timer.elapsed() > 600000) {
            std::fprintf(stderr, "open_bench: rows never showed\n");
            std::exit(1);
        }
    }
    // The first screen of rows is drawn.
    window.repaint();
    times.shown = double(timer.nsecsElapsed()) / 1e9;
    QObject::disconnect(loaded);
    QObject::disconnect(sorted);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QString folder;
    int count = 10000;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--count") && i + 1 < argc)
            count = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            folder = QFile::decodeName(argv[i]);
    }

    QTemporaryDir work;
    if (folder.isEmpty()) {
        folder = work.filePath(QStringLiteral("library"));
        if (!generate(folder, count)) {
            std::fprintf(stderr, "open_bench: cannot make the files\n");
            return 1;
        }
    }
    Preferences preferences(work.filePath(QStringLiteral("Velora.ini")));
    VLMetadataService model(preferences);
    VLFileBookmarkService bookmarks(preferences);
    VLFilePresenterRegistry registry;
    VLMainViewController::Services services{model, preferences, VLNotificationCenter::shared(),
                                            bookmarks, registry};
    VLMainWindowController window(services);
    window.show();

    qsizetype files = 0;
    modelLoad(model, folder, files);
    openInWindow(window, folder, files);
    double bestModel = 1e9;
    OpenTimes bestOpen{1e9, 1e9, 1e9};
    for (int run = 0; run < runs; ++run) {
        bestModel = std::min(bestModel, modelLoad(model, folder, files));
        const OpenTimes open = openInWindow(window, folder, files);
        if (open.shown < bestOpen.shown)
            bestOpen = open;
    }
    std::printf("files %lld, best of %d, load average %s\n", static_cast<long long>(files), runs,
                loadAverage().c_str());
    std::printf("model load        %8.3f s\n", bestModel);
    std::printf("Open until loaded %8.3f s  (+%.0f%%)\n", bestOpen.loaded,
                100.0 * (bestOpen.loaded - bestModel) / bestModel);
    std::printf("Open until sorted %8.3f s  (+%.0f%%)\n", bestOpen.sorted,
                100.0 * (bestOpen.sorted - bestModel) / bestModel);
    std::printf("Open until rows   %8.3f s  (+%.0f%%)\n", bestOpen.shown,
                100.0 * (bestOpen.shown - bestModel) / bestModel);
    return 0;
}
