// Saving one changed field of many files: WriteTagsCommand (a job per file on its own queue, the
// model's checks, write, modification date and read-back, progress posted to the main thread)
// against the engine's own write of the same records in a plain loop.
//
//   build-bench/bin/write_tags_bench [--count N] [--runs R] [--fixture NAME]
//
// N copies (default 1,000) of a test fixture (default mp3-id3v24.mp3) are made in a private
// temporary folder and loaded into a model. Each pass sets TITLE to a new text of the same
// length on every file, so that every write fits in place, as a typical save does. Each figure
// is the best of R passes (default 3) of wall-clock time, in files per second; the machine's
// load average is printed with them.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QUndoStack>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/vl_bridge_qt.h"
#include "bench_support.h"
#include "commands/vl_write_tags_command.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "settings/preferences.h"

namespace {

// The records to write: each model record with TITLE set to "<tag>-<index>" padded to one width.
std::vector<CVLMetaData> editedRecords(const std::vector<CVLMetaData>& metas, char tag) {
    std::vector<CVLMetaData> writes;
    writes.reserve(metas.size());
    for (std::size_t i = 0; i < metas.size(); ++i) {
        CVLMetaData write;
        write.copy(metas[i]);
        vlbridge::metaSet(write, "TITLE",
                          QStringLiteral("%1-%2").arg(QChar(tag)).arg(i, 6, 10, QChar(u'0')));
        writes.push_back(write);
    }
    return writes;
}

double commandPass(VLMetadataService& service, VLFileBookmarkService& bookmarks,
                   const std::vector<CVLMetaData>& metas, char tag) {
    VLOperationLock lock;
    QUndoStack stack;
    QEventLoop loop;
    auto command = std::make_shared<WriteTagsCommand>(
        service, metas, editedRecords(metas, tag), &stack, std::make_shared<HeadlessSheet>(), lock,
        [&] { loop.quit(); }, std::nullopt, &bookmarks);
    QElapsedTimer timer;
    timer.start();
    command->execute();
    loop.exec();  // the main thread sleeps between the jobs' posts, as in the program
    return double(timer.nsecsElapsed()) / 1e9;
}

double enginePass(VLMetadataService& service, Preferences& preferences,
                  const std::vector<CVLMetaData>& metas, char tag) {
    const std::vector<CVLMetaData> writes = editedRecords(metas, tag);
    QElapsedTimer timer;
    timer.start();
    for (std::size_t i = 0; i < metas.size(); ++i) {
        const QString path = vlbridge::infoGetFilepath(metas[i]);
        if (vlbridge::writeTag(path, 0, preferences.tagTypeMP3Write(), writes[i],
                               service.metaDataStore()) != kAudioFileDone) {
            std::fprintf(stderr, "engine write failed: %s\n", qPrintable(path));
            std::exit(1);
        }
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// The model's own write (checks, engine write, modification date), with or without the
// read-back, in a plain loop on the main thread.
double modelPass(VLMetadataService& service, std::vector<CVLMetaData> metas, char tag,
                 bool readBack) {
    const std::vector<CVLMetaData> writes = editedRecords(metas, tag);
    QElapsedTimer timer;
    timer.start();
    for (std::size_t i = 0; i < metas.size(); ++i) {
        const QString path = vlbridge::infoGetFilepath(metas[i]);
        service.writeTags(path, 0, writes[i]);
        if (readBack)
            service.readTags(path, 0, metas[i]);
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    int count = 1000;
    int runs = 3;
    QString fixture = QStringLiteral("mp3-id3v24.mp3");
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--count") == 0)
            count = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--fixture") == 0)
            fixture = QString::fromLocal8Bit(argv[i + 1]);
    }

    QTemporaryDir folder;
    QTemporaryDir settings;
    Preferences preferences(settings.filePath("Velora.ini"));
    VLMetadataService service(preferences);
    VLFileBookmarkService bookmarks(preferences);
    const QString source = QStringLiteral(VELORA_FIXTURES_DIR "/") + fixture;
    const QString extension = fixture.section(u'.', -1);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = folder.filePath(QStringLiteral("f%1.%2").arg(i).arg(extension));
        if (!QFile::copy(source, path)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
            return 1;
        }
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        paths.append(path);
    }
    service.loadFiles(paths, nullptr, true);
    const std::vector<CVLMetaData> metas = service.snapshot()->metadatas;

    const auto current = [&] { return service.snapshot()->metadatas; };
    // Warm every path once, untimed.
    commandPass(service, bookmarks, current(), 'w');
    enginePass(service, preferences, current(), 'w');
    modelPass(service, current(), 'w', true);

    double bestCommand = 1e30, bestEngine = 1e30, bestModelWrite = 1e30, bestModelRead = 1e30;
    for (int run = 0; run < runs; ++run) {
        const char tag = char('a' + run % 26);
        bestCommand = std::min(bestCommand, commandPass(service, bookmarks, current(), tag));
        bestEngine = std::min(bestEngine, enginePass(service, preferences, current(), tag));
        bestModelWrite = std::min(bestModelWrite, modelPass(service, current(), tag, false));
        bestModelRead = std::min(bestModelRead, modelPass(service, current(), tag, true));
    }
    std::printf("write_tags_bench: %d x %s, best of %d, load average %s\n", count,
                qPrintable(fixture), runs, loadAverage().c_str());
    const auto line = [count](const char* what, double seconds, double engine) {
        std::printf("  %-28s %8.0f files/s  %.3f s  %5.2f x the engine's time\n", what,
                    count / seconds, seconds, seconds / engine);
    };
    line("engine writeTag", bestEngine, bestEngine);
    line("model writeTags", bestModelWrite, bestEngine);
    line("model writeTags + readTags", bestModelRead, bestEngine);
    line("WriteTagsCommand", bestCommand, bestEngine);
    return 0;
}
