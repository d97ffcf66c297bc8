// Undo after another program changed the file, tag kind by tag kind: every kind of an MP3
// (ID3v2, APE, ID3v1, Lyrics3v2), a FLAC or Musepack file's trailing ID3v1 tag and a WAV file's
// ID3v2 chunk and INFO list comes back from its own bytes as they were before the command, with
// what the other program changed in that kind on top; a kind the command did not change stays as
// the file holds it, and no kind is rebuilt from another's values.
#include <QFile>
#include <QtEndian>

#include "app/commands/command_test_support.h"
#include "app/support/file_bytes.h"
#include "app/support/tag_blocks.h"
#include "commands/vl_remove_tags_command.h"
#include "commands/vl_write_tags_command.h"
#include "support/mutagen_script.h"

#ifdef VELORA_HAVE_TAGLIB
#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>
#endif

namespace {

using namespace vltestblocks;
using vlcommandtest::CommandTest;
using vlcommandtest::RecordingSheet;
using vltestfiles::bytesOf;

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

std::string mutagen(const char* script, const QString& file) {
    return velora_test::run_mutagen_script(script, {file.toStdString()});
}

// Another program's changes, made with mutagen.
const char kAddTxxx[] = R"(
import sys, mutagen.id3
t = mutagen.id3.ID3(sys.argv[1])
t.add(mutagen.id3.TXXX(encoding=3, desc='Outside', text=['x']))
t.save(sys.argv[1], v1=1, v2_version=t.version[1] if t.version[1] in (3, 4) else 4)
)";
const char kSetId3Title[] = R"(
import sys, mutagen.id3
try:
    t = mutagen.id3.ID3(sys.argv[1])
except mutagen.id3.ID3NoHeaderError:
    t = mutagen.id3.ID3()
t.add(mutagen.id3.TIT2(encoding=3, text=['Outside title']))
t.save(sys.argv[1], v1=1)
)";
const char kWriteApe[] = R"(
import sys, mutagen.apev2
t = mutagen.apev2.APEv2()
t['Title'] = 'Outside APE'
t['Comment'] = ['One', 'Two']
t.save(sys.argv[1])
)";
// The APE items (binary ones by size) and the ID3v2 frames as mutagen reads them, a line each.
const char kDump[] = R"(
import sys, mutagen.apev2, mutagen.id3
try:
    ape = mutagen.apev2.APEv2(sys.argv[1])
    for k in sorted(ape.keys(), key=str.lower):
        v = ape[k]
        print('APE', k, ('binary %d' % len(v.value)) if v.kind == mutagen.apev2.BINARY else list(v))
except mutagen.apev2.error:
    pass
try:
    id3 = mutagen.id3.ID3(sys.argv[1])
    for k in sorted(id3.keys()):
        print('ID3', k, id3[k])
except mutagen.id3.ID3NoHeaderError:
    pass
)";

// The APE tag of a file that ends in one, behind or in front of an ID3v1 tag.
QByteArray apeBlockOf(const QByteArray& file) {
    const qsizetype start = file.indexOf("APETAGEX");
    return start < 0 ? QByteArray() : file.mid(start, file.lastIndexOf("APETAGEX") + 32 - start);
}

// The file's ID3v1 tags: the one in front of its APE tag (or of its end), and one behind it.
QList<QByteArray> id3v1BlocksOf(const QByteArray& file) {
    QList<QByteArray> blocks;
    const QByteArray ape = apeBlockOf(file);
    const qsizetype apeStart = ape.isEmpty() ? file.size() : file.indexOf(ape);
    if (apeStart >= 128 && file.mid(apeStart - 128, 3) == "TAG")
        blocks << file.mid(apeStart - 128, 128);
    if (!ape.isEmpty() && apeStart + ape.size() + 128 == file.size() &&
        file.mid(file.size() - 128, 3) == "TAG")
        blocks << file.right(128);
    return blocks;
}

