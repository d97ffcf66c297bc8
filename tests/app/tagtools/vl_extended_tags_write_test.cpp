// A save from the extended-tags window changes the one field the user edited and nothing else, as
// mutagen and TagLib read the files: fields whose names hold letters other than ASCII ones and
// values with blanks at either end stay as they were, in MP3, M4A and FLAC files.
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <string>
#include <vector>

#include "app/model/model_test_support.h"
#include "shell/vl_tag_save.h"
#include "support/mutagen_script.h"
#include "tagtools/vl_extended_tags_rows.h"

#ifdef VELORA_HAVE_TAGLIB
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>
#endif

namespace {

// Tags as another tagger writes them, the tempo 120 among them.
constexpr char kMutagenTagger[] = R"(
import sys
path = sys.argv[1]
if path.endswith('.mp3'):
    from mutagen.id3 import ID3, TIT2, TBPM, TXXX, WXXX, COMM
    t = ID3()
    t.add(TIT2(encoding=1, text=['Song']))
    t.add(TBPM(encoding=0, text=['120']))
    t.add(TXXX(encoding=1, desc='Stimmung \u00fc', text=['ruhig']))
    t.add(TXXX(encoding=1, desc='Plain key', text=['  two leading spaces']))
    t.add(WXXX(encoding=1, desc='home \u00fc', url='http://example.com/'))
    t.add(COMM(encoding=1, lang='eng', desc='Gr\u00f6\u00dfe', text=['gro\u00df']))
    t.add(COMM(encoding=0, lang='eng', desc='iTunNORM', text=[' 0000021A 00000208 00001CD1']))
    t.save(path, v2_version=3)
elif path.endswith('.m4a'):
    from mutagen.mp4 import MP4, MP4FreeForm
    f = MP4(path)
    f['tmpo'] = [120]
    f['----:com.apple.iTunes:iTunNORM'] = [MP4FreeForm(b' 0000021A 00000208 00001CD1')]
    f['----:com.apple.iTunes:Plain key'] = [MP4FreeForm(b'  two leading spaces')]
    f['\xa9cmt'] = ['trailing blanks  ']
    f.save()
else:
    from mutagen.flac import FLAC
    f = FLAC(path)
    f['BPM'] = ['120']
    f['Plain key'] = ['  two leading spaces']
    f['COMMENT'] = ['trailing blanks  ']
    f.save()
)";

// The freeform items of an M4A file as mutagen reads them (names as Latin-1), "name=values".
constexpr char kMutagenFreeform[] = R"(
import sys
from mutagen.mp4 import MP4
for key, values in MP4(sys.argv[1]).tags.items():
    if key.startswith('----:'):
        print('%s=%s' % (key, '|'.join(bytes(v).decode('utf-8') for v in values)))
)";

// Every tag item as mutagen shows it, a line each.
constexpr char kMutagenDump[] = R"(
import sys, mutagen
print(mutagen.File(sys.argv[1]).tags.pprint())
)";

class ExtendedTagsWrite : public vlmodeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        if (!velora_test::have_mutagen())
            GTEST_SKIP() << "mutagen is not installed";
    }

    // The file's items as mutagen and TagLib read them, the tempo apart.
    struct Read {
        QStringList items;
        QString tempo;
        QString taglibItems;
        QString taglibTempo;
    };
    static Read read(const QString& file) {
        Read result;
        const QString dump = QString::fromStdString(
            velora_test::run_mutagen_script(kMutagenDump, {file.toStdString()}));
        for (const QString& line : dump.split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(u"TBPM=") || line.startsWith(u"tmpo=") || line.startsWith(u"BPM="))
                result.tempo = line.section(u'=', 1);
            else
                result.items.append(line);
        }
#ifdef VELORA_HAVE_TAGLIB
        TagLib::FileRef ref(file.toUtf8().constData());
        TagLib::PropertyMap properties = ref.file()->properties();
        result.taglibTempo = QString::fromStdString(properties["BPM"].toString().to8Bit(true));
        properties.erase("BPM");
        result.taglibItems = QString::fromStdString(properties.toString().to8Bit(true));
