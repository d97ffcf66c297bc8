#include "formats/riff_info.h"

#include "chunk_test_util.h"
#include "core/metadata.h"
#include "core/stream_memory.h"
#include "formats/id3v2/id3v2_exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace chunk_test;

namespace {

TRiffInfoList Parse(const bytes& after_info) {
    velora_io::abort_callback_impl abort;
    stream_io::stream_reader_memblock_ref reader(after_info.data(), after_info.size());
    TRiffInfoList list;
    ReadRiffInfoSubchunks(reader, list, abort);
    return list;
}

bytes Render(const TRiffInfoList& list) {
    velora_io::abort_callback_impl abort;
    bytes out;
    stream_io::stream_writer_vector_append_ref_t<bytes> writer(out);
    WriteRiffInfoList(list, writer, abort);
    return out;
}

std::vector<std::string> Values(const meta_data::IMetaData_v2& record, const char* name) {
    std::vector<std::string> out;
    const size_t i = record.MetaFind(name);
    if (i == meta_data::npos)
        return out;
    for (size_t j = 0; j < record.MetaEnumValueCount(i); ++j)
        out.push_back(record.MetaEnumValue(i, j));
    return out;
}

TEST(RiffInfoTest, ReadsSubchunksAndMapsThemToFields) {
    const bytes list =
        Cat({Sub("INAM", Text(std::string("Hello\0", 6))), Sub("IART", Text("A1")),
             Sub("IART", Text("A2")), Sub("IPRT", Text("3")), Sub("ITRK", Text("4")),
             Sub("ICMT", Text(std::string("\0x", 2))),                   // empty value
             Sub("ISFT", Text("tool")), Sub("ICRD", Text("Caf\xE9"))});  // Windows-1252
    meta_data::SMetaData_v2 record;
    record.MetaSet("OLD", "gone");
    RiffInfoToFields(Parse(list), record);
    EXPECT_EQ(Values(record, "TITLE"), std::vector<std::string>{"Hello"});
    EXPECT_EQ(Values(record, "ARTIST"), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(Values(record, "TRACK"), (std::vector<std::string>{"3", "4"}));
    EXPECT_EQ(Values(record, "YEAR"), std::vector<std::string>{"Café"});
    EXPECT_FALSE(record.MetaExists("COMMENT"));
    EXPECT_FALSE(record.MetaExists("OLD"));
    EXPECT_EQ(record.MetaGetCount(), 4u);
}

TEST(RiffInfoTest, ValidUtf8TextIsTakenAsItIs) {
    meta_data::SMetaData_v2 record;
    RiffInfoToFields(Parse(Sub("INAM", Text("Bj\xC3\xB6rk"))), record);
    EXPECT_EQ(Values(record, "TITLE"), std::vector<std::string>{"Björk"});
}

TEST(RiffInfoTest, OddSubchunkWithoutPadByteIsFollowedDirectly) {
    const bytes list = Cat({Sub("INAM", Text("Hello"), false), Sub("IART", Text("Me"))});
    const TRiffInfoList parsed = Parse(list);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[1]->identifier, RiffInfoId("IART"));

    // A byte that is no identifier character is the pad byte; a list ending inside the next
    // identifier ends quietly.
    EXPECT_EQ(Parse(Cat({Sub("INAM", Text("abc")), Text("IA")})).size(), 1u);
    EXPECT_EQ(Parse(Cat({Sub("INAM", Text("abc"), false), Text("IA")})).size(), 1u);
}

TEST(RiffInfoTest, MalformedListsFail) {
    EXPECT_THROW(Parse(Sub("I_AM", Text("x"))), exception_id3v2);
    bytes truncated = Sub("INAM", Text("Hello world"));
    truncated.resize(12);
    EXPECT_THROW(Parse(truncated), stream_io::exception_io_data_truncation);
    bytes huge = Text("INAM");
    PutU32(huge, 0xFFFFFFF0u, true);
    EXPECT_THROW(Parse(huge), stream_io::exception_io_data_truncation);
}

TEST(RiffInfoTest, WritesFieldsInTableOrderAsWindows1252) {
    meta_data::SMetaData_v2 record;
    record.MetaSet("title", "é €");
    record.MetaSet("ARTIST", "One");
    record.MetaAdd("ARTIST", "Two");
    record.MetaSet("ALBUM", "Alb");
    record.MetaSet("BPM", "120");  // not an INFO field
    TRiffInfoList list;
    FieldsToRiffInfo(list, record);
    EXPECT_EQ(Render(list), Cat({Text("INFO"), Sub("IPRD", Text(std::string("Alb\0", 4))),
                                 Sub("IART", Text(std::string("One\0", 4))),
                                 Sub("IART", Text(std::string("Two\0", 4))),
                                 Sub("INAM", bytes{0xE9, ' ', 0x80, 0})}));
    EXPECT_EQ(Render({}), Text("INFO"));
}

TEST(RiffInfoTest, KeptSubchunksRoundTripWithoutGrowing) {
    // ISFT read with its terminator, and a Windows-1252 title: rewriting gives the same bytes,
    // however often it is done.
    const bytes original = Cat({Text("INFO"), Sub("INAM", Text(std::string("Caf\xE9\0", 5))),
                                Sub("ISFT", Text(std::string("Lavf\0", 5)))});
    bytes current = original;
    for (int round = 0; round < 3; ++round) {
        const TRiffInfoList read = Parse(bytes(current.begin() + 4, current.end()));
        meta_data::SMetaData_v2 record;
        RiffInfoToFields(read, record);
        TRiffInfoList kept = read;
        DropKnownRiffInfoIds(kept);
        TRiffInfoList list;
        FieldsToRiffInfo(list, record);
        list.insert(list.end(), kept.begin(), kept.end());
        current = Render(list);
        EXPECT_EQ(current, original) << "round " << round;
    }
}

// The list as a file might hold it: a title, an unknown entry, two artists (the first without
// its terminator), an odd track without terminator or pad byte, a comment and a year.
bytes MixedList() {
    return Cat({Sub("INAM", Text(std::string("Title\0", 6))),
                Sub("ISFT", Text(std::string("Lavf\0", 5))), Sub("IART", Text("A1")),
                Sub("IART", Text(std::string("A2\0", 3))), Sub("IPRT", Text("3"), false),
                Sub("ICMT", Text(std::string("c\0", 2))),
                Sub("ICRD", Text(std::string("2021\0", 5)))});
}

bytes Merge(const bytes& list, const meta_data::IMetaData_v2& base,
            const meta_data::IMetaData_v2& record) {
    return Render(MergeRiffInfo(Parse(list), base, record));
}

// A field the record leaves as the file reads keeps its sub-chunks as they are (an odd size gains
// only its pad byte); a changed one takes the place of its first sub-chunk, a removed one goes,
// a new one comes last in table order; unknown entries stay.
TEST(RiffInfoTest, MergeChangesOnlyWhatTheRecordChanges) {
    const bytes padded_track = Sub("IPRT", Text("3"));
    const auto z = [](const std::string& text) { return Text(text + std::string(1, '\0')); };
    struct Case {
        const char* what;
        void (*edit)(meta_data::SMetaData_v2&);
        bytes expected;
    };
    const Case cases[] = {
        {"nothing", [](meta_data::SMetaData_v2&) {},
         Cat({Sub("INAM", z("Title")), Sub("ISFT", z("Lavf")), Sub("IART", Text("A1")),
              Sub("IART", z("A2")), padded_track, Sub("ICMT", z("c")), Sub("ICRD", z("2021"))})},
        {"artist and track changed, comment removed",
         [](meta_data::SMetaData_v2& r) {
             r.MetaSet("ARTIST", "B");
             r.MetaSet("TRACK", "4");
             r.MetaRemove("COMMENT");
         },
         Cat({Sub("INAM", z("Title")), Sub("ISFT", z("Lavf")), Sub("IART", z("B")),
              Sub("ITRK", z("4")), Sub("ICRD", z("2021"))})},
        {"fields added",
         [](meta_data::SMetaData_v2& r) {
             r.MetaSet("GENRE", "Jazz");
             r.MetaSet("ALBUM", "Alb");
             r.MetaSet("BPM", "120");  // no INFO field
         },
         Cat({Sub("INAM", z("Title")), Sub("ISFT", z("Lavf")), Sub("IART", Text("A1")),
              Sub("IART", z("A2")), padded_track, Sub("ICMT", z("c")), Sub("ICRD", z("2021")),
              Sub("IPRD", z("Alb")), Sub("IGNR", z("Jazz"))})},
        {"second artist added", [](meta_data::SMetaData_v2& r) { r.MetaAdd("ARTIST", "A3"); },
         Cat({Sub("INAM", z("Title")), Sub("ISFT", z("Lavf")), Sub("IART", z("A1")),
              Sub("IART", z("A2")), Sub("IART", z("A3")), padded_track, Sub("ICMT", z("c")),
              Sub("ICRD", z("2021"))})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        meta_data::SMetaData_v2 base;
        RiffInfoToFields(Parse(MixedList()), base);
        meta_data::SMetaData_v2 record;
        record.CopyMeta(base);
        c.edit(record);
        EXPECT_EQ(Merge(MixedList(), base, record), Cat({Text("INFO"), c.expected}));
    }
}

// The base is what the engine reads, an ID3v2 tag when the file has one: what the list holds
// beyond it, or otherwise than it, stays while the record leaves the field as the base has it.
TEST(RiffInfoTest, MergeAgainstAnotherTagKeepsTheListsOwnValues) {
    meta_data::SMetaData_v2 id3_view;
    id3_view.MetaSet("TITLE", "Other title");
    id3_view.MetaSet("ALBUM", "Alb");
    meta_data::SMetaData_v2 record;
    record.CopyMeta(id3_view);
    record.MetaSet("ALBUM", "New");
    EXPECT_EQ(
        Merge(MixedList(), id3_view, record),
        Cat({Text("INFO"), Sub("INAM", Text(std::string("Title\0", 6))),
             Sub("ISFT", Text(std::string("Lavf\0", 5))), Sub("IART", Text("A1")),
             Sub("IART", Text(std::string("A2\0", 3))), Sub("IPRT", Text("3")),
             Sub("ICMT", Text(std::string("c\0", 2))), Sub("ICRD", Text(std::string("2021\0", 5))),
             Sub("IPRD", Text(std::string("New\0", 4)))}));
    // Taking the title out of the record takes it out of the list too.
    record.MetaRemove("TITLE");
    const bytes without_title = Merge(MixedList(), id3_view, record);
    const bytes inam = Text("INAM");
    EXPECT_EQ(std::search(without_title.begin(), without_title.end(), inam.begin(), inam.end()),
              without_title.end());
}

// A new text takes the encoding the list uses: UTF-8 once a text of the list is UTF-8 beyond
// ASCII; otherwise Windows-1252 where the text reads back the same from it, else UTF-8.
TEST(RiffInfoTest, NewTextsTakeTheListsEncodingAndNeverLoseACharacter) {
    struct Case {
        bytes list;
        const char* title;
        bytes expected;  // the INAM data
    };
    const bytes cp1252_list = Sub("IART", Text("Caf\xE9"));
    const bytes utf8_list = Sub("IART", Text("Bj\xC3\xB6rk"));
    const Case cases[] = {
        {{}, "Café – “x”", Text(std::string("Caf\xE9 \x96 \x93x\x94\0", 11))},
        {{}, "日本語", Text(std::string("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\0", 10))},
        {cp1252_list, "Ελλάδα", Text(std::string("Ελλάδα") + '\0')},
        // Windows-1252 bytes that would read back as the UTF-8 "é".
        {cp1252_list, "Ã©", Text(std::string("\xC3\x83\xC2\xA9\0", 5))},
        {Sub("IART", Text("ASCII")), "tïtle", Text(std::string("t\xEFtle\0", 6))},
        {utf8_list, "tïtle", Text(std::string("t\xC3\xAFtle\0", 7))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        meta_data::SMetaData_v2 base;
        RiffInfoToFields(Parse(c.list), base);
        meta_data::SMetaData_v2 record;
        record.CopyMeta(base);
        record.MetaSet("TITLE", c.title);
        const TRiffInfoList merged = MergeRiffInfo(Parse(c.list), base, record);
        ASSERT_FALSE(merged.empty());
        EXPECT_EQ(merged.back()->identifier, RiffInfoId("INAM"));
        EXPECT_EQ(merged.back()->data, c.expected);
        // Read back: the text as typed.
        meta_data::SMetaData_v2 back;
        RiffInfoToFields(merged, back);
        EXPECT_EQ(Values(back, "TITLE"), std::vector<std::string>{c.title});
    }
}

// A list written in one go has one encoding: UTF-8 for every text once one of them needs it,
// whether the list is new or only the new texts' ones survive.
TEST(RiffInfoTest, AListWrittenInOneGoUsesOneEncoding) {
    meta_data::SMetaData_v2 record;
    record.MetaSet("ARTIST", "Wav Ärtist");
    record.MetaSet("TITLE", "日本");
    const meta_data::SMetaData_v2 none;
    for (const bool merged : {true, false}) {
        SCOPED_TRACE(merged ? "merge" : "fields");
        TRiffInfoList list;
        if (merged)
            list =
                MergeRiffInfo(Parse(Sub("ISFT", Text(std::string("Caf\xE9\0", 5)))), none, record);
        else
            FieldsToRiffInfo(list, record);
        const auto artist = std::find_if(list.begin(), list.end(), [](const auto& subchunk) {
            return subchunk->identifier == RiffInfoId("IART");
        });
        ASSERT_NE(artist, list.end());
        EXPECT_EQ((*artist)->data, Text(std::string("Wav \xC3\x84rtist\0", 12)));
    }
}

}  // namespace