// The sub-chunks of a WAV file's first INFO list, as "ID=text" with the text up to its zero.
QStringList infoItemsOf(const QByteArray& file) {
    QStringList items;
    for (qsizetype at = 12; at + 8 <= file.size();) {
        const quint32 size = quint32(qFromLittleEndian<quint32>(file.constData() + at + 4));
        if (file.mid(at, 4) == "LIST" && file.mid(at + 8, 4) == "INFO") {
            for (qsizetype sub = at + 12; sub + 8 <= at + 8 + qsizetype(size);) {
                const quint32 length = qFromLittleEndian<quint32>(file.constData() + sub + 4);
                const QByteArray data = file.mid(sub + 8, length);
                items << QString::fromLatin1(file.mid(sub, 4)) + "=" +
                             QString::fromUtf8(data.left(
                                 data.indexOf('\0') < 0 ? data.size() : data.indexOf('\0')));
                sub += 8 + length + (length % 2);
            }
            return items;
        }
        at += 8 + size + (size % 2);
    }
    return items;
}

QByteArray infoSubchunk(const QByteArray& id, const QByteArray& text) {
    QByteArray data = text + '\0';
    QByteArray chunk = id + le32(quint32(data.size())) + data;
    if (data.size() % 2)
        chunk += '\0';
    return chunk;
}

// Another program adds a sub-chunk at the end of the WAV file's INFO list, in place.
void addInfoItem(QByteArray& file, const QByteArray& id, const QByteArray& text) {
    for (qsizetype at = 12; at + 8 <= file.size();) {
        const quint32 size = qFromLittleEndian<quint32>(file.constData() + at + 4);
        if (file.mid(at, 4) == "LIST" && file.mid(at + 8, 4) == "INFO") {
            const QByteArray added = infoSubchunk(id, text);
            file.insert(at + 8 + size, added);
            file.replace(at + 4, 4, le32(size + quint32(added.size())));
            file.replace(4, 4, le32(quint32(file.size() - 8)));
            return;
        }
        at += 8 + size + (size % 2);
    }
    const QByteArray list = "INFO" + infoSubchunk(id, text);
    file += "LIST" + le32(quint32(list.size())) + list;
    file.replace(4, 4, le32(quint32(file.size() - 8)));
}

// The file with an INFO list of these sub-chunks put in front of its "data" chunk or at its end.
QByteArray withInfoList(const QByteArray& file, const QByteArray& subchunks, bool inFront) {
    const QByteArray list = "LIST" + le32(quint32(4 + subchunks.size())) + "INFO" + subchunks;
    QByteArray result = file;
    qsizetype at = 12;
    while (inFront && at + 8 <= result.size() && result.mid(at, 4) != "data") {
        const quint32 size = qFromLittleEndian<quint32>(result.constData() + at + 4);
        at += 8 + size + (size % 2);
    }
    result.insert(inFront ? at : result.size(), list);
    result.replace(4, 4, le32(quint32(result.size() - 8)));
    return result;
}

// How many INFO lists the WAV file holds.
int infoListCount(const QByteArray& file) {
    int count = 0;
    for (qsizetype at = 12; at + 8 <= file.size();) {
        const quint32 size = qFromLittleEndian<quint32>(file.constData() + at + 4);
        count += file.mid(at, 4) == "LIST" && file.mid(at + 8, 4) == "INFO";
        at += 8 + size + (size % 2);
    }
    return count;
}

class TagKindsUndoTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (!velora_test::have_mutagen())
            GTEST_SKIP() << "mutagen is not installed";
    }

    // A save of these fields, as the tag panel writes it: only what changed.
    std::shared_ptr<WriteTagsCommand> saveCommand(
        const QString& file, const QList<std::pair<QString, QString>>& fields) {
        const CVLMetaData model = *service().meta(*service().index(file));
        CVLMetaData edited;
        edited.copy(model);
        for (const auto& [name, value] : fields) vlbridge::metaSet(edited, name, value);
        return std::make_shared<WriteTagsCommand>(
            service(), std::vector{model}, std::vector{edited}, &stack_, sheet_, lock_,
            countCompletion(), std::nullopt, &bookmarkService_);
    }
    std::shared_ptr<RemoveTagsCommand> removeCommand(const QString& file) {
        return std::make_shared<RemoveTagsCommand>(service(), recordsOf({file}), &stack_, sheet_,
                                                   lock_, countCompletion(), &bookmarkService_);
    }

    // An MP3 with an ID3v2 tag whose APE tag holds items of its own: a cover, two artists, its
    // own track, a link and a ReplayGain value.
    QString mp3WithApe(const QString& as, const QByteArray& trailing) {
        const QString file = copy("mp3-id3v24.mp3", as);
        writeBytes(file, bytesOf(file) + trailing);
        service().loadFiles({file}, nullptr, true);
        return file;
    }
    static QByteArray ape() {
        QFile picture(vlmodeltest::fixture("cover.jpg"));
        EXPECT_TRUE(picture.open(QIODevice::ReadOnly));
        return apeTag(
            {{"Artist", QByteArray("A\0B", 3)},
             {"Track", "3/9"},
             {"Related", "http://example.org/ape"},
             {"REPLAYGAIN_TRACK_GAIN", "-6.10 dB"},
             {"Cover Art (Front)", "front.jpg" + QByteArray(1, '\0') + picture.readAll(), true}});
    }
    static QByteArray id3v1() { return id3v1Tag("V1 title", "V1 artist", "V1 album", 7, 17); }

    std::shared_ptr<RecordingSheet> sheet_ = std::make_shared<RecordingSheet>();
};

