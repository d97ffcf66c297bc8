// Undo of Remove Tag after another program wrote to the file: the removed items come back as
// they were (as mutagen reads them), merged field by field with what the other program wrote.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/commands/command_test_support.h"
#include "app/support/file_bytes.h"
#include "commands/vl_remove_tags_command.h"
#include "support/mutagen_script.h"
#include "support/small_disk.h"

namespace {

using vlcommandtest::CommandTest;
using vlcommandtest::RecordingSheet;

// Gives the file (its name's extension tells the kind) a tag with the details a rebuild from the
// record would lose: a German comment; lower-case comment names and pictures before the comments;
// a picture entry among the comments; an MP4 date with its time, lyrics with a carriage return,
// an encoder item and a ReplayGain item. The picture's bytes come from the first argument.
constexpr char kPrepare[] = R"(import sys, base64
from mutagen.id3 import ID3, TIT2, TPE1, COMM, TXXX
from mutagen.flac import FLAC, Picture
from mutagen.oggopus import OggOpus
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
cover = open(sys.argv[1], "rb").read()
def picture(kind):
    p = Picture(); p.type = kind; p.mime = "image/jpeg"; p.desc = "d%d" % kind; p.data = cover
    return p
path = sys.argv[2]
if path.endswith(".mp3"):
    t = ID3()
    t.add(TIT2(encoding=3, text="Old title")); t.add(TPE1(encoding=3, text="Artist"))
    t.add(COMM(encoding=3, lang="deu", desc="", text="Kommentar"))
    t.add(TXXX(encoding=3, desc="MyField", text="x"))
    t.save(path)
elif path.endswith(".flac"):
    f = FLAC(path); f.clear_pictures(); f.tags.clear()
    for e in [("title", "Old title"), ("date", "2017"), ("tracknumber", "3"), ("ARTIST", "Someone")]:
        f.tags.append(e)
    f.add_picture(picture(3)); f.add_picture(picture(4))
    blocks = f.metadata_blocks
    f.metadata_blocks = blocks[:1] + [b for b in blocks if b.code == 6] + \
        [b for b in blocks[1:] if b.code != 6]
    f.save()
elif path.endswith(".opus"):
    f = OggOpus(path); f.tags.clear()
    for e in [("title", "Old title"),
              ("METADATA_BLOCK_PICTURE", base64.b64encode(picture(3).write()).decode()),
              ("date", "2017"), ("tracknumber", "3")]:
        f.tags.append(e)
    f.save()
else:
    f = MP4(path); f.tags.clear()
    f["\xa9nam"] = "Old title"; f["\xa9day"] = "2017-08-09T00:00:00Z"; f["\xa9lyr"] = "one\rtwo"
    f["\xa9too"] = "Velora kit"
    f["----:com.apple.iTunes:replaygain_track_gain"] = MP4FreeForm(b"-6.00 dB")
    f["covr"] = [MP4Cover(cover, MP4Cover.FORMAT_JPEG)]
    f.save()
)";

// The other program: sets the title (and deletes an MP4 file's encoder item).
constexpr char kOutside[] = R"(import sys
import mutagen
from mutagen.id3 import TIT2
path = sys.argv[1]
f = mutagen.File(path)
if f.tags is None:
    f.add_tags()
if path.endswith(".mp3"):
    f.tags.add(TIT2(encoding=3, text="Outside"))
elif path.endswith(".m4a"):
    f["\xa9nam"] = "Outside"
    del f["\xa9too"]
else:
    f["TITLE"] = "Outside"
f.save()
)";

// The file's tag as mutagen reads it: ID3v2 frames with language and encoding (sorted: their
// order is free); FLAC block order, vendor, comments in order and pictures; Ogg comments in order;
// MP4 items with their raw values.
constexpr char kDump[] = R"(import sys, hashlib
import mutagen
def h(b): return hashlib.md5(b).hexdigest()[:8]
path = sys.argv[1]
f = mutagen.File(path)
if f.tags is None:
    print("no tag")
elif path.endswith(".mp3"):
    print("ID3v2.%d" % f.tags.version[1])
    for frame in sorted(f.tags.values(), key=lambda x: x.HashKey):
        print(frame.HashKey, repr(frame._pprint()), getattr(frame, "lang", ""), frame.encoding)
