// Track and disc totals on real files. A write that sets a number with its total, or a total,
// leaves every total field the file holds at that total (Vorbis comments, and the TXXX frames,
// freeform MP4 items and APE items converters leave beside the number), also after another
// program renamed the field since the file was listed; no total field is added; a write of
// anything else leaves the totals as they are. Every format: a number typed with its total
// reaches the file where its readers find it (an MP4 file's "trkn" and "disk"), and a number
// typed alone keeps the total the file holds beside it; a number an MP4 file's item cannot hold
// is refused, never written as another number.
#include <gmock/gmock.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "app/commands/command_test_support.h"
#include "app/support/numbers_where_read.h"
#include "commands/vl_write_tags_command.h"
#include "shell/vl_pasteboard_service.h"
#include "shell/vl_tag_save.h"
#include "support/mutagen_script.h"
#include "tagpanel/vl_tag_panel_edit_record.h"
#include "tagtools/vl_track_numbering.h"

namespace {

// The track and the disc of each file as mutagen reads them: "N/M", or "N" without a total. The
// total is the one the number holds together with every total field beside it (TRACKNUMBER,
// TRACKTOTAL and TOTALTRACKS), so totals that disagree show as "N/M|K". An MP4 file's total is
// that of "trkn" (or "disk"); a freeform "totaltracks" beside it, which players do not read,
// follows as " and K". ID3v2 and APE text stays as it is.
constexpr char kMutagenNumbers[] = R"(
import sys, json, mutagen
from mutagen.mp4 import MP4
def seen(number, totals):
    n, _, t = number.partition('/')
    found = sorted(set(x for x in totals + [t] if x))
    return n + ('/' + '|'.join(found) if found else '')
out = []
for path in sys.argv[1:]:
    if path.endswith('.m4a'):
        tags = MP4(path).tags
        def item(key, free):
            extra = [bytes(v).decode('utf-8') for k, vs in tags.items()
                     if k.lower() == '----:com.apple.itunes:' + free for v in vs]
            n, t = tags[key][0] if key in tags else ('', 0)
            return seen(str(n), [str(t)] if t else []) + ''.join(' and ' + v for v in extra)
        out.append([item('trkn', 'totaltracks'), item('disk', 'totaldiscs')])
    elif path.endswith('.mp3'):
        tags = mutagen.File(path).tags
        out.append([str(tags['TRCK']), str(tags['TPOS']), 'v2.%d' % tags.version[1]])
    elif path.endswith('.wv'):
        tags = mutagen.File(path).tags
        disc = [str(tags[k]) for k in ('Disc', 'DISCNUMBER') if k in tags]
        out.append([str(tags['Track'])] + disc)
    else:
        tags = mutagen.File(path).tags
        def comment(number, totals):
            return seen(tags.get(number, [''])[0], [v for k in totals for v in tags.get(k, [])])
        out.append([comment('tracknumber', ['tracktotal', 'totaltracks']),
                    comment('discnumber', ['disctotal', 'totaldiscs'])])
print(json.dumps(out))
)";

// A file whose tags another tagger wrote, as a common converter leaves a FLAC's totals: each
// argument after the path is "NAME=value": a TRCK or TPOS frame, else a TXXX frame, of an
// ID3v2.3 tag (an MP3 file, a WAV file's ID3 chunk); "trkn" or "disk" ("N/M"), else a freeform
// item, of an M4A file; an APE item of a WavPack file.
constexpr char kMutagenTagged[] = R"(
import sys, mutagen, mutagen.id3
from mutagen.id3 import ID3, TXXX
from mutagen.mp4 import MP4Tags, MP4FreeForm
path = sys.argv[1]
f = mutagen.File(path)
if f.tags is None:
    f.add_tags()
f.tags.clear()
for field in sys.argv[2:]:
    name, value = field.split('=', 1)
    if isinstance(f.tags, ID3):
        f.tags.add(getattr(mutagen.id3, name)(encoding=1, text=[value])
                   if name in ('TRCK', 'TPOS') else TXXX(encoding=1, desc=name, text=[value]))
    elif isinstance(f.tags, MP4Tags):
        if name in ('trkn', 'disk'):
            f.tags[name] = [tuple(int(n) for n in value.split('/'))]
        else:
            f.tags['----:com.apple.iTunes:' + name] = [MP4FreeForm(value.encode())]
    else:
        f.tags[name] = value
if isinstance(f.tags, ID3):
    f.save(v2_version=3)
else:
    f.save()
)";

