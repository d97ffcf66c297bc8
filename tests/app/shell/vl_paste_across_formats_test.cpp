// Tags pasted from one format onto another hold the values in the target's own forms, as
// mutagen and TagLib read them: an ID3v2.3 date (TYER and TDAT) is one date in every file
// without ID3v2, with the field mappings on and off; ID3v2 lyrics lose their language and
// description in any file without ID3v2 and keep them in an MP3. Values read from other formats
// are pasted as they are, "|" and all. Track and disc totals go where each kind keeps them,
// wherever the source kept them, through chains of pastes too, and every paste's Undo gives the
// file back byte for byte. An M4A's ids stored in 8 bytes are read and pasted whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/model/model_test_support.h"
#include "app/support/numbers_where_read.h"
#include "model/vl_metadata_error.h"
#include "shell/vl_pasteboard_service.h"
#include "support/mutagen_script.h"

#ifdef VELORA_HAVE_TAGLIB
#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>
#endif

namespace {

using vlmodeltest::ModelTest;
// Per file: the values of the fields that matter here, each under a name the test gives it.
using Seen = std::map<std::string, std::vector<std::string>>;
const std::set<std::string> kDates = {"date", "year"};
const std::set<std::string> kLyrics = {"lyrics"};

// What mutagen reads from each file: Vorbis comments DATE, YEAR and UNSYNCEDLYRICS; APE items
// Year, DATE and UNSYNCEDLYRICS; MP4 ©day, ©lyr and a freeform DATE; ID3v2 USLT as
// "language|description|text". A field the file does not hold is left out.
constexpr char kMutagenReader[] = R"(
import sys, json, mutagen, mutagen.mp4, mutagen.wavpack, mutagen.id3
out = []
for path in sys.argv[1:]:
    seen = {}
    if path.endswith('.m4a'):
        tags = mutagen.mp4.MP4(path).tags or {}
        for key, name in (('\xa9day', 'year'), ('\xa9lyr', 'lyrics'),
                          ('----:com.apple.iTunes:DATE', 'date')):
            if key in tags:
                seen[name] = [v.decode('utf-8') if isinstance(v, bytes) else str(v)
                              for v in tags[key]]
    elif path.endswith('.wv'):
        tags = mutagen.wavpack.WavPack(path).tags or {}
        for key, name in (('Year', 'year'), ('DATE', 'date'), ('UNSYNCEDLYRICS', 'lyrics')):
            if key in tags:
                seen[name] = list(tags[key])
    elif path.endswith('.mp3'):
        tags = mutagen.id3.ID3(path)
        lyrics = ['%s|%s|%s' % (f.lang, f.desc, f.text) for f in tags.getall('USLT')]
        if lyrics:
            seen['lyrics'] = lyrics
    else:
        tags = mutagen.File(path).tags
        for key, name in (('DATE', 'date'), ('YEAR', 'year'), ('UNSYNCEDLYRICS', 'lyrics')):
            if key in tags:
                seen[name] = tags[key]
    out.append(seen)
print(json.dumps(out))
)";

// An MP3 whose ID3v2 tag another tagger wrote: the title Song, the date (ID3v2.3: TYER 2024,
// TDAT 0503 and the TIME given; ID3v2.4: TDRC 2024-03-05T12:34) and, when a language is given,
// one USLT frame.
constexpr char kMutagenSource[] = R"(
import sys
from mutagen.id3 import ID3, TIT2, TYER, TDAT, TIME, TDRC, USLT
path, version, time, lang, desc, text = sys.argv[1:7]
t = ID3()
t.add(TIT2(encoding=1, text=['Song']))
if version == '3':
    t.add(TYER(encoding=0, text=['2024']))
    t.add(TDAT(encoding=0, text=['0503']))
    if time:
        t.add(TIME(encoding=0, text=[time]))
else:
    t.add(TDRC(encoding=3, text=['2024-03-05T12:34']))
if lang:
    t.add(USLT(encoding=1, lang=lang, desc=desc, text=text))
t.save(path, v2_version=int(version))
)";

// A Vorbis-comment file (FLAC or Ogg) whose tag another tagger wrote: each argument after the
// path is one "NAME=value" field.
constexpr char kMutagenVorbisFields[] = R"(
import sys, mutagen
f = mutagen.File(sys.argv[1])
if f.tags is None:
    f.add_tags()
f.tags.clear()
for field in sys.argv[2:]:
    name, value = field.split('=', 1)
    f.tags[name] = f.tags.get(name, []) + [value]
f.save()
)";

// An M4A that holds the track 1 of 4 and the disc 1 of 1.
constexpr char kMutagenNumberedM4a[] = R"(
import sys
from mutagen.mp4 import MP4
f = MP4(sys.argv[1])
f['trkn'] = [(1, 4)]
f['disk'] = [(1, 1)]
f.save()
)";

// The track and disc items of an M4A and its freeform items named for a total, as mutagen reads
// them: "trkn=2/5 disk=1/2 TRACKTOTAL=5", items in that order, freeform names sorted.
constexpr char kMutagenM4aNumbers[] = R"(
import sys
from mutagen.mp4 import MP4
tags = MP4(sys.argv[1]).tags or {}
out = ['%s=%s' % (key, '|'.join('%d/%d' % pair for pair in tags[key]))
       for key in ('trkn', 'disk') if key in tags]
