// Removing the tags that end MPEG audio, WavPack and Musepack files, in whatever order they were
// appended (an APE tag behind an ID3v1 tag, a second ID3v1 tag behind that): the kinds selected
// go, the others stay byte for byte in their order, the audio is never cut, and no reader finds a
// removed tag afterwards.
#include "formats/trailing_tags.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/file_fs.h"
#include "formats/ape_family_test_util.h"
#include "formats/id3v1.h"
#include "formats/mp3_file.h"
#include "formats/mpc_file.h"
#include "formats/wavpack_file.h"
#include "support/mutagen_script.h"

#ifdef VELORA_HAVE_TAGLIB
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/wavpackfile.h>
#endif

namespace {

using namespace ape_family_test;
using namespace ape_family_test::tag_bytes;

Bytes Audio() {
    // Ends in bytes that a careless walk could take for the start of a tag.
    return Concat(Bytes(600, 0x55), Text("TAGLYRICSBEGINAPETAGEX"));
}

// An ID3v1.1 tag: the title, track 5.
Bytes Id3v11(const std::string& title) {
    Bytes tag = Id3v1(title);
    tag[126] = 5;
    return tag;
}

// An APEv2 tag with a title and a binary front cover.
Bytes ApeWithCover(const std::string& title) {
    const Bytes cover =
        Concat(Text(std::string("front.jpg") + '\0'), ReadAll(Fixture("cover.jpg")));
    return Tag(Concat(Item("Title", Text(title)), Item("Cover Art (Front)", cover, 2)), 2);
}

// A leading ID3v2.3 tag with a title.
Bytes Id3v2() {
    const Bytes frame = Concat(Text("TIT2"), Bytes{0, 0, 0, 6, 0, 0, 0, 'F', 'r', 'o', 'n', 't'});
    Bytes tag = Text("ID3");
    tag.insert(tag.end(), {3, 0, 0, 0, 0, 0, static_cast<uint8_t>(frame.size())});
    return Concat(tag, frame);
}

// The blocks of a layout by letter: A APEv2 tag, V ID3v1.1 tag, L Lyrics3v2 block, 1 APEv1 tag.
Bytes BlockFor(char letter) {
    switch (letter) {
        case 'A':
            return ApeWithCover("APE title");
        case 'V':
            return Id3v11("ID3v1 title");
        case 'L':
            return Lyrics3v2();
        case '1':
            return Tag(Item("Title", Text("v1")), 1, 1000, false);
        default:
            ADD_FAILURE() << letter;
            return {};
    }
}

Bytes Blocks(const std::string& letters) {
    Bytes bytes;
    for (const char letter : letters) bytes = Concat(bytes, BlockFor(letter));
    return bytes;
}

class TrailingTagsTest : public ::testing::Test {
protected:
    std::string Make(const Bytes& content, const char* name = "t.mp3") {
        const std::string path = dir.file(name);
        WriteAll(path, content);
        return path;
    }
    std::vector<trailing_tags::block> Find(const std::string& path, uint64_t floor = 0) {
        stream_io::file_fs file;
        file.open(path.c_str(), stream_io::file_fs::open_mode_read, abort);
        return trailing_tags::Find(file, floor, abort);
    }
    // What the engine's reader finds ("tag"), every kind asked for.
    template <typename Handler>
    std::string TagsFound(Handler& handler, const std::string& path) {
        meta_data::SMetaData_v2 record;
        EXPECT_EQ(handler.ReadTag(path.c_str(), 0, record, -1, store, abort), 1);
        return record.InfoGet("tag");
    }

