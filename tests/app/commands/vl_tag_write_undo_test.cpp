// Writes that change only what they were asked to, and undos that put a file back as it was:
// another program's changes, binary items, tag kinds and ID3v2 versions, removed tags.
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>

#include "actionrun/vl_action_commands.h"
#include "actions/vl_actions.h"
#include "app/commands/command_test_support.h"
#include "app/support/tag_blocks.h"
#include "commands/vl_remove_tags_command.h"
#include "commands/vl_write_tags_command.h"
#include "conversions/vl_conversion_records.h"
#include "shell/vl_tag_save.h"
#include "support/lock_holder.h"
#include "support/mutagen_script.h"
#include "tagpanel/vl_tag_panel_edit_record.h"

#ifdef VELORA_HAVE_TAGLIB
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>
#endif

namespace {

using vlcommandtest::CommandTest;
using vlcommandtest::RecordingSheet;
using vltestblocks::apeTag;

using vlcommandtest::bytesOf;

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray syncsafe(quint32 value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[3 - i] = char((value >> (7 * i)) & 0x7F);
    return bytes;
}

// An ID3v2.4 tag with a title and a UFID whose identifier is no text.
QByteArray id3v24WithBinaryUfid(const QByteArray& identifier) {
    const auto frame = [](const QByteArray& id, const QByteArray& data) {
        return id + syncsafe(quint32(data.size())) + QByteArray(2, '\0') + data;
    };
    const QByteArray frames =
        frame("TIT2", QByteArray("\x03Old", 4)) +
        frame("UFID", QByteArray("http://example.org", 18) + '\0' + identifier);
    return QByteArray("ID3\x04\x00\x00", 6) + syncsafe(quint32(frames.size())) + frames;
}

// mutagen, as another program: sets the tag item `key` (mutagen's own key: "TALB", "album",
// "©too") to `value` and saves, or with no value answers the item's first value.
const char kMutagenItem[] = R"(
import sys, mutagen, mutagen.id3
f = mutagen.File(sys.argv[1])
key = sys.argv[2]
if len(sys.argv) > 3:
    if isinstance(f.tags, mutagen.id3.ID3):
        f.tags.add(getattr(mutagen.id3, key)(encoding=3, text=[sys.argv[3]]))
    else:
        f.tags[key] = [sys.argv[3]]
    f.save()
else:
    value = f.tags.get(key)
    print(str(value.text[0] if hasattr(value, 'text') else value[0]) if value else '', end='')
)";

bool haveMutagen() {
    return QProcess::execute("/usr/bin/python3", {"-c", "import mutagen"}) == 0;
}

QString mutagenItem(const QString& file, const QString& key, const QString& value = {}) {
    QStringList arguments{"-c", kMutagenItem, file, key};
    if (!value.isNull())
        arguments << value;
    QProcess python;
    python.start("/usr/bin/python3", arguments);
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QString::fromUtf8(python.readAllStandardOutput());
}

class TagWriteUndoTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        sheet_ = std::make_shared<RecordingSheet>();
    }

    // The file's tags on disk, every kind read.
    CVLMetaData onDisk(const QString& file) {
        CVLMetaData meta;
        vlbridge::readTag(file, 0, -1, meta, service().metaDataStore());
        return meta;
    }
    QString fieldOnDisk(const QString& file, const QString& field) {
        return vlbridge::metaGet(onDisk(file), field);
    }

    // A copy of the fixture holding exactly these fields, loaded into the model.
    QString loadWith(const QString& fixtureName, const QString& as,
                     const QList<std::pair<QString, QString>>& fields) {
        const QString file = copy(fixtureName, as);
        CVLMetaData meta;
        for (const auto& [name, value] : fields) vlbridge::metaSet(meta, name, value);
        service().writeTags(file, 0, meta);
        service().loadFiles({file}, nullptr, true);
        return file;
    }
    QString loadAsIs(const QString& fixtureName, const QString& as) {
        const QString file = copy(fixtureName, as);
        service().loadFiles({file}, nullptr, true);
        return file;
    }

    // Another program sets the title and adds a picture, past the model.
    void changeBehindTheProgram(const QString& file) {
        CVLMetaData meta = onDisk(file);
        vlbridge::metaSet(meta, "TITLE", "Changed outside");
        QFile picture(vlmodeltest::fixture("cover.jpg"));
        ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
        const QByteArray bytes = picture.readAll();
        CVLMetaDataCoverData data;
        data.SetData(bytes.constData(), std::size_t(bytes.size()));
        CVLMetaDataCover cover;
        cover.SetMimetype("image/jpeg");
        meta.metaAddCover(cover, data, service().metaDataStore());
        ASSERT_EQ(vlbridge::writeTag(file, 0, 3, meta, service().metaDataStore()), kAudioFileDone);
    }

    // The tag panel's save of one file: every row as shown except those given.
    VLTagWriteLists panelSave(const QString& file,
                              const QList<std::pair<QString, QString>>& changed) {
        const CVLMetaData shown = *service().meta(*service().index(file));
        QList<VLTagPanelRowText> rows;
        for (const char* field : {"TITLE", "ARTIST", "ALBUM", "COMMENT"})
            rows.append({field, vlbridge::metaFormat(shown, field, "\\\\")});
        for (const auto& [field, text] : changed) {
            const auto row = std::find_if(rows.begin(), rows.end(),
                                          [&](const auto& row) { return row.field == field; });
            if (row == rows.end())
                rows.append({field, text});
            else
                row->text = text;
        }
        std::vector<CVLMetaDataCover> covers;
        for (std::uint64_t i = 0; i < shown.metaGetCoverCount(); ++i)
            covers.push_back(shown.metaGetCover(i));
        const CVLMetaData edit = makeTagPanelEditRecord(rows, covers, service().metaDataStore());
        return editedMetaWriteLists(*service().snapshot(), {*service().index(file)}, edit, true);
    }

    // A tag-to-tag conversion that sets the album of the file.
    VLTagWriteLists conversion(const QString& file) {
        const std::int64_t row = *service().index(file);
        VLConversionRecords records =
            tagToTagRecords({{row, service().meta(row)}}, "Best Of", "ALBUM");
        return {records.metas, records.metasWrite};
    }

    std::shared_ptr<WriteTagsCommand> writeCommand(VLTagWriteLists lists) {
        return std::make_shared<WriteTagsCommand>(service(), lists.metas, lists.metasWrite, &stack_,
                                                  sheet_, lock_, countCompletion(), std::nullopt,
                                                  &bookmarkService_);
    }
    std::shared_ptr<RemoveTagsCommand> removeCommand(const QString& file) {
        return std::make_shared<RemoveTagsCommand>(service(), recordsOf({file}), &stack_, sheet_,
                                                   lock_, countCompletion(), &bookmarkService_);
    }

    std::shared_ptr<QuickActionCommand> actionCommand(const QString& file, const QString& field,
                                                      const QString& format) {
        auto action = std::make_shared<VLActionFormatTagField>();
        action->field = field;
        action->format = format;
        return std::make_shared<QuickActionCommand>(service(), recordsOf({file}), action, &stack_,
                                                    sheet_, lock_, countCompletion(),
                                                    &bookmarkService_);
    }

    // An action group that sets each field to its text.
    std::shared_ptr<ActionGroupsCommand> actionsCommand(
        const QString& file, const QList<std::pair<QString, QString>>& fields) {
        auto node = std::make_shared<VLActionGroupsNode>();
        node->type = VLActionGroupsNodeType::action;
        node->title = "Set";
        for (const auto& [field, text] : fields) {
            auto action = std::make_shared<VLActionFormatTagField>();
            action->field = field;
            action->format = text;
            node->actions.push_back(action->codable());
        }
        return std::make_shared<ActionGroupsCommand>(service(), recordsOf({file}), node, &stack_,
                                                     sheet_, lock_, countCompletion(),
                                                     &bookmarkService_);
    }
    // Paste of the model's record with these fields set, written whole.
    std::shared_ptr<WriteTagsCommand> pasteCommand(
        const QString& file, const QList<std::pair<QString, QString>>& fields) {
        const CVLMetaData model = *service().meta(*service().index(file));
        CVLMetaData pasted;
        pasted.copy(model);
        for (const auto& [field, text] : fields) vlbridge::metaSet(pasted, field, text);
        auto command = writeCommand({{model}, {pasted}});
        command->setWriteScope(VLTagWriteScope::wholeRecord);
        return command;
    }
    // The same command over the file, made by the tag panel, an action group or Paste.
    std::shared_ptr<UndoableCommand> commandOfKind(
        const QString& kind, const QString& file,
        const QList<std::pair<QString, QString>>& fields) {
        if (kind == "action")
            return actionsCommand(file, fields);
        if (kind == "paste")
            return pasteCommand(file, fields);
        return writeCommand(panelSave(file, fields));
    }

    // Another program, after the command: sets or removes fields (an empty value removes) in
    // the tag kinds the file has.
    void changeAfterwards(const QString& file, const QList<std::pair<QString, QString>>& fields) {
        CVLMetaData meta = onDisk(file);
        for (const auto& [name, value] : fields) vlbridge::metaSet(meta, name, value);
        const std::int64_t kinds = file.endsWith(".mp3") ? 2 : 3;
        ASSERT_EQ(vlbridge::writeTag(file, 0, kinds, meta, service().metaDataStore()),
                  kAudioFileDone);
    }

    std::shared_ptr<RecordingSheet> sheet_;
};

// A save, then another program's change, then undo: the other program's fields stay, and only
// what the save wrote goes, whichever command wrote it.
TEST_F(TagWriteUndoTest, UndoAfterAnotherProgramsChangeTakesBackOnlyTheCommandsItems) {
    using Run = std::function<std::shared_ptr<UndoableCommand>(const QString&)>;
    const std::vector<std::tuple<const char*, const char*, Run>> cases{
        {"panel", "mp3-id3v24.mp3",
         [&](const QString& f) {
             return writeCommand(panelSave(f, {{"ALBUM", "By Velora"}}));
         }},
        {"panel", "flac-tagged.flac",
         [&](const QString& f) {
             return writeCommand(panelSave(f, {{"ALBUM", "By Velora"}}));
         }},
        {"action", "mp3-id3v24.mp3",
         [&](const QString& f) { return actionCommand(f, "ALBUM", "By Velora"); }},
        {"action", "flac-tagged.flac",
         [&](const QString& f) { return actionCommand(f, "ALBUM", "By Velora"); }},
        {"paste", "flac-tagged.flac",
         [&](const QString& f) {
             const CVLMetaData model = *service().meta(*service().index(f));
             CVLMetaData pasted;
             pasted.copy(model);
             vlbridge::metaSet(pasted, "ALBUM", "By Velora");
             auto command = writeCommand({{model}, {pasted}});
             command->setWriteScope(VLTagWriteScope::wholeRecord);
             return command;
         }},
    };
    for (const auto& [name, fixtureName, run] : cases) {
        SCOPED_TRACE(std::string(name) + " " + fixtureName);
        const QString file =
            loadWith(fixtureName, QStringLiteral("outside-%1-%2").arg(name, fixtureName),
                     {{"TITLE", "Old"}, {"ALBUM", "Old album"}, {"COMMENT", "c1"}});
        runToEnd(run(file));
        ASSERT_EQ(fieldOnDisk(file, "ALBUM"), "By Velora");
        changeAfterwards(file, {{"TITLE", "Outside title"}, {"OUTSIDE", "x"}, {"COMMENT", ""}});

        undoToEnd();
        const CVLMetaData undone = onDisk(file);
        EXPECT_EQ(vlbridge::metaGet(undone, "ALBUM"), "Old album");
        EXPECT_EQ(vlbridge::metaGet(undone, "TITLE"), "Outside title");
        EXPECT_EQ(vlbridge::metaGet(undone, "OUTSIDE"), "x");
        EXPECT_EQ(vlbridge::metaGet(undone, "COMMENT"), "");
        EXPECT_EQ(vlbridge::metaGet(*service().meta(*service().index(file)), "TITLE"),
                  "Outside title");

        // Redo writes again what the first run changed, over the file as it is now.
        redoToEnd();
        const CVLMetaData redone = onDisk(file);
        EXPECT_EQ(vlbridge::metaGet(redone, "ALBUM"), "By Velora");
        EXPECT_EQ(vlbridge::metaGet(redone, "TITLE"), "Outside title");
        EXPECT_EQ(vlbridge::metaGet(redone, "COMMENT"), "");
        runner_.clear();
    }
}

