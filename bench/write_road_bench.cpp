// The write road as the application takes it, over one folder of many files: WriteTagsCommand's
// save of one changed field (a job per file on its own queue, the model's checks, the engine's
// write with its check of earlier writes into the file, the read-back into the model), then its
// Undo and its Redo. The cost of each file should not grow with the folder: the figures for a
// large folder are to stay close to those for a small one.
//
//   build-rel/bin/write_road_bench [--counts 1000,10000] [--runs R]
//
// For each count, a private temporary folder gets that many small MP3 files, each with an
// ID3v2.3 tag holding a TITLE: in the "in place" set the tag has 2 KB of padding, so that every
// write fits where the old tag was; in the "rebuilding" set it has none, so that the save (which
// adds a COMMENT) must rebuild every file, and its Undo and Redo, which change the tag's size
// back and forth, rebuild them too. The files are loaded into a model; each pass then sets
// COMMENT on every file (Save), undoes it (Undo) and redoes it (Redo), each waited for on the
// main thread. Each pass starts from fresh files. Figures are the best of R passes (default 3),
// in files per second; whether the save rebuilt the files (a new inode) is measured and printed
// with them, as is the machine's load average.
#include <sys/stat.h>

#include <QCoreApplication>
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

// The value in four big-endian bytes of `bits` bits each: 8, or 7 for ID3v2's syncsafe sizes.
QByteArray fourBytes(std::uint32_t value, int bits) {
    QByteArray bytes(4, '\0');
    for (int i = 3; i >= 0; --i) {
        bytes[i] = char(value & ((1u << bits) - 1));
        value >>= bits;
    }
    return bytes;
}

// An ID3v2.3 tag with a TITLE (ISO-8859-1) and `padding` zero bytes after it.
QByteArray id3v23Tag(const QByteArray& title, std::uint32_t padding) {
    QByteArray frame = "TIT2" + fourBytes(std::uint32_t(title.size() + 1), 8) + QByteArray(2, '\0');
    frame += '\0';
    frame += title;
    const auto size = std::uint32_t(frame.size()) + padding;
    return "ID3" + QByteArray("\x03\x00\x00", 3) + fourBytes(size, 7) + frame +
           QByteArray(int(padding), '\0');
}

// The records to write: each model record with COMMENT set to a text of one width.
std::vector<CVLMetaData> withComments(const std::vector<CVLMetaData>& metas) {
    std::vector<CVLMetaData> writes;
    writes.reserve(metas.size());
    for (std::size_t i = 0; i < metas.size(); ++i) {
        CVLMetaData write;
        write.copy(metas[i]);
        vlbridge::metaSet(write, "COMMENT",
                          QStringLiteral("comment %1").arg(i, 6, 10, QChar(u'0')));
        writes.push_back(write);
    }
    return writes;
}

double seconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e9;
}

ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

struct Pass {
    double save = 0;
    double undo = 0;
    double redo = 0;
    bool rebuilt = false;
};

// Fresh files in a folder of their own, loaded into a new model; then Save, Undo and Redo.
Pass pass(int count, std::uint32_t padding, const QByteArray& audio) {
    QTemporaryDir folder;
    QTemporaryDir settings;
    Preferences preferences(settings.filePath("Velora.ini"));
    VLMetadataService service(preferences);
    VLFileBookmarkService bookmarks(preferences);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = folder.filePath(QStringLiteral("f%1.mp3").arg(i, 6, 10, QChar(u'0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(id3v23Tag(QStringLiteral("title %1").arg(i, 6, 10, QChar(u'0')).toLatin1(),
                                 padding) +
                       audio) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        paths.append(path);
    }
    service.loadFiles(paths, nullptr, true);
    const std::vector<CVLMetaData> metas = service.snapshot()->metadatas;
    const ino_t inodeBefore = inodeOf(paths.front());

    VLOperationLock lock;
    QUndoStack stack;
    QEventLoop loop;
    auto command = std::make_shared<WriteTagsCommand>(
        service, metas, withComments(metas), &stack, std::make_shared<HeadlessSheet>(), lock,
        [&] { loop.quit(); }, std::nullopt, &bookmarks);
    Pass result;
    QElapsedTimer timer;
    timer.start();
    command->execute();
    loop.exec();
    result.save = seconds(timer);
    result.rebuilt = inodeOf(paths.front()) != inodeBefore;
    timer.restart();
    command->undo();
    loop.exec();
    result.undo = seconds(timer);
    timer.restart();
    command->execute();
    loop.exec();
    result.redo = seconds(timer);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    std::vector<int> counts{1000, 10000};
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--counts") == 0) {
            counts.clear();
            for (const QString& count : QString::fromLocal8Bit(argv[i + 1]).split(u','))
                counts.push_back(count.toInt());
        } else if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    QFile source(QStringLiteral(VELORA_FIXTURES_DIR "/mp3-notag.mp3"));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the fixture mp3-notag.mp3\n");
        return 1;
    }
    const QByteArray audio = source.readAll();

    std::printf("write_road_bench: best of %d, load average %s\n", runs, loadAverage().c_str());
    struct Set {
        const char* name;
        std::uint32_t padding;
    };
    for (const Set set : {Set{"in place", 2048}, Set{"rebuilding", 0}}) {
        for (const int count : counts) {
            Pass best{1e30, 1e30, 1e30, false};
            for (int run = 0; run < runs; ++run) {
                const Pass one = pass(count, set.padding, audio);
                best.save = std::min(best.save, one.save);
                best.undo = std::min(best.undo, one.undo);
                best.redo = std::min(best.redo, one.redo);
                best.rebuilt = one.rebuilt;
            }
            const auto n = double(count);
            std::printf(
                "  %-10s %6d files (save %s): Save %7.0f files/s  Undo %7.0f files/s  "
                "Redo %7.0f files/s\n",
                set.name, count, best.rebuilt ? "rebuilt them" : "wrote in place", n / best.save,
                n / best.undo, n / best.redo);
            std::fflush(stdout);
        }
    }
    std::printf("  load average after: %s\n", loadAverage().c_str());
    return 0;
}
