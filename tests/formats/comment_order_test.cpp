// A save over Vorbis comments that another tagger wrote (FLAC, Ogg Vorbis, Opus): the comments
// the record leaves alone keep their names (letter case included), values and places, also
// through field mappings that move fields on reading; a changed field keeps its first entry's
// place and spelling; a new one goes at the end. Each file stays readable by libFLAC, vorbisfile
// or opusfile and by TagLib.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <memory>

#include "core/base64.h"
#include "core/field_mapping.h"
#include "core/file_fs.h"
#include "flac_test_util.h"
#include "formats/flac_file.h"
#include "formats/ogg_file.h"
#include "formats/ogg_updater.h"
#include "formats/opus_file.h"
#include "formats/vorbis_header_editor.h"
#include "ogg_test_util.h"
#include "support/temp_folder.h"

#ifdef VELORA_HAVE_TAGLIB
#include <taglib/flacfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>
#endif

namespace {

using Strings = std::vector<std::string>;

// Writes the value as four bytes, lowest first, the integer form Vorbis comment lengths use. For
// example, 6 gives the bytes 06 00 00 00.
std::string Le32(std::size_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
    return out;
}

// ---- FLAC: the first VORBIS_COMMENT block, by byte surgery ----

constexpr int kCommentBlock = 4;

// Replaces the body of the first comment block with a vendor string "tagger" and the given
// entries. If the file has no comment block, one is inserted as the second block, right after the
// first.
void SetFlacEntries(const std::string& path, const Strings& entries) {
    flac_test::layout layout = flac_test::Parse(velora_test::read_whole_file(path));
    // The body is the vendor length (6), the vendor bytes, the entry count, then each entry behind
    // its own length.
    std::string body = Le32(6) + "tagger" + Le32(entries.size());
    for (const std::string& entry : entries) body += Le32(entry.size()) + entry;
    for (flac_test::block& block : layout.blocks) {
        if (block.type == kCommentBlock) {
            block.body = body;
            velora_test::write_whole_file(path, flac_test::Build(layout));
            return;
        }
    }
    layout.blocks.insert(layout.blocks.begin() + 1, {kCommentBlock, body});
    velora_test::write_whole_file(path, flac_test::Build(layout));
}

// Returns no entries when the file has no comment block. The magic length passed is 0 because the
// FLAC block body starts directly with the vendor length.
Strings FlacEntries(const std::string& path) {
    const flac_test::layout layout = flac_test::Parse(velora_test::read_whole_file(path));
    const flac_test::block* block = layout.first(kCommentBlock);
    if (block == nullptr)
        return {};
    // The comment block has the layout of an Opus comment packet after its magic.
    return ogg_test::ParseComments(block->body, 0).entries;
}

// ---- Ogg: the comment packet, rebuilt with the engine's stream writers ----

velora_io::abort_callback_impl g_abort;

// The editor streams the whole file into a sibling ".new" file with the comment packet replaced.
// Those bytes are then copied over the original.
void SetVorbisEntries(const std::string& path, const Strings& entries) {
    const std::string rewritten = path + ".new";
    // Creates the ".new" file empty before the writer opens it with truncation.
    velora_test::write_whole_file(rewritten, "");
    {
        stream_io::file_fs input;
        input.open(path.c_str(), stream_io::file_fs::open_mode_read, g_abort);
        stream_io::file_fs output;
        output.open(rewritten.c_str(), stream_io::file_fs::open_mode_write_truncate, g_abort);
        VorbisCommentEditor editor;
        // A failed open ends this helper early through the assertion, so nothing is written or
        // copied.
        ASSERT_EQ(editor.Open(input, g_abort), 0);
        editor.SetComments(entries);
        editor.WriteStream(input, output, g_abort);
    }
    // Runs after the inner scope has destroyed both streams, so the rewritten output is complete
    // when it is read back.
    velora_test::write_whole_file(path, velora_test::read_whole_file(rewritten));
}

// Puts the entries in the OpusTags packet as they are.
class raw_opus_comments final : public ogg_tag_updater {
public:
    // Keeps its own copy of the entries, so they stay valid for the whole run.
    explicit raw_opus_comments(Strings entries) : entries_(std::move(entries)) {}
    // Ignores the record and store it is given. It replaces only packet 1, the packet after the
    // identification header, with an OpusTags packet built from the raw entries. Every other
    // packet returns 0 and is left as it is.
    unsigned process(const meta_data::IMetaData_v2&, const meta_data::IMetaDataCoverStore&,
                     std::uint64_t packet_number, std::int64_t,
                     std::vector<std::uint8_t>& packet) override {
        if (packet_number != 1)
            return 0;
        packet =
            ogg_updater::BuildCommentPacket(ogg_updater::OpusCommentMagic(), "tagger", entries_);
        return ogg_updater::kActionDone;
    }

private:
    Strings entries_;
};

// Rewrites the Opus file in place through the updater core. The empty record and store only
// satisfy the interface, because raw_opus_comments never reads them.
void SetOpusEntries(const std::string& path, const Strings& entries) {
    auto file = std::make_shared<stream_io::file_fs>();
    file->open(path.c_str(), stream_io::file_fs::open_mode_write_existing, g_abort);
    OggTagUpdaterCore core;
    core.open(file, OggTagUpdaterCore::open_mode_seekable, g_abort);
    raw_opus_comments updater(entries);
    const meta_data::SMetaData_v2 none;
    meta_data::SMetaDataInMemoryStore store;
    core.run(path.c_str(), none, updater, store, g_abort);
}

// The magic length skips the packet's leading bytes: 7 for Vorbis, a type byte plus "vorbis", and
// 8 for Opus, "OpusTags".
Strings OggEntries(const std::string& path, std::size_t magic_length) {
    return ogg_test::ParseComments(ogg_test::CommentPacket(velora_test::read_whole_file(path)),
                                   magic_length)
        .entries;
}

// One row per container: a fresh handler, a raw writer and reader for comment entries that bypass
// the handler, and a full decode check.
struct format_case {
    const char* name;
    const char* fixture;
    std::function<std::unique_ptr<IAudioFile>()> handler;
    std::function<void(const std::string&, const Strings&)> set_entries;
    std::function<Strings(const std::string&)> entries;
    std::function<bool(const std::string&)> decodes;
};

const format_case kFormats[] = {
    {"FLAC", "flac-tagged.flac", [] { return std::make_unique<SFlacFile>(); }, SetFlacEntries,
     FlacEntries, [](const std::string& path) { return flac_test::DecodeAll(path).ok; }},
    {"Vorbis", "vorbis.ogg", [] { return std::make_unique<SOggFile>(); }, SetVorbisEntries,
     [](const std::string& path) { return OggEntries(path, 7); },
     [](const std::string& path) { return ogg_test::DecodeVorbis(path).ok; }},
    {"Opus", "opus.opus", [] { return std::make_unique<SOpusFile>(); }, SetOpusEntries,
     [](const std::string& path) { return OggEntries(path, 8); },
     [](const std::string& path) { return ogg_test::DecodeOpus(path).ok; }},
};

// Another tagger's order and spellings, "title" twice in two spellings.
const Strings kOldEntries = {"TRACKTOTAL=3", "COMMENT=c",    "ALBUMARTIST=aa", "title=a",
                             "TITLE=b",      "artist=ar",    "genre=g",        "date=2001",
                             "album=old",    "tracknumber=1"};

class CommentOrder : public ::testing::TestWithParam<format_case> {
protected:
    // The mappings must be in place before the read. Then "date" loads as YEAR and "tracknumber"
    // as TRACK, and the write has to map them back to their stored names.
    void SetUp() override {
        // The application's default VorbisComment rules.
        AddFieldMapping("VorbisComment", "DATE", "YEAR");
        AddFieldMapping("VorbisComment", "ORGANIZATION", "PUBLISHER");
        AddFieldMapping("VorbisComment", "TRACKNUMBER", "TRACK");
        path = folder.place(std::string("song-") + GetParam().fixture,
                            velora_test::fixture_bytes(GetParam().fixture));
        // Overwrites the fixture's comments with the foreign layout, and the assertion confirms
        // that the raw writer and reader round-trip it before the handler reads it.
        GetParam().set_entries(path, kOldEntries);
        ASSERT_EQ(GetParam().entries(path), kOldEntries);
        ASSERT_EQ(handler->ReadTag(path.c_str(), 0, record, -1, store, g_abort), 1);
    }
    // Clears the mappings so they do not carry over into the next parameter's run.
    void TearDown() override { RemoveFieldMappings(); }