TEST_F(TagWriteUndoTest, AnItemAnotherProgramChangedAfterTheSaveKeepsItsNewValue) {
    const QString file = loadWith("flac-tagged.flac", "both.flac", {{"TITLE", "Old"}});
    runToEnd(writeCommand(panelSave(file, {{"TITLE", "Mine"}, {"ALBUM", "Mine too"}})));
    changeAfterwards(file, {{"TITLE", "Theirs"}});

    undoToEnd();
    EXPECT_EQ(fieldOnDisk(file, "TITLE"), "Theirs");
    EXPECT_EQ(fieldOnDisk(file, "ALBUM"), "");
}

TEST_F(TagWriteUndoTest, UndoLeavesAloneAFileTheCommandDidNotWrite) {
    const QString skipped = loadWith("flac-tagged.flac", "skipped.flac", {{"TITLE", "Old"}});
    const QString written = loadWith("flac-tagged.flac", "written.flac", {{"TITLE", "Old"}});
    VLTagWriteLists lists = panelSave(skipped, {{"TITLE", "New"}});
    const VLTagWriteLists second = panelSave(written, {{"TITLE", "New"}});
    lists.metas.push_back(second.metas[0]);
    lists.metasWrite.push_back(second.metasWrite[0]);
    {
        velora_test::lock_holder busy(skipped.toStdString());
        ASSERT_TRUE(busy.holds());
        alerts_->script(VLAlertResponse::second);  // Skip
        runToEnd(writeCommand(lists));
    }
    EXPECT_EQ(fieldOnDisk(skipped, "TITLE"), "Old");
    EXPECT_EQ(fieldOnDisk(written, "TITLE"), "New");
    changeAfterwards(skipped, {{"TITLE", "Outside"}});
    const QByteArray outside = bytesOf(skipped);

    undoToEnd();
    EXPECT_EQ(bytesOf(skipped), outside);
    EXPECT_EQ(fieldOnDisk(written, "TITLE"), "Old");
}

TEST_F(TagWriteUndoTest, TwoSavesUndoneNewestFirstGiveBackTheOriginalBytes) {
    for (const char* fixtureName : {"mp3-id3v24.mp3", "flac-tagged.flac"}) {
        SCOPED_TRACE(fixtureName);
        const QString file = loadAsIs(fixtureName, QStringLiteral("twice-%1").arg(fixtureName));
        const QByteArray original = bytesOf(file);
        runToEnd(writeCommand(panelSave(file, {{"ALBUM", "One"}})));
        const QByteArray afterFirst = bytesOf(file);
        runToEnd(writeCommand(panelSave(file, {{"TITLE", "Two"}})));

        undoToEnd();
        EXPECT_EQ(bytesOf(file), afterFirst);
        undoToEnd();
        EXPECT_EQ(bytesOf(file), original);
        runner_.clear();
    }
}

TEST_F(TagWriteUndoTest, UndoOfRemoveTagsAfterAnotherProgramsWriteKeepsWhatItWrote) {
    const QString file = loadWith("mp3-id3v24.mp3", "removed-outside.mp3",
                                  {{"TITLE", "Old"}, {"ALBUM", "Old album"}});
    runToEnd(removeCommand(file));
    changeAfterwards(file, {{"TITLE", "Outside"}});

    undoToEnd();
    const CVLMetaData undone = onDisk(file);
    EXPECT_EQ(vlbridge::metaGet(undone, "TITLE"), "Outside");
    EXPECT_EQ(vlbridge::metaGet(undone, "ALBUM"), "Old album");
}