elif path.endswith(".flac"):
    print("blocks", [b.code for b in f.metadata_blocks if b.code != 1])
    print("vendor", f.tags.vendor)
    for k, v in f.tags: print("%s=%s" % (k, v))
    for p in f.pictures: print("picture", p.type, p.mime, p.desc, h(p.data))
elif path.endswith(".opus"):
    print("vendor", f.tags.vendor)
    for k, v in f.tags: print("%s=%s" % (k, v if len(v) < 40 else h(v.encode())))
else:
    for k in sorted(f.tags.keys()):
        print(k, [repr(v) if isinstance(v, str) else
                  (type(v).__name__, h(bytes(v)), getattr(v, "imageformat", getattr(v, "dataformat", "")))
                  for v in f.tags[k]])
)";

QString mutagen(const char* script, const QStringList& arguments) {
    std::vector<std::string> files;
    for (const QString& argument : arguments) files.push_back(argument.toStdString());
    return QString::fromStdString(velora_test::run_mutagen_script(script, files));
}

using vltestfiles::bytesOf;

class RemoveTagsUndoTest : public CommandTest {
protected:
    std::shared_ptr<RemoveTagsCommand> removeCommand(const QString& file) {
        return std::make_shared<RemoveTagsCommand>(service(), recordsOf({file}), &stack_,
                                                   std::make_shared<RecordingSheet>(), lock_,
                                                   countCompletion(), &bookmarkService_);
    }
};

TEST_F(RemoveTagsUndoTest, UndoAfterAnotherProgramsWriteBringsTheRemovedItemsBackAsTheyWere) {
    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed";
    struct Case {
        QString fixture;
        QString as;
        // What the other program's write changes in the dump of the file as it was.
        QList<std::pair<QString, QString>> changes;
    };
    const QList<Case> cases = {
        {"mp3-notag.mp3", "german.mp3", {{"TIT2 'Old title'", "TIT2 'Outside'"}}},
        {"flac-tagged.flac", "lower.flac", {{"title=Old title", "title=Outside"}}},
        {"opus.opus", "lower.opus", {{"title=Old title", "title=Outside"}}},
        {"m4a-aac-tagged.m4a",
         "items.m4a",
         {{"\u00a9nam [\"'Old title'\"]", "\u00a9nam [\"'Outside'\"]"},
          {"\u00a9too [\"'Velora kit'\"]\n", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.as));
        const QString file = copy(c.fixture, c.as);
        mutagen(kPrepare, {vlmodeltest::fixture("cover.jpg"), file});
        service().loadFiles({file}, nullptr, true);
        const QString before = mutagen(kDump, {file});

        runToEnd(removeCommand(file));
        mutagen(kOutside, {file});
        undoToEnd();

        QString expected = before;
        for (const auto& [from, to] : c.changes) {
            ASSERT_TRUE(expected.contains(from)) << qPrintable(before);
            expected.replace(from, to);
        }
        EXPECT_EQ(mutagen(kDump, {file}), expected);
        // The copy the file was rebuilt in is gone.
        EXPECT_EQ(QDir(QFileInfo(file).path())
                      .entryList({".velora-*"}, QDir::AllEntries | QDir::Hidden)
                      .size(),
                  0);
        runner_.clear();
    }
}

// No room for the file as it was: nothing is written, and nothing is left beside the file.
TEST_F(RemoveTagsUndoTest, UndoOnAFullDiskLeavesTheOtherProgramsFileWhole) {
    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed";
    velora_test::small_disk disk(2 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small disk needs root";
    const QString file = QString::fromStdString(disk.file("full.flac"));
    ASSERT_TRUE(QFile::copy(vlmodeltest::fixture("flac-tagged.flac"), file));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    mutagen(kPrepare, {vlmodeltest::fixture("cover.jpg"), file});
    service().loadFiles({file}, nullptr, true);
    runToEnd(removeCommand(file));
    mutagen(kOutside, {file});
    const QByteArray outside = bytesOf(file);

    disk.fill();
    alerts_->script(VLAlertResponse::first);
    undoToEnd();
    EXPECT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(bytesOf(file), outside);
    EXPECT_EQ(disk.entries(), std::vector<std::string>{"full.flac"});
    runner_.clear();
}

}  // namespace