    // Each field taken out and added again at the end under the upper-case name, the way an
    // editor that knows only its own names rebuilds a record; `changes` replaces some values.
    void Retype(const std::map<std::string, std::string>& changes) {
        meta_data::SMetaData_v2 retyped;
        // Fields reach the new record in the old record's order, each under its upper-cased name.
        for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
            std::string name = record.MetaEnumName(i);
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (const auto change = changes.find(name); change != changes.end()) {
                // An empty value in `changes` drops the field. A non-empty one replaces all of its
                // values with that single value. For example, TITLE with "a" and "b" becomes
                // TITLE=x only.
                if (!change->second.empty())
                    retyped.MetaAdd(name.c_str(), change->second.c_str());
                continue;
            }
            for (std::size_t j = 0; j < record.MetaEnumValueCount(i); ++j)
                retyped.MetaAdd(name.c_str(), record.MetaEnumValue(i, j));
        }
        // Changed names that were not in the record are appended. Because std::map iterates in key
        // order, several new fields go in alphabetically.
        for (const auto& [name, value] : changes) {
            if (!value.empty() && retyped.MetaFind(name.c_str()) == meta_data::npos)
                retyped.MetaAdd(name.c_str(), value.c_str());
        }
        record.CopyMeta(retyped);
    }
    int Write() { return handler->WriteTag(path.c_str(), 0, record, -1, store, g_abort); }

