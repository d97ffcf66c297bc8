// A save of the tag panel writes what the user typed and leaves every other field of the file
// with its name (letter case included), value and place: Vorbis comments of FLAC, Ogg Vorbis and
// Opus files read through the default field mappings, and the keys of an APEv2 tag.
#include <QFile>

#include "app/commands/command_test_support.h"
#include "commands/vl_write_tags_command.h"
#include "settings/vl_field_mapping_config.h"
#include "shell/vl_tag_save.h"
#include "tagpanel/vl_tag_panel_edit_record.h"

namespace {

using vlcommandtest::CommandTest;
using vlcommandtest::RecordingSheet;
using Fields = QList<std::pair<QString, QString>>;

QByteArray le32(quint32 value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// An APEv2 tag of text items, with header and footer.
QByteArray apeTag(const Fields& items) {
    QByteArray body;
    for (const auto& [key, value] : items) {
        const QByteArray text = value.toUtf8();
        body += le32(quint32(text.size())) + le32(0) + key.toUtf8() + '\0' + text;
    }
    const quint32 size = quint32(body.size() + 32);
    const auto block = [&](quint32 flags) {
        return QByteArray("APETAGEX") + le32(2000) + le32(size) + le32(quint32(items.size())) +
               le32(flags) + QByteArray(8, '\0');
    };
    return block(0xA0000000u) + body + block(0x80000000u);
}

class TagSaveOrderTest : public CommandTest {
protected:
    void TearDown() override {
        handFieldMappingsToEngine({});
        CommandTest::TearDown();
    }

    // The file's fields as stored, in order (no field mappings applied).
    Fields fieldsOnDisk(const QString& file) {
        handFieldMappingsToEngine({});
        CVLMetaData meta;
        vlbridge::readTag(file, 0, -1, meta, service().metaDataStore());
        Fields fields;
        for (std::uint64_t i = 0; i < meta.metaGetCount(); ++i) {
            const QString name = vlbridge::fromEngine(meta.metaEnumName(i).value_or(""));
            fields.append({name, vlbridge::metaFormat(meta, name, "|")});
        }
        return fields;
    }

    // The tag panel's save of one file: its usual rows as shown, the album typed anew.
    void saveAlbum(const QString& file, const QString& album) {
        const CVLMetaData shown = *service().meta(*service().index(file));
        QList<VLTagPanelRowText> rows;
        for (const char* field :
             {"TITLE", "ARTIST", "ALBUM", "YEAR", "TRACK", "GENRE", "COMMENT", "ALBUMARTIST"}) {
            const QString text = vlbridge::metaFormat(shown, field, "\\\\");
            rows.append({field, QString(field) == "ALBUM" ? album : text});
        }
        const CVLMetaData edit = makeTagPanelEditRecord(rows, {}, service().metaDataStore());
        const VLTagWriteLists lists =
            editedMetaWriteLists(*service().snapshot(), {*service().index(file)}, edit, true);
        runToEnd(std::make_shared<WriteTagsCommand>(
            service(), lists.metas, lists.metasWrite, &stack_, std::make_shared<RecordingSheet>(),
            lock_, countCompletion(), std::nullopt, &bookmarkService_));
    }
};

TEST_F(TagSaveOrderTest, SavingTheAlbumKeepsTheNamesAndOrderOfVorbisComments) {
    const Fields layout = {{"TRACKTOTAL", "3"}, {"COMMENT", "c"},   {"ALBUMARTIST", "aa"},
                           {"title", "Song"},   {"artist", "Band"}, {"genre", "Rock"},
                           {"date", "2001"},    {"album", "Old"},   {"tracknumber", "1"}};
    for (const char* fixtureName : {"flac-tagged.flac", "vorbis.ogg", "opus.opus"}) {
        SCOPED_TRACE(fixtureName);
        const QString file = copy(fixtureName, QStringLiteral("order-%1").arg(fixtureName));
        // Another tagger's layout: the file's own comments replaced by these, in this order.
        ASSERT_EQ(vlbridge::writeTag(file, 0, -1, CVLMetaData(), service().metaDataStore()),
                  kAudioFileDone);
        CVLMetaData written;
        for (const auto& [name, value] : layout) vlbridge::metaAdd(written, name, value);
        ASSERT_EQ(vlbridge::writeTag(file, 0, -1, written, service().metaDataStore()),
                  kAudioFileDone);
        ASSERT_EQ(fieldsOnDisk(file), layout);

        handFieldMappingsToEngine(defaultFieldMappings());
        service().loadFiles({file}, nullptr, true);
        saveAlbum(file, "New");

        Fields expected = layout;
        expected[7].second = "New";
        EXPECT_EQ(fieldsOnDisk(file), expected);
    }
}

TEST_F(TagSaveOrderTest, SavingTheAlbumKeepsTheKeysAndOrderOfAnApeTag) {
    const Fields layout = {{"Title", "Song"}, {"Artist", "Band"},   {"Year", "2001"},
                           {"Track", "1"},    {"Genre", "Rock"},    {"Comment", "c"},
                           {"Composer", "W"}, {"Compilation", "1"}, {"Album", "Old"}};
    const QString file = copy("wavpack-lossless.wv", "order.wv");
    QFile wavpack(file);
    ASSERT_TRUE(wavpack.open(QIODevice::ReadWrite));
    QByteArray bytes = wavpack.readAll();
    bytes.truncate(bytes.indexOf("APETAGEX"));
    bytes += apeTag(layout);
    ASSERT_TRUE(wavpack.resize(0));
    wavpack.write(bytes);
    wavpack.close();
    ASSERT_EQ(fieldsOnDisk(file), layout);

    handFieldMappingsToEngine(defaultFieldMappings());
    service().loadFiles({file}, nullptr, true);
    saveAlbum(file, "New");

    Fields expected = layout;
    expected[8].second = "New";
    EXPECT_EQ(fieldsOnDisk(file), expected);
}

}  // namespace