TEST_F(TagWriteUndoTest, AWriteKeepsAnotherProgramsChangesAndItsUndoPutsThemBack) {
    using Maker = std::function<VLTagWriteLists(const QString&)>;
    const std::vector<std::tuple<const char*, Maker, QString>> writers{
        {"panel",
         [&](const QString& f) {
             return panelSave(f, {{"ALBUM", "Typed"}});
         },
         "Typed"},
        {"conversion", [&](const QString& f) { return conversion(f); }, "Best Of"},
    };
    for (const auto& [name, make, album] : writers) {
        SCOPED_TRACE(name);
        const QString file = loadWith("flac-tagged.flac", QString(name) + ".flac",
                                      {{"TITLE", "Old"}, {"COMMENT", "c1"}});
        const VLTagWriteLists lists = make(file);
        changeBehindTheProgram(file);

        runToEnd(writeCommand(lists));
        CVLMetaData written = onDisk(file);
        EXPECT_EQ(vlbridge::metaGet(written, "ALBUM"), album);
        EXPECT_EQ(vlbridge::metaGet(written, "TITLE"), "Changed outside");
        EXPECT_EQ(vlbridge::metaGet(written, "COMMENT"), "c1");
        EXPECT_EQ(written.metaGetCoverCount(), 1u);
        EXPECT_EQ(vlbridge::metaGet(*service().meta(*service().index(file)), "TITLE"),
                  "Changed outside");

        undoToEnd();
        const CVLMetaData restored = onDisk(file);
        EXPECT_EQ(vlbridge::metaGet(restored, "ALBUM"), "");
        EXPECT_EQ(vlbridge::metaGet(restored, "TITLE"), "Changed outside");
        EXPECT_EQ(restored.metaGetCoverCount(), 1u);

        redoToEnd();
        written = onDisk(file);
        EXPECT_EQ(vlbridge::metaGet(written, "ALBUM"), album);
        EXPECT_EQ(vlbridge::metaGet(written, "TITLE"), "Changed outside");
        EXPECT_EQ(written.metaGetCoverCount(), 1u);
        runner_.clear();
    }
}

TEST_F(TagWriteUndoTest, PasteWritesItsWholeRecordAndItsUndoPutsBackTheFileAsItWas) {
    const QString file =
        loadWith("flac-tagged.flac", "paste.flac", {{"TITLE", "Old"}, {"COMMENT", "c1"}});
    const CVLMetaData model = *service().meta(*service().index(file));
    CVLMetaData pasted;
    pasted.copy(model);
    pasted.copyMeta(CVLMetaData());
    vlbridge::metaSet(pasted, "TITLE", "Pasted");
    changeBehindTheProgram(file);

    auto command = writeCommand({{model}, {pasted}});
    command->setWriteScope(VLTagWriteScope::wholeRecord);
    runToEnd(command);
    EXPECT_EQ(fieldOnDisk(file, "TITLE"), "Pasted");
    EXPECT_EQ(fieldOnDisk(file, "COMMENT"), "");

    undoToEnd();
    EXPECT_EQ(fieldOnDisk(file, "TITLE"), "Changed outside");
    EXPECT_EQ(fieldOnDisk(file, "COMMENT"), "c1");
    EXPECT_EQ(onDisk(file).metaGetCoverCount(), 1u);
}

TEST_F(TagWriteUndoTest, BinaryItemsSurviveASaveOfTheTitle) {
    const QByteArray apeValue(
        "\x00\x01\x02\xFE\xFF"
        "binary-ape",
        15);
    const QByteArray ufid(
        "\x00\x9A\xFF\x10\x7F"
        "binary-ufid",
        16);

    const QString wavpack = copy("wavpack-lossless.wv", "binary.wv");
    QByteArray audio = bytesOf(wavpack);
    audio.truncate(audio.indexOf("APETAGEX"));
    writeBytes(wavpack,
               audio + apeTag({{"Title", "Old"}, {"Artist", "Someone"}, {"Blob", apeValue, true}}));
    const QString mp3 = copy("mp3-notag.mp3", "binary.mp3");
    writeBytes(mp3, id3v24WithBinaryUfid(ufid) + bytesOf(mp3));
    service().loadFiles({wavpack, mp3}, nullptr, true);

    for (const auto& [file, value] : {std::pair{wavpack, apeValue}, std::pair{mp3, ufid}}) {
        SCOPED_TRACE(qPrintable(file));
        ASSERT_TRUE(bytesOf(file).contains(value));
        runToEnd(writeCommand(panelSave(file, {{"TITLE", "New"}})));
        EXPECT_EQ(fieldOnDisk(file, "TITLE"), "New");
        EXPECT_TRUE(bytesOf(file).contains(value));
    }
}

TEST_F(TagWriteUndoTest, UndoOfASavePutsBackTheTagKindsAndVersionTheFileHad) {
    // The default write mask adds the kinds the file lacks, as ID3v2.3.
    for (const char* fixtureName : {"mp3-id3v1.mp3", "mp3-id3v24.mp3"}) {
        SCOPED_TRACE(fixtureName);
        const QString file = loadAsIs(fixtureName, QStringLiteral("kinds-%1").arg(fixtureName));
        const QByteArray before = bytesOf(file);
        runToEnd(writeCommand(panelSave(file, {{"TITLE", "Saved"}})));
        EXPECT_EQ(fieldOnDisk(file, "TITLE"), "Saved");
        EXPECT_NE(bytesOf(file).size(), before.size());

        undoToEnd();
        EXPECT_EQ(bytesOf(file), before);
        redoToEnd();
        EXPECT_EQ(fieldOnDisk(file, "TITLE"), "Saved");
        undoToEnd();
        EXPECT_EQ(bytesOf(file), before);
        runner_.clear();
    }
}

TEST_F(TagWriteUndoTest, UndoOfRemoveTagsPutsBackEveryTagAsItWas) {
    const QString file = copy("mp3-id3v24.mp3", "removed.mp3");
    writeBytes(file, bytesOf(file) + apeTag({{"Title", "Ape title"}, {"Blob", "\x01\x02", true}}));
    service().loadFiles({file}, nullptr, true);
    const QByteArray before = bytesOf(file);

    runToEnd(removeCommand(file));
    EXPECT_EQ(fieldOnDisk(file, "TITLE"), "");
    EXPECT_FALSE(bytesOf(file).contains("APETAGEX"));

    undoToEnd();
    EXPECT_EQ(bytesOf(file), before);
    redoToEnd();
    EXPECT_FALSE(bytesOf(file).contains("APETAGEX"));
    undoToEnd();
    EXPECT_EQ(bytesOf(file), before);
}