    velora_test::log_capture log;
    velora_test::temp_folder dir;
    velora_io::abort_callback_impl abort;
    meta_data::SMetaDataInMemoryStore store;
};

// Every layout with every selection of the MPEG audio handler: what is not selected stays, in its
// order, byte for byte; the audio and a leading ID3v2 tag that is not selected stay as they were.
TEST_F(TrailingTagsTest, RemovalTakesTheSelectedKindsInAnyOrder) {
    struct Selection {
        int64_t mask;
        const char* removes;  // the letters of the blocks it removes
    };
    const Selection selections[] = {
        {-1, "AVL1"}, {SMp3File2::kId3v1, "VL"}, {SMp3File2::kApe, "A1"}, {SMp3File2::kId3v2, ""}};
    for (const char* layout : {"VA", "AV", "ALV", "VAV", "LVA", "V1", "AVAV", ""}) {
        for (const bool leading : {false, true}) {
            for (const Selection& selection : selections) {
                SCOPED_TRACE(std::string(layout) + (leading ? " after ID3v2" : "") + ", mask " +
                             std::to_string(selection.mask));
                const Bytes front = leading ? Id3v2() : Bytes();
                const std::string path = Make(Concat(Concat(front, Audio()), Blocks(layout)));
                std::string kept;
                for (const char* c = layout; *c; ++c)
                    if (!std::strchr(selection.removes, *c))
                        kept += *c;
                const bool front_kept = !(selection.mask & SMp3File2::kId3v2);

                SMp3File2 handler;
                ASSERT_EQ(handler.RemoveTag(path.c_str(), 0, selection.mask, abort), 1);
                EXPECT_EQ(ReadAll(path),
                          Concat(Concat(front_kept ? front : Bytes(), Audio()), Blocks(kept)));
                EXPECT_EQ(dir.entries().size(), 1u);
            }
        }
    }
}

// A write of the ID3v1 tag goes over the file's last ID3v1 tag where it is, also in front of an
// APE tag appended behind it (or of a second ID3v1 tag), and leaves every other block as it was.
TEST_F(TrailingTagsTest, Id3v1WriteGoesOverTheTagWhereItIs) {
    for (const char* layout : {"VA", "AV", "LVA", "VV", ""}) {
        SCOPED_TRACE(layout);
        const std::string path = Make(Concat(Audio(), Blocks(layout)));
        const auto record = Record({{"TITLE", "New title"}});
        SMp3File2 handler;
        ASSERT_EQ(handler.WriteTag(path.c_str(), 0, *record, SMp3File2::kId3v1, store, abort), 1);
        std::string letters(layout);
        Bytes expected = Audio();
        if (letters.find('V') == std::string::npos)
            letters += 'V';
        const size_t last = letters.rfind('V');
        const auto rendered = RenderID3v1(*record);
        for (size_t i = 0; i < letters.size(); ++i)
            expected = Concat(expected, i == last ? Bytes(rendered.begin(), rendered.end())
                                                  : BlockFor(letters[i]));
        EXPECT_EQ(ReadAll(path), expected);
    }
}

// The ID3v1 tag that a write goes over is the one a read finds, also in front of an APE tag
// appended behind it: a save of one field keeps the tag's other values.
TEST_F(TrailingTagsTest, AReadFindsTheId3v1TagThatAWriteGoesOver) {
    for (const char* layout : {"VA", "LVA", "AV", "VAV"}) {
        SCOPED_TRACE(layout);
        const std::string path = Make(Concat(Audio(), Blocks(layout)));
        SMp3File2 handler;
        meta_data::SMetaData_v2 record;
        ASSERT_EQ(handler.ReadTag(path.c_str(), 0, record, SMp3File2::kId3v1, store, abort), 1);
        EXPECT_STREQ(record.MetaGet("Title", 0), "ID3v1 title");
        EXPECT_STREQ(record.MetaGet("Track", 0), "5");
        EXPECT_STREQ(record.InfoGet("tag_read"), "ID3v1");

        record.MetaSet("Album", "Saved album");
        ASSERT_EQ(handler.WriteTag(path.c_str(), 0, record, SMp3File2::kId3v1, store, abort), 1);
        const std::string letters(layout);
        const auto rendered = RenderID3v1(record);
        Bytes expected = Audio();
        for (size_t i = 0; i < letters.size(); ++i)
            expected =
                Concat(expected, i == letters.rfind('V') ? Bytes(rendered.begin(), rendered.end())
                                                         : BlockFor(letters[i]));
        EXPECT_EQ(ReadAll(path), expected);
        meta_data::SMetaData_v2 again;
        ASSERT_EQ(handler.ReadTag(path.c_str(), 0, again, SMp3File2::kId3v1, store, abort), 1);
        EXPECT_STREQ(again.MetaGet("Title", 0), "ID3v1 title");
        EXPECT_STREQ(again.MetaGet("Album", 0), "Saved album");
    }
}

// The walk stops at the first bytes that are no whole, valid tag: what lies in front of them
// stays, however much it looks like a tag.
TEST_F(TrailingTagsTest, TheWalkStopsAtTheFirstBlockThatIsNoValidTag) {
    Bytes short_id3v1 = Id3v11("short");
    short_id3v1.pop_back();
    Bytes lyrics_not_digits = Lyrics3v2();
    lyrics_not_digits[lyrics_not_digits.size() - 12] = 'x';
    Bytes lyrics_too_long = Lyrics3v2();
    std::memcpy(lyrics_too_long.data() + lyrics_too_long.size() - 15, "999999", 6);
    const Bytes items = Item("Title", Text("t"));
    const Bytes ape_beyond_file = Concat(items, Block(2000, 0x7FFFFFF0, 1, 0));
    const Bytes ape_unknown_version = Concat(items, Block(3000, 32 + items.size(), 1, 0));
    // An unannounced header of another version: the footer is not what it seems.
    const Bytes ape_odd_header =
        Concat(Concat(Block(1000, 32 + items.size(), 1, 0xA0000000u), items),
               Block(2000, 32 + items.size(), 1, 0));
    struct Case {
        const char* what;
        Bytes invalid;
    };
    const Case cases[] = {
        {"an ID3v1 tag one byte short", short_id3v1},
        {"a Lyrics3v2 size that is no number", lyrics_not_digits},
        {"a Lyrics3v2 size beyond the file", lyrics_too_long},
        {"an APE footer whose size passes the file's start", ape_beyond_file},
        {"an APE footer of an unknown version", ape_unknown_version},
        {"an APE footer behind a header of another version", ape_odd_header},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes kept = Concat(Audio(), c.invalid);
        const std::string path = Make(Concat(kept, Blocks("VA")));
        ASSERT_EQ(Find(path).size(), 2u);
        SMp3File2 handler;
        ASSERT_EQ(handler.RemoveTag(path.c_str(), 0, -1, abort), 1);
        EXPECT_EQ(ReadAll(path), kept);
    }

    // A header that the footer announces but that is missing: only the items and footer go.
    const Bytes headless = Tag(items, 1, 2000, false, false);
    Bytes announcing = headless;
    announcing[announcing.size() - 32 + 23] = 0x80;  // the footer's "has header" flag
    const std::string path = Make(Concat(Audio(), announcing));
    const auto found = Find(path);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].size, headless.size());
    SMp3File2 handler;
    ASSERT_EQ(handler.RemoveTag(path.c_str(), 0, -1, abort), 1);
    EXPECT_EQ(ReadAll(path), Audio());

    // The walk never passes into a leading tag: a floor bounds it.
    const std::string tags_only = Make(Blocks("AV"));
    EXPECT_EQ(Find(tags_only).size(), 2u);
    EXPECT_EQ(Find(tags_only, BlockFor('A').size() - 1).size(), 1u);
}

