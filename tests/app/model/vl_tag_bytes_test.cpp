// The tag bytes kept for an undo: a save or a removal through the model, then the restore of its
// state, gives back the file byte for byte in every format; large bytes wait on disk.
#include "model/vl_tag_bytes.h"

#include <fcntl.h>
#include <ogg/ogg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <tuple>

#include "app/model/model_test_support.h"
#include "bridge/cvl_audio_file.h"
#include "model/vl_metadata_error.h"
#include "support/fault_sweep.h"
#include "support/lock_holder.h"
#include "support/read_only_folder.h"
#include "support/scoped_env.h"
#include "support/small_disk.h"

using vlmodeltest::ModelTest;

namespace {

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeContent(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

ino_t inodeOf(const QString& path) {
    struct stat status {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status.st_ino;
}

std::optional<VLTagBytes> readBytes(const QString& path) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0)
        return std::nullopt;
    auto bytes = vltagbytes::read(path, descriptor, std::uint64_t(status.st_size), CVLMetaData());
    ::close(descriptor);
    return bytes;
}

// An Ogg file of many audio pages: the file's audio packets `rounds` times over, behind its
// header packets, paged as libogg pages them or, with `perPage`, that many packets a page.
QByteArray longerOgg(const QByteArray& file, int rounds, int perPage) {
    const int headers = file.contains("OpusHead") ? 2 : 3;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(file.size()));
    std::memcpy(buffer, file.constData(), std::size_t(file.size()));
    ogg_sync_wrote(&sync, long(file.size()));
    ogg_stream_state in, out;
    std::vector<std::pair<QByteArray, ogg_int64_t>> packets;
    bool started = false;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!started) {
            ogg_stream_init(&in, ogg_page_serialno(&page));
            ogg_stream_init(&out, ogg_page_serialno(&page));
            started = true;
        }
        ogg_stream_pagein(&in, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&in, &packet) == 1)
            packets.emplace_back(
                QByteArray(reinterpret_cast<const char*>(packet.packet), qsizetype(packet.bytes)),
                packet.granulepos);
    }
    QByteArray result;
    const auto take = [&](bool flush) {
        while (flush ? ogg_stream_flush(&out, &page) : ogg_stream_pageout(&out, &page)) {
            result.append(reinterpret_cast<const char*>(page.header), page.header_len);
            result.append(reinterpret_cast<const char*>(page.body), page.body_len);
        }
    };
    // Each round adds the samples of its packets; an Opus granule also counts the pre-skip once,
    // which a round must not add again (opusfile refuses granules beyond the samples).
    const bool isOpus = packets.front().first.startsWith("OpusHead");
    const ogg_int64_t preSkip = isOpus ? ogg_int64_t(quint8(packets.front().first[10])) |
                                             ogg_int64_t(quint8(packets.front().first[11])) << 8
                                       : 0;
    const ogg_int64_t length = packets.back().second - preSkip;
    ogg_int64_t number = 0;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = round == 0 ? 0 : std::size_t(headers); i < packets.size(); ++i) {
            ogg_packet packet{};
            packet.packet = reinterpret_cast<unsigned char*>(packets[i].first.data());
            packet.bytes = long(packets[i].first.size());
            packet.b_o_s = number == 0;
            packet.e_o_s = round + 1 == rounds && i + 1 == packets.size();
            packet.granulepos = packets[i].second < 0 || int(i) < headers
                                    ? packets[i].second
                                    : packets[i].second + round * length;
            packet.packetno = number++;
            ogg_stream_packetin(&out, &packet);
            // Each header packet ends its page: an Opus head alone on the first page, as the
            // format asks.
            take(int(i) < headers || (perPage > 0 && number % perPage == 0));
        }
    }
    take(true);
    ogg_stream_clear(&in);
    ogg_stream_clear(&out);
    ogg_sync_clear(&sync);
    return result;
}

// One fixture of each format the engine writes (FLAC with and without padding), and Ogg files
// long enough for many audio pages, which a larger comment packet numbers anew (Opus: its packets
// twice over, as the engine's Opus reader refuses longer files paged this way; the long album of
// the second save still spills the comment over several pages) or pages anew (Vorbis, whose small
// pages become pages of about 4 KB).
struct Format {
    const char* fixture;
    int oggRounds = 0;
    int oggPacketsPerPage = 0;
};
const Format kFormats[] = {
    {"mp3-id3v24.mp3"},    {"flac-tagged.flac"}, {"flac-nopadding.flac"}, {"vorbis.ogg"},
    {"vorbis.ogg", 80, 4}, {"opus.opus"},        {"opus.opus", 2},        {"m4a-aac-tagged.m4a"},
    {"wav-info.wav"},      {"aiff-id3.aiff"},    {"dsf-tagged.dsf"},      {"wavpack-lossless.wv"},
    {"musepack-sv8.mpc"},
};

