// Collecting and loading files, sorting and shuffling, and the model used from several threads
// at once.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <functional>
#include <random>
#include <thread>

#include "app/model/model_test_support.h"
#include "core/abort_callback.h"
#include "core/file_replace.h"
#include "core/filetemp.h"
#include "core/private_folder.h"
#include "model/vl_progress.h"
#include "platform/vl_file_operations.h"
#include "support/small_disk.h"
#include "support/temp_folder.h"

using vlmodeltest::CancelAfter;
using vlmodeltest::engineRead;
using vlmodeltest::expectInvariants;
using vlmodeltest::ModelTest;

namespace {

QStringList names(const QStringList& paths) {
    QStringList result;
    for (const QString& path : paths) result.append(QFileInfo(path).fileName());
    return result;
}

class ModelLoading : public ModelTest {};

}  // namespace

TEST_F(ModelLoading, CollectsSupportedFilesInTheFileSystemsOrder) {
    for (const char* name : {"b.MP3", "a.flac", "c.txt", ".hidden.mp3"}) place(name, "x");
    // The order readdir gives.
    QStringList expected;
    for (const QString& name :
         QDir(path("")).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
        if (name != "c.txt")
            expected.append(name);
    }
    const QStringList found = VLMetadataService::enumerateFolder({path("")});
    EXPECT_EQ(names(found), expected);

    service().loadFiles(found, nullptr, false);
    expectInvariants(service());
    EXPECT_EQ(visibleValues("_filename_ext"), (QStringList{".hidden.mp3", "a.flac", "b.MP3"}));

    // Kept order on request (playlists).
    service().removeAll();
    service().loadFiles({path("b.MP3"), path(".hidden.mp3")}, nullptr, true);
    EXPECT_EQ(visibleValues("_filename_ext"), (QStringList{"b.MP3", ".hidden.mp3"}));
}

TEST_F(ModelLoading, LoadOrderComparesTheUrlTexts) {
    // A blank is "%20", below every letter and digit; "-" stays as it is.
    const QStringList given = {path("a b.mp3"), path("a-b.mp3"), path("aa.mp3"), path("a.mp3")};
    service().loadFiles(given, nullptr, false);
    EXPECT_EQ(visibleValues("_filename_ext"),
              (QStringList{"a b.mp3", "a-b.mp3", "a.mp3", "aa.mp3"}));
}

TEST_F(ModelLoading, CollectsEachFileOnce) {
    const QString song = copy("mp3-notag.mp3", "music/song.mp3");
    place("music/other.wv");
    const QStringList found = VLMetadataService::enumerateFolder(
        {song, path("music"), path("music/"), song, path("missing/"), path("music/notes.txt")});
    EXPECT_EQ(names(found), (QStringList{"song.mp3", "other.wv"}));
}

TEST_F(ModelLoading, FoldersNamedLikeFilesAndLinksToFolders) {
    place("top/Live.mp3/inner.flac");
    place("elsewhere/hidden-away.ogg");
    ASSERT_EQ(::symlink(QFile::encodeName(path("top")).constData(),
                        QFile::encodeName(path("top/Live.mp3/loop")).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(path("elsewhere")).constData(),
                        QFile::encodeName(path("top/linked.opus")).constData()),
              0);
    QStringList found = VLMetadataService::enumerateFolder({path("top")});
    found.sort();
    EXPECT_EQ(found, (QStringList{path("top/Live.mp3"), path("top/Live.mp3/inner.flac"),
                                  path("top/linked.opus")}));

    // A link given by the user is opened like the folder it names.
    EXPECT_EQ(names(VLMetadataService::enumerateFolder({path("top/linked.opus")})),
              QStringList{"hidden-away.ogg"});

    // Loading the folder named like a file gives it a row with its name only.
    service().loadFiles({path("top/Live.mp3")}, nullptr, false);
    ASSERT_EQ(service().count(), 1);
    EXPECT_EQ(service().meta(0)->metaGetCount(), 0u);
    EXPECT_EQ(vlbridge::infoGet(*service().meta(0), "file_size_bytes"), "");
}