#ifdef VELORA_HAVE_TAGLIB
// The APE tag's artists and the ID3v1 album, as TagLib reads them (TagLib finds an ID3v1 tag only
// at the end of the file).
void expectTagLibReadsTheApeAndId3v1Tags(const QString& file, bool id3v1Last) {
    TagLib::MPEG::File mpeg(file.toUtf8().constData());
    ASSERT_TRUE(mpeg.isValid());
    ASSERT_NE(mpeg.APETag(), nullptr);
    const auto& items = mpeg.APETag()->itemListMap();
    ASSERT_TRUE(items.contains("ARTIST"));
    EXPECT_EQ(items["ARTIST"].values().size(), 2u);
    EXPECT_EQ(items["TRACK"].toString(), "3/9");
    ASSERT_TRUE(items.contains("COVER ART (FRONT)"));
    EXPECT_EQ(items["COVER ART (FRONT)"].type(), TagLib::APE::Item::Binary);
    if (id3v1Last) {
        ASSERT_NE(mpeg.ID3v1Tag(), nullptr);
        EXPECT_EQ(mpeg.ID3v1Tag()->album(), "V1 album");
    }
}
#else
void expectTagLibReadsTheApeAndId3v1Tags(const QString&, bool) {}
#endif

// A save, another program's ID3v2 frame, then undo and redo: the APE tag (which the default
// settings neither read nor write) keeps every byte, the ID3v1 tag is as before the save, and
// the ID3v2 tag gets its old album back beside the other program's frame.
TEST_F(TagKindsUndoTest, UndoOfASaveLeavesTheApeTagAndTheId3v1TagAsTheyWere) {
    for (const bool apeLast : {false, true}) {
        SCOPED_TRACE(apeLast ? "ID3v1 | APE" : "APE | ID3v1");
        const QString file = mp3WithApe(QStringLiteral("save-%1.mp3").arg(apeLast),
                                        apeLast ? id3v1() + ape() : ape() + id3v1());
        const QByteArray before = bytesOf(file);
        CVLMetaData id3;
        vlbridge::readTag(file, 0, 2, id3, service().metaDataStore());
        const QString albumBefore = vlbridge::metaGet(id3, "ALBUM");

        runToEnd(saveCommand(file, {{"ALBUM", "Saved album"}}));
        EXPECT_EQ(apeBlockOf(bytesOf(file)), apeBlockOf(before));
        ASSERT_EQ(id3v1BlocksOf(bytesOf(file)).size(), 1);  // written where it was
        mutagen(kAddTxxx, file);

        undoToEnd();
        const QByteArray undone = bytesOf(file);
        EXPECT_EQ(apeBlockOf(undone), apeBlockOf(before));
        ASSERT_EQ(id3v1BlocksOf(undone).size(), 1);
        EXPECT_EQ(id3v1Album(id3v1BlocksOf(undone)[0]), "V1 album");
        const std::string dump = mutagen(kDump, file);
        EXPECT_NE(dump.find("ID3 TXXX:Outside x"), std::string::npos) << dump;
        EXPECT_EQ(dump.find("Saved album"), std::string::npos) << dump;
        EXPECT_NE(dump.find("APE Artist ['A', 'B']"), std::string::npos) << dump;
        EXPECT_EQ(dump.find("APE Title"), std::string::npos) << dump;
        expectTagLibReadsTheApeAndId3v1Tags(file, !apeLast);
        CVLMetaData id3Undone;
        vlbridge::readTag(file, 0, 2, id3Undone, service().metaDataStore());
        EXPECT_EQ(vlbridge::metaGet(id3Undone, "ALBUM"), albumBefore);

        redoToEnd();
        const QByteArray redone = bytesOf(file);
        EXPECT_EQ(apeBlockOf(redone), apeBlockOf(before));
        EXPECT_EQ(vlbridge::metaGet(*service().meta(*service().index(file)), "ALBUM"),
                  "Saved album");
        EXPECT_NE(mutagen(kDump, file).find("ID3 TXXX:Outside x"), std::string::npos);
        runner_.clear();
        service().removeAll();
    }
}