for key in sorted(tags.keys()):
    name = key.split(':')[-1]
    if key.startswith('----') and 'total' in name.lower():
        out.append('%s=%s' % (name, '|'.join(bytes(v).decode('latin-1') for v in tags[key])))
print(' '.join(out))
)";

// An M4A whose tags another tagger wrote: the title Song, the track and disc numbers and totals
// given after the path ("1 4 1 2": the track 1 of 4, the disc 1 of 2) and, when given, the date.
constexpr char kMutagenM4aWithTotals[] = R"(
import sys
from mutagen.mp4 import MP4
f = MP4(sys.argv[1])
if f.tags is None:
    f.add_tags()
f.tags.clear()
f.tags['\xa9nam'] = ['Song']
track, tracks, disc, discs = (int(n) for n in sys.argv[2:6])
f.tags['trkn'] = [(track, tracks)]
f.tags['disk'] = [(disc, discs)]
if len(sys.argv) > 6:
    f.tags['\xa9day'] = [sys.argv[6]]
f.save()
)";

// The TXXX frames of each MP3 file as mutagen reads them, "description=values" a line each.
constexpr char kMutagenTxxx[] = R"(
import sys
from mutagen.id3 import ID3
for path in sys.argv[1:]:
    for frame in ID3(path).getall('TXXX'):
        print('%s=%s' % (frame.desc, '|'.join(frame.text)))
)";

std::vector<Seen> parseSeen(const std::string& json) {
    std::vector<Seen> files;
    const QJsonArray array = QJsonDocument::fromJson(QByteArray::fromStdString(json)).array();
    for (const QJsonValue& file : array) {
        Seen seen;
        const QJsonObject object = file.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            for (const QJsonValue& value : it.value().toArray())
                seen[it.key().toStdString()].push_back(value.toString().toStdString());
        }
        files.push_back(std::move(seen));
    }
    return files;
}

#ifdef VELORA_HAVE_TAGLIB
std::string utf8(const TagLib::String& text) {
    return text.to8Bit(true);
}

void addList(Seen& seen, const std::string& name, const TagLib::StringList& values) {
    for (const TagLib::String& value : values) seen[name].push_back(utf8(value));
}

void addXiph(Seen& seen, TagLib::Ogg::XiphComment* tag) {
    if (!tag)
        return;
    const TagLib::Ogg::FieldListMap fields = tag->fieldListMap();
    for (const auto& [key, name] : {std::pair{"DATE", "date"}, std::pair{"YEAR", "year"},
                                    std::pair{"UNSYNCEDLYRICS", "lyrics"}}) {
        if (fields.contains(key))
            addList(seen, name, fields[key]);
    }
}

// The same fields as TagLib reads them.
Seen taglibSeen(const QString& file) {
    const std::string path = file.toStdString();
    Seen seen;
    if (file.endsWith(".m4a")) {
        TagLib::MP4::File mp4(path.c_str());
        TagLib::MP4::Tag* tag = mp4.tag();
        for (const auto& [key, name] : {std::pair{"\xC2\xA9"
                                                  "day",
                                                  "year"},
                                        std::pair{"\xC2\xA9"
                                                  "lyr",
                                                  "lyrics"},
                                        std::pair{"----:com.apple.iTunes:DATE", "date"}}) {
            const TagLib::String atom(key, TagLib::String::UTF8);
            if (tag && tag->contains(atom))
                addList(seen, name, tag->item(atom).toStringList());
        }
    } else if (file.endsWith(".wv")) {
        TagLib::WavPack::File wavpack(path.c_str());
        if (TagLib::APE::Tag* tag = wavpack.APETag()) {
            const TagLib::APE::ItemListMap items = tag->itemListMap();
            for (const auto& [key, name] : {std::pair{"YEAR", "year"}, std::pair{"DATE", "date"},
                                            std::pair{"UNSYNCEDLYRICS", "lyrics"}}) {
                if (items.contains(key))
                    addList(seen, name, items[key].values());
            }
        }
    } else if (file.endsWith(".mp3")) {
        TagLib::MPEG::File mpeg(path.c_str());
        if (TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag()) {
            for (TagLib::ID3v2::Frame* frame : tag->frameList("USLT")) {
                const auto* lyrics = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame);
                const TagLib::ByteVector language = lyrics->language();
                seen["lyrics"].push_back(std::string(language.data(), language.size()) + "|" +
                                         utf8(lyrics->description()) + "|" + utf8(lyrics->text()));
            }
        }
    } else if (file.endsWith(".flac")) {
        TagLib::FLAC::File flac(path.c_str());
        addXiph(seen, flac.xiphComment());
    } else if (file.endsWith(".opus")) {
        TagLib::Ogg::Opus::File opus(path.c_str());
        addXiph(seen, opus.tag());
    } else {
        TagLib::Ogg::Vorbis::File vorbis(path.c_str());
        addXiph(seen, vorbis.tag());
    }
    return seen;
}
#endif

