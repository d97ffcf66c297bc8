/*
 * Exercises lib4pm's low-level pieces: box header parsing with its flags and size limit, walking a
 * parent's children, atom-bounded readers, field readers, UTF-8 and UTF-16 conversion with ASCII
 * case folding, and the growable membuffer with its writers. Inputs are mostly mp4test writer
 * chains or byte arrays read through stream_reader_mem. The checks cover returned values,
 * exception types and, in places, messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mp4/box_builder.h"
#include "mp4/lib4pm/box.h"
#include "mp4/lib4pm/readers.h"
#include "mp4/lib4pm/text.h"
#include "mp4/lib4pm/writers.h"

using namespace lib4pm;
using mp4test::bytes;
using mp4test::writer;

namespace {

struct header_case {
    const char* name;
    bytes data;
    unsigned flags;
    bool ok;
    uint32_t header_size;
    uint64_t payload;
};

TEST(Lib4pmBoxHeader, TryReadCases) {
    const bytes id3v1 = writer().str("TAGSong title").zeros(115);
    // Size 1 means a 64-bit size follows the type: header 16, payload 24 - 16 = 8. Sizes 0 and 7
    // are refused, flag 2 admits a control first type byte, and flag 1 refuses the 128-byte block
    // starting with TAG.
    const std::vector<header_case> cases = {
        {"64-bit size", writer().u32(1).str("free").u64(24), 0, true, 16, 8},
        {"size 0", writer().u32(0).str("free"), 0, false, 0, 0},
        {"size 7", writer().u32(7).str("free"), 0, false, 0, 0},
        {"short 64-bit size", writer().u32(1).str("free").u32(0), 0, false, 0, 0},
        {"control type byte", writer().u32(8).u8(1).str("abc"), 0, false, 0, 0},
        {"control type byte, any type", writer().u32(8).u8(1).str("abc"), 2, true, 8, 0},
        {"ID3v1 tag with guard", id3v1, 1, false, 0, 0},
        {"fewer than 8 bytes", writer().u32(8).str("fr"), 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        stream_reader_mem reader(c.data.data(), c.data.size());
        box_header header;
        EXPECT_EQ(BoxHeaderTryRead(reader, c.flags, header), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(header.header_size, c.header_size) << c.name;
            EXPECT_EQ(header.payload_size, c.payload) << c.name;
        }
    }
    // Without the guard the ID3v1 bytes read as a header the reader cannot hold.
    stream_reader_mem reader(id3v1.data(), id3v1.size());
    box_header header;
    // The bytes TAGS read as a size far past 128, so the header is accepted but its payload
    // exceeds the data.
    ASSERT_TRUE(BoxHeaderTryRead(reader, 0, header));
    EXPECT_GT(header.payload_size, id3v1.size());
}

TEST(Lib4pmBoxHeader, ReadRaisesAndCutsToLimit) {
    const bytes zero = writer().u32(0).str("free");
    stream_reader_mem r1(zero.data(), zero.size());
    EXPECT_THROW(
        {
            try {
                BoxHeaderRead(r1, 100, 0);
            } catch (const exception& e) {
                EXPECT_STREQ(e.what(), "invalid box/atom header");
                // The message has been checked; rethrowing lets EXPECT_THROW still see the
                // exception type.
                throw;
            }
        },
        exception);
    const bytes big = writer().u32(108).str("free").zeros(52);
    stream_reader_mem r2(big.data(), big.size());
    // The box claims 108 bytes but the limit is 60, so the payload is cut to 60 - 8 = 52.
    const box_header header = BoxHeaderRead(r2, 60, 0);
    EXPECT_EQ(header.payload_size, 52u);
}

TEST(Lib4pmBoxWalk, ChildrenAreBoundedAndSkipped) {
    // A 50-byte child nobody reads, then a child that claims more than the parent holds.
    const bytes payload =
        mp4test::cat({mp4test::box("aaaa", bytes(42, 7)), writer().u32(100).str("bbbb").zeros(52)});
    // The payload is 50 + 60 bytes. The second child claims 100 but only 60 are left, so it is
    // reported as 60 - 8 = 52, and remaining() of 0 shows both unread payloads were skipped.
    stream_reader_mem reader(payload.data(), payload.size());
    std::vector<std::pair<std::string, uint64_t>> seen;
    parse_children([&](stream_reader&, uint32_t type,
                       uint64_t size) { seen.emplace_back(fourcc_to_string(type), size); },
                   reader, payload.size());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(std::string("aaaa"), uint64_t{42}));
    EXPECT_EQ(seen[1], std::make_pair(std::string("bbbb"), uint64_t{52}));
    EXPECT_EQ(reader.remaining(), 0u);

    // Trailing bytes too short for a header.
    const bytes trailing = mp4test::cat({mp4test::box("aaaa", {}), bytes(3, 0)});
    // After the 8-byte empty box, 3 bytes cannot form a header, so the walk throws.
    stream_reader_mem r2(trailing.data(), trailing.size());
    EXPECT_THROW(parse_children([](stream_reader&, uint32_t, uint64_t) {}, r2, trailing.size()),
                 exception);
}

TEST(Lib4pmBoxWalk, ChildPayloadBeyondTheFileIsTruncation) {
    // The parent says 100 bytes but the data ends early: the child's payload is not there.
    const bytes data = writer().u32(40).str("aaaa").zeros(10);
    // The child's 32 payload bytes fit within the parent's 100 but only 10 exist, which is
    // reported as truncation rather than as a bad header.
    stream_reader_mem reader(data.data(), data.size());
    EXPECT_THROW(parse_children([](stream_reader&, uint32_t, uint64_t) {}, reader, 100),
                 exception_truncation);
}

TEST(Lib4pmReaders, AtomReaderStopsAtItsEnd) {
    const bytes data(20, 1);
    stream_reader_mem parent(data.data(), data.size());
    stream_reader_atom atom(parent, 10);
    uint8_t buffer[16];
    // The atom allows 10 of the 20 bytes, so a 16-byte read returns 10 instead of throwing.
    EXPECT_EQ(atom.read(buffer, 16), 10u);
    // The second atom starts after those 10 and allows 4: object reads and skips of 5 throw with
    // their messages, and ensure_available throws truncation.
    stream_reader_atom second(parent, 4);
    try {
        second.read_object(buffer, 5);
        FAIL();
    } catch (const exception& e) {
        EXPECT_STREQ(e.what(), "attempting to read past end of atom");
    }
    try {
        second.skip_object(5);
        FAIL();
    } catch (const exception& e) {
        EXPECT_STREQ(e.what(), "attempting to skip past end of atom");
    }
    EXPECT_THROW(second.ensure_available(5), exception_truncation);
}

TEST(Lib4pmReaders, FieldReaders) {
    const bytes text = {'a', 'b', 0, 'c', 'd'};
    stream_reader_mem r1(text.data(), text.size());
    EXPECT_EQ(read_string(r1, 5), "ab");
    const bytes plain = {'a', 'b', 'c', 'd', 'e'};
    stream_reader_mem r2(plain.data(), plain.size());
    EXPECT_EQ(read_string(r2, 5), "abcde");

    const bytes d1 = {0x80, 0x80, 0x80, 0x05, 0xFF};
    stream_reader_mem r3(d1.data(), d1.size());
    // Each byte gives 7 bits and a set high bit continues: 0x80 0x80 0x80 0x05 is 5 over four
    // bytes, leaving one; 0x81 0x01 is 1 * 128 + 1 = 129.
    EXPECT_EQ(read_descriptor_length(r3), 5u);
    EXPECT_EQ(r3.remaining(), 1u);
    const bytes d2 = {0x81, 0x01};
    stream_reader_mem r4(d2.data(), d2.size());
    EXPECT_EQ(read_descriptor_length(r4), 129u);

    const bytes packed = {0x12, 0x34};
    stream_reader_mem r5(packed.data(), packed.size());
    std::vector<uint32_t> values;
    // 0x12 0x34 yields the nibbles 1, 2, 3; the fourth goes unused but both bytes are consumed.
    read_packed_array(r5, values, 3, 4);
    EXPECT_EQ(values, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(r5.remaining(), 0u);
    EXPECT_THROW(read_packed_array(r5, values, 1, 33), exception);

    // A count the data cannot hold is refused before anything is allocated.
    const bytes few(8, 0);
    stream_reader_mem r6(few.data(), few.size());
    std::vector<uint64_t> wide;
    // Both counts far exceed the 8 bytes left, so each is reported as truncation with the vector
    // left empty.
    EXPECT_THROW(read_u32_array_wide(r6, wide, 0xFFFFFFFFu), exception_truncation);
    EXPECT_THROW(read_u64_array(r6, wide, uint64_t{1} << 62), exception_truncation);
    EXPECT_TRUE(wide.empty());
}

TEST(Lib4pmText, Utf8AndCaseFolding) {
    uint32_t c;
    // C0 80 is overlong and a lone 80 is a continuation byte; E2 82 AC decodes in 3 bytes to
    // U+20AC, and its first two bytes alone are refused. A null buffer makes encode return only
    // the length.
    EXPECT_EQ(utf8_decode_char("\xC0\x80", 2, c), 0u);
    EXPECT_EQ(utf8_decode_char("\x80", 1, c), 0u);
    EXPECT_EQ(utf8_decode_char("\xE2\x82\xAC", 3, c), 3u);
    EXPECT_EQ(c, 0x20ACu);
    EXPECT_EQ(utf8_decode_char("\xE2\x82", 2, c), 0u);
    EXPECT_EQ(utf8_encode_char(0x10FFFF, nullptr), 4u);
    EXPECT_EQ(utf8_encode_char(0x80000000u, nullptr), 0u);
    EXPECT_TRUE(is_valid_utf8("h\xC3\xA9llo"));
    EXPECT_FALSE(is_valid_utf8("h\xC3llo"));

    const uint16_t units[] = {0xD83D, 0xDE00, 'a'};
    EXPECT_EQ(utf16_to_utf8(units, 3),
              "\xF0\x9F\x98\x80"
              "a");

    EXPECT_EQ(compare_nocase("Title", "TITLE"), 0);
    // Folding covers ASCII only, so the two-byte forms of é and É still differ.
    EXPECT_NE(compare_nocase("\xC3\xA9", "\xC3\x89"), 0);
    EXPECT_LT(compare_nocase("abc", "abd"), 0);
    EXPECT_EQ(compare_prefix_nocase("ReplayGain_Track_Gain", "replaygain_"), 0);
    EXPECT_EQ(int_to_decimal(0), "0");
    EXPECT_EQ(int_to_decimal(-42), "-42");
    EXPECT_EQ(int_to_decimal(INT64_MIN), "-9223372036854775808");
}

TEST(Lib4pmWriters, MembufferGrowthAndBoxes) {
    membuffer buffer;
    const uint8_t data[10] = {};
    buffer.write(data, 5);
    // The first write allocates exactly 5; needing 8 doubles capacity to 10, and needing 18
    // doubles it to 20.
    EXPECT_EQ(buffer.capacity(), 5u);
    buffer.write(data, 3);
    EXPECT_EQ(buffer.capacity(), 10u);
    buffer.write(data, 10);
    EXPECT_EQ(buffer.capacity(), 20u);
    EXPECT_EQ(buffer.size(), 18u);

    membuffer out;
    write_box(out, fourcc("free"), buffer);
    write_u16(out, 0xABCD);
    // The box is an 8-byte header plus 18 bytes, 26 in its size field; the u16 makes 28.
    EXPECT_EQ(out.size(), 28u);
    EXPECT_EQ(load_be32(out.data()), 26u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + 4), 4), "free");
    EXPECT_THROW(check_u32(0x100000000ull), exception_overflow);
    EXPECT_THROW(check_u16(0x10000), exception_overflow);

    const bytes source(100, 9);
    stream_reader_mem reader(source.data(), source.size());
    membuffer copy;
    // copy_bytes stops at the 100 bytes present, while copy_bytes_exact throws when it is one byte
    // short.
    EXPECT_EQ(copy_bytes(reader, copy, 1000), 100u);
    stream_reader_mem r2(source.data(), source.size());
    EXPECT_THROW(copy_bytes_exact(r2, copy, 101), exception_truncation);
}

}  // namespace