// Runs `work` in a child process, which `work` ends with _exit where the maker is to be killed:
// no destructor and no clean-up of its own runs then.
void inChild(const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(9);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
}

// A save of `target` through a temporary file in its private folder, killed before or after
// its exchange with the target.
void killedSave(const QString& target, bool afterExchange) {
    inChild([&] {
        velora_io::abort_callback_impl abort;
        auto temporary = stream_io::filetemp::g_create(target.toStdString(), abort);
        temporary->write("new", 3, abort);
        temporary->close();
        if (afterExchange)
            CommitTemporaryFile(*temporary, target.toStdString());
        ::_exit(9);
    });
}

// A copy or a move to `to`, killed when its temporary file is complete.
void killedCopy(const QString& from, const QString& to, bool move) {
    inChild([&] {
        vlfileops_testing::setFaults({.beforeCommit = [](const QString&) { ::_exit(9); }});
        move ? vlfileops::moveItem(from, to) : vlfileops::copyItem(from, to);
    });
}

QStringList hiddenEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// What a killed save, Undo or Redo (a save too), copy or move leaves beside the songs is no
// song: it is not listed, and it goes at the next opening once nobody owns it. A live maker's
// folder, and a copy that a live move of a folder is making, are neither listed nor removed.
TEST_F(ModelLoading, KilledMakersLeftoversAreNotListedAndGoWhenNobodyOwnsThem) {
    const QString song = place("song.mp3", "old");
    const QString other = place("sub/other.flac", "old");
    killedSave(song, false);
    killedSave(other, true);
    killedCopy(song, path("sub/copy.mp3"), false);
    velora_test::small_disk disk(64 * 1024);
    const std::string source = disk.mounted() ? disk.file("moved.mp3") : std::string();
    if (disk.mounted()) {
        velora_test::write_whole_file(source, "moving");
        killedCopy(QString::fromStdString(source), path("moved.mp3"), true);
    }
    ASSERT_EQ(hiddenEntries(path("")).size(), disk.mounted() ? 6 : 4);  // folders and markers
    ASSERT_EQ(hiddenEntries(path("sub")).size(), 5);

    private_folder liveSave =
        MakePrivateFolder(path("").toStdString(), private_folder_use::replacement, "song.mp3");
    velora_test::write_whole_file(liveSave.path + "/song-Lv01Ab.mp3", "new");
    private_folder liveMove =
        MakePrivateFolder(path("").toStdString(), private_folder_use::entry, "album");
    QDir().mkpath(QString::fromStdString(liveMove.path + "/album"));
    velora_test::write_whole_file(liveMove.path + "/album/a.mp3", "copy");

    QStringList found = VLMetadataService::enumerateFolder({path("")});
    found.sort();
    EXPECT_EQ(found, (QStringList{song, other}));
    QStringList left = hiddenEntries(path(""));
    left.sort();
    const QString live = QFileInfo(QString::fromStdString(liveSave.path)).fileName();
    const QString moving = QFileInfo(QString::fromStdString(liveMove.path)).fileName();
    QStringList expected = {live, live + ".txt", moving, moving + ".txt", "song.mp3", "sub"};
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_EQ(hiddenEntries(path("sub")), QStringList{"other.flac"});
    EXPECT_EQ(velora_test::read_whole_file(song.toStdString()), "old");
    EXPECT_EQ(velora_test::read_whole_file(other.toStdString()), "new");
    if (disk.mounted()) {
        EXPECT_EQ(velora_test::read_whole_file(source), "moving");
    }

    // The save's maker has ended without cleaning up: the next opening removes its folder.
    ReleasePrivateFolder(liveSave);
    EXPECT_EQ(VLMetadataService::enumerateFolder({path("")}).size(), 2);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(liveSave.path)));
    RemovePrivateFolder(liveMove);  // not empty: stays
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(liveMove.path + "/album/a.mp3")));
}