class PasteAcrossFormats : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        if (!velora_test::have_mutagen())
            GTEST_SKIP() << "mutagen is not installed";
    }
    void TearDown() override {
        service().setEngineSettings(1, Preferences::defaultFieldMappings());
    }

    QString mp3(const QString& name, const char* version, const char* time,
                const std::string& lang = {}, const std::string& desc = {},
                const std::string& text = {}) {
        const QString file = copy("mp3-notag.mp3", name);
        velora_test::run_mutagen_script(kMutagenSource,
                                        {file.toStdString(), version, time, lang, desc, text});
        return file;
    }

    // Loads the source and the targets, copies the source's tags and pastes them onto every
    // target, as Edit > Paste writes them.
    void paste(const QString& source, const QStringList& targets) {
        service().removeAll();
        service().loadFiles(QStringList{source} + targets, nullptr, true);
        VLPasteboardService pasteboard;
        pasteboard.copy(service(), {0});
        VLRowSet rows;
        for (qsizetype i = 1; i <= targets.size(); ++i) rows.insert(i);
        VLPasteWriteLists lists =
            pasteWriteLists(*service().snapshot(), rows, pasteboard.internalPasteboard(),
                            pasteboard.commentLanguages());
        ASSERT_EQ(lists.metas.size(), std::size_t(targets.size()));
        for (std::size_t i = 0; i < lists.metas.size(); ++i) {
            VLTagUndoState state;
            CVLMetaData meta = lists.metas[i];
            const QString file = vlbridge::infoGetFilepath(meta);
            QFile before(file);
            ASSERT_TRUE(before.open(QIODevice::ReadOnly));
            pasted_.push_back({file, before.readAll(), {}});
            service().writeTagChanges(file, 0, lists.metasWrite[i], lists.metas[i], meta,
                                      VLTagWriteScope::wholeRecord, state);
            pasted_.back().state = std::move(state);
        }
    }

    // Undoes every paste since the last call, newest first, as Edit > Undo does: each file is
    // given back byte for byte.
    void expectEveryUndoExact() {
        QStringList files;
        for (const Pasted& paste : pasted_) files << paste.file;
        service().removeAll();
        service().loadFiles(files, nullptr, true);
        for (auto it = pasted_.rbegin(); it != pasted_.rend(); ++it) {
            CVLMetaData meta = *service().meta(*service().index(it->file));
            service().restoreTags(it->file, 0, it->state, meta);
            QFile after(it->file);
            ASSERT_TRUE(after.open(QIODevice::ReadOnly));
            EXPECT_TRUE(after.readAll() == it->before) << "Undo of " << it->file.toStdString();
        }
        pasted_.clear();
    }

    // mutagen and TagLib both read `expected` from each file, in order, looking at the names
    // given ("date" and "year", or "lyrics").
    void expectRead(const QStringList& files, const std::vector<Seen>& expected,
                    const std::set<std::string>& names) {
        const auto only = [&names](Seen seen) {
            std::erase_if(seen,
                          [&names](const auto& entry) { return !names.contains(entry.first); });
            return seen;
        };
        std::vector<std::string> paths;
        for (const QString& file : files) paths.push_back(file.toStdString());
        std::vector<Seen> read = parseSeen(velora_test::run_mutagen_script(kMutagenReader, paths));
        for (Seen& seen : read) seen = only(seen);
        EXPECT_EQ(read, expected) << "mutagen";
#ifdef VELORA_HAVE_TAGLIB
        for (qsizetype i = 0; i < files.size(); ++i)
            EXPECT_EQ(only(taglibSeen(files[i])), expected[std::size_t(i)])
                << "TagLib " << files[i].toStdString();
#endif
    }

    struct Pasted {
        QString file;
        QByteArray before;
        VLTagUndoState state;
    };
    std::vector<Pasted> pasted_;

    QStringList targets(const QString& prefix, const QStringList& fixtures) {
        QStringList files;
        for (const QString& fixture : fixtures) files << copy(fixture, prefix + "-" + fixture);
        return files;
    }
};

TEST_F(PasteAcrossFormats, AnId3v23DateIsOneDateInEveryOtherFormat) {
    const QStringList fixtures = {"vorbis.ogg", "opus.opus", "flac-tagged.flac",
                                  "wavpack-lossless.wv", "m4a-aac-tagged.m4a"};
    for (const bool mappings : {true, false}) {
        service().setEngineSettings(
            1, mappings ? Preferences::defaultFieldMappings() : VLFieldMappingList());
        for (const char* time : {"1234", ""}) {
            SCOPED_TRACE(std::string(mappings ? "mappings on" : "mappings off") + ", TIME " + time);
            // The date goes with its time, when the source has one.
            const std::string date = *time != '\0' ? "2024-03-05T12:34" : "2024-03-05";
            // Vorbis comments name the year by the field mappings: DATE, or YEAR without them.
            const Seen vorbis = mappings ? Seen{{"date", {date}}} : Seen{{"year", {date}}};
            const QString prefix = QStringLiteral("%1%2").arg(mappings).arg(*time != '\0');
            const QString source = mp3(prefix + "-source.mp3", "3", time);
            const QStringList files = targets(prefix, fixtures);
            paste(source, files);
            const Seen whole = {{"year", {date}}};
            expectRead(files, {vorbis, vorbis, vorbis, whole, whole}, kDates);
        }
    }
}

