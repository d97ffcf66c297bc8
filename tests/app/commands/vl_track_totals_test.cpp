// Track and disc totals of Vorbis-comment files on real files: a write that sets a number with
// its total, or a total, leaves every total field the file holds at that total, also after
// another program renamed the field since the file was listed; no total field is added; a write
// of anything else leaves the totals as they are.
#include "app/commands/command_test_support.h"
#include "commands/vl_write_tags_command.h"
#include "shell/vl_tag_save.h"
#include "tagpanel/vl_tag_panel_edit_record.h"
#include "tagtools/vl_track_numbering.h"

namespace {

using FieldTexts = QList<std::pair<QString, QString>>;
// A field's values on disk joined, or nothing for a field the file lacks.
using Expected = std::vector<std::pair<QString, std::optional<std::string>>>;

class TrackTotalsTest : public vlcommandtest::CommandTest {
protected:
    // A copy of the fixture holding exactly these fields.
    QString tagged(const QString& fixtureName, const QString& as, const FieldTexts& fields) {
        const QString file = copy(fixtureName, as);
        CVLMetaData meta;
        for (const auto& [name, value] : fields) vlbridge::metaSet(meta, name, value);
        service().writeTags(file, 0, meta);
        return file;
    }

    CVLMetaData onDisk(const QString& file) {
        CVLMetaData meta;
        vlbridge::readTag(file, 0, preferences().tagTypeMP3Read(), meta, service().metaDataStore());
        return meta;
    }
    void expectOnDisk(const QString& file, const Expected& expected) {
        const CVLMetaData meta = onDisk(file);
        for (const auto& [field, value] : expected) {
            const std::optional<std::string> found =
                vlbridge::metaExists(meta, field)
                    ? std::optional(vlbridge::metaFormat(meta, field, "\\\\").toStdString())
                    : std::nullopt;
            EXPECT_EQ(found, value) << qPrintable(field);
        }
    }

    // Another program changes the file's comments past the model.
    void changeBehindTheProgram(const QString& file,
                                const std::function<void(CVLMetaData&)>& change) {
        CVLMetaData meta = onDisk(file);
        change(meta);
        ASSERT_EQ(vlbridge::writeTag(file, 0, 3, meta, service().metaDataStore()), kAudioFileDone);
    }

    void write(VLTagWriteLists lists) {
        runToEnd(std::make_shared<WriteTagsCommand>(service(), lists.metas, lists.metasWrite,
                                                    &stack_, sheet_, lock_, countCompletion(),
                                                    std::nullopt, &bookmarkService_));
    }

    // The tag panel's save of one file with these rows typed.
    void panelSave(const QString& file, const FieldTexts& typed) {
        QList<VLTagPanelRowText> rows;
        for (const auto& [field, text] : typed) rows.append({field, text});
        const CVLMetaData edit = makeTagPanelEditRecord(rows, {}, service().metaDataStore());
        write(editedMetaWriteLists(*service().snapshot(), {*service().index(file)}, edit, false));
    }