// MP3s whose APEv2 tag (with a binary cover) was appended behind their ID3v1.1 tag, with and
// without an ID3v2 tag in front: Remove Tag takes every tag away and leaves the audio as it was;
// its undo gives back every byte, and so does the undo after a redo.
TEST_F(TagWriteUndoTest, UndoOfRemoveTagsPutsBackAnApeTagAppendedBehindAnId3v1Tag) {
    QByteArray id3v1(128, '\0');
    id3v1.replace(0, 14, "TAGID3v1 title");
    id3v1[126] = 5;   // ID3v1.1 track
    id3v1[127] = 17;  // Rock
    QFile picture(vlmodeltest::fixture("cover.jpg"));
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    const QByteArray ape = apeTag(
        {{"Title", "Ape title"},
         {"Cover Art (Front)", "front.jpg" + QByteArray(1, '\0') + picture.readAll(), true}});
    // Each fixture, and the audio it holds.
    const std::pair<const char*, const char*> layouts[] = {{"mp3-notag.mp3", "mp3-notag.mp3"},
                                                           {"mp3-id3v24.mp3", "mp3-cbr-info.mp3"}};
    for (const auto& [fixtureName, audioName] : layouts) {
        SCOPED_TRACE(fixtureName);
        const QByteArray audio = bytesOf(vlmodeltest::fixture(audioName));
        const QString file = copy(fixtureName, QStringLiteral("appended-%1").arg(fixtureName));
        writeBytes(file, bytesOf(file) + id3v1 + ape);
        service().loadFiles({file}, nullptr, true);
        ASSERT_EQ(fieldOnDisk(file, "TITLE"), "Ape title");
        const QByteArray before = bytesOf(file);

        runToEnd(removeCommand(file));
        EXPECT_EQ(bytesOf(file), audio);
        EXPECT_EQ(fieldOnDisk(file, "TITLE"), "");

        undoToEnd();
        EXPECT_EQ(bytesOf(file), before);
        redoToEnd();
        EXPECT_EQ(bytesOf(file), audio);
        undoToEnd();
        EXPECT_EQ(bytesOf(file), before);
        runner_.clear();
    }
}

}  // namespace

namespace {

// Redo after another program's change: the items the first run changed go in again only where
// the file still holds what the undo put back; what the other program changed stays, whether it
// edited the file or replaced it, and so does an item the command never changed (the M4A's
// encoder). An undo after that redo takes back only what the redo wrote.
TEST_F(TagWriteUndoTest, RedoWritesOnlyWhereTheFileHoldsWhatItsUndoLeft) {
    if (!haveMutagen())
        GTEST_SKIP() << "mutagen is not installed";
    struct Case {
        const char* kind;
        const char* fixtureName;
        const char* albumKey;  // mutagen's
        bool replaced;         // the other program writes a new file in the old one's place
    };
    const std::vector<Case> cases{
        {"panel", "mp3-id3v24.mp3", "TALB", false},
        {"panel", "m4a-aac-tagged.m4a", "©alb", false},
        {"panel", "flac-tagged.flac", "album", true},
        {"action", "mp3-id3v24.mp3", "TALB", false},
        {"action", "m4a-aac-tagged.m4a", "©alb", true},
        {"paste", "mp3-id3v24.mp3", "TALB", true},
        {"paste", "m4a-aac-tagged.m4a", "©alb", false},
    };
    const QString encoderKey = QString::fromUtf8("©too");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.fixtureName + (c.replaced ? " replaced" : ""));
        const QString file =
            copy(c.fixtureName,
                 QStringLiteral("redo-%1-%2-%3").arg(c.kind).arg(c.replaced).arg(c.fixtureName));
        const bool isM4a = file.endsWith(".m4a");
        if (isM4a)
            mutagenItem(file, encoderKey, "Velora kit");
        service().loadFiles({file}, nullptr, true);
        const QString oldTitle = fieldOnDisk(file, "TITLE");

        runToEnd(commandOfKind(c.kind, file, {{"TITLE", "S1 title"}, {"ALBUM", "S1 album"}}));
        ASSERT_EQ(fieldOnDisk(file, "ALBUM"), "S1 album");
        undoToEnd();
        ASSERT_EQ(fieldOnDisk(file, "TITLE"), oldTitle);
        QString changed = file;
        if (c.replaced) {
            changed = file + ".new";
            ASSERT_TRUE(QFile::copy(file, changed));
        }
        mutagenItem(changed, QString::fromUtf8(c.albumKey), "Outside album");
        if (isM4a)
            mutagenItem(changed, encoderKey, "Other encoder");
        if (c.replaced) {
            ASSERT_EQ(std::rename(qPrintable(changed), qPrintable(file)), 0);
        }

        redoToEnd();
        EXPECT_TRUE(alerts_->shown.empty());
        EXPECT_EQ(fieldOnDisk(file, "TITLE"), "S1 title");
        EXPECT_EQ(mutagenItem(file, QString::fromUtf8(c.albumKey)), "Outside album");
        if (isM4a) {
            EXPECT_EQ(mutagenItem(file, encoderKey), "Other encoder");
        }
        EXPECT_EQ(vlbridge::metaGet(*service().meta(*service().index(file)), "ALBUM"),
                  "Outside album");

        undoToEnd();
        EXPECT_EQ(fieldOnDisk(file, "TITLE"), oldTitle);
        EXPECT_EQ(fieldOnDisk(file, "ALBUM"), "Outside album");
        runner_.clear();
    }
}