// An ID3v2.4 date is one already: it reaches every format as it is.
TEST_F(PasteAcrossFormats, AnId3v24DateIsPastedAsItIs) {
    const QString source = mp3("source.mp3", "4", "");
    const QStringList files = targets(
        "v24", {"vorbis.ogg", "flac-tagged.flac", "wavpack-lossless.wv", "m4a-aac-tagged.m4a"});
    paste(source, files);
    const std::vector<std::string> date = {"2024-03-05T12:34"};
    expectRead(files, {{{"date", date}}, {{"date", date}}, {{"year", date}}, {{"year", date}}},
               kDates);
}

TEST_F(PasteAcrossFormats, Id3v2LyricsLoseTheirLanguageHeadOutsideId3v2) {
    const struct {
        const char* lang;
        const char* desc;
        const char* text;
    } cases[] = {{"eng", "", "La la la\nsecond line\n"}, {"deu", "Refrain", "Hey|ho|hey"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        const QString source =
            mp3(QString::fromLatin1(c.lang) + "-source.mp3", "3", "", c.lang, c.desc, c.text);
        const QStringList files = targets(
            QString::fromLatin1(c.lang),
            {"m4a-aac-tagged.m4a", "flac-tagged.flac", "vorbis.ogg", "wavpack-lossless.wv"});
        const QString mp3Target = copy("mp3-id3v23.mp3", QString::fromLatin1(c.lang) + "-t.mp3");
        paste(source, files + QStringList{mp3Target});
        const Seen alone = {{"lyrics", {c.text}}};
        const Seen withHead = {{"lyrics", {std::string(c.lang) + "|" + c.desc + "|" + c.text}}};
        expectRead(files + QStringList{mp3Target}, {alone, alone, alone, alone, withHead}, kLyrics);
    }
}

// Lyrics read from a FLAC file or an M4A file are the file's own, "|" and all, even where they
// look like the ID3v2 form: saved and pasted, they stay as they are.
TEST_F(PasteAcrossFormats, LyricsReadElsewhereArePastedAsTheyAre) {
    const std::string lyrics = "abc|def|line one\nline two";
    const QString flac = copy("flac-tagged.flac", "source.flac");
    const QString m4a = copy("m4a-aac-tagged.m4a", "source.m4a");
    for (const QString& file : {flac, m4a}) {
        CVLMetaData meta;
        vlbridge::metaSet(meta, "TITLE", "Song");
        vlbridge::metaSet(meta, "UNSYNCEDLYRICS", QString::fromStdString(lyrics));
        service().writeTags(file, 0, meta);
    }
    const Seen same = {{"lyrics", {lyrics}}};
    expectRead({flac, m4a}, {same, same}, kLyrics);

    const QStringList fromFlac = targets("flac", {"m4a-aac-tagged.m4a", "vorbis.ogg"});
    paste(flac, fromFlac);
    const QStringList fromM4a = targets("m4a", {"flac-tagged.flac", "wavpack-lossless.wv"});
    paste(m4a, fromM4a);
    expectRead(fromFlac + fromM4a, {same, same, same, same}, kLyrics);
}

// An M4A item whose name is not UTF-8 reads as Latin-1 and is pasted under those letters: MP3
// files (ID3v2.3 and 2.4) get TXXX "Stimmung ü", and an Ogg file, whose field names are ASCII,
// refuses it by that name and stays as it was.
TEST_F(PasteAcrossFormats, AnItemNamedInLatin1IsPastedUnderItsLetters) {
    const QString source = copy("m4a-alac.m4a", "latin1.m4a");
    velora_test::add_latin1_named_mp4_item(source.toStdString());
    const QStringList mp3s = {copy("mp3-id3v23.mp3", "t23.mp3"), copy("mp3-id3v24.mp3", "t24.mp3")};
    paste(source, mp3s);
    for (const QString& file : mp3s) {
        const QStringList frames = QString::fromStdString(velora_test::run_mutagen_script(
                                                              kMutagenTxxx, {file.toStdString()}))
                                       .split(u'\n', Qt::SkipEmptyParts);
        EXPECT_TRUE(frames.contains(QStringLiteral("Stimmung \u00FC=heiter")))
            << qPrintable(file) << ": " << qPrintable(frames.join(u' '));
    }

    const QString ogg = copy("vorbis.ogg", "t.ogg");
    QFile original(ogg);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    try {
        paste(source, {ogg});
        ADD_FAILURE() << "written";
    } catch (const VLMetadataError& error) {
        EXPECT_TRUE(error.errorDescription().contains(QStringLiteral("\"Stimmung \u00FC\"")))
            << qPrintable(error.errorDescription());
    }
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), before);
}