    std::shared_ptr<vlcommandtest::RecordingSheet> sheet_ =
        std::make_shared<vlcommandtest::RecordingSheet>();
};

TEST_F(TrackTotalsTest, ATypedNumberWithItsTotalOrATypedTotalReachesEveryTotalField) {
    const struct {
        const char* name;
        const char* fixture;
        FieldTexts fields;
        FieldTexts typed;
        Expected expected;
    } cases[] = {
        {"track over TRACKTOTAL",
         "flac-tagged.flac",
         {{"TRACK", "1/3"}, {"TRACKTOTAL", "3"}},
         {{"TRACK", "5/9"}},
         {{"TRACK", "5/9"}, {"TRACKTOTAL", "9"}, {"TOTALTRACKS", std::nullopt}}},
        {"track over both total fields",
         "flac-tagged.flac",
         {{"TRACK", "1/3"}, {"TRACKTOTAL", "3"}, {"TOTALTRACKS", "3"}},
         {{"TRACK", "5/9"}},
         {{"TRACKTOTAL", "9"}, {"TOTALTRACKS", "9"}}},
        {"Ogg Vorbis with TOTALTRACKS",
         "vorbis.ogg",
         {{"TRACK", "1"}, {"TOTALTRACKS", "3"}},
         {{"TRACK", "5/9"}},
         {{"TOTALTRACKS", "9"}, {"TRACKTOTAL", std::nullopt}}},
        {"Opus", "opus.opus", {{"TRACKTOTAL", "3"}}, {{"TRACK", "5/09"}}, {{"TRACKTOTAL", "09"}}},
        {"no total field is added",
         "flac-tagged.flac",
         {{"TRACK", "1/3"}, {"DISCNUMBER", "1/2"}},
         {{"TRACK", "5/9"}, {"DISCNUMBER", "2/4"}},
         {{"TRACK", "5/9"},
          {"TRACKTOTAL", std::nullopt},
          {"TOTALTRACKS", std::nullopt},
          {"DISCTOTAL", std::nullopt},
          {"TOTALDISCS", std::nullopt}}},
        {"a number without total leaves the totals",
         "flac-tagged.flac",
         {{"TRACK", "1/3"}, {"TRACKTOTAL", "3"}},
         {{"TRACK", "5"}},
         {{"TRACK", "5"}, {"TRACKTOTAL", "3"}}},
        {"discs",
         "flac-tagged.flac",
         {{"DISCNUMBER", "1/2"}, {"DISCTOTAL", "2"}, {"TOTALDISCS", "2"}, {"TRACKTOTAL", "3"}},
         {{"DISCNUMBER", "2/4"}},
         {{"DISCNUMBER", "2/4"}, {"DISCTOTAL", "4"}, {"TOTALDISCS", "4"}, {"TRACKTOTAL", "3"}}},
        {"a typed total reaches the other total field and the number",
         "flac-tagged.flac",
         {{"TRACK", "1/3"}, {"TRACKTOTAL", "3"}, {"TOTALTRACKS", "3"}},
         {{"TRACKTOTAL", "9"}},
         {{"TRACK", "1/9"}, {"TRACKTOTAL", "9"}, {"TOTALTRACKS", "9"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file =
            tagged(c.fixture, QString("typed.") + QFileInfo(c.fixture).suffix(), c.fields);
        service().loadFiles({file}, nullptr, true);
        panelSave(file, c.typed);
        expectOnDisk(file, c.expected);

        // The undo takes the totals back with the number.
        undoToEnd();
        Expected before;
        for (const auto& [field, value] : c.fields) before.emplace_back(field, value.toStdString());
        expectOnDisk(file, before);

        runner_.clear();
        service().removeAll();
        QFile::remove(file);
    }
}

// A save of another field leaves totals that already disagree as they are, also when another
// program changed the number after the file was listed.
TEST_F(TrackTotalsTest, ASaveOfAnotherFieldLeavesTheTotals) {
    const FieldTexts fields{{"TRACK", "1/3"},      {"TRACKTOTAL", "3"}, {"TOTALTRACKS", "7"},
                            {"DISCNUMBER", "1/2"}, {"DISCTOTAL", "2"},  {"TOTALDISCS", "5"}};
    const QString file = tagged("flac-tagged.flac", "album.flac", fields);
    service().loadFiles({file}, nullptr, true);

    panelSave(file, {{"ALBUM", "First"}});
    Expected expected{{"ALBUM", "First"}};
    for (const auto& [field, value] : fields) expected.emplace_back(field, value.toStdString());
    expectOnDisk(file, expected);

    changeBehindTheProgram(file, [](CVLMetaData& meta) {
        vlbridge::metaSet(meta, "TRACK", "2/6");
        vlbridge::metaSet(meta, "DISCNUMBER", "2/8");
    });
    panelSave(file, {{"ALBUM", "Second"}});
    expectOnDisk(file, {{"ALBUM", "Second"},
                        {"TRACK", "2/6"},
                        {"TRACKTOTAL", "3"},
                        {"TOTALTRACKS", "7"},
                        {"DISCNUMBER", "2/8"},
                        {"DISCTOTAL", "2"},
                        {"TOTALDISCS", "5"}});
}

// The numbering's totals go to the total fields the files hold when they are written: another
// program renamed TRACKTOTAL to TOTALTRACKS (and DISCTOTAL to TOTALDISCS) in one file and added a
// second total field to the other after both were listed.
TEST_F(TrackTotalsTest, NumberingSetsTheTotalFieldsTheFileHoldsWhenWritten) {
    const QString renamed = tagged("flac-tagged.flac", "album/1.flac",
                                   {{"TITLE", "one"}, {"TRACKTOTAL", "12"}, {"DISCTOTAL", "3"}});
    const QString added =
        tagged("flac-tagged.flac", "album/2.flac", {{"TITLE", "two"}, {"TOTALTRACKS", "12"}});
    service().loadFiles({renamed, added}, nullptr, true);
    changeBehindTheProgram(renamed, [](CVLMetaData& meta) {
        meta.metaRename("TRACKTOTAL", "TOTALTRACKS");
        meta.metaRename("DISCTOTAL", "TOTALDISCS");
    });
    changeBehindTheProgram(added, [](CVLMetaData& meta) { meta.metaAdd("TRACKTOTAL", "12"); });

    AutoNumberingSettings settings;
    settings.numberTracks = settings.writeTrackTotal = settings.trackLeadingZeros = true;
    settings.numberDiscs = settings.writeDiscTotal = true;
    settings.trackTotal = 2;
    settings.discTotal = 1;
    const VLRowSet rows{*service().index(renamed), *service().index(added)};
    VLNumberingWriteLists lists =
        numberedMetas(metasGroupedByFolder(*service().snapshot(), rows), settings);
    write({std::move(lists.metas), std::move(lists.metasWrite)});

    expectOnDisk(renamed, {{"TITLE", "one"},
                           {"TRACK", "01/02"},
                           {"TOTALTRACKS", "02"},
                           {"TRACKTOTAL", std::nullopt},
                           {"DISCNUMBER", "1/1"},
                           {"TOTALDISCS", "1"},
                           {"DISCTOTAL", std::nullopt}});
    expectOnDisk(added, {{"TITLE", "two"},
                         {"TRACK", "02/02"},
                         {"TOTALTRACKS", "02"},
                         {"TRACKTOTAL", "02"},
                         {"DISCNUMBER", "1/1"},
                         {"DISCTOTAL", std::nullopt},
                         {"TOTALDISCS", std::nullopt}});
}

}  // namespace