// Cancel pressed while the sheet counts the third of five files: the run finishes that file and
// stops, and the files after it stay as they were. Undo takes back exactly the files the run
// changed, and redo changes them again and no other, whichever long run it is.
TEST_F(TagWriteUndoTest, CancelStopsAfterTheFileInHandAndUndoAndRedoTakeExactlyThoseFiles) {
    for (const QString kind : {"save", "remove", "action"}) {
        SCOPED_TRACE(qPrintable(kind));
        paths_ = loadTitled({"a", "b", "c", "d", "e"}, kind);
        std::vector<QByteArray> before;
        for (const QString& file : paths_) before.push_back(bytesOf(file));
        std::shared_ptr<UndoableCommand> command;
        if (kind == "save") {
            VLTagWriteLists lists{recordsOf(paths_), {}};
            for (const CVLMetaData& meta : lists.metas) {
                CVLMetaData write;
                write.copy(meta);
                vlbridge::metaSet(write, "ALBUM", "Saved");
                lists.metasWrite.push_back(write);
            }
            command = writeCommand(lists);
        } else if (kind == "remove") {
            command =
                std::make_shared<RemoveTagsCommand>(service(), recordsOf(paths_), &stack_, sheet_,
                                                    lock_, countCompletion(), &bookmarkService_);
        } else {
            auto action = std::make_shared<VLActionFormatTagField>();
            action->field = "ALBUM";
            action->format = "Saved";
            command = std::make_shared<QuickActionCommand>(service(), recordsOf(paths_), action,
                                                           &stack_, sheet_, lock_,
                                                           countCompletion(), &bookmarkService_);
        }
        sheet_->onIncrement = [&](std::int64_t count) {
            if (count == 3)
                sheet_->cancel();
        };
        runToEnd(command);
        sheet_->onIncrement = nullptr;
        std::vector<QByteArray> firstRun;
        for (int i = 0; i < 5; ++i) {
            firstRun.push_back(bytesOf(paths_[i]));
            if (i < 3) {
                EXPECT_NE(firstRun.back(), before[std::size_t(i)]) << i;
            } else {
                EXPECT_EQ(firstRun.back(), before[std::size_t(i)]) << i;
            }
        }
        EXPECT_EQ(stack_.count(), 1);

        undoToEnd();
        for (int i = 0; i < 5; ++i) EXPECT_EQ(bytesOf(paths_[i]), before[std::size_t(i)]) << i;
        EXPECT_FALSE(runner_.canUndo());
        redoToEnd();
        for (int i = 0; i < 5; ++i) EXPECT_EQ(bytesOf(paths_[i]), firstRun[std::size_t(i)]) << i;
        EXPECT_TRUE(alerts_->shown.empty());
        runner_.clear();
    }
}

// mutagen, as another program: adds the MP4 freeform item `key` ("----:mean:name") with the
// value and saves, or with no value answers the file's freeform keys, sorted.
const char kMutagenFreeform[] = R"(
import sys
from mutagen.mp4 import MP4, MP4FreeForm
f = MP4(sys.argv[1])
if len(sys.argv) > 2:
    if f.tags is None:
        f.add_tags()
    f.tags[sys.argv[2]] = [MP4FreeForm(sys.argv[3].encode())]
    f.save()
else:
    print(" ".join(sorted(k for k in (f.tags or {}).keys() if k.startswith("----"))), end="")
)";

// The output of the mutagen script run with the arguments.
QString mutagenRun(const char* script, const QStringList& arguments) {
    std::vector<std::string> argv;
    for (const QString& argument : arguments) argv.push_back(argument.toStdString());
    return QString::fromStdString(velora_test::run_mutagen_script(script, argv));
}

QString mutagenFreeform(const QString& file, const QString& key = {}, const QString& value = {}) {
    return mutagenRun(kMutagenFreeform,
                      key.isEmpty() ? QStringList{file} : QStringList{file, key, value});
}

// An M4A with a freeform item of its own mean: Remove Tag, then another program adds a freeform
// item of another mean of its own. The undo brings back the removed item and keeps the other
// program's, each under its own mean and name; so does the undo after a redo.
TEST_F(TagWriteUndoTest, UndoOfRemoveTagsKeepsTheMeansOfFreeformItems) {
    if (!haveMutagen())
        GTEST_SKIP() << "mutagen is not installed";
    const QString file = copy("m4a-aac-tagged.m4a", "freeform.m4a");
    mutagenFreeform(file, "----:org.example:Mine", "mine");
    service().loadFiles({file}, nullptr, true);
    const QString title = fieldOnDisk(file, "TITLE");
    ASSERT_FALSE(title.isEmpty());
    ASSERT_TRUE(mutagenFreeform(file).contains("----:org.example:Mine"));

    runToEnd(removeCommand(file));
    ASSERT_FALSE(mutagenFreeform(file).contains("----:org.example:Mine"));
    mutagenFreeform(file, "----:com.outside:X", "outside");

    undoToEnd();
    const QStringList keys = mutagenFreeform(file).split(' ');
    EXPECT_TRUE(keys.contains("----:org.example:Mine")) << qPrintable(keys.join(' '));
    EXPECT_TRUE(keys.contains("----:com.outside:X")) << qPrintable(keys.join(' '));
    EXPECT_FALSE(keys.contains("----:com.apple.iTunes:X"));
    EXPECT_FALSE(keys.contains("----:com.apple.iTunes:Mine"));
    EXPECT_EQ(fieldOnDisk(file, "TITLE"), title);

    redoToEnd();
    undoToEnd();
    EXPECT_EQ(mutagenFreeform(file).split(' '), keys);
}