// The separate totals of a Vorbis comment (TRACKTOTAL, DISCTOTAL and the other spelling,
// TOTALTRACKS, TOTALDISCS) pasted onto an M4A that holds its own numbers go into "trkn" and "disk"
// beside the numbers, where readers find them, and leave no freeform total item that could
// disagree with them. A total written after the number's "/" is the one the item takes; a total
// that is no number, or one without its number, stays a freeform item of its own name.
TEST_F(PasteAcrossFormats, VorbisCommentTotalsReachTheTrackAndDiscItemsOfAnM4a) {
    struct Case {
        const char* fixture;
        std::vector<std::string> fields;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"flac-tagged.flac",
         {"TRACKNUMBER=2", "TRACKTOTAL=5", "DISCNUMBER=1", "DISCTOTAL=2"},
         "trkn=2/5 disk=1/2"},
        {"vorbis.ogg",
         {"TRACKNUMBER=2", "TRACKTOTAL=5", "DISCNUMBER=1", "DISCTOTAL=2"},
         "trkn=2/5 disk=1/2"},
        {"flac-tagged.flac",
         {"DISCTOTAL=3", "TRACKTOTAL=7", "TRACKNUMBER=3", "DISCNUMBER=2"},
         "trkn=3/7 disk=2/3"},
        {"flac-tagged.flac",
         {"TRACKNUMBER=2", "TRACKTOTAL=5", "TOTALTRACKS=5", "DISCNUMBER=1", "DISCTOTAL=2",
          "TOTALDISCS=2"},
         "trkn=2/5 disk=1/2"},
        {"flac-tagged.flac", {"TRACKNUMBER=2/6", "TRACKTOTAL=5"}, "trkn=2/6"},
        {"flac-tagged.flac", {"TRACKNUMBER=2", "DISCNUMBER=1"}, "trkn=2/0 disk=1/0"},
        {"flac-tagged.flac", {"TRACKNUMBER=2", "TRACKTOTAL=five"}, "trkn=2/0 TRACKTOTAL=five"},
        {"flac-tagged.flac",
         {"TRACKTOTAL=5", "DISCNUMBER=1", "DISCTOTAL=2"},
         "disk=1/2 TRACKTOTAL=5"},
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString suffix = QString::fromLatin1(c.fixture).section(u'.', -1);
        const QString source =
            copy(c.fixture, QStringLiteral("source%1.%2").arg(index).arg(suffix));
        std::vector<std::string> arguments{source.toStdString()};
        arguments.insert(arguments.end(), c.fields.begin(), c.fields.end());
        velora_test::run_mutagen_script(kMutagenVorbisFields, arguments);
        const QString target =
            copy("m4a-aac-tagged.m4a", QStringLiteral("target%1.m4a").arg(index));
        velora_test::run_mutagen_script(kMutagenNumberedM4a, {target.toStdString()});
        ++index;

        paste(source, {target});
        const std::string read =
            velora_test::run_mutagen_script(kMutagenM4aNumbers, {target.toStdString()});
        EXPECT_EQ(QString::fromStdString(read).trimmed().toStdString(), c.expected)
            << c.fixture << " " << ::testing::PrintToString(c.fields);
    }
}

// An M4A's track and disc totals (held in "trkn" and "disk" beside the numbers) pasted onto a
// file of any other kind are written where that kind keeps them, and where mutagen and TagLib
// find them: after the number's "/" in ID3v2 frames (MP3 with ID3v2.3 and 2.4, WAV, AIFF, DSF),
// APE items (WavPack, Musepack) and a WAV file's INFO track; in TRACKTOTAL and DISCTOTAL in
// Vorbis comments (FLAC, Ogg Vorbis, Opus). No item named for a total is left beside them.
TEST_F(PasteAcrossFormats, AnM4asTrackAndDiscTotalsReachEveryKindOfFileWhereItsReadersFindThem) {
    const QString source = copy("m4a-alac.m4a", "numbers.m4a");
    velora_test::run_mutagen_script(kMutagenM4aWithTotals,
                                    {source.toStdString(), "1", "4", "1", "2"});
    const std::string id3 = "TPOS=1/2 TRCK=1/4";
    const std::string vorbis = "discnumber=1 disctotal=2 tracknumber=1 tracktotal=4";
    const std::string ape = "discnumber=1/2 track=1/4";
    const std::string taglibNumbered = "DISCNUMBER=1/2 TRACKNUMBER=1/4";
    const std::string taglibVorbis = "DISCNUMBER=1 DISCTOTAL=2 TRACKNUMBER=1 TRACKTOTAL=4";
    const struct {
        const char* fixture;
        qint64 id3v2Setting;  // 1 writes ID3v2.3, 3 ID3v2.4
        std::string mutagen;
        std::string taglib;  // empty where TagLib does not read the kind
    } cases[] = {
        {"mp3-id3v23.mp3", 1, id3 + " v2.3", taglibNumbered},
        {"mp3-id3v24.mp3", 3, id3 + " v2.4", taglibNumbered},
        {"flac-tagged.flac", 1, vorbis, taglibVorbis},
        {"vorbis.ogg", 1, vorbis, taglibVorbis},
        {"opus.opus", 1, vorbis, taglibVorbis},
        {"wavpack-lossless.wv", 1, ape, taglibNumbered},
        {"musepack-sv8.mpc", 1, ape, taglibNumbered},
        {"wav-info.wav", 1, id3, taglibNumbered + " ITRK=1/4"},
        {"aiff-plain.aiff", 1, id3, taglibNumbered},
        {"dsf-tagged.dsf", 1, id3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        service().setEngineSettings(c.id3v2Setting, Preferences::defaultFieldMappings());
        const QString target = copy(c.fixture, QStringLiteral("t-") + c.fixture);
        paste(source, {target});
        EXPECT_EQ(vltestnumbers::mutagenNumbers(target), c.mutagen);
#ifdef VELORA_HAVE_TAGLIB
        EXPECT_EQ(vltestnumbers::taglibNumbers(target), c.taglib);
#endif
    }
}

// A source whose ID3v2.3 tag holds the date 2024-03-05 as TYER and TDAT and the track 3 of 12 and
// disc 1 of 2 with the totals in TXXX frames of their own, as this program leaves a FLAC file's
// totals pasted onto an MP3 before it knew better.
constexpr char kMutagenMp3TxxxTotals[] = R"(
import sys
from mutagen.id3 import ID3, TIT2, TYER, TDAT, TRCK, TPOS, TXXX
t = ID3()
t.add(TIT2(encoding=1, text=['Song']))
t.add(TYER(encoding=0, text=['2024']))
t.add(TDAT(encoding=0, text=['0503']))
t.add(TRCK(encoding=0, text=['3']))
t.add(TPOS(encoding=0, text=['1']))
t.add(TXXX(encoding=1, desc='TRACKTOTAL', text=['12']))
t.add(TXXX(encoding=1, desc='DISCTOTAL', text=['2']))
t.save(sys.argv[1], v2_version=3)
)";