// The layouts as other programs leave them, in each format that carries them: after a removal
// of every kind, the audio is the original's byte for byte and neither the engine nor TagLib,
// mutagen or ffprobe finds a tag.
TEST_F(TrailingTagsTest, RemovingEveryKindLeavesTheOriginalAudioAndNoTag) {
    struct Layout {
        const char* fixture;
        bool leading;
        const char* blocks;
    };
    const Layout layouts[] = {
        {"mp3-notag.mp3", false, "VA"},    {"mp3-notag.mp3", true, "VA"},
        {"mp3-notag.mp3", true, "VAV"},    {"wavpack-lossless.wv", false, "VA"},
        {"musepack-sv8.mpc", false, "VA"}, {"musepack-sv8.mpc", false, "LVA"},
    };
    std::vector<std::string> paths;
    int n = 0;
    for (const Layout& layout : layouts) {
        const std::string fixture = layout.fixture;
        SCOPED_TRACE(fixture + (layout.leading ? " after ID3v2 " : " ") + layout.blocks);
        std::unique_ptr<SApeTaggedFile> handler;
        if (fixture.ends_with(".mp3"))
            handler = std::make_unique<SMp3File2>();
        else if (fixture.ends_with(".wv"))
            handler = std::make_unique<SWavPackFile>();
        else
            handler = std::make_unique<SMpcFile>();
        // The fixture without the APE tag it ends in, as the usual layout's removal leaves it.
        const std::string name = std::to_string(++n) + fixture.substr(fixture.rfind('.'));
        const std::string path = dir.copy_fixture(fixture, name);
        ASSERT_EQ(handler->RemoveTag(path.c_str(), 0, -1, abort), 1);
        const Bytes audio = ReadAll(path);
        WriteAll(path,
                 Concat(Concat(layout.leading ? Id3v2() : Bytes(), audio), Blocks(layout.blocks)));
        EXPECT_NE(TagsFound(*handler, path), "");
        ASSERT_EQ(handler->RemoveTag(path.c_str(), 0, -1, abort), 1);
        EXPECT_EQ(ReadAll(path), audio);
        EXPECT_EQ(TagsFound(*handler, path), "");
        paths.push_back(path);

#ifdef VELORA_HAVE_TAGLIB
        if (fixture.ends_with(".mp3")) {
            TagLib::MPEG::File file(path.c_str());
            EXPECT_FALSE(file.hasID3v1Tag() || file.hasID3v2Tag() || file.hasAPETag());
        } else if (fixture.ends_with(".wv")) {
            TagLib::WavPack::File file(path.c_str());
            EXPECT_FALSE(file.hasID3v1Tag() || file.hasAPETag());
        } else {
            TagLib::MPC::File file(path.c_str());
            EXPECT_FALSE(file.hasID3v1Tag() || file.hasAPETag());
        }
#endif
    }
    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed; the mutagen and ffprobe checks are skipped";
    // For each file: the tags mutagen finds (ID3, APEv2) and the tags ffprobe reports, if any.
    static const char script[] = R"(import sys, json, shutil, subprocess
import mutagen, mutagen.id3, mutagen.apev2
for path in sys.argv[1:]:
    found = []
    f = mutagen.File(path)
    if f is not None and f.tags:
        found.append("tags")
    try:
        if mutagen.id3.ID3(path): found.append("ID3")
    except mutagen.id3.ID3NoHeaderError:
        pass
    try:
        mutagen.apev2.APEv2(path); found.append("APEv2")
    except mutagen.apev2.APENoHeaderError:
        pass
    if shutil.which("ffprobe"):
        out = subprocess.run(["ffprobe", "-v", "quiet", "-of", "json", "-show_entries",
                              "format_tags", path], capture_output=True, text=True).stdout
        if json.loads(out or "{}").get("format", {}).get("tags"): found.append("ffprobe")
    print(" ".join(found))
)";
    const std::string output = velora_test::run_mutagen_script(script, paths);
    EXPECT_EQ(output, std::string(paths.size(), '\n'));
}

