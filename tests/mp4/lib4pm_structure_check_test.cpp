// The top-level check before a write: its messages, and the one repair (an appended ID3v1 tag
// is cut off, nothing else is touched).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mp4/lib4pm/structure_check.h"
#include "mp4_write_test_util.h"

namespace {

using namespace mp4test;

// An ftyp of 24 bytes: an 8-byte header, a four-character major brand, a zero minor version and
// eight bytes of compatible brands. The offset arithmetic in the broken case depends on that 24.
bytes ftyp() {
    return box("ftyp", writer().str("M4A ").u32(0).str("isomM4A "));
}
bytes moov() {
    return box("moov", mvhd(1000, 1000));
}
// Media data filled with 0x55. With the default of 40 bytes of content the box is 48 bytes in all.
bytes mdat(size_t n = 40) {
    return box("mdat", bytes(n, 0x55));
}

// A 128-byte ID3v1-shaped block: "TAG" followed by blanks. It is appended after the last box, so
// it sits outside any box.
bytes id3v1() {
    bytes tag(128, ' ');
    tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
    return tag;
}

// One row of the table: the file, the exact messages in order, and how many bytes the repair
// should cut from the end.
struct check_case {
    const char* name;
    bytes file;
    std::vector<std::string> messages;
    size_t removed;  // bytes cut from the end
};

TEST(Lib4pmStructureCheck, MessagesAndTheTrailingTagRepair) {
    // A box of type 00 "abc" at offset 1000: behind ftyp (24) and a free box of 976 bytes.
    bytes broken =
        cat({ftyp(), box("free", bytes(968, 0)), writer().u32(16).u8(0).str("abc").zeros(8)});
    // The last row ends with a 12-byte box of size 1. That is too short to carry the 8-byte
    // extended size it announces, so it is reported as garbage rather than as a box.
    const check_case cases[] = {
        {"well formed", cat({ftyp(), moov(), mdat()}), {}, 0},
        {"ID3v1 appended",
         cat({ftyp(), moov(), mdat(), id3v1()}),
         {"File is corrupted, apparent ID3 tag found at the end.",
          "Removed 128 bytes of trailing garbage."},
         128},
        {"stray bytes",
         cat({ftyp(), moov(), mdat(), bytes{1, 2, 3}}),
         {"File is corrupted, garbage found at the end."},
         0},
        {"truncated mdat hides the moov behind it",
         cat({ftyp(), writer().u32(5000).str("mdat").zeros(100), moov()}),
         {"Object \"mdat\" at 24 bytes is truncated.",
          "Media data is truncated, the file may not be playable completely.",
          "No MOOV boxes found, the file is unplayable."},
         0},
        {"type byte below blank",
         broken,
         {"Invalid box header found at 1000 bytes, giving up.",
          "No MOOV boxes found, the file is unplayable.",
          "No MDAT box found, the file does not contain valid media data to play."},
         0},
        {"two movie boxes",
         cat({ftyp(), moov(), moov(), mdat()}),
         {"Invalid file, multiple MOOV boxes found."},
         0},
        {"no ftyp", cat({moov(), mdat()}), {"No FTYP atom found, the file is invalid."}, 0},
        {"64-bit size cut short",
         cat({ftyp(), moov(), mdat(), writer().u32(1).str("free").u32(0)}),
         {"File is corrupted, garbage found at the end."},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_rw_file file(c.file);
        std::vector<std::string> messages;
        // Runs the check and the repair on the in-memory file. Messages are appended to the
        // vector, so an empty vector means the file passed.
        lib4pm::Mp4RepairTrailingTag(file, messages);
        EXPECT_EQ(messages, c.messages);
        // The expected bytes are the input minus its last `removed` bytes. For the ID3v1 row that
        // is 128, leaving the file ending right after mdat; a zero leaves the input unchanged.
        const bytes expected(c.file.begin(), c.file.end() - c.removed);
        EXPECT_EQ(file.data, expected);
    }
}

TEST(Lib4pmStructureCheck, CheckAloneReportsTheTagWithoutCuttingIt) {
    const bytes data = cat({ftyp(), moov(), mdat(), id3v1()});
    memory_rw_file file(data);
    // The start value begins as the library's no-tag marker. The check overwrites it with the
    // tag's offset, here the file size minus the 128 tag bytes.
    uint64_t start = lib4pm::no_trailing_tag;
    std::vector<std::string> messages;
    lib4pm::Mp4StructureCheck(file, start, messages);
    EXPECT_EQ(start, data.size() - 128);
    // The check alone reports the tag's position but writes nothing, so the buffer still equals
    // the input.
    EXPECT_EQ(file.data, data);
}

}  // namespace
