// Collecting and loading files, sorting and shuffling, and the model used from several threads
// at once.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <random>
#include <thread>

#include "app/model/model_test_support.h"
#include "model/vl_progress.h"
#include "support/lock_holder.h"

using vlmodeltest::CancelAfter;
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

// What a killed write, copy or move leaves beside the songs is no song: a write's private folder
// (".velora-XXXXXX" with a partly written copy) and a copy's temporary file are not listed, and
// those that no running instance owns go when the folder is opened. A live write's or copy's own,
// a folder kept for the user after a failed replacement and an item a replace kept stay; other
// hidden entries are listed as before.
TEST_F(ModelLoading, LeftoversOfKilledWritesAreNotListedAndGoWhenNobodyOwnsThem) {
    place("song.mp3", "x");
    place(".hidden.mp3", "x");
    place("sub/other.flac", "x");
    place(".velora-Ab12Cd/song-Xy12Zz.mp3", "partial");
    place("sub/.velora-Ef34Gh/other-Qq11Rr.flac", "partial");
    const QStringList dead = {path(".velora-Ab12Cd"), path("sub/.velora-Ef34Gh"),
                              place(".VeloraTmpFile-Kl56Mn", "partial"),
                              place("sub/.VeloraTmpFile-Op78Qr", "partial")};
    const QString liveFolder = QFileInfo(place(".velora-Lv01Ab/song-Zz99Yy.mp3", "new")).path();
    const QString liveCopy = place(".VeloraTmpFile-Lv02Cd", "partial");
    const QString kept = QFileInfo(place(".velora-Kp03Ef/song-Aa11Bb.mp3", "new")).path();
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), S_ISVTX | S_IRWXU), 0);
    const QString replaced = place(".velora-replaced-Rp04Gh/song.mp3.replaced", "old");
    const QString userFolder = place(".velora-notes/song-Xy12Zz.mp3", "mine");
    // A folder moved to another file system, copied part-way beside its target.
    const QString folderCopy =
        QFileInfo(place(".VeloraTmpEntry-Mv05Ij/album/song.mp3", "copy")).path();

    QStringList found;
    {
        velora_test::lock_holder writer(liveFolder.toStdString());
        velora_test::lock_holder copier(liveCopy.toStdString());
        ASSERT_TRUE(writer.holds() && copier.holds());
        found = VLMetadataService::enumerateFolder({path("")});
    }
    found.sort();
    EXPECT_EQ(found, (QStringList{path(".hidden.mp3"), path(".velora-notes/song-Xy12Zz.mp3"),
                                  path("song.mp3"), path("sub/other.flac")}));
    for (const QString& leftover : dead)
        EXPECT_FALSE(QFileInfo::exists(leftover)) << qPrintable(leftover);
    for (const QString& stays : {liveFolder, liveCopy, kept, replaced, userFolder, folderCopy})
        EXPECT_TRUE(QFileInfo::exists(stays)) << qPrintable(stays);

    // The writer and the copy have ended without cleaning up: the next opening removes theirs.
    EXPECT_EQ(VLMetadataService::enumerateFolder({path("")}).size(), 4);
    EXPECT_FALSE(QFileInfo::exists(liveFolder));
    EXPECT_FALSE(QFileInfo::exists(liveCopy));
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_TRUE(QFileInfo::exists(replaced));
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
