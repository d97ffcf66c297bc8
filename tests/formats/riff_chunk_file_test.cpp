/*
 * Tests the RIFF and IFF chunk reader and editor: walking a form's chunk list in little- or
 * big-endian order with data offsets, sizes and pad flags, and the errors raised for short files,
 * bad identifiers and sizes past the end of the file. The edits (add, set, replace, append and
 * remove) are checked to keep untouched chunks byte for byte and to keep the form size equal to
 * the end of the last chunk minus 8. Fault-injection wrappers make resizes or individual writes
 * fail to show when a file stays untouched and that the audio survives. EditChunkFile is shown to
 * work on a copy when tags sit in front of the audio.
 */
#include "formats/riff_chunk_file.h"

#include "chunk_test_util.h"
#include "core/file_fs.h"
#include "core/stream_io.h"
#include "support/fault_sweep.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace chunk_test;

namespace {

class RiffChunkFileTest : public ::testing::Test {
protected:
    // Writes the bytes into the temporary folder under the given name and answers the path.
    std::string Make(const bytes& content, const std::string& name = "test.wav") {
        const std::string path = dir.file(name);
        WriteAll(path, content);
        return path;
    }

    // Form size must equal the end of the last chunk (pad included) minus 8.
    static void ExpectConsistent(const bytes& file, bool little_endian = true) {
        const auto chunks = Walk(file, little_endian);
        ASSERT_FALSE(chunks.empty());
        const auto& last = chunks.back();
        // Worked example: a last chunk with data at offset 58 and 5 bytes ends at 58 + 5 + 1 pad =
        // 64, so the form size must be 56.
        EXPECT_EQ(GetU32(file, 4, little_endian), last.data_offset + last.size + last.size % 2 - 8);
    }

