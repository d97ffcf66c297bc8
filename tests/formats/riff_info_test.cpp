#include "formats/riff_info.h"

#include "chunk_test_util.h"
#include "core/metadata.h"
#include "core/stream_memory.h"
#include "formats/id3v2/id3v2_exceptions.h"

#include <gtest/gtest.h>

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

bytes Sub(const char* id, const bytes& data, bool pad = true) {
    bytes out = Text(id);
    PutU32(out, static_cast<uint32_t>(data.size()), true);
    out.insert(out.end(), data.begin(), data.end());
    if (pad && data.size() % 2)
        out.push_back(0);
    return out;
}

bytes Cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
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

}  // namespace