    velora_test::temp_folder folder;
    std::string path;
    // Built from the parameter when the fixture is constructed, so SetUp can already use it.
    std::unique_ptr<IAudioFile> handler = GetParam().handler();
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
};

TEST_P(CommentOrder, SavingTheAlbumKeepsEveryOtherCommentAsItWas) {
    EXPECT_EQ(record.MetaGet("YEAR", 0), std::string("2001"));
    EXPECT_EQ(record.MetaGet("TRACK", 0), std::string("1"));
    Retype({{"ALBUM", "New"}});
    ASSERT_EQ(Write(), 1);

    Strings expected = kOldEntries;
    // Index 8 is "album=old". The new value keeps the lower-case spelling of the stored name, not
    // the ALBUM the record used.
    expected[8] = "album=New";
    EXPECT_EQ(GetParam().entries(path), expected);
    EXPECT_TRUE(GetParam().decodes(path));
}

TEST_P(CommentOrder, ChangedRemovedAndNewFieldsTakeTheirPlaces) {
    Retype({{"TITLE", "x"}, {"YEAR", "2002"}, {"GENRE", ""}, {"MOOD", "calm"}});
    ASSERT_EQ(Write(), 1);

    // Here is the trace. "title=x" takes the first title's place at index 3, and "TITLE=b" goes.
    // "genre=g" is removed. YEAR maps back to "date", so its place and spelling stay. MOOD is new
    // and goes last, under the record's upper-case name.
    EXPECT_EQ(GetParam().entries(path),
              (Strings{"TRACKTOTAL=3", "COMMENT=c", "ALBUMARTIST=aa", "title=x", "artist=ar",
                       "date=2002", "album=old", "tracknumber=1", "MOOD=calm"}));
    EXPECT_TRUE(GetParam().decodes(path));
}

TEST_P(CommentOrder, AnEntryWithAZeroByteIsWrittenBackAsItWasRead) {
    // libFLAC refuses a zero byte in a name: the reader's view of the entry is written back.
    using namespace std::string_literals;
    // The string literal suffix keeps both embedded zero bytes inside the entry.
    GetParam().set_entries(path, {"TI\0TLE=a\0b"s, "album=old"});
    record.MetaRemoveAll();
    ASSERT_EQ(handler->ReadTag(path.c_str(), 0, record, -1, store, g_abort), 1);
    record.MetaSet("album", "New");
    ASSERT_EQ(Write(), 1);
    // Only the part before each zero byte is kept, name "TI" and value "a". That is what the
    // reader produced, and it is written back unchanged.
    EXPECT_EQ(GetParam().entries(path), (Strings{"TI=a", "album=New"}));
}