    velora_io::abort_callback_impl abort;
    velora_test::temp_folder dir;
    // Captures the errors logged during a test; the tests below count and search them.
    velora_test::log_capture log;
};

// Gives a deterministic pattern (seed + 7·i, wrapping at 256), so moved data can be compared byte
// for byte and different seeds tell the chunks apart.
bytes Filled(size_t n, uint8_t seed) {
    bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
    return out;
}

TEST_F(RiffChunkFileTest, WalksChunksWithOffsetsAndPadFlags) {
    const std::string path = Make(
        BuildForm({{"fmt ", Filled(16, 1)}, {"data", Filled(5, 2)}, {"LIST", Text("INFOxx")}}));
    // The true selects little-endian sizes, as RIFF uses; the AIFF test below passes false.
    SRiffChunkFile file(path.c_str(), SRiffChunkFile::open_read, true, abort);
    ASSERT_EQ(file.GetChunkCount(), 3u);
    EXPECT_EQ(file.GetChunkName(0), "fmt ");
    // The 12-byte form header plus an 8-byte chunk header puts the first data at 20.
    EXPECT_EQ(file.GetChunkDataOffset(0), 20u);
    EXPECT_EQ(file.GetChunkDataOffset(1), 28u + 16u);
    EXPECT_EQ(file.GetChunkSize(1), 5u);
    // The 5-byte chunk has an odd size, so a pad byte follows it and the next chunk starts 6 bytes
    // later.
    EXPECT_EQ(file.GetChunkPadFlag(1), 1u);
    EXPECT_EQ(file.GetChunkDataOffset(2), 44u + 6u + 8u);
    EXPECT_EQ(file.ReadChunkData(1), Filled(5, 2));
    // An index past the end answers an empty name, a size of 0 and no data, without throwing.
    EXPECT_EQ(file.GetChunkName(3), "");
    EXPECT_EQ(file.GetChunkSize(3), 0u);
    EXPECT_TRUE(file.ReadChunkData(3).empty());
}

TEST_F(RiffChunkFileTest, BigEndianSizesForIff) {
    const std::string path =
        Make(BuildForm({{"COMM", Filled(18, 1)}, {"SSND", Filled(9, 3)}}, false), "a.aiff");
    SRiffChunkFile file(path.c_str(), SRiffChunkFile::open_read, false, abort);
    ASSERT_EQ(file.GetChunkCount(), 2u);
    EXPECT_EQ(file.GetChunkSize(1), 9u);
    // 4 bytes of form type, plus COMM's 8 + 18 = 26, plus SSND's 8 + 9 + 1 pad byte = 18, give 48.
    EXPECT_EQ(file.GetFormSize(), 4u + 26u + 18u);
}

TEST_F(RiffChunkFileTest, WalkEdgeCases) {
    struct Case {
        const char* what;
        bytes content;
        std::vector<std::string> names;
    };
    // Eight zero bytes are inserted between the fmt chunk and the data chunk taken from tail,
    // which drops tail's 12-byte form header.
    bytes zero_header = BuildForm({{"fmt ", Filled(4, 1)}}, true, bytes(8, 0));
    const bytes tail = BuildForm({{"data", Filled(2, 1)}});
    zero_header.insert(zero_header.end(), tail.begin() + 12, tail.end());

    // An odd chunk followed by a non-zero byte: the next chunk starts right after the data.
    bytes unpadded = BuildForm({{"abcd", Filled(3, 9), false}, {"efgh", Filled(2, 1)}});

    const Case cases[] = {
        {"8 to 19 bytes give an empty list", Text(std::string_view("RIFF\4\0\0\0WAVE", 12)), {}},
        {"eight zero bytes are skipped", zero_header, {"fmt ", "data"}},
        {"ID3H ends the list",
         BuildForm({{"fmt ", Filled(2, 1)}}, true, Text("ID3Hxxxxxxxx")),
         {"fmt "}},
        {"fewer than 8 trailing bytes are ignored",
         BuildForm({{"fmt ", Filled(2, 1)}}, true, Text("1234567")),
         {"fmt "}},
        {"odd chunk without pad", unpadded, {"abcd", "efgh"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Make(c.content);
        SRiffChunkFile file(path.c_str(), SRiffChunkFile::open_read, true, abort);
        std::vector<std::string> names;
        for (uint32_t i = 0; i < file.GetChunkCount(); ++i) names.push_back(file.GetChunkName(i));
        EXPECT_EQ(names, c.names);
    }

    const std::string path = Make(unpadded);
    SRiffChunkFile file(path.c_str(), SRiffChunkFile::open_read, true, abort);
    EXPECT_EQ(file.GetChunkPadFlag(0), 0u);
    // With no pad byte, the second header follows directly: 20 + 3 + 8 = 31.
    EXPECT_EQ(file.GetChunkDataOffset(1), 20u + 3u + 8u);
}

TEST_F(RiffChunkFileTest, ShortFileFailsReadingTheFormSize) {
    // Six bytes end before the four-byte form size at offset 4 is complete.
    const std::string path = Make(Text("RIFF\4\0"));
    EXPECT_THROW(SRiffChunkFile(path.c_str(), SRiffChunkFile::open_read, true, abort),
                 stream_io::exception_io);
}

// The tail starts after 12 + 8 + 2 bytes, at offset 22; its four identifier bytes are logged as
// hex, along with the 10 bytes that remain.
TEST_F(RiffChunkFileTest, InvalidIdentifierFailsWithHexDump) {
    // A raw ID3v2 tag behind the last chunk: its fourth byte is the version.
    const std::string path =
        Make(BuildForm({{"fmt ", Filled(2, 1)}}, true, Text(std::string("ID3\3\0\0\0\0\0\0", 10))));
    EXPECT_THROW(SRiffChunkFile(path.c_str(), SRiffChunkFile::open_read, true, abort),
                 stream_io::exception_io_data);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("invalid identifier '49 44 33 03' at offset 22"),
              std::string::npos)
        << log.errors[0];
    EXPECT_NE(log.errors[0].find("10 bytes remaining in file."), std::string::npos);

    // A byte at or above 0x80 in an identifier is rejected the same way.
    const std::string high = Make(BuildForm({{"fm\x80 ", Filled(2, 1)}}));
    EXPECT_THROW(SRiffChunkFile(high.c_str(), SRiffChunkFile::open_read, true, abort),
                 stream_io::exception_io_data);
}

TEST_F(RiffChunkFileTest, OversizedChunksFailInsteadOfWrapping) {
    // 0xFFFFFFFF as RF64 writes it, and a size that wraps a 32-bit offset back to the start.
    for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFECu}) {
        SCOPED_TRACE(size);
        bytes content = BuildForm({{"fmt ", Filled(4, 1)}, {"data", Filled(8, 2)}});
        // Offset 28 is the data chunk's size field (12 + 8 + 4 bytes of fmt, then the 4-byte
        // identifier), patched least significant byte first.
        for (int i = 0; i < 4; ++i) content[28 + i] = static_cast<uint8_t>(size >> (8 * i));
        const std::string path = Make(content);
        // The errors are cleared so that each size must log exactly one error.
        log.errors.clear();
        EXPECT_THROW(SRiffChunkFile(path.c_str(), SRiffChunkFile::open_read, true, abort),
                     stream_io::exception_io_data_truncation);
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_NE(log.errors[0].find("'data'"), std::string::npos);
        EXPECT_NE(log.errors[0].find("larger than the total file size"), std::string::npos);
    }
}