// Each file's date as mutagen reads it: ID3v2 TDRC (mutagen joins an ID3v2.3 TYER and TDAT into
// it), MP4 "\xa9day", APE "Year", Vorbis DATE; "|" between values, a line per file.
constexpr char kMutagenDates[] = R"(
import sys, mutagen
from mutagen.id3 import ID3
from mutagen.mp4 import MP4Tags
from mutagen.apev2 import APEv2
for path in sys.argv[1:]:
    tags = mutagen.File(path).tags
    if isinstance(tags, ID3):
        dates = [str(d) for frame in tags.getall('TDRC') for d in frame.text]
    elif isinstance(tags, MP4Tags):
        dates = tags.get('\xa9day', [])
    elif isinstance(tags, APEv2):
        dates = list(tags['Year']) if 'Year' in tags else []
    else:
        dates = tags.get('DATE', [])
    print('|'.join(dates))
)";

std::string mutagenDate(const QString& file) {
    return QString::fromStdString(
               velora_test::run_mutagen_script(kMutagenDates, {file.toStdString()}))
        .trimmed()
        .toStdString();
}

#ifdef VELORA_HAVE_TAGLIB
// The date as TagLib reads it, from every kind (an ID3v2.3 TYER and TDAT joined).
std::string taglibDate(const QString& file) {
    const TagLib::FileRef ref(file.toStdString().c_str());
    return ref.isNull() ? std::string()
                        : ref.file()->properties()["DATE"].toString("|").to8Bit(true);
}
#endif

// An ID3v2.3 date with its time (TYER, TDAT and TIME) pasted arrives whole, its time too: in an
// M4A and a FLAC file, and in MP3 files with ID3v2.3 tags, one of which held another date with a
// time of its own, which the pasted date replaces. mutagen and TagLib read it so, and the Undo of
// each paste gives the file back byte for byte.
TEST_F(PasteAcrossFormats, AnId3v23DateIsPastedWithItsTime) {
    constexpr char kOtherDate[] = R"(
import sys
from mutagen.id3 import ID3, TIT2, TYER, TDAT, TIME
t = ID3()
t.add(TIT2(encoding=1, text=['Other']))
t.add(TYER(encoding=0, text=['2000']))
t.add(TDAT(encoding=0, text=['0101']))
t.add(TIME(encoding=0, text=['0910']))
t.save(sys.argv[1], v2_version=3)
)";
    service().setEngineSettings(1, Preferences::defaultFieldMappings());
    const QString source = mp3("timed-source.mp3", "3", "1234");
    const QString dated = copy("mp3-notag.mp3", "timed-dated.mp3");
    velora_test::run_mutagen_script(kOtherDate, {dated.toStdString()});
    const QStringList files =
        targets("timed", {"m4a-aac-tagged.m4a", "flac-tagged.flac", "mp3-id3v23.mp3"}) << dated;
    paste(source, files);
    // mutagen and TagLib join an ID3v2.3 date into timestamps of their own forms.
    const std::vector<std::string> mutagen = {"2024-03-05T12:34", "2024-03-05T12:34",
                                              "2024-03-05 12:34:00", "2024-03-05 12:34:00"};
    const std::vector<std::string> taglib = {"2024-03-05T12:34", "2024-03-05T12:34",
                                             "2024-03-05 12:34", "2024-03-05 12:34"};
    for (qsizetype i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].toStdString());
        EXPECT_EQ(mutagenDate(files[i]), mutagen[std::size_t(i)]);
#ifdef VELORA_HAVE_TAGLIB
        EXPECT_EQ(taglibDate(files[i]), taglib[std::size_t(i)]);