// The user's own entries named like the program's are the user's: listed as any hidden entry
// is, and never removed, neither when the folder is opened nor beside a save in it.
TEST_F(ModelLoading, TheUsersEntriesNamedLikeTheProgramsAreListedAndKept) {
    const QString song = copy("flac-nopadding.flac", "a.flac");
    const QStringList users = {place(".velora-backup/song-backup.mp3", "mine"),
                               place(".velora-backup/notes-edited.txt", "mine"),
                               place(".VeloraTmpFile-xyz123", "mp3 bytes"),
                               place(".velora-abc123/my song.ogg", "mine"),
                               place(".velora-roo123/r-roo123.mp3", "mine"),
                               place(".velora-replaced-Rp04Gh/song.mp3.replaced", "old"),
                               place(".hid/h.mp3", "mine")};
    ASSERT_TRUE(QDir().mkpath(path(".velora-old123")));
    for (int opening = 0; opening < 2; ++opening) {
        QStringList found = VLMetadataService::enumerateFolder({path("")});
        found.sort();
        EXPECT_EQ(found, (QStringList{path(".hid/h.mp3"), path(".velora-abc123/my song.ogg"),
                                      path(".velora-backup/song-backup.mp3"),
                                      path(".velora-roo123/r-roo123.mp3"), song}));
    }
    // Made by another program once the folder was open: a save beside it leaves it too.
    const QString later = place(".velora-later1/song-later1.mp3", "mine");
    CVLMetaData edited = engineRead(song);
    vlbridge::metaSet(edited, "COMMENT", QString(4096, QChar(u'x')));
    service().writeTags(song, 0, edited);
    EXPECT_EQ(vlbridge::metaGet(engineRead(song), "COMMENT"), QString(4096, QChar(u'x')));
    for (const QString& file : users + QStringList{later})
        EXPECT_TRUE(QFileInfo::exists(file)) << qPrintable(file);
    EXPECT_TRUE(QFileInfo(path(".velora-old123")).isDir());
}

// A song's only version, kept in its private folder after a replacement that lost the file,
// stays whatever becomes of the folder's permissions and of the file's old path, and opening
// the kept folder itself lists it.
TEST_F(ModelLoading, AFolderKeptForTheUserStays) {
    const QString file = copy("flac-nopadding.flac", "Music/a.flac");
    CVLMetaData edited = engineRead(file);
    vlbridge::metaSet(edited, "COMMENT", QString(4096, QChar(u'x')));
    const QString alert = alertOfAWriteThatLosesTheFile(file, edited);
    const QString kept = vlmodeltest::keptVersionNamedIn(alert);
    ASSERT_FALSE(kept.isEmpty()) << qPrintable(alert);
    const QString keptFolder = QFileInfo(kept).path();
    // What "chmod -R 755" or unpacking an archive leaves.
    ASSERT_EQ(::chmod(QFile::encodeName(keptFolder).constData(), 0755), 0);
    const std::string keptBytes = velora_test::read_whole_file(kept.toStdString());
    // Opened twice (start-up, then Open), then with a song at the original's path again, which a
    // save then writes beside the kept folder.
    EXPECT_TRUE(VLMetadataService::enumerateFolder({path("Music")}).isEmpty());
    EXPECT_TRUE(VLMetadataService::enumerateFolder({path("Music")}).isEmpty());
    copy("flac-nopadding.flac", "Music/a.flac");
    EXPECT_EQ(VLMetadataService::enumerateFolder({path("Music")}), QStringList{file});
    service().writeTags(file, 0, edited);
    EXPECT_EQ(velora_test::read_whole_file(kept.toStdString()), keptBytes);
    EXPECT_EQ(VLMetadataService::enumerateFolder({keptFolder}), QStringList{kept});
}