TEST_F(RiffChunkFileTest, AppendAndReplaceKeepOtherChunksAndFormSize) {
    const bytes audio = Filled(3001, 5);
    const std::string path = Make(BuildForm({{"fmt ", Filled(16, 1)}, {"data", audio}}));
    {
        SRiffChunkFile file(path.c_str(), SRiffChunkFile::open_write, true, abort);
        file.AddChunk("id3 ", Filled(11, 3));
        // A second AddChunk with the same name replaces the first chunk's data; it does not add
        // another chunk.
        file.AddChunk("id3 ", Filled(5000, 4));  // replaces, grows at the end
        file.SetChunk("LIST", Text("INFO"), SRiffChunkFile::set_chunk_append_list);
        file.SetChunk("LIST", Text("adtl"), SRiffChunkFile::set_chunk_append_list);
        file.SetChunk("JUNK", Text("x"), SRiffChunkFile::set_chunk_append_list);  // refused
        // Index 2 is the "id3 " chunk, which has both LIST chunks behind it, so growing it has to
        // move them.
        file.ReplaceChunkData(2, Filled(9000, 6));  // grows with two chunks behind it
        file.ReplaceChunkData(2, Filled(7, 8));     // shrinks
        EXPECT_EQ(file.GetChunkCount(), 5u);
    }
    const bytes after = ReadAll(path);
    EXPECT_EQ(ChunkNames(after),
              (std::vector<std::string>{"fmt ", "data", "id3 ", "LIST", "LIST"}));
    EXPECT_EQ(FindChunk(after, "data"), audio);
    EXPECT_EQ(FindChunk(after, "id3 "), Filled(7, 8));
    EXPECT_EQ(ChunkBytes(after, Walk(after)[4]), Text("adtl"));
    // The last LIST holds 4 bytes with no pad, so its data ends exactly at the end of the file.
    EXPECT_EQ(Walk(after).back().data_offset + 4, after.size());
    ExpectConsistent(after);
}

TEST_F(RiffChunkFileTest, GrowingMovesTailsOfEveryLength) {
    // Tails shorter than, equal to and longer than the move block, several blocks long.
    for (size_t tail : {0u, 1u, 1023u, 1024u, 1025u, 4096u, 70001u}) {
        SCOPED_TRACE(tail);
        const bytes behind = Filled(tail, 77);
        const std::string path =
            Make(BuildForm({{"fmt ", Filled(16, 1)}, {"id3 ", Filled(10, 2)}, {"data", behind}}));
        {
            SRiffChunkFile file(path.c_str(), SRiffChunkFile::open_write, true, abort);
            file.ReplaceChunkData(1, Filled(1500, 3));
            // 20 + 16 bytes of fmt, the 8-byte id3 header, its 1500 bytes and the 8-byte data
            // header.
            EXPECT_EQ(file.GetChunkDataOffset(2), 20u + 16 + 8 + 1500 + 8);
        }
        const bytes after = ReadAll(path);
        EXPECT_EQ(FindChunk(after, "data"), behind);
        EXPECT_EQ(FindChunk(after, "id3 "), Filled(1500, 3));
        ExpectConsistent(after);
    }
}