#endif
    }
    expectEveryUndoExact();
}

// The track 3 of 12, the disc 1 of 2 and the date 2024-03-05 go from one format to another whole,
// wherever the source keeps them: a total in a field of its own (a FLAC or Ogg file's TRACKTOTAL,
// an MP3's TXXX frame) reaches an M4A's "trkn" and "disk" and the number's "/" in ID3v2, APE and
// RIFF INFO with no total of its own left beside, an ID3v2.3 date reaches every kind as one date,
// through chains of pastes as well as directly. mutagen and TagLib read every file so, and the
// Undo of each paste gives its file back byte for byte.
TEST_F(PasteAcrossFormats, ACountAndADateCrossFromEveryFormatToEveryOtherWhole) {
    const std::string date = "2024-03-05";
    const std::string id3 = "TPOS=1/2 TRCK=3/12";
    const std::string mp3 = id3 + " v2.3";
    const std::string m4a = "disk=1/2 trkn=3/12";
    const std::string ape = "discnumber=1/2 track=3/12";
    const std::string vorbisApart = "discnumber=1 disctotal=2 tracknumber=3 tracktotal=12";
    const std::string vorbisSlash = "discnumber=1/2 tracknumber=3/12";
    const std::string taglibSlash = "DISCNUMBER=1/2 TRACKNUMBER=3/12";
    const std::string taglibApart = "DISCNUMBER=1 DISCTOTAL=2 TRACKNUMBER=3 TRACKTOTAL=12";
    const std::string taglibWav = taglibSlash + " ITRK=3/12";
    struct Step {
        const char* fixture;  // pasted onto a copy of it
        std::string mutagen;
        std::string taglib;
    };
    struct Road {
        const char* name;
        const char* source;  // a fixture copied and given the source's tags by the script
        const char* script;
        std::vector<std::string> arguments;  // the script's, after the path
        std::vector<Step> steps;             // a paste of the source or of the step before
        bool chain;
    };
    const char* vorbis = kMutagenVorbisFields;
    const std::vector<std::string> fields = {"TITLE=Song",    "DATE=2024-03-05", "TRACKNUMBER=3",
                                             "TRACKTOTAL=12", "DISCNUMBER=1",    "DISCTOTAL=2"};
    const std::vector<Road> roads = {
        {"FLAC to MP3 to M4A",
         "flac-tagged.flac",
         vorbis,
         fields,
         {{"mp3-id3v23.mp3", mp3, taglibSlash}, {"m4a-aac-tagged.m4a", m4a, taglibSlash}},
         true},
        {"MP3 with TXXX totals to every kind",
         "mp3-notag.mp3",
         kMutagenMp3TxxxTotals,
         {},
         {{"m4a-aac-tagged.m4a", m4a, taglibSlash},
          {"wavpack-lossless.wv", ape, taglibSlash},
          {"musepack-sv8.mpc", ape, taglibSlash},
          {"flac-tagged.flac", vorbisApart, taglibApart},
          {"vorbis.ogg", vorbisApart, taglibApart}},
         false},
        // A paste between two files of one tag kind keeps the source's forms: the WAV file's ID3v2
        // chunk gets the TXXX totals as the MP3 holds them, and passes them on as totals.
        {"MP3 with TXXX totals to WAV to M4A",
         "mp3-notag.mp3",
         kMutagenMp3TxxxTotals,
         {},
         {{"wav-info.wav", "TPOS=1 TRCK=3 TXXX:DISCTOTAL=2 TXXX:TRACKTOTAL=12",
           "DISCNUMBER=1 DISCTOTAL=2 TRACKNUMBER=3 TRACKTOTAL=12 ITRK="},
          {"m4a-aac-tagged.m4a", m4a, taglibSlash}},
         true},
        {"M4A to MP3 to FLAC to M4A",
         "m4a-alac.m4a",
         kMutagenM4aWithTotals,
         {"3", "12", "1", "2", "2024-03-05"},
         {{"mp3-id3v23.mp3", mp3, taglibSlash},
          {"flac-tagged.flac", vorbisSlash, taglibSlash},
          {"m4a-aac-tagged.m4a", m4a, taglibSlash}},
         true},
        {"Ogg to WAV to M4A",
         "vorbis.ogg",
         vorbis,
         fields,
         {{"wav-info.wav", id3, taglibWav}, {"m4a-aac-tagged.m4a", m4a, taglibSlash}},
         true},
        {"FLAC to every kind",
         "flac-tagged.flac",
         vorbis,
         fields,
         {{"wavpack-lossless.wv", ape, taglibSlash},
          {"musepack-sv8.mpc", ape, taglibSlash},
          {"aiff-plain.aiff", id3, taglibSlash},
          {"m4a-aac-tagged.m4a", m4a, taglibSlash}},
         false},
    };
    int index = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QString suffix = QString::fromLatin1(road.source).section(u'.', -1);
        const QString source =
            copy(road.source, QStringLiteral("road%1.%2").arg(index).arg(suffix));
        std::vector<std::string> arguments{source.toStdString()};
        arguments.insert(arguments.end(), road.arguments.begin(), road.arguments.end());
        velora_test::run_mutagen_script(road.script, arguments);
        QString from = source;
        int step = 0;
        for (const Step& s : road.steps) {
            SCOPED_TRACE(s.fixture);
            const QString target = copy(
                s.fixture, QStringLiteral("road%1-%2-%3").arg(index).arg(step++).arg(s.fixture));
            paste(from, {target});
            EXPECT_EQ(vltestnumbers::mutagenNumbers(target), s.mutagen);
            EXPECT_EQ(mutagenDate(target), date);
#ifdef VELORA_HAVE_TAGLIB
            EXPECT_EQ(vltestnumbers::taglibNumbers(target), s.taglib);
            EXPECT_EQ(taglibDate(target), date);
#endif
            if (road.chain)
                from = target;
        }
        expectEveryUndoExact();
        ++index;
    }
}