std::string nameOf(const Format& format) {
    return format.oggRounds ? std::to_string(format.oggRounds) + "-" + format.fixture
                            : format.fixture;
}

class TagBytesTest : public ModelTest {
protected:
    QString load(const QString& fixtureName) {
        const QString file = copy(fixtureName);
        service().loadFiles({file}, nullptr, true);
        return file;
    }
    QString load(const Format& format) {
        const QString file = copy(format.fixture, QString::fromStdString(nameOf(format)));
        if (format.oggRounds)
            writeContent(file,
                         longerOgg(contentOf(file), format.oggRounds, format.oggPacketsPerPage));
        service().loadFiles({file}, nullptr, true);
        return file;
    }

    CVLMetaData shown(const QString& file) { return *service().meta(*service().index(file)); }

    // Saves a new album through the model, as the tag panel's save does, and lists the file's
    // tags anew.
    VLTagUndoState saveAlbum(const QString& file, const QString& album) {
        const CVLMetaData base = shown(file);
        CVLMetaData edited;
        edited.copy(base);
        vlbridge::metaSet(edited, "ALBUM", album);
        CVLMetaData model = base;
        VLTagUndoState state;
        service().writeTagChanges(file, 0, edited, base, model, VLTagWriteScope::changes, state);
        return state;
    }

    VLTagUndoState removeTags(const QString& file) {
        CVLMetaData model = shown(file);
        VLTagUndoState state;
        service().removeTagsForUndo(file, 0, model, state);
        return state;
    }

    // Undo of a save or removal, as the commands call it.
    void restore(const QString& file, const VLTagUndoState& state) {
        CVLMetaData model = shown(file);
        service().restoreTags(file, 0, state, model);
    }

    // Writes a cover of about `size` bytes into the file through the model.
    void addCover(const QString& file, std::size_t size) {
        CVLMetaData meta = shown(file);
        QFile picture(vlmodeltest::fixture("cover.jpg"));
        ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
        QByteArray bytes = picture.readAll();
        for (std::size_t i = 0; std::size_t(bytes.size()) < size; ++i) bytes.append(char(i * 131));
        CVLMetaDataCoverData data;
        data.SetData(bytes.constData(), std::size_t(bytes.size()));
        CVLMetaDataCover cover;
        cover.SetMimetype("image/jpeg");
        cover.SetType(3);
        meta.metaAddCover(cover, data, service().metaDataStore());
        service().writeTags(file, 0, meta);
        service().loadFiles({file}, nullptr, true);
    }