// The entries of a line of vltestnumbers::mutagenNumbers whose names hold "total".
QStringList totalsIn(const std::string& line) {
    QStringList totals;
    for (const QString& entry : QString::fromStdString(line).split(u' ', Qt::SkipEmptyParts)) {
        if (entry.section(u'=', 0, 0).contains(u"total", Qt::CaseInsensitive))
            totals.append(entry);
    }
    return totals;
}

// The track, the disc (and an MP3 file's tag version) of the file as mutagen reads them.
QStringList numbersRead(const QString& file) {
    const std::string json = velora_test::run_mutagen_script(kMutagenNumbers, {file.toStdString()});
    QStringList numbers;
    for (const QJsonValue& value :
         QJsonDocument::fromJson(QByteArray::fromStdString(json)).array().at(0).toArray())
        numbers.append(value.toString());
    return numbers;
}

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

    // A copy of the fixture whose tags another tagger wrote (kMutagenTagged).
    QString taggedElsewhere(const QString& fixtureName, const QString& as,
                            const std::vector<std::string>& fields) {
        const QString file = copy(fixtureName, as);
        std::vector<std::string> arguments{file.toStdString()};
        arguments.insert(arguments.end(), fields.begin(), fields.end());
        velora_test::run_mutagen_script(kMutagenTagged, arguments);
        return file;
    }

    // Edit > Paste of the source's tags onto the target, both listed.
    void paste(const QString& source, const QString& target) {
        VLPasteboardService pasteboard;
        pasteboard.copy(service(), {*service().index(source)});
        VLPasteWriteLists lists = pasteWriteLists(*service().snapshot(), {*service().index(target)},
                                                  pasteboard.internalPasteboard());
        auto command = std::make_shared<WriteTagsCommand>(service(), lists.metas, lists.metasWrite,
                                                          &stack_, sheet_, lock_, countCompletion(),
                                                          std::nullopt, &bookmarkService_);
        command->setWriteScope(VLTagWriteScope::wholeRecord);
        runToEnd(command);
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

// The same edits of track and disc on every kind of file that holds them, over a file with
// totals and over one without: a number typed with its total is read back as typed, whatever
// total the file held (an M4A file's disc total typed over "disk" (1, 1) among them); a number
// typed alone keeps the total an M4A file or a Vorbis comment holds beside it, and is an ID3v2
// frame's or an APE item's whole text.
TEST_F(TrackTotalsTest, NumbersTypedWithOrWithoutATotalReachTheFileOfEveryKind) {
    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed";
    const FieldTexts joined{{"TRACK", "1/4"}, {"DISCNUMBER", "1/1"}};
    const FieldTexts separate{
        {"TRACK", "1"}, {"TRACKTOTAL", "4"}, {"DISCNUMBER", "1"}, {"DISCTOTAL", "1"}};
    const FieldTexts alone{{"TRACK", "1"}, {"DISCNUMBER", "1"}};
    const struct {
        const char* fixture;
        FieldTexts withTotals;
        bool totalStaysBesideNumber;
        const char* version;
        qint64 id3v2Setting;  // 1 writes ID3v2.3, 3 ID3v2.4
    } kinds[] = {
        {"m4a-aac-tagged.m4a", joined, true, nullptr, 1},
        {"flac-tagged.flac", separate, true, nullptr, 1},
        {"vorbis.ogg", separate, true, nullptr, 1},
        {"mp3-id3v23.mp3", joined, false, "v2.3", 1},
        {"mp3-id3v24.mp3", joined, false, "v2.4", 3},
        {"wavpack-lossless.wv", joined, false, nullptr, 1},
    };
    const struct {
        FieldTexts typed;
        // Read back from a file that held track 1/4 and disc 1/1 as number and total, as text,
        // and from a file that held track 1 and disc 1.
        QStringList overTotals;
        QStringList overText;
        QStringList overNumbers;
    } edits[] = {
        {{{"TRACK", "2/5"}, {"DISCNUMBER", "1/2"}}, {"2/5", "1/2"}, {"2/5", "1/2"}, {"2/5", "1/2"}},
        {{{"DISCNUMBER", "2/3"}}, {"1/4", "2/3"}, {"1/4", "2/3"}, {"1", "2/3"}},
        {{{"TRACK", "3"}, {"DISCNUMBER", "2"}}, {"3/4", "2/1"}, {"3", "2"}, {"3", "2"}},
    };
    for (const auto& kind : kinds) {
        service().setEngineSettings(kind.id3v2Setting, preferences().fieldMappings());
        for (const bool withTotals : {true, false}) {
            for (const auto& edit : edits) {
                SCOPED_TRACE(std::string(kind.fixture) + (withTotals ? " with totals" : "") +
                             ", typed " + edit.typed.back().second.toStdString());
                const QString file =
                    tagged(kind.fixture, QString("n.") + QFileInfo(kind.fixture).suffix(),
                           withTotals ? kind.withTotals : alone);
                service().loadFiles({file}, nullptr, true);
                panelSave(file, edit.typed);

                QStringList expected = !withTotals                   ? edit.overNumbers
                                       : kind.totalStaysBesideNumber ? edit.overTotals
                                                                     : edit.overText;
                if (kind.version)
                    expected.append(kind.version);
                EXPECT_EQ(numbersRead(file), expected);

                runner_.clear();
                service().removeAll();
                QFile::remove(file);
            }
        }
    }
    service().setEngineSettings(1, preferences().fieldMappings());
}

// Assign Track Numbers with totals other than those an M4A file holds: "trkn" and "disk" take
// the new totals.
TEST_F(TrackTotalsTest, NumberingGivesAnM4aFileItsNewTotals) {
    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed";
    const QString file =
        tagged("m4a-aac-tagged.m4a", "album/1.m4a", {{"TRACK", "1/4"}, {"DISCNUMBER", "1/1"}});
    service().loadFiles({file}, nullptr, true);
    AutoNumberingSettings settings;
    settings.numberTracks = settings.writeTrackTotal = true;
    settings.numberDiscs = settings.writeDiscTotal = true;
    settings.trackTotal = 2;
    settings.discBeginAt = 2;
    settings.discTotal = 3;
    VLNumberingWriteLists lists = numberedMetas(
        metasGroupedByFolder(*service().snapshot(), {*service().index(file)}), settings);
    write({std::move(lists.metas), std::move(lists.metasWrite)});
    EXPECT_EQ(numbersRead(file), QStringList({"1/2", "2/3"}));
}

// A converter leaves a file's total a second time beside the number, under a name readers take
// for the total: TXXX "TRACKTOTAL" or "totaltracks" beside TRCK (an MP3 file, a WAV file's ID3
// chunk), a freeform "TRACKTOTAL" beside "trkn", APE "TRACKTOTAL" and "DISCTOTAL" beside Track
// and DISCNUMBER. A total typed with its number reaches every one of them in the same save, as
// mutagen and TagLib read them, and Undo gives the file back. A number typed alone, or another
// field, leaves them all as they were.
TEST_F(TrackTotalsTest, ATypedTotalReachesEveryTotalTheFileKeepsBesideItsNumber) {
    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed";
    const struct {
        const char* fixture;
        std::vector<std::string> fields;
        FieldTexts typed;
        std::string mutagen;
        std::string taglib;
    } cases[] = {
        {"mp3-notag.mp3",
         {"TRCK=3/12", "TPOS=1/2", "TRACKTOTAL=12", "TOTALDISCS=2"},
         {{"TRACK", "7/15"}, {"DISCNUMBER", "2/3"}},
         "TPOS=2/3 TRCK=7/15 TXXX:TOTALDISCS=3 TXXX:TRACKTOTAL=15 v2.3",
         "DISCNUMBER=2/3 TOTALDISCS=3 TRACKNUMBER=7/15 TRACKTOTAL=15"},
        {"wav-plain.wav",
         {"TRCK=3/12", "totaltracks=12"},
         {{"TRACK", "7/15"}},
         "TRCK=7/15 TXXX:totaltracks=15",
         "TOTALTRACKS=15 TRACKNUMBER=7/15 ITRK=7/15"},
        {"m4a-aac-tagged.m4a",
         {"trkn=3/12", "disk=1/2", "totaltracks=12", "TRACKTOTAL=12"},
         {{"TRACK", "7/15"}},
         "TRACKTOTAL=15 disk=1/2 trkn=7/15",
         "DISCNUMBER=1/2 TRACKNUMBER=7/15 TRACKTOTAL=15"},
        {"wavpack-lossless.wv",
         {"Track=3/12", "TRACKTOTAL=12", "DISCNUMBER=1/2", "DISCTOTAL=2"},
         {{"TRACK", "7/15"}, {"DISCNUMBER", "2/3"}},
         "discnumber=2/3 disctotal=3 track=7/15 tracktotal=15",
         "DISCNUMBER=2/3 DISCTOTAL=3 TRACKNUMBER=7/15 TRACKTOTAL=15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString file = taggedElsewhere(
            c.fixture, QString("converted.") + QFileInfo(c.fixture).suffix(), c.fields);
        const QByteArray before = vlcommandtest::bytesOf(file);
        const std::string totalsBefore = vltestnumbers::mutagenNumbers(file);
        const QString source =
            taggedElsewhere("flac-tagged.flac", "source.flac", {"TRACKNUMBER=7", "TRACKTOTAL=15"});
        service().loadFiles({file, source}, nullptr, true);

        panelSave(file, c.typed);
        EXPECT_EQ(vltestnumbers::mutagenNumbers(file), c.mutagen);
#ifdef VELORA_HAVE_TAGLIB
        EXPECT_EQ(vltestnumbers::taglibNumbers(file), c.taglib);
#endif
        undoToEnd();
        EXPECT_EQ(vlcommandtest::bytesOf(file), before);

        panelSave(file, {{"TRACK", "8"}});
        EXPECT_EQ(totalsIn(vltestnumbers::mutagenNumbers(file)), totalsIn(totalsBefore));
        panelSave(file, {{"TITLE", "Another"}});
        EXPECT_EQ(totalsIn(vltestnumbers::mutagenNumbers(file)), totalsIn(totalsBefore));

        // A paste puts the copy's tags in place of the file's: its total, and no other.
        paste(source, file);
        EXPECT_THAT(vltestnumbers::mutagenNumbers(file),
                    ::testing::AllOf(::testing::HasSubstr("15"),
                                     ::testing::Not(::testing::HasSubstr("12"))));
#ifdef VELORA_HAVE_TAGLIB
        EXPECT_THAT(vltestnumbers::taglibNumbers(file),
                    ::testing::AllOf(::testing::HasSubstr("15"),
                                     ::testing::Not(::testing::HasSubstr("12"))));
#endif

        runner_.clear();
        service().removeAll();
        QFile::remove(file);
        QFile::remove(source);
    }
}

// An M4A's "trkn" and "disk" hold numbers and totals of 0 to 65535. A larger one, typed or pasted
// from another file, is never written as another number (70000 cut to 16 bits is 4464): the
// write is refused with an alert that names the number and the limit, the file stays as it was,
// its row shows what it holds, and the Undo of an earlier save still gives the file back.
TEST_F(TrackTotalsTest, ANumberAnM4aCannotHoldIsRefusedWithTheLimitNamed) {
    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed";
    const struct {
        const char* name;
        FieldTexts typed;
        FieldTexts pastedFromFlac;
        const char* cause;
    } cases[] = {
        {"typed track", {{"TRACK", "70000"}}, {}, "the track number 70000"},
        {"typed total", {{"TRACK", "3/70000"}}, {}, "the total of tracks 70000"},
        {"typed disc", {{"DISCNUMBER", "65536"}}, {}, "the disc number 65536"},
        {"typed disc total", {{"DISCNUMBER", "1/65536"}}, {}, "the total of discs 65536"},
        {"pasted track",
         {},
         {{"TRACK", "70000"}, {"TRACKTOTAL", "70001"}},
         "the track number 70000"},
        {"pasted disc", {}, {{"DISCNUMBER", "65536"}, {"DISCTOTAL", "2"}}, "the disc number 65536"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = tagged("m4a-aac-tagged.m4a", "x.m4a",
                                    {{"TITLE", "Song"}, {"TRACK", "3/12"}, {"DISCNUMBER", "1/2"}});
        const QByteArray before = vlcommandtest::bytesOf(file);
        const QString source = tagged("flac-tagged.flac", "source.flac", c.pastedFromFlac);
        service().loadFiles({file, source}, nullptr, true);
        panelSave(file, {{"TITLE", "Saved"}});
        const QByteArray saved = vlcommandtest::bytesOf(file);

        alerts_->shown.clear();
        alerts_->script(VLAlertResponse::first);  // Stop
        if (c.typed.empty())
            paste(source, file);
        else
            panelSave(file, c.typed);
        EXPECT_EQ(alerts_->shown.size(), 1u);
        const QString message = alerts_->shown.empty() ? QString() : alerts_->shown[0].message;
        if (!alerts_->shown.empty()) {
            EXPECT_EQ(alerts_->shown[0].kind, vlcommandtest::ScriptedAlerts::Shown::Kind::batch);
        }
        EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot write tags to file \"x.m4a\" (") +
                                       c.cause +
                                       " is larger than 65535, the largest this file "
                                       "can hold) in folder"))
            << qPrintable(message);
        EXPECT_EQ(vlcommandtest::bytesOf(file), saved);
        const CVLMetaData listed = *service().meta(*service().index(file));
        EXPECT_EQ(vlbridge::metaGet(listed, "TRACK"), "3");
        EXPECT_EQ(vlbridge::metaGet(listed, "DISCNUMBER"), "1");
        EXPECT_EQ(numbersRead(file), QStringList({"3/12", "1/2"}));

        while (stack_.canUndo()) undoToEnd();
        EXPECT_EQ(vlcommandtest::bytesOf(file), before);

        runner_.clear();
        service().removeAll();
        QFile::remove(file);
        QFile::remove(source);
    }
}

}  // namespace