TEST_F(ModelLoading, EnumerationStopsWhenCancelled) {
    for (int i = 0; i < 5; ++i) place(QStringLiteral("d/%1.mp3").arg(i));
    CancelAfter progress(3);  // the URL, then two entries
    EXPECT_EQ(VLMetadataService::enumerateFolder({path("d")}, &progress).size(), 2);
    VLProgress cancelled;
    cancelled.cancel();
    EXPECT_TRUE(VLMetadataService::enumerateFolder({path("d")}, &cancelled).isEmpty());
}

TEST_F(ModelLoading, CancelledLoadKeepsEveryFinishedFile) {
    QStringList files;
    for (int i = 0; i < 10; ++i)
        files.append(copy("mp3-id3v24.mp3", QStringLiteral("%1.mp3").arg(i)));

    service().setLoadThreadCount(1);
    CancelAfter afterThree(3);
    afterThree.setTotalUnitCount(10);
    service().loadFiles(files, &afterThree, false);
    EXPECT_EQ(service().count(), 3);
    EXPECT_EQ(afterThree.completedUnitCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(service().index(files[i]), i);
        EXPECT_FALSE(vlbridge::metaGet(*service().meta(i), "TITLE").isEmpty());
    }
    expectInvariants(service());

    // On all cores the files handed out before the cancel are a prefix, each of them read.
    service().removeAll();
    service().setLoadThreadCount(4);
    CancelAfter afterSix(6);
    service().loadFiles(files, &afterSix, false);
    const std::int64_t loaded = service().count();
    EXPECT_GE(loaded, 3);
    EXPECT_LE(loaded, 6);
    for (std::int64_t i = 0; i < loaded; ++i) {
        EXPECT_EQ(service().index(files[i]), i);
        EXPECT_FALSE(vlbridge::infoGet(*service().meta(i), "codec").isEmpty());
    }
    EXPECT_EQ(afterSix.completedUnitCount(), loaded);
    expectInvariants(service());
}

TEST_F(ModelLoading, ParallelLoadAppendsInOrder) {
    QStringList files;
    const char* fixtures[] = {"mp3-id3v24.mp3",  "flac-tagged.flac",   "vorbis.ogg",
                              "opus.opus",       "m4a-aac-tagged.m4a", "wavpack-lossless.wv",
                              "wav-info.wav",    "dsf-tagged.dsf",     "aiff-id3.aiff",
                              "musepack-sv8.mpc"};
    for (int copyIndex = 0; copyIndex < 6; ++copyIndex) {
        for (const char* name : fixtures)
            files.append(copy(name, QStringLiteral("%1-%2").arg(copyIndex).arg(name)));
    }
    service().loadFiles({files.mid(0, 5)}, nullptr, true);
    VLProgress progress;
    service().loadFiles(files.mid(5), &progress, true);
    EXPECT_EQ(progress.completedUnitCount(), files.size() - 5);
    ASSERT_EQ(service().count(), files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        const CVLMetaData meta = *service().meta(i);
        EXPECT_EQ(vlbridge::infoGetFilepath(meta), files[i]);
        EXPECT_FALSE(vlbridge::infoGet(meta, "codec").isEmpty()) << qPrintable(files[i]);
        EXPECT_FALSE(vlbridge::infoGet(meta, "file_mod_datetime_raw").isEmpty());
    }
    expectInvariants(service());

    // The same files read one at a time give the same records.
    VLMetadataService serial(preferences());
    serial.setLoadThreadCount(1);
    serial.loadFiles(files, nullptr, true);
    for (qsizetype i = 0; i < files.size(); ++i) {
        const CVLMetaData a = *service().meta(i);
        const CVLMetaData b = *serial.meta(i);
        EXPECT_EQ(vlbridge::metaFormat(a, "TITLE"), vlbridge::metaFormat(b, "TITLE"));
        EXPECT_EQ(a.metaGetCount(), b.metaGetCount());
        EXPECT_EQ(a.metaGetCoverCount(), b.metaGetCoverCount());
        EXPECT_EQ(a.infoGetLength(), b.infoGetLength());
    }
}