// An MP3 without an ID3v2 tag whose ID3v1 tag stands in front of an APE tag that another program
// appended: the list shows the ID3v1 values, and a save of the album writes over that tag with
// its other values kept; the undo gives the file back byte for byte.
TEST_F(TagKindsUndoTest, ASaveKeepsTheValuesOfAnId3v1TagInFrontOfAnApeTag) {
    const QString file = copy("mp3-notag.mp3", "v1-ape.mp3");
    writeBytes(file, bytesOf(file) + id3v1() + ape());
    service().loadFiles({file}, nullptr, true);
    const QByteArray before = bytesOf(file);
    EXPECT_EQ(vlbridge::metaGet(*service().meta(*service().index(file)), "TITLE"), "V1 title");

    runToEnd(saveCommand(file, {{"ALBUM", "Saved album"}}));
    const QByteArray saved = bytesOf(file);
    ASSERT_EQ(id3v1BlocksOf(saved).size(), 1);
    EXPECT_EQ(id3v1BlocksOf(saved)[0], id3v1Tag("V1 title", "V1 artist", "Saved album", 7, 17));
    EXPECT_EQ(apeBlockOf(saved), ape());

    undoToEnd();
    EXPECT_EQ(bytesOf(file), before);
}

// Remove Tag of every kind, or of the APE tag only, then another program's ID3v2 title: undo
// puts each removed kind back byte for byte, keeps the other program's title in the ID3v2 tag,
// and ends the file with one ID3v1 tag.
TEST_F(TagKindsUndoTest, UndoOfRemoveTagPutsEachRemovedKindBackAsItWas) {
    struct Case {
        const char* name;
        QByteArray trailing;
        qint64 removeMask;
    };
    const std::vector<Case> cases{
        {"all, APE | ID3v1", ape() + id3v1(), -1},
        {"all, ID3v1 | APE", id3v1() + ape(), -1},
        {"all, Lyrics3v2 | ID3v1 | APE", lyrics3v2Block("la la") + id3v1() + ape(), -1},
        {"APE only, APE | ID3v1", ape() + id3v1(), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preferences().setValue("TagTypeMP3Remove", c.removeMask);
        const QString file =
            mp3WithApe(QStringLiteral("remove-%1.mp3").arg(&c - cases.data()), c.trailing);
        const QByteArray before = bytesOf(file);

        runToEnd(removeCommand(file));
        EXPECT_TRUE(apeBlockOf(bytesOf(file)).isEmpty());
        mutagen(kSetId3Title, file);

        undoToEnd();
        const QByteArray undone = bytesOf(file);
        EXPECT_EQ(apeBlockOf(undone), apeBlockOf(before));
        EXPECT_EQ(id3v1BlocksOf(undone).size(), 1);
        if (c.removeMask == -1) {
            EXPECT_TRUE(undone.endsWith(c.trailing));
        }
        if (c.trailing.startsWith("LYRICSBEGIN")) {
            EXPECT_TRUE(undone.contains(lyrics3v2Block("la la")));
        }
        const std::string dump = mutagen(kDump, file);
        EXPECT_NE(dump.find("ID3 TIT2 Outside title"), std::string::npos) << dump;
        EXPECT_NE(dump.find("ID3 TALB"), std::string::npos) << dump;
        EXPECT_NE(dump.find("APE Track ['3/9']"), std::string::npos) << dump;
        runner_.clear();
        service().removeAll();
    }
}

// An APE tag another program added after a save stays through the save's undo.
TEST_F(TagKindsUndoTest, AnApeTagAnotherProgramAddedAfterTheSaveStays) {
    const QString file = copy("mp3-id3v24.mp3", "added-ape.mp3");
    service().loadFiles({file}, nullptr, true);
    CVLMetaData id3Before;
    vlbridge::readTag(file, 0, 2, id3Before, service().metaDataStore());
    const QString albumBefore = vlbridge::metaGet(id3Before, "ALBUM");
    runToEnd(saveCommand(file, {{"ALBUM", "Saved album"}}));
    mutagen(kWriteApe, file);
    const QByteArray theirs = apeBlockOf(bytesOf(file));
    ASSERT_FALSE(theirs.isEmpty());

    undoToEnd();
    EXPECT_EQ(apeBlockOf(bytesOf(file)), theirs);
    CVLMetaData id3;
    vlbridge::readTag(file, 0, 2, id3, service().metaDataStore());
    EXPECT_EQ(vlbridge::metaGet(id3, "ALBUM"), albumBefore);
}

// Remove Tag, then another program writes a tag of a kind the removal took away: the undo keeps
// that tag with the other program's items over the removed one's, puts the other removed kinds
// back as they were, and makes no kind the file never had.
TEST_F(TagKindsUndoTest, UndoOfRemoveTagKeepsATagAnotherProgramWroteSince) {
    const QByteArray theirId3v1 = id3v1Tag("Their title", "Their artist", "", 2, 8);
    struct Case {
        const char* name;
        const char* fixtureName;
        QByteArray trailing;
        bool writesApe;  // else appends their ID3v1 tag
    };
    const std::vector<Case> cases{
        {"MP3, their APE tag", "mp3-notag.mp3", ape() + id3v1(), true},
        {"MP3, their ID3v1 tag", "mp3-notag.mp3", ape() + id3v1(), false},
        {"FLAC, their ID3v1 tag", "flac-tagged.flac", id3v1(), false},
        {"Musepack, their ID3v1 tag", "musepack-sv8.mpc", id3v1(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString file =
            copy(c.fixtureName,
                 QStringLiteral("theirs-%1-%2").arg(&c - cases.data()).arg(c.fixtureName));
        QByteArray content = bytesOf(file);
        if (const qsizetype ape = content.indexOf("APETAGEX"); ape >= 0)
            content.truncate(ape);  // the fixture's own tag goes
        writeBytes(file, content + c.trailing);
        service().loadFiles({file}, nullptr, true);
        const QByteArray before = bytesOf(file);

        runToEnd(removeCommand(file));
        EXPECT_TRUE(id3v1BlocksOf(bytesOf(file)).isEmpty());
        if (c.writesApe)
            mutagen(kWriteApe, file);
        else
            writeBytes(file, bytesOf(file) + theirId3v1);

        undoToEnd();
        const QByteArray undone = bytesOf(file);
        EXPECT_NE(undone, before);
        ASSERT_EQ(id3v1BlocksOf(undone).size(), 1);
        const QByteArray v1 = id3v1BlocksOf(undone)[0];
        if (c.writesApe) {
            EXPECT_EQ(v1, id3v1());
            const std::string dump = mutagen(kDump, file);
            EXPECT_NE(dump.find("APE Title ['Outside APE']"), std::string::npos) << dump;
            EXPECT_NE(dump.find("APE Comment ['One', 'Two']"), std::string::npos) << dump;
            EXPECT_NE(dump.find("APE Artist ['A', 'B']"), std::string::npos) << dump;
            EXPECT_NE(dump.find("APE Cover Art (Front) binary"), std::string::npos) << dump;
        } else {
            EXPECT_EQ(v1.mid(3, 11), "Their title");
            EXPECT_EQ(v1.mid(33, 12), "Their artist");
            EXPECT_EQ(id3v1Album(v1), "V1 album");  // theirs has none
            EXPECT_EQ(apeBlockOf(undone), apeBlockOf(before));
        }
        runner_.clear();
        service().removeAll();
    }
}

// A WAV file whose album is only in its INFO list: the undo of a save puts the INFO value back
// beside the item another program added; the undo of Remove Tag keeps the INFO list another
// program wrote since, with the removed items under its own.
TEST_F(TagKindsUndoTest, WavUndoPutsBackTheInfoValuesAndKeepsAnotherProgramsItems) {
    for (const bool removal : {false, true}) {
        SCOPED_TRACE(removal ? "remove" : "save");
        const QString file = copy("wav-plain.wav", QStringLiteral("info-%1.wav").arg(removal));
        CVLMetaData title;
        vlbridge::metaSet(title, "TITLE", "Wav title");
        service().writeTags(file, 0, title);  // an ID3v2 chunk and an INFO list, both with INAM
        QByteArray content = bytesOf(file);
        addInfoItem(content, "IPRD", "Wav album");
        writeBytes(file, content);
        service().loadFiles({file}, nullptr, true);
        ASSERT_EQ(vlbridge::metaGet(*service().meta(*service().index(file)), "ALBUM"), "");
        ASSERT_TRUE(infoItemsOf(content).contains("IPRD=Wav album"));

        if (removal) {
            runToEnd(removeCommand(file));
            ASSERT_TRUE(infoItemsOf(bytesOf(file)).isEmpty());
            QByteArray removed = bytesOf(file);
            addInfoItem(removed, "INAM", "Their title");
            addInfoItem(removed, "ISFT", "Their encoder");
            writeBytes(file, removed);
        } else {
            runToEnd(saveCommand(file, {{"ALBUM", "Saved album"}}));
            ASSERT_TRUE(infoItemsOf(bytesOf(file)).contains("IPRD=Saved album"));
            QByteArray saved = bytesOf(file);
            addInfoItem(saved, "ISFT", "Their encoder");
            writeBytes(file, saved);
        }

        undoToEnd();
        const QStringList items = infoItemsOf(bytesOf(file));
        EXPECT_TRUE(items.contains("IPRD=Wav album")) << items.join(", ").toStdString();
        EXPECT_TRUE(items.contains("ISFT=Their encoder")) << items.join(", ").toStdString();
        EXPECT_TRUE(items.contains(removal ? "INAM=Their title" : "INAM=Wav title"))
            << items.join(", ").toStdString();
        const std::string id3 = velora_test::run_mutagen_script(
            "import sys, mutagen.wave\nt = mutagen.wave.WAVE(sys.argv[1]).tags\n"
            "print(sorted(str(k) + '=' + str(t[k]) for k in t.keys()))",
            {file.toStdString()});
        EXPECT_NE(id3.find("TIT2=Wav title"), std::string::npos) << id3;
        EXPECT_EQ(id3.find("TALB"), std::string::npos) << id3;
        runner_.clear();
        service().removeAll();
    }
}

// A WAV file with two INFO lists, the second behind the audio as a tool that appends its own
// leaves it: the model shows the fields of both (the first list's title where both hold one); a
// save of the year keeps every value in one INFO list, Undo gives the file's bytes back and Redo
// the saved ones.
TEST_F(TagKindsUndoTest, WavWithTwoInfoListsKeepsEveryValueThroughSaveUndoAndRedo) {
    const QString file = copy("wav-plain.wav", "two-lists.wav");
    const QByteArray front = infoSubchunk("INAM", "Front title") + infoSubchunk("ISFT", "Lavf");
    const QByteArray back = infoSubchunk("IPRD", "Back album") + infoSubchunk("ICMT", "Remark") +
                            infoSubchunk("ITRK", "4") + infoSubchunk("ICRD", "1970") +
                            infoSubchunk("IGNR", "Jazz") + infoSubchunk("INAM", "Back title");
    const QByteArray original = withInfoList(withInfoList(bytesOf(file), front, true), back, false);
    ASSERT_EQ(infoListCount(original), 2);
    writeBytes(file, original);
    service().loadFiles({file}, nullptr, true);
    const QList<std::pair<QString, QString>> shown = {
        {"TITLE", "Front title"}, {"ALBUM", "Back album"}, {"COMMENT", "Remark"},
        {"TRACK", "4"},           {"YEAR", "1970"},        {"GENRE", "Jazz"}};
    for (const auto& [field, value] : shown)
        EXPECT_EQ(vlbridge::metaGet(*service().meta(*service().index(file)), field), value)
            << field.toStdString();

    runToEnd(saveCommand(file, {{"YEAR", "1966"}}));
    const QByteArray saved = bytesOf(file);
    EXPECT_EQ(infoListCount(saved), 1);
    EXPECT_EQ(infoItemsOf(saved), (QStringList{"INAM=Front title", "ISFT=Lavf", "IPRD=Back album",
                                               "ICMT=Remark", "ITRK=4", "ICRD=1966", "IGNR=Jazz"}));
    service().reloadFiles({file}, nullptr);
    for (const auto& [field, value] : shown)
        EXPECT_EQ(vlbridge::metaGet(*service().meta(*service().index(file)), field),
                  field == "YEAR" ? QString("1966") : value)
            << field.toStdString();

    undoToEnd();
    EXPECT_EQ(bytesOf(file), original);
    redoToEnd();
    EXPECT_EQ(bytesOf(file), saved);
}

}  // namespace