// A removal that fails at any read, write, seek or resize, or on a full disk, leaves the file as
// it was, also where the kept blocks move up (a copy replaces the file) and where the leading
// tag goes (the file is rebuilt).
TEST_F(TrailingTagsTest, AFailedRemovalLeavesTheFileAsItWas) {
    struct Scenario {
        bool leading;
        int64_t mask;
    };
    for (const Scenario s : {Scenario{false, -1}, Scenario{false, SMp3File2::kId3v1},
                             Scenario{true, -1}, Scenario{true, SMp3File2::kId3v1}}) {
        SCOPED_TRACE(std::string(s.leading ? "after ID3v2" : "") + ", mask " +
                     std::to_string(s.mask));
        const Bytes original =
            Concat(Concat(s.leading ? Id3v2() : Bytes(), Audio()), Blocks("VAV"));
        const std::string path = dir.file("f.mp3");
        const auto prepare = [&] {
            for (const std::string& name : dir.entries()) std::remove(dir.file(name).c_str());
            WriteAll(path, original);
        };
        prepare();
        SMp3File2 handler;
        const int fired = ForEachFaultPoint(
            prepare, [&] { return handler.RemoveTag(path.c_str(), 0, s.mask, abort); },
            [&](const velora_test::fault_point& point, int result) {
                SCOPED_TRACE(point.describe());
                EXPECT_EQ(result, 0);
                EXPECT_EQ(ReadAll(path), original);
                EXPECT_EQ(dir.entries(), std::vector<std::string>{"f.mp3"});
            });
        EXPECT_GT(fired, 5);
    }
}

}  // namespace