TEST_F(RiffChunkFileTest, AppendMovesTrailingBytesAndPadsOddLastChunk) {
    // The data chunk is odd and unpadded, and three trailing bytes that belong to no chunk follow
    // it.
    const std::string path = Make(
        BuildForm({{"fmt ", Filled(16, 1)}, {"data", Filled(3, 2), false}}, true, Text("xyz")));
    {
        SRiffChunkFile file(path.c_str(), SRiffChunkFile::open_write, true, abort);
        EXPECT_EQ(file.GetChunkPadFlag(1), 0u);  // 'x' is not a pad byte
        file.AddChunk("id3 ", Filled(4, 9));
        // Appending after an odd last chunk inserts its pad byte, so the new chunk starts at an
        // even offset.
        EXPECT_EQ(file.GetChunkPadFlag(1), 1u);
        EXPECT_EQ(file.GetChunkDataOffset(2) % 2, 0u);
    }
    const bytes after = ReadAll(path);
    EXPECT_EQ(ChunkNames(after), (std::vector<std::string>{"fmt ", "data", "id3 "}));
    EXPECT_EQ(bytes(after.end() - 3, after.end()), Text("xyz"));
    // The trailing bytes are moved to the end of the file but stay outside the form size.
    EXPECT_EQ(GetU32(after, 4, true), after.size() - 3 - 8);
}

TEST_F(RiffChunkFileTest, EmptyListAcceptsNoChunkAndRemovingAllLeavesTheFormType) {
    const std::string empty = Make(Text(std::string_view("RIFF\4\0\0\0WAVE", 12)));
    {
        SRiffChunkFile file(empty.c_str(), SRiffChunkFile::open_write, true, abort);
        // A form with no chunks takes no new chunk, and the file stays at its 12 bytes.
        file.AddChunk("id3 ", Filled(4, 1));
        EXPECT_EQ(file.GetChunkCount(), 0u);
    }
    EXPECT_EQ(ReadAll(empty).size(), 12u);

    const std::string path = Make(BuildForm({{"id3 ", Filled(3, 1)},
                                             {"ID3 ", Filled(4, 1)},
                                             {"data", Filled(4, 1)},
                                             {"id3 ", Filled(4, 1)}}));
    {
        SRiffChunkFile file(path.c_str(), SRiffChunkFile::open_write, true, abort);
        // Only the identifier that matches exactly in case is removed; "ID3 " and data remain.
        file.RemoveChunks("id3 ");
        EXPECT_EQ(file.GetChunkCount(), 2u);
        file.RemoveChunk(7);  // past the end: nothing
        file.RemoveChunk(0);
        file.RemoveChunk(0);
        // With every chunk gone, the form holds only its 4-byte type.
        EXPECT_EQ(file.GetFormSize(), 4u);
    }
    EXPECT_EQ(ReadAll(path), Text(std::string("RIFF\4\0\0\0WAVE", 12)));
}

TEST_F(RiffChunkFileTest, HelperBlockBehindAGrownRangeIsCutOff) {
    const std::string path = Make(BuildForm({{"fmt ", Filled(16, 1)}, {"id3 ", Filled(4, 1)}}, true,
                                            Text("ID3Helper and what follows")));
    {
        SRiffChunkFile file(path.c_str(), SRiffChunkFile::open_write, true, abort);
        // The trailing "ID3H" block behind the grown chunk is dropped: 12 + 24 for fmt + 8 + 100 =
        // 144 bytes.
        file.ReplaceChunkData(1, Filled(100, 2));
    }
    const bytes after = ReadAll(path);
    EXPECT_EQ(after.size(), 12u + 24 + 108);
    ExpectConsistent(after);
}