// mutagen on ID3v2 dates: "make" gives the file a tag of the version (3 or 4) holding the date
// 2011-05-06 07:08 (TYER, TDAT and TIME in ID3v2.3, TDRC in ID3v2.4); "outside" adds a TXXX
// frame, as another program, and saves the tag in the version; "date" answers the version, and
// the year, month, day, hour and minute of the date mutagen reads.
const char kMutagenDate[] = R"(
import sys
from mutagen.id3 import ID3, TIT2, TYER, TDAT, TIME, TDRC, TXXX
path, action = sys.argv[1], sys.argv[2]
if action == "make":
    tag = ID3()
    tag.add(TIT2(encoding=1, text=["Dated"]))
    if sys.argv[3] == "3":
        tag.add(TYER(encoding=0, text=["2011"]))
        tag.add(TDAT(encoding=0, text=["0605"]))
        tag.add(TIME(encoding=0, text=["0708"]))
    else:
        tag.add(TDRC(encoding=0, text=["2011-05-06T07:08"]))
    tag.save(path, v2_version=int(sys.argv[3]))
elif action == "outside":
    tag = ID3(path)
    tag.add(TXXX(encoding=1, desc="outside", text=["x"]))
    if sys.argv[3] == "3":
        tag.update_to_v23()
    tag.save(path, v2_version=int(sys.argv[3]))
else:
    tag = ID3(path)
    d = tag["TDRC"].text[0] if "TDRC" in tag else None
    print("v%d %s" % (tag.version[1], d and ",".join(str(p) for p in
          (d.year, d.month, d.day, d.hour, d.minute))), end="")
)";

QString mutagenDate(const QString& file, const QString& action, const QString& version = {}) {
    return mutagenRun(kMutagenDate, version.isEmpty() ? QStringList{file, action}
                                                      : QStringList{file, action, version});
}

// A date with its time, saved in the other ID3v2 version: where the time then sits in no field
// (the TIME frame of ID3v2.3), an undo or redo after another program's change puts the date
// back with its time, whichever version the other program saved.
TEST_F(TagWriteUndoTest, AnUndoOrRedoOverAnotherProgramsChangeKeepsTheTimeOfADate) {
    if (!haveMutagen())
        GTEST_SKIP() << "mutagen is not installed";
    struct Case {
        const char* step;     // the other program's change comes before this step
        const char* version;  // of the file before the save
        qint64 setting;       // the save's version setting: the other version
    };
    const Case cases[] = {{"undo", "3", 3}, {"redo", "4", 1}};
    const QString date = "2011,5,6,7,8";
    for (const Case& c : cases) {
        for (const char* outside : {"3", "4"}) {
            SCOPED_TRACE(std::string(c.step) + " from ID3v2." + c.version +
                         ", other program ID3v2." + outside);
            service().setEngineSettings(c.setting, preferences().fieldMappings());
            const QString file =
                copy("mp3-notag.mp3", QStringLiteral("time-%1-%2.mp3").arg(c.step, outside));
            mutagenDate(file, "make", c.version);
            service().loadFiles({file}, nullptr, true);
            ASSERT_EQ(mutagenDate(file, "date"), QStringLiteral("v%1 ").arg(c.version) + date);

            runToEnd(writeCommand(panelSave(file, {{"ALBUM", "Saved"}})));
            ASSERT_TRUE(mutagenDate(file, "date").endsWith(date));
            if (c.step == std::string("undo"))
                mutagenDate(file, "outside", outside);
            undoToEnd();
            EXPECT_EQ(mutagenDate(file, "date").section(' ', 1), date) << "undone";
            if (c.step == std::string("redo"))
                mutagenDate(file, "outside", outside);
            redoToEnd();
            EXPECT_EQ(mutagenDate(file, "date").section(' ', 1), date) << "redone";
            EXPECT_EQ(fieldOnDisk(file, "ALBUM"), "Saved");
            runner_.clear();
        }
    }
}

// A time typed with a year over an ID3v2.3 date without one sits in no field (the TIME frame): an
// undo after another program's change takes it back with the year and day, and a redo after
// another change brings it again.
TEST_F(TagWriteUndoTest, TheTimeOfATypedDateGoesAndComesBackWithItOverAnotherProgramsChange) {
    if (!haveMutagen())
        GTEST_SKIP() << "mutagen is not installed";
    const char script[] = R"(
import sys
from mutagen.id3 import ID3, TIT2, TYER, TDAT, TIME, TXXX
path, action = sys.argv[1], sys.argv[2]
if action == "make":
    tag = ID3()
    tag.add(TIT2(encoding=1, text=["Dated"]))
    tag.add(TYER(encoding=0, text=["2011"]))
    tag.add(TDAT(encoding=0, text=["0605"]))
    tag.add(TIME(encoding=0, text=["0708"]))
    tag.save(path, v2_version=3)
elif action == "outside":
    tag = ID3(path)
    tag.add(TXXX(encoding=1, desc="outside", text=[sys.argv[3]]))
    tag.update_to_v23()
    tag.save(path, v2_version=3)
else:
    tag = ID3(path, translate=False)
    print(" ".join(k + "=" + str(tag[k].text[0])
                   for k in ("TYER", "TDAT", "TIME", "TXXX:outside") if k in tag), end="")
)";
    service().setEngineSettings(1, preferences().fieldMappings());
    const QString file = copy("mp3-notag.mp3", "typed-time.mp3");
    mutagenRun(script, {file, "make"});
    service().loadFiles({file}, nullptr, true);
    runToEnd(writeCommand(panelSave(file, {{"YEAR", "2021-06-01T10:20"}})));
    ASSERT_EQ(mutagenRun(script, {file, "date"}).toStdString(), "TYER=2021 TDAT=0106 TIME=1020");
    mutagenRun(script, {file, "outside", "1"});
    undoToEnd();
    EXPECT_EQ(mutagenRun(script, {file, "date"}).toStdString(), "TYER=2011 TDAT=0605 TIME=0708 TXXX:outside=1");
    mutagenRun(script, {file, "outside", "2"});
    redoToEnd();
    EXPECT_EQ(mutagenRun(script, {file, "date"}).toStdString(),
              "TYER=2021 TDAT=0106 TIME=1020 TXXX:outside=2");
    runner_.clear();
}