    QStringList folderEntries() const {
        return QDir(folder_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(TagBytesTest, SaveAndRemovalUndoneGiveBackEveryByteInEveryFormat) {
    for (const Format& format : kFormats) {
        SCOPED_TRACE(nameOf(format));
        const QString file = load(format);
        const QByteArray before = contentOf(file);

        const VLTagUndoState saved = saveAlbum(file, "Album by Velora");
        ASSERT_NE(contentOf(file), before);
        ASSERT_TRUE(saved.bytes);
        EXPECT_EQ(vltagbytes::fingerprint(*saved.bytes).size(), 32u);
        EXPECT_NE(vltagbytes::fingerprint(file), vltagbytes::fingerprint(*saved.bytes));
        restore(file, saved);
        EXPECT_EQ(contentOf(file), before);
        EXPECT_EQ(vltagbytes::fingerprint(file), vltagbytes::fingerprint(*saved.bytes));

        const VLTagUndoState removed = removeTags(file);
        ASSERT_NE(contentOf(file), before);
        ASSERT_TRUE(removed.bytes);
        restore(file, removed);
        EXPECT_EQ(contentOf(file), before);
    }
}

TEST_F(TagBytesTest, TwoSavesUndoneNewestFirstGiveBackEachState) {
    // The second album is long enough to outgrow any padding and fill more than one Ogg page:
    // the audio data moves, and Ogg audio pages are numbered or paged anew.
    const QString longAlbum = QString(70000, u'x');
    for (const Format& format : kFormats) {
        SCOPED_TRACE(nameOf(format));
        const QString file = load(format);
        const QByteArray original = contentOf(file);
        const VLTagUndoState first = saveAlbum(file, "First");
        const QByteArray afterFirst = contentOf(file);
        const VLTagUndoState second = saveAlbum(file, longAlbum);
        ASSERT_NE(contentOf(file).size(), afterFirst.size());

        restore(file, second);
        EXPECT_EQ(contentOf(file), afterFirst);
        restore(file, first);
        EXPECT_EQ(contentOf(file), original);
    }
}

TEST_F(TagBytesTest, TagBytesOfTheSameSizeAreWrittenInPlaceOthersThroughANewFile) {
    // FLAC with padding: the save stays in place, and so does its undo.
    const QString padded = load("flac-tagged.flac");
    const ino_t paddedInode = inodeOf(padded);
    const VLTagUndoState inPlace = saveAlbum(padded, "In place");
    ASSERT_EQ(inodeOf(padded), paddedInode);
    restore(padded, inPlace);
    EXPECT_EQ(inodeOf(padded), paddedInode);

    // Without padding the blocks grow: the undo builds the file anew.
    const QString bare = load("flac-nopadding.flac");
    const QByteArray before = contentOf(bare);
    const VLTagUndoState grown = saveAlbum(bare, "Grown");
    ASSERT_GT(contentOf(bare).size(), before.size());
    const ino_t grownInode = inodeOf(bare);
    const QStringList entries = folderEntries();
    restore(bare, grown);
    EXPECT_EQ(contentOf(bare), before);
    EXPECT_NE(inodeOf(bare), grownInode);
    EXPECT_EQ(folderEntries(), entries);  // no temporary file left beside it
}

TEST_F(TagBytesTest, RestoreOfAVanishedFileThrowsAndCreatesNothing) {
    const QString file = load("flac-nopadding.flac");
    const VLTagUndoState saved = saveAlbum(file, "Gone soon");
    ASSERT_TRUE(saved.bytes);
    ASSERT_TRUE(QFile::remove(file));
    const QStringList entries = folderEntries();

    EXPECT_THROW(vltagbytes::restore(file, *saved.bytes), std::runtime_error);
    EXPECT_ANY_THROW(restore(file, saved));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(folderEntries(), entries);
}

TEST_F(TagBytesTest, RestoreRefusesAFileWhoseAudioDataChanged) {
    using Change = std::function<QByteArray(QByteArray)>;
    const std::vector<std::tuple<Format, Change>> changes{
        // Longer audio data at the end of files without trailing tags.
        {{"mp3-id3v24.mp3"}, [](QByteArray bytes) { return bytes + QByteArray(417, '\x55'); }},
        {{"flac-nopadding.flac"}, [](QByteArray bytes) { return bytes + QByteArray(9, '\x01'); }},
        // An Ogg file without its last page: packets fewer.
        {{"vorbis.ogg", 20},
         [](QByteArray bytes) {
             bytes.truncate(bytes.lastIndexOf("OggS"));
             return bytes;
         }},
    };
    for (const auto& [format, change] : changes) {
        SCOPED_TRACE(nameOf(format));
        const QString file = load(format);
        const VLTagUndoState saved = saveAlbum(file, "Then the audio changed");
        ASSERT_TRUE(saved.bytes);
        writeContent(file, change(contentOf(file)));
        const QByteArray changed = contentOf(file);
        const QStringList entries = folderEntries();

        EXPECT_THROW(vltagbytes::restore(file, *saved.bytes), std::runtime_error);
        EXPECT_EQ(contentOf(file), changed);
        EXPECT_EQ(folderEntries(), entries);
    }
}

TEST_F(TagBytesTest, RestoreLeavesTheFileAsItIsWhenItCannotWrite) {
    // Another writer holds the file.
    const QString locked = load("flac-tagged.flac");
    const VLTagUndoState saved = saveAlbum(locked, "Locked then");
    const QByteArray written = contentOf(locked);
    {
        velora_test::lock_holder other(QFile::encodeName(locked).toStdString());
        ASSERT_TRUE(other.holds());
        EXPECT_THROW(vltagbytes::restore(locked, *saved.bytes), std::runtime_error);
        EXPECT_EQ(contentOf(locked), written);
    }

    // No room for the new file.
    velora_test::small_disk disk(256 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk to fill";
    const QString file = QString::fromStdString(disk.file("full.flac"));
    ASSERT_TRUE(QFile::copy(vlmodeltest::fixture("flac-nopadding.flac"), file));
    service().loadFiles({file}, nullptr, true);
    const VLTagUndoState grown = saveAlbum(file, "Grown");
    const QByteArray before = contentOf(file);
    disk.fill();
    EXPECT_THROW(vltagbytes::restore(file, *grown.bytes), std::runtime_error);
    EXPECT_EQ(contentOf(file), before);
    EXPECT_EQ(disk.entries(), std::vector<std::string>{"full.flac"});
    disk.make_room();
    vltagbytes::restore(file, *grown.bytes);
    EXPECT_LT(contentOf(file).size(), before.size());
}

// An undo that must build the file anew, in a folder that cannot be changed: refused, the file
// as it is, and no copy of it in the temporary folder (where the new file goes for want of a
// private folder beside the file).
TEST_F(TagBytesTest, ARebuildRefusedByItsFolderLeavesNoCopy) {
    const QString file = copy("flac-nopadding.flac", "locked/a.flac");
    service().loadFiles({file}, nullptr, true);
    const VLTagUndoState grown = saveAlbum(file, "Grown");
    const QByteArray written = contentOf(file);
    const QTemporaryDir systemTemp;
    const velora_test::scoped_env tmpdir("TMPDIR", systemTemp.path().toStdString());
    const velora_test::read_only_folder locked(QFile::encodeName(path("locked")).toStdString());
    if (!locked.ok())
        GTEST_SKIP() << "the file system cannot make a folder read-only";
    EXPECT_THROW(vltagbytes::restore(file, *grown.bytes), std::runtime_error);
    EXPECT_EQ(contentOf(file), written);
    EXPECT_EQ(
        QDir(path("locked")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList("a.flac"));
    EXPECT_EQ(
        QDir(systemTemp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
}

// The rebuild's commit lost the file on its way: the file as the undo was to make it is all that
// is left, and stays where the alert says.
TEST_F(TagBytesTest, ARebuildThatLostTheFileKeepsItsNewVersionAndNamesIt) {
    const QString file = copy("flac-nopadding.flac", "Music/a.flac");
    service().loadFiles({file}, nullptr, true);
    const QByteArray original = contentOf(file);
    const VLTagUndoState grown = saveAlbum(file, "Grown");
    QString text;
    try {
        const velora_test::lost_target_replace losing;
        restore(file, grown);
    } catch (const VLMetadataError& error) {
        text = error.errorDescription();
    }
    const QString kept = vlmodeltest::keptVersionNamedIn(text);
    ASSERT_FALSE(kept.isEmpty()) << qPrintable(text);
    ASSERT_TRUE(kept.startsWith(path("Music/.velora-"))) << qPrintable(kept);
    EXPECT_EQ(contentOf(kept), original);
    QDir(QFileInfo(kept).path()).removeRecursively();
}

TEST_F(TagBytesTest, LargeTagBytesWaitInATemporaryFileOfTheirOwn) {
    for (const char* format : {"flac-tagged.flac", "mp3-id3v24.mp3"}) {
        SCOPED_TRACE(format);
        const QString file = load(format);
        addCover(file, 1024 * 1024);
        const QByteArray withCover = contentOf(file);
        ASSERT_GT(withCover.size(), 1024 * 1024);

        std::optional<VLTagUndoState> saved = saveAlbum(file, "Big cover");
        ASSERT_TRUE(saved->bytes);
        const VLTagBytes& bytes = *saved->bytes;
        EXPECT_GT(bytes.size(), 1024u * 1024u);
        EXPECT_LE(bytes.inlineSize(), vltagbytes::kInlineLimit);
        const QString spool = QString::fromStdString(bytes.spoolPath());
        ASSERT_FALSE(spool.isEmpty());
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(spool).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        // The same bytes read again are equal, wherever they are kept; other bytes are not.
        EXPECT_TRUE(readBytes(file) != bytes);
        restore(file, *saved);
        EXPECT_EQ(contentOf(file), withCover);
        EXPECT_TRUE(readBytes(file) == bytes);

        // The temporary file goes with the last copy of the state.
        std::optional<VLTagUndoState> copied = saved;
        saved.reset();
        EXPECT_TRUE(QFile::exists(spool));
        copied.reset();
        EXPECT_FALSE(QFile::exists(spool));
    }
}

TEST_F(TagBytesTest, NoTagBytesWhenTheTemporaryFolderIsFull) {
    velora_test::small_disk disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk to fill";
    const QString file = load("flac-tagged.flac");
    addCover(file, 200 * 1024);
    disk.fill();
    const std::optional<QByteArray> previous =
        qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;
    qputenv("TMPDIR", QByteArray::fromStdString(disk.path()));
    const std::optional<VLTagBytes> bytes = readBytes(file);
    if (previous)
        qputenv("TMPDIR", *previous);
    else
        qunsetenv("TMPDIR");
    EXPECT_FALSE(bytes);
    EXPECT_TRUE(disk.entries().empty());
}

TEST_F(TagBytesTest, SmallTagBytesStayInMemory) {
    const QString file = load("mp3-id3v24.mp3");
    const std::optional<VLTagBytes> bytes = readBytes(file);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->spoolPath().empty());
    EXPECT_EQ(bytes->inlineSize(), bytes->size());
    EXPECT_TRUE(readBytes(file) == *bytes);
}

}  // namespace