TEST_F(ModelLoading, SortIsNumericCaselessAndStableBothWays) {
    loadTitled({"Track 10", "same", "track 2", "Same", "Track 1"});
    service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());
    service().filter(QStringLiteral("TITLE~rack"));

    service().sort(QStringLiteral("%title%"), true);
    EXPECT_EQ(visibleValues("TITLE"), (QStringList{"Track 1", "track 2", "Track 10"}));
    service().filter(std::nullopt);
    // Equal texts ("same", "Same") keep their order in both directions.
    EXPECT_EQ(visibleValues("TITLE"),
              (QStringList{"same", "Same", "Track 1", "track 2", "Track 10"}));
    service().sort(QStringLiteral("%title%"), false);
    EXPECT_EQ(visibleValues("TITLE"),
              (QStringList{"Track 10", "track 2", "Track 1", "same", "Same"}));
    expectInvariants(service());

    // A key with a syntax error sorts every record by the empty text: nothing moves.
    service().sort(QStringLiteral("$if("), true);
    EXPECT_EQ(visibleValues("TITLE"),
              (QStringList{"Track 10", "track 2", "Track 1", "same", "Same"}));
}

TEST_F(ModelLoading, ShuffleMixesEachListOnItsOwn) {
    QStringList titles;
    for (int i = 0; i < 40; ++i)
        titles.append(QStringLiteral("%1%2").arg(i % 2 ? "odd" : "even").arg(i));
    loadTitled(titles);
    service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());
    service().filter(QStringLiteral("TITLE~odd"));
    const QStringList filteredBefore = visibleValues("TITLE");

    service().sort(VLMetadataService::randomizeSortKey(), true);
    expectInvariants(service());
    const auto snapshot = service().snapshot();
    const QStringList filteredAfter = visibleValues("TITLE");
    EXPECT_NE(filteredAfter, filteredBefore);
    QStringList sortedAfter = filteredAfter;
    sortedAfter.sort();
    QStringList sortedBefore = filteredBefore;
    sortedBefore.sort();
    EXPECT_EQ(sortedAfter, sortedBefore);

    // The full list is a permutation of its own, not the filtered order.
    QStringList fullOdd;
    for (const CVLMetaData& meta : snapshot->metadatas) {
        const QString title = vlbridge::metaGet(meta, "TITLE");
        if (title.startsWith("odd"))
            fullOdd.append(title);
    }
    EXPECT_NE(fullOdd, filteredAfter);
    EXPECT_EQ(snapshot->metadatas.size(), 40u);
    for (const CVLMetaData& meta : snapshot->metadatas)
        EXPECT_EQ(service().snapshot()->filePathsToModelIndexes.value(
                      vlpath::key(vlbridge::infoGetFilepath(meta))),
                  meta.index());
}

TEST_F(ModelLoading, ComputedOrderIsRefusedOnceTheModelChanged) {
    loadTitled({"b", "a", "c"});
    VLSortedOrder order = service().sortedOrder(QStringLiteral("%title%"), true);
    EXPECT_EQ(visibleValues("TITLE"), (QStringList{"b", "a", "c"}));  // not yet published
    EXPECT_TRUE(service().publishSortedOrder(order));
    EXPECT_EQ(visibleValues("TITLE"), (QStringList{"a", "b", "c"}));
    expectInvariants(service());

    order = service().sortedOrder(QStringLiteral("%title%"), false);
    service().moveMetas({{0, 1}});
    EXPECT_FALSE(service().publishSortedOrder(order));
    EXPECT_EQ(visibleValues("TITLE"), (QStringList{"b", "a", "c"}));
}