// An ID3v2.3 tag of an MP3 or a WAV file holding TYER, TDAT and TIME as another program wrote
// them; the date of a file as mutagen reads it (TYER, TDAT and TIME joined into TDRC).
const char kMutagenId3v23Date[] = R"(
import sys, mutagen
from mutagen.id3 import TIT2, TYER, TDAT, TIME
path, action = sys.argv[1], sys.argv[2]
f = mutagen.File(path)
if action == "make":
    if f.tags is None:
        f.add_tags()
    f.tags.add(TIT2(encoding=1, text=["Dated"]))
    f.tags.add(TYER(encoding=0, text=["2011"]))
    f.tags.add(TDAT(encoding=0, text=["0605"]))
    f.tags.add(TIME(encoding=0, text=["0708"]))
    f.save(v2_version=3)
else:
    print("|".join(str(d) for frame in f.tags.getall("TDRC") for d in frame.text), end="")
)";

// A Year typed over an ID3v2.3 date is the whole date written, as far as the text has it: its
// year, day and time replace those the file held, a year alone leaves no day or time, and an
// emptied Year takes the day and time along. mutagen and TagLib read each save as typed, and
// Undo and Redo of each give the files back byte for byte.
TEST_F(TagWriteUndoTest, AYearTypedOverAnId3v23DateIsTheWholeDateWritten) {
    if (!haveMutagen())
        GTEST_SKIP() << "mutagen is not installed";
    service().setEngineSettings(1, preferences().fieldMappings());
    struct Step {
        const char* typed;
        const char* mutagen;  // the date mutagen reads
        const char* taglib;   // and TagLib
        const char* day;      // the DATE field read back (TDAT)
        bool time;            // whether a TIME frame is read back
    };
    const Step steps[] = {
        {"2019-03-15", "2019-03-15", "2019-03-15", "1503", false},
        {"2021-06-01T10:20", "2021-06-01 10:20:00", "2021-06-01 10:20", "0106", true},
        {"2022-07-04", "2022-07-04", "2022-07-04", "0407", false},
        {"2023", "2023", "2023", "", false},
        {"2024-02-29T23:59", "2024-02-29 23:59:00", "2024-02-29 23:59", "2902", true},
        {"", "", "", "", false},
    };
    for (const char* fixtureName : {"mp3-notag.mp3", "wav-info.wav"}) {
        SCOPED_TRACE(fixtureName);
        const QString file = copy(fixtureName, QStringLiteral("typed-") + fixtureName);
        mutagenRun(kMutagenId3v23Date, {file, "make"});
        service().loadFiles({file}, nullptr, true);
        std::vector<QByteArray> versions = {bytesOf(file)};
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string("typed ") + step.typed);
            runToEnd(writeCommand(panelSave(file, {{"YEAR", step.typed}})));
            versions.push_back(bytesOf(file));
            EXPECT_EQ(mutagenRun(kMutagenId3v23Date, {file, "date"}).toStdString(), step.mutagen);
#ifdef VELORA_HAVE_TAGLIB
            const TagLib::FileRef ref(file.toStdString().c_str());
            ASSERT_FALSE(ref.isNull());
            EXPECT_EQ(ref.file()->properties()["DATE"].toString("|").to8Bit(true), step.taglib);
#endif
            const CVLMetaData read = onDisk(file);
            EXPECT_EQ(vlbridge::metaGet(read, "DATE").toStdString(), step.day);
            EXPECT_EQ(
                read.infoGet("id3v2_time").has_value() && !read.infoGet("id3v2_time")->empty(),
                step.time);
        }
        for (std::size_t i = versions.size() - 1; i-- > 0;) {
            undoToEnd();
            EXPECT_TRUE(bytesOf(file) == versions[i]) << "undo to version " << i;
        }
        for (std::size_t i = 1; i < versions.size(); ++i) {
            redoToEnd();
            EXPECT_TRUE(bytesOf(file) == versions[i]) << "redo to version " << i;
        }
        runner_.clear();
    }
}

// Redo over a file nobody touched since the undo gives back the first run's bytes, and the undo
// after it the original's, whichever command wrote.
TEST_F(TagWriteUndoTest, RedoOfAnUntouchedFileGivesBackTheFirstRunsBytes) {
    for (const char* kind : {"panel", "action", "paste"}) {
        for (const char* fixtureName : {"mp3-id3v24.mp3", "m4a-aac-tagged.m4a", "opus.opus"}) {
            SCOPED_TRACE(std::string(kind) + " " + fixtureName);
            const QString file =
                loadAsIs(fixtureName, QStringLiteral("exact-%1-%2").arg(kind, fixtureName));
            const QByteArray original = bytesOf(file);
            runToEnd(commandOfKind(kind, file, {{"ALBUM", "S1 album"}, {"TITLE", "S1 title"}}));
            const QByteArray firstRun = bytesOf(file);
            ASSERT_NE(firstRun, original);

            undoToEnd();
            ASSERT_EQ(bytesOf(file), original);
            redoToEnd();
            EXPECT_EQ(bytesOf(file), firstRun);
            undoToEnd();
            EXPECT_EQ(bytesOf(file), original);
            redoToEnd();
            EXPECT_EQ(bytesOf(file), firstRun);
            runner_.clear();
        }
    }
}

}  // namespace