TEST_F(RiffChunkFileTest, GrowthBeyondThe32BitFormFailsBeforeAnyChange) {
    // A sparse file whose data chunk nearly fills the 32-bit form size.
    const std::string path = dir.file("huge.wav");
    bytes head = BuildForm({{"fmt ", Filled(16, 1)}});
    const uint32_t data_size = 0xFFFFFF00u;
    const bytes data_header = Text("data");
    head.insert(head.end(), data_header.begin(), data_header.end());
    PutU32(head, data_size, true);
    WriteAll(path, head);
    // truncate extends the file to its declared size without writing the data.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(head.size() + data_size)), 0);
    {
        SRiffChunkFile file(path.c_str(), SRiffChunkFile::open_write, true, abort);
        // Adding 520 more bytes would push the form size past 32 bits, so the call throws, and the
        // file size below shows nothing was resized.
        EXPECT_THROW(file.AddChunk("id3 ", Filled(512, 1)), pfc::exception_overflow);
    }
    EXPECT_EQ(std::filesystem::file_size(path), head.size() + data_size);
}

TEST_F(RiffChunkFileTest, WriterHoldsTheExclusiveLock) {
    const std::string path = Make(BuildForm({{"fmt ", Filled(16, 1)}}));
    SRiffChunkFile writer(path.c_str(), SRiffChunkFile::open_write, true, abort);
    // A second writer is refused while the first holds the lock, but a reader can still open the
    // file.
    EXPECT_THROW(SRiffChunkFile(path.c_str(), SRiffChunkFile::open_write, true, abort),
                 stream_io::exception_io_sharing_violation);
    SRiffChunkFile reader(path.c_str(), SRiffChunkFile::open_read, true, abort);
    EXPECT_EQ(reader.GetChunkCount(), 1u);
    writer.Close();
    EXPECT_NO_THROW(SRiffChunkFile(path.c_str(), SRiffChunkFile::open_write, true, abort));
}

// A failed space reservation (a full disk) stops a growing edit before any byte has changed.
TEST_F(RiffChunkFileTest, FailedReservationLeavesFileUntouched) {
    const bytes original =
        BuildForm({{"fmt ", Filled(16, 1)}, {"id3 ", Filled(10, 2)}, {"data", Filled(5000, 3)}});
    const std::string path = Make(original);
    auto disk = std::make_shared<stream_io::file_fs>();
    disk->open(path.c_str(), stream_io::file_fs::open_mode_write_existing, abort);
    // fail_resize_at = 1 makes the first resize fail, which is the reservation a growing edit
    // needs first.
    auto faulty = velora_test::faulty_file::wrap(disk, {.fail_resize_at = 1});
    SRiffChunkFile file(faulty, true);
    EXPECT_THROW(file.ReplaceChunkData(1, Filled(3000, 4)), stream_io::exception_io);
    EXPECT_THROW(file.AddChunk("LIST", Filled(30, 4)), stream_io::exception_io);
    // Both edits stop before any write is issued.
    EXPECT_EQ(faulty->bytes_written(), 0u);
    file.Close();
    EXPECT_EQ(ReadAll(path), original);
}