TEST(Progress, CountsAndCancellation) {
    class Observed : public VLProgress {
    public:
        int changes = 0;
        int cancels = 0;

    protected:
        void countsDidChange() override { ++changes; }
        void didCancel() override { ++cancels; }
    };
    Observed progress;
    EXPECT_TRUE(progress.isIndeterminate());
    progress.setTotalUnitCount(3);
    progress.incrementCompleted(1);
    progress.incrementCompleted(2);
    EXPECT_FALSE(progress.isIndeterminate());
    EXPECT_DOUBLE_EQ(progress.fractionCompleted(), 1.0);
    EXPECT_EQ(progress.changes, 3);
    progress.setTotalUnitCount(-1);
    EXPECT_TRUE(progress.isIndeterminate());
    progress.cancel();
    progress.cancel();
    EXPECT_TRUE(progress.isCancelled());
    EXPECT_EQ(progress.cancels, 1);
    progress.reset();
    EXPECT_FALSE(progress.isCancelled());
    EXPECT_EQ(progress.completedUnitCount(), 0);
}

// Loads, reloads, sorts, filters, edits and reads rows from several threads at once. Every
// snapshot a reader sees must be whole, whatever runs beside it.
TEST_F(ModelLoading, StressManyThreadsAtOnce) {
    QStringList files;
    const char* fixtures[] = {"mp3-id3v24.mp3",     "flac-pictures.flac", "vorbis.ogg",
                              "m4a-aac-tagged.m4a", "wav-info.wav",       "opus.opus"};
    for (int i = 0; i < 60; ++i)
        files.append(copy(fixtures[i % 6], QStringLiteral("%1-%2").arg(i).arg(fixtures[i % 6])));
    service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());
    service().setLoadThreadCount(3);

    std::atomic<bool> stop{false};
    std::atomic<int> readerChecks{0};
    const auto forAWhile = [&](auto body) {
        return std::thread([&stop, body]() mutable {
            std::mt19937 random(std::random_device{}());
            while (!stop.load()) body(random);
        });
    };
    std::vector<std::thread> threads;
    threads.push_back(forAWhile([&](std::mt19937& random) {
        service().removeAll();
        service().loadFiles(files.mid(0, 20 + int(random() % 40)), nullptr, random() % 2);
        if (random() % 2)
            service().filter(QStringLiteral("_filename_ext~1"));
    }));
    threads.push_back(forAWhile([&](std::mt19937& random) {
        const QString key = random() % 3 ? QStringLiteral("%title% %_filename%")
                                         : VLMetadataService::randomizeSortKey();
        if (random() % 2) {
            service().sort(key, random() % 2);
        } else {
            service().publishSortedOrder(service().sortedOrder(key, true));
        }
    }));
    threads.push_back(forAWhile([&](std::mt19937& random) {
        const char* expressions[] = {"_filename_ext~1", "TITLE~a", "_codec~", "", "bad"};
        service().filter(QString::fromLatin1(expressions[random() % 5]));
    }));
    threads.push_back(forAWhile([&](std::mt19937& random) {
        service().reloadFiles(files.mid(int(random() % 50), 10), nullptr);
        const QString file = files[qsizetype(random() % std::uint32_t(files.size()))];
        if (auto row = service().index(file)) {
            if (auto meta = service().meta(*row)) {
                try {
                    service().readTags(file, 0, *meta);
                } catch (const std::exception&) {
                }
            }
        }
        service().moveMetas({{std::int64_t(random() % 10), std::int64_t(random() % 10)}});
        service().removeMetas({std::int64_t(random() % 80)});
    }));
    for (int reader = 0; reader < 3; ++reader) {
        threads.push_back(forAWhile([&](std::mt19937& random) {
            const auto snapshot = service().snapshot();
            expectInvariants(*snapshot);
            const std::int64_t row = std::int64_t(random() % 70);
            if (auto meta = service().meta(row))
                (void)vlbridge::metaFormat(*meta, "TITLE");
            (void)service().index(files[qsizetype(random() % std::uint32_t(files.size()))]);
            (void)service().metas({0, 1, 2, row});
            (void)service().totals({0, row});
            (void)service().combinedMeta({row, row + 1});
            (void)service().urls({row});
            readerChecks.fetch_add(1);
        }));
    }
    std::this_thread::sleep_for(std::chrono::seconds(4));
    stop.store(true);
    for (auto& thread : threads) thread.join();
    EXPECT_GT(readerChecks.load(), 0);
    expectInvariants(service());
}