#endif
        return result;
    }

    // Edit > Extended Tags: the row `shown` edited to `value`, then Save, as the hub writes it.
    void editRow(const QString& file, const FieldValuePair& shown, const QString& value) {
        service().removeAll();
        service().loadFiles({file}, nullptr, true);
        VLExtendedTagsRows rows;
        rows.load(service().combinedMeta({0}));
        ASSERT_TRUE(rows.fields().contains(shown)) << qPrintable(shown.name);
        rows.edit(shown, shown.name, value);
        VLTagWriteLists lists =
            editedMetaWriteLists(*service().snapshot(), {0}, rows.makeMeta(true), false);
        ASSERT_EQ(lists.metas.size(), 1u);
        VLTagUndoState state;
        CVLMetaData meta = lists.metas[0];
        service().writeTagChanges(file, 0, lists.metasWrite[0], lists.metas[0], meta,
                                  VLTagWriteScope::changes, state);
    }

    // Edit > Extended Tags: the tempo's row edited to `tempo`, then Save, as the hub writes it.
    void editTempo(const QString& file, const QString& tempo) {
        service().removeAll();
        service().loadFiles({file}, nullptr, true);
        VLExtendedTagsRows rows;
        rows.load(service().combinedMeta({0}));
        const auto row = std::find_if(rows.fields().cbegin(), rows.fields().cend(),
                                      [](const FieldValuePair& r) { return r.name == u"BPM"; });
        ASSERT_NE(row, rows.fields().cend());
        rows.edit(*row, QStringLiteral("BPM"), tempo);
        VLTagWriteLists lists =
            editedMetaWriteLists(*service().snapshot(), {0}, rows.makeMeta(true), false);
        ASSERT_EQ(lists.metas.size(), 1u);
        VLTagUndoState state;
        CVLMetaData meta = lists.metas[0];
        service().writeTagChanges(file, 0, lists.metasWrite[0], lists.metas[0], meta,
                                  VLTagWriteScope::changes, state);
    }
};

TEST_F(ExtendedTagsWrite, EditingOneFieldChangesThatFieldAlone) {
    for (const char* fixture : {"mp3-notag.mp3", "m4a-aac-tagged.m4a", "flac-tagged.flac"}) {
        SCOPED_TRACE(fixture);
        const QString file = copy(QString::fromLatin1(fixture));
        velora_test::run_mutagen_script(kMutagenTagger, {file.toStdString()});
        // The engine's own save of the file's tags first, which may store the items its own
        // way (frame encodings, padding): the edit is measured against that.
        service().removeAll();
        service().loadFiles({file}, nullptr, true);
        service().writeTags(file, 0, *service().meta(0));
        const Read before = read(file);
        ASSERT_EQ(before.tempo, "120");

        editTempo(file, QStringLiteral("121"));
        const Read after = read(file);
        EXPECT_EQ(after.tempo, "121");
        EXPECT_EQ(after.items, before.items);
#ifdef VELORA_HAVE_TAGLIB
        EXPECT_EQ(after.taglibTempo, "121");
        EXPECT_EQ(after.taglibItems, before.taglibItems);
#endif
    }
}

// An M4A item whose name is not UTF-8 shows under its letters, read as Latin-1; an edit of its
// value keeps the name's bytes (mutagen reads names as Latin-1, so it shows the same name).
TEST_F(ExtendedTagsWrite, AnItemNamedInLatin1ShowsAndKeepsItsNameWhenItsValueIsEdited) {
    const QString file = copy(QStringLiteral("m4a-aac-tagged.m4a"));
    velora_test::add_latin1_named_mp4_item(file.toStdString());
    const auto freeform = [&file] {
        return QString::fromStdString(
                   velora_test::run_mutagen_script(kMutagenFreeform, {file.toStdString()}))
            .split(u'\n', Qt::SkipEmptyParts);
    };
    const QString item = QStringLiteral("----:com.apple.iTunes:Stimmung \u00FC=");
    ASSERT_TRUE(freeform().contains(item + "heiter"));

    editRow(file, {QStringLiteral("STIMMUNG \u00DC"), QStringLiteral("heiter")},
            QStringLiteral("froh"));
    const QStringList items = freeform();
    EXPECT_TRUE(items.contains(item + "froh")) << qPrintable(items.join(u' '));
    EXPECT_FALSE(items.contains(item + "heiter"));
}

}  // namespace