// Edits of chunks behind the audio never touch the audio, wherever a write fails.
TEST_F(RiffChunkFileTest, WriteFailuresBehindTheAudioLeaveTheAudioIntact) {
    const bytes audio = Filled(5000, 3);
    const bytes original = BuildForm({{"fmt ", Filled(16, 1)},
                                      {"data", audio},
                                      {"id3 ", Filled(10, 2)},
                                      {"LIST", Text("INFO")}});
    // The lambda answers true when the injected write failure fired and false when the edits ran
    // without it, or when the file came out too short to check.
    velora_test::sweep_until_clean([&](uint64_t n) {
        SCOPED_TRACE(n);
        const std::string path = Make(original);
        auto disk = std::make_shared<stream_io::file_fs>();
        disk->open(path.c_str(), stream_io::file_fs::open_mode_write_existing, abort);
        auto faulty = velora_test::faulty_file::wrap(disk, {.fail_write_at = n});
        try {
            SRiffChunkFile file(faulty, true);
            file.AppendChunk("id3 ", Filled(3000, 4));
            file.RemoveChunk(2);
            file.ReplaceChunkData(2, Filled(7, 1));
        } catch (const stream_io::exception_io&) {
        }
        disk->close();
        const bytes after = ReadAll(path);
        // Everything but the form size, up to the end of the audio.
        EXPECT_GE(after.size(), 44 + audio.size());
        if (after.size() < 44 + audio.size())
            return false;
        EXPECT_EQ(bytes(after.begin() + 8, after.begin() + 44 + audio.size()),
                  bytes(original.begin() + 8, original.begin() + 44 + audio.size()));
        if (!faulty->tripped()) {
            // The second id3 is appended, the first is removed, and the LIST data is replaced,
            // which leaves this order.
            EXPECT_EQ(ChunkNames(after),
                      (std::vector<std::string>{"fmt ", "data", "LIST", "id3 "}));
            return false;
        }
        return true;
    });
}

// Tags in front of the audio: the edit runs on a copy, and the original stays as it was
// whatever write of that copy fails.
TEST_F(RiffChunkFileTest, EditInFrontOfTheAudioRunsOnACopy) {
    const bytes original =
        BuildForm({{"fmt ", Filled(16, 1)}, {"LIST", Text("INFOabcd")}, {"data", Filled(9000, 3)}});
    const std::string path = Make(original);
    // LIST is the tag chunk, and it sits in front of data, so EditChunkFile must work on a copy.
    const auto is_tag = [](SRiffChunkFile& file, uint32_t i) {
        return file.GetChunkName(i) == "LIST";
    };
    const auto edit = [](SRiffChunkFile& file) {
        file.AppendChunk("LIST", Text("INFOnew!"));
        file.RemoveChunk(1);
    };
    velora_test::sweep_until_clean([&](uint64_t n) {
        SCOPED_TRACE(n);
        velora_test::fault_injector faults({.fail_write_at = n});
        int wrapped = 0;
        // Only the second file opened, the copy, gets the injected faults; wrapped counts how many
        // files were opened.
        riff_chunk_file_testing::set_file_wrapper([&](std::shared_ptr<stream_io::file> inner) {
            // The first file is the original (only read); the second is the copy.
            return ++wrapped == 1 ? inner : faults.wrap(inner);
        });
        bool failed = false;
        try {
            riff_chunk_file::EditChunkFile(
                path.c_str(), true, abort, is_tag, [](SRiffChunkFile&) {}, edit);
        } catch (const stream_io::exception_io&) {
            failed = true;
        }
        // The wrapper is reset so that files opened later are not wrapped.
        riff_chunk_file_testing::set_file_wrapper({});
        EXPECT_EQ(wrapped, 2);
        if (failed) {
            // When a write of the copy fails, the original must be unchanged byte for byte.
            EXPECT_EQ(ReadAll(path), original);
            return true;
        }
        EXPECT_FALSE(faults.tripped());
        const bytes after = ReadAll(path);
        // The new LIST is appended after data and the old one is removed, so the tag ends up
        // behind the audio.
        EXPECT_EQ(ChunkNames(after), (std::vector<std::string>{"fmt ", "data", "LIST"}));
        EXPECT_EQ(FindChunk(after, "data"), Filled(9000, 3));
        EXPECT_EQ(FindChunk(after, "LIST"), Text("INFOnew!"));
        ExpectConsistent(after);
        return false;
    });
    // No temporary file is left beside the target.
    EXPECT_TRUE(velora_test::folder_holds_exactly(dir.path(), {"test.wav"}));
}

}  // namespace