// mutagen stores an M4A's catalog, artist and composer ids from 2^31 up in 8 bytes, and the
// genre id 2^31 - 1 in 4. They read whole, and a Paste onto another M4A writes each in the width
// the source holds it: mutagen reads a 4-byte id as a signed number, so one from 2^31 up goes in
// 8 bytes, which mutagen reads back whole. TagLib 1.13 reads an 8-byte id by its first 4 bytes
// (0 here) and a 4-byte one whole: it reads the pasted ids as it reads the source's. Its Undo
// gives the file back byte for byte, and a save of another field of the source keeps its 8-byte
// items as they are.
TEST_F(PasteAcrossFormats, AnM4asIdsStoredInEightBytesReadAndPasteWhole) {
    constexpr char kWideIds[] = R"(
import sys
from mutagen.mp4 import MP4
f = MP4(sys.argv[1])
f['\xa9nam'] = ['Song']
f['cnID'] = [4000000000]
f['atID'] = [3000000000]
f['cmID'] = [2222222222]
f['geID'] = [2147483647]
f.save()
)";
    constexpr char kIds[] = R"(
import sys
from mutagen.mp4 import MP4
tags = MP4(sys.argv[1]).tags
print(' '.join('%s=%d' % (key, tags[key][0])
               for key in ('cnID', 'atID', 'cmID', 'geID') if key in tags))
)";
    const QString source = copy("m4a-alac.m4a", "w.m4a");
    velora_test::run_mutagen_script(kWideIds, {source.toStdString()});
    // An 8-byte integer item: item box, "data" box, type code 21, locale, the value.
    const auto wideItem = [](const char* type, quint64 value) {
        QByteArray item = QByteArray::fromHex("00000020") + type + QByteArray::fromHex("00000018") +
                          "data" + QByteArray::fromHex("0000001500000000");
        for (int shift = 56; shift >= 0; shift -= 8) item.append(char((value >> shift) & 0xFF));
        return item;
    };
    const std::vector<QByteArray> wide = {wideItem("cnID", 4000000000u),
                                          wideItem("atID", 3000000000u),
                                          wideItem("cmID", 2222222222u)};
    const auto holdsWideItems = [&wide](const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = f.readAll();
        return std::all_of(wide.begin(), wide.end(),
                           [&bytes](const QByteArray& item) { return bytes.contains(item); });
    };
    ASSERT_TRUE(holdsWideItems(source)) << "mutagen wrote other forms";

    service().removeAll();
    service().loadFiles({source}, nullptr, true);
    const CVLMetaData read = *service().meta(*service().index(source));
    EXPECT_EQ(vlbridge::metaGet(read, "ITUNESCATALOGID"), "4000000000");
    EXPECT_EQ(vlbridge::metaGet(read, "ITUNESARTISTID"), "3000000000");
    EXPECT_EQ(vlbridge::metaGet(read, "ITUNESCOMPOSERID"), "2222222222");

    const QString target = copy("m4a-aac-tagged.m4a", "target.m4a");
    paste(source, {target});
    EXPECT_TRUE(holdsWideItems(target));
    const std::string whole = "cnID=4000000000 atID=3000000000 cmID=2222222222 geID=2147483647";
    for (const QString& file : {source, target}) {
        EXPECT_EQ(
            QString::fromStdString(velora_test::run_mutagen_script(kIds, {file.toStdString()}))
                .trimmed()
                .toStdString(),
            whole);
    }
#ifdef VELORA_HAVE_TAGLIB
    {
        const auto taglibIds = [](const QString& file) {
            TagLib::MP4::File mp4(file.toStdString().c_str());
            std::vector<unsigned> ids;
            for (const char* key : {"cnID", "atID", "cmID", "geID"})
                ids.push_back(mp4.tag() ? mp4.tag()->item(key).toUInt() : 1u);
            return ids;
        };
        EXPECT_EQ(taglibIds(target), taglibIds(source));
        EXPECT_EQ(taglibIds(target).back(), 2147483647u);
    }
#endif
    expectEveryUndoExact();

    // A save of the title keeps the source's 8-byte items as they are.
    service().removeAll();
    service().loadFiles({source}, nullptr, true);
    CVLMetaData meta = *service().meta(*service().index(source));
    vlbridge::metaSet(meta, "TITLE", "Another");
    service().writeTags(source, 0, meta);
    EXPECT_TRUE(holdsWideItems(source));
}

}  // namespace
