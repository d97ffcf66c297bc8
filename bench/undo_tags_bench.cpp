// The undo of a save of many files, and the memory that the saved states hold meanwhile: the
// model's save with its undo state (the tag bytes kept, see model/vl_tag_bytes.h) and the
// restore of each state, and WriteTagsCommand's run and undo of the same files.
//
//   build-rel/bin/undo_tags_bench [--count N] [--runs R] [--fixture NAME] [--cover BYTES]
//                                 [--folder DIR]
//
// N copies (default 1,000) of a test fixture (default mp3-id3v24.mp3), or the first N audio
// files of DIR (a corpus, see make-bench-library.py), are made in a private temporary folder.
// With --cover each copy first gets a front cover of about BYTES bytes, its own (the bytes
// differ from file to file, as scanned covers do). Each copy is given a TITLE of a fixed width
// first; each pass then sets TITLE to a new text of that width on every file (so that the write
// fits in place, as a typical save does), keeping the undo states, and undoes the files newest
// first. Times are the best of R passes (default 3), in files per second. The memory figures are
// taken once the states of all files are held: the tag bytes they keep in memory and in temporary
// files, and the growth of the heap in use (glibc's mallinfo2, mapped blocks included) from before
// the save to then.
#include <malloc.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QUndoStack>
#include <algorithm>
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

QString titleOf(std::size_t index, char tag) {
    return QStringLiteral("%1-%2").arg(QChar(tag)).arg(index, 6, 10, QChar(u'0'));
}

// The records to write: each model record with TITLE set to a new text of one width.
std::vector<CVLMetaData> withTitles(const std::vector<CVLMetaData>& metas, char tag) {
    std::vector<CVLMetaData> writes;
    writes.reserve(metas.size());
    for (std::size_t i = 0; i < metas.size(); ++i) {
        CVLMetaData write;
        write.copy(metas[i]);
        vlbridge::metaSet(write, "TITLE", titleOf(i, tag));
        writes.push_back(write);
    }
    return writes;
}

double seconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e9;
}

// What the program holds of its heap: the allocated chunks and the large blocks that malloc maps
// on their own.
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct ModelPass {
    double save = 0;
    double undo = 0;
    std::size_t heapGrowth = 0;
    std::uint64_t inlineBytes = 0;
    std::uint64_t spooledBytes = 0;
    std::size_t spooledStates = 0;
    std::size_t statesWithoutBytes = 0;
};

// The model's save of every file with its undo state, then the restore of each state.
ModelPass modelPass(VLMetadataService& service, const std::vector<CVLMetaData>& metas, char tag) {
    const std::vector<CVLMetaData> writes = withTitles(metas, tag);
    ModelPass pass;
    std::vector<VLTagUndoState> states(metas.size());
    std::vector<CVLMetaData> models = metas;
    const std::size_t heapBefore = heapInUse();
    QElapsedTimer timer;
    timer.start();
    for (std::size_t i = 0; i < metas.size(); ++i) {
        service.writeTagChanges(vlbridge::infoGetFilepath(metas[i]), 0, writes[i], metas[i],
                                models[i], VLTagWriteScope::changes, states[i]);
    }
    pass.save = seconds(timer);
    pass.heapGrowth = heapInUse() - std::min(heapInUse(), heapBefore);
    for (const VLTagUndoState& state : states) {
        if (!state.bytes) {
            ++pass.statesWithoutBytes;
            continue;
        }
        pass.inlineBytes += state.bytes->inlineSize();
        if (!state.bytes->spoolPath().empty()) {
            ++pass.spooledStates;
            pass.spooledBytes += state.bytes->size();
        }
    }
    timer.restart();
    for (std::size_t i = metas.size(); i-- > 0;)
        service.restoreTags(vlbridge::infoGetFilepath(metas[i]), 0, states[i], models[i]);
    pass.undo = seconds(timer);
    return pass;
}

struct CommandPass {
    double run = 0;
    double undo = 0;
};

// WriteTagsCommand's first run, then its undo, each waited for on the main thread.
CommandPass commandPass(VLMetadataService& service, VLFileBookmarkService& bookmarks,
                        const std::vector<CVLMetaData>& metas, char tag) {
    VLOperationLock lock;
    QUndoStack stack;
    QEventLoop loop;
    auto command = std::make_shared<WriteTagsCommand>(
        service, metas, withTitles(metas, tag), &stack, std::make_shared<HeadlessSheet>(), lock,
        [&] { loop.quit(); }, std::nullopt, &bookmarks);
    CommandPass pass;
    QElapsedTimer timer;
    timer.start();
    command->execute();
    loop.exec();
    pass.run = seconds(timer);
    timer.restart();
    command->undo();
    loop.exec();
    pass.undo = seconds(timer);
    return pass;
}