TEST_P(CommentOrder, OggPicturesTheSaveLeavesAloneKeepTheirBytesAndPlaces) {
    if (std::string(GetParam().name) == "FLAC")
        GTEST_SKIP() << "FLAC keeps its pictures in blocks of their own";
    // A front cover as another tagger writes it: no width, height or depth.
    const auto be32 = [](std::size_t value) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i) out[3 - i] = static_cast<char>(value >> (8 * i));
        return out;
    };
    const std::string png = velora_test::fixture_bytes("cover.png");
    // The layout is: picture type 3, the MIME type length and text, an empty description, 16 zero
    // bytes for width, height, depth and colour count, then the data length and the PNG bytes.
    const std::string block =
        be32(3) + be32(9) + "image/png" + be32(0) + std::string(16, '\0') + be32(png.size()) + png;
    std::string entry = "METADATA_BLOCK_PICTURE=";
    pfc::base64_encode_append(entry, block.data(), block.size());
    Strings old = kOldEntries;
    // Inserting at index 2 shifts "album=old" from 8 to 9, which is why the expected entry below
    // sits at 9.
    old.insert(old.begin() + 2, entry);
    GetParam().set_entries(path, old);
    record.MetaRemoveAll();
    ASSERT_EQ(handler->ReadTag(path.c_str(), 0, record, -1, store, g_abort), 1);
    ASSERT_EQ(record.CoverGetCount(), 1u);

    Retype({{"ALBUM", "New"}});
    ASSERT_EQ(Write(), 1);
    Strings expected = old;
    expected[9] = "album=New";
    EXPECT_EQ(GetParam().entries(path), expected);

    // Removing the only cover must delete just its entry at index 2. All other entries stay in
    // place.
    record.CoverRemove(0, store);
    ASSERT_EQ(Write(), 1);
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(GetParam().entries(path), expected);
    EXPECT_TRUE(GetParam().decodes(path));
}

#ifdef VELORA_HAVE_TAGLIB
// An independent reader must accept the file. It should still resolve "date" and "tracknumber" to
// year and track, and should return both title spellings under one TITLE list in their stored
// order.
TEST_P(CommentOrder, TagLibReadsTheSavedComments) {
    Retype({{"ALBUM", "New"}});
    ASSERT_EQ(Write(), 1);

    std::unique_ptr<TagLib::File> file;
    TagLib::Ogg::XiphComment* comments = nullptr;
    // Each branch keeps the typed pointer long enough to get its comment object, then hands
    // ownership to `file`. The `comments` pointer belongs to that file object.
    if (std::string(GetParam().name) == "FLAC") {
        auto* flac = new TagLib::FLAC::File(path.c_str());
        comments = flac->xiphComment();
        file.reset(flac);
    } else if (std::string(GetParam().name) == "Vorbis") {
        auto* vorbis = new TagLib::Ogg::Vorbis::File(path.c_str());
        comments = vorbis->tag();
        file.reset(vorbis);
    } else {
        auto* opus = new TagLib::Ogg::Opus::File(path.c_str());
        comments = opus->tag();
        file.reset(opus);
    }
    ASSERT_TRUE(file->isValid());
    ASSERT_NE(comments, nullptr);
    EXPECT_EQ(comments->album().to8Bit(true), "New");
    EXPECT_EQ(comments->year(), 2001u);
    EXPECT_EQ(comments->track(), 1u);
    const auto titles = comments->fieldListMap()["TITLE"];
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0].to8Bit(true), "a");
    EXPECT_EQ(titles[1].to8Bit(true), "b");
}
#endif

// Names each instance after its format, such as
// Formats/CommentOrder.SavingTheAlbumKeepsEveryOtherCommentAsItWas/FLAC.
INSTANTIATE_TEST_SUITE_P(Formats, CommentOrder, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