// Gives the file a title of the passes' width and, with a size, a cover of about that many bytes
// that no other file shares.
void prepare(VLMetadataService& service, const QString& path, std::size_t coverSize, int seed) {
    CVLMetaData meta;
    service.readTags(path, 0, meta);
    vlbridge::metaSet(meta, "TITLE", titleOf(std::size_t(seed), 's'));
    if (coverSize == 0) {
        service.writeTags(path, 0, meta);
        return;
    }
    QFile picture(QStringLiteral(VELORA_FIXTURES_DIR "/cover.jpg"));
    picture.open(QIODevice::ReadOnly);
    QByteArray bytes = picture.readAll();
    std::uint32_t state = std::uint32_t(seed) * 2654435761u + 1;
    while (std::size_t(bytes.size()) < coverSize) {
        state = state * 1664525u + 1013904223u;
        bytes.append(char(state >> 24));
    }
    CVLMetaDataCoverData data;
    data.SetData(bytes.constData(), std::size_t(bytes.size()));
    CVLMetaDataCover cover;
    cover.SetMimetype("image/jpeg");
    cover.SetType(3);
    meta.metaAddCover(cover, data, service.metaDataStore());
    service.writeTags(path, 0, meta);
}

QStringList corpusFiles(const QString& folder, int count) {
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files.append(it.next());
    files.sort();
    return files.mid(0, count);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    int count = 1000;
    int runs = 3;
    std::size_t coverSize = 0;
    QString fixture = QStringLiteral("mp3-id3v24.mp3");
    QString corpus;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--count") == 0)
            count = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--fixture") == 0)
            fixture = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--cover") == 0)
            coverSize = std::size_t(std::atoll(argv[i + 1]));
        else if (std::strcmp(argv[i], "--folder") == 0)
            corpus = QString::fromLocal8Bit(argv[i + 1]);
    }

    QTemporaryDir folder;
    QTemporaryDir settings;
    Preferences preferences(settings.filePath("Velora.ini"));
    VLMetadataService service(preferences);
    VLFileBookmarkService bookmarks(preferences);
    const QStringList sources =
        corpus.isEmpty() ? QStringList(count, QStringLiteral(VELORA_FIXTURES_DIR "/") + fixture)
                         : corpusFiles(corpus, count);
    QStringList paths;
    std::uint64_t totalBytes = 0;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const QString path =
            folder.filePath(QStringLiteral("f%1.%2").arg(i).arg(sources[i].section(u'.', -1)));
        if (!QFile::copy(sources[i], path)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(sources[i]));
            return 1;
        }
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        prepare(service, path, coverSize, int(i));
        totalBytes += std::uint64_t(QFileInfo(path).size());
        paths.append(path);
    }
    service.loadFiles(paths, nullptr, true);
    const auto current = [&] { return service.snapshot()->metadatas; };

    // Warm every path once, untimed.
    modelPass(service, current(), 'w');
    commandPass(service, bookmarks, current(), 'w');

    ModelPass bestModel;
    bestModel.save = bestModel.undo = 1e30;
    CommandPass bestCommand{1e30, 1e30};
    for (int run = 0; run < runs; ++run) {
        const char tag = char('a' + run % 26);
        const ModelPass model = modelPass(service, current(), tag);
        if (run == 0)
            bestModel = model;
        bestModel.save = std::min(bestModel.save, model.save);
        bestModel.undo = std::min(bestModel.undo, model.undo);
        const CommandPass command = commandPass(service, bookmarks, current(), tag);
        bestCommand.run = std::min(bestCommand.run, command.run);
        bestCommand.undo = std::min(bestCommand.undo, command.undo);
    }

    const auto n = double(paths.size());
    std::printf(
        "undo_tags_bench: %lld x %s (%.1f MB in all), cover %zu bytes, best of %d, "
        "load average %s\n",
        static_cast<long long>(paths.size()), qPrintable(corpus.isEmpty() ? fixture : corpus),
        double(totalBytes) / 1e6, coverSize, runs, loadAverage().c_str());
    const auto line = [n](const char* what, double time) {
        std::printf("  %-34s %8.0f files/s  %.3f s\n", what, n / time, time);
    };
    line("model save with undo state", bestModel.save);
    line("model restore of the states", bestModel.undo);
    line("WriteTagsCommand run", bestCommand.run);
    line("WriteTagsCommand undo", bestCommand.undo);
    std::printf(
        "  states of all files: %.1f KB of tag bytes in memory, %.1f MB in %zu temporary "
        "files, %zu without tag bytes; heap growth while held %.1f MB\n",
        double(bestModel.inlineBytes) / 1e3, double(bestModel.spooledBytes) / 1e6,
        bestModel.spooledStates, bestModel.statesWithoutBytes, double(bestModel.heapGrowth) / 1e6);
    return 0;
}
