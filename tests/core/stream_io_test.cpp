/*
 * Unit tests for the observable behaviour of the stream I/O layer. They cover exception texts and
 * their hierarchy, seek modes, the base reader's chunked skip, and bulk transfer between a reader
 * and a writer. They also cover the in-memory temp file, the range-limited window over a shared
 * file, and the memory-backed readers and writers. Two helpers build a temp file holding given
 * text and read a file back whole, and two recording classes let tests assert the exact size of
 * every read request and write call. Each test builds its own objects and abort callback, so tests
 * share no state.
 */
#include "core/stream_io.h"
#include "core/file_memory.h"
#include "core/file_range.h"
#include "core/stream_memory.h"
#include "support/faulty_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using stream_io::t_filesize;
using stream_io::t_size;

// Builds an in-memory file holding the given bytes and rewinds it to 0 so callers read from the
// start. The write must come before the seek because the temp file appends at its end whatever the
// position, as WritesAppendWhateverThePosition shows.
std::shared_ptr<stream_io::filetempmem_v2> memory_file(const std::string& content) {
    velora_io::abort_callback_impl abort;
    auto file = std::make_shared<stream_io::filetempmem_v2>();
    file->write(content.data(), content.size(), abort);
    file->seek(0, abort);
    return file;
}

// Rewinds, sizes the buffer from get_size and then uses read_object, which throws truncation if
// fewer bytes arrive than the reported size. The file's position is left at its end.
std::string read_all(stream_io::file& file) {
    velora_io::abort_callback_impl abort;
    file.seek(0, abort);
    std::string content(file.get_size(abort), '\0');
    file.read_object(content.data(), content.size(), abort);
    return content;
}

// A reader that records the size of every read it is asked for.
class recording_reader : public stream_io::stream_reader {
public:
    explicit recording_reader(std::string data) : data_(std::move(data)) {}
    // Checks abort before recording, so an aborted call leaves no entry in requests. It serves at
    // most what remains and returns 0 once the data is spent.
    t_size read(void* buffer, t_size count, velora_io::abort_callback& abort) override {
        abort.check();
        requests.push_back(count);
        // The subtraction cannot underflow because position_ grows only by bytes actually copied,
        // so it never passes data_.size().
        const t_size n = std::min<t_size>(count, data_.size() - position_);
        std::memcpy(buffer, data_.data() + position_, n);
        position_ += n;
        return n;
    }
    // Every requested count in call order, including requests answered short or with zero bytes.
    std::vector<t_size> requests;

private:
    std::string data_;
    t_size position_ = 0;
};

// Captures every write: sizes keeps each call's count so tests can check block boundaries, and
// data keeps the concatenated bytes. It ignores abort, so any abort in a transfer comes from the
// reader or the transfer loop.
class recording_writer : public stream_io::stream_writer {
public:
    void write(const void* buffer, t_size count, velora_io::abort_callback&) override {
        sizes.push_back(count);
        data.append(static_cast<const char*>(buffer), count);
    }
    std::vector<t_size> sizes;
    std::string data;
};

// Each row throws one exception type and gives its what() text and whether it derives from
// exception_io_data. The truncation row shows the derived type keeps its parent's text.
TEST(StreamIoExceptions, TextsAndFamily) {
    struct row {
        std::function<void()> raise;
        const char* text;
        bool is_data;
    };
    const row rows[] = {
        {[] { throw stream_io::exception_io(); }, "I/O error", false},
        {[] { throw stream_io::exception_io_data(); }, "Unsupported format or corrupted file",
         true},
        {[] { throw stream_io::exception_io_data_truncation(); },
         "Unsupported format or corrupted file", true},
        {[] { throw stream_io::exception_io_denied(); }, "Access denied", false},
        {[] { throw stream_io::exception_io_seek_out_of_range(); }, "Seek offset out of range",
         false},
        {[] { throw stream_io::exception_io_object_not_seekable(); }, "Object is not seekable",
         false},
        {[] { throw stream_io::exception_io_no_length(); }, "Length of object is unknown", false},
        {[] { throw stream_io::exception_io_sharing_violation(); }, "File is already in use",
         false},
    };
    // ADD_FAILURE is reached only when the lambda returns without throwing, because a match ends
    // with continue. An exception outside the exception_io family escapes the loop and gtest
    // reports it.
    for (const row& r : rows) {
        try {
            r.raise();
        } catch (const stream_io::exception_io& e) {
            EXPECT_STREQ(e.what(), r.text);
            EXPECT_EQ(dynamic_cast<const stream_io::exception_io_data*>(&e) != nullptr, r.is_data)
                << r.text;
            continue;
        }
        ADD_FAILURE() << "not an exception_io: " << r.text;
    }
}

// Traces a 10-byte file: -4 from the end gives 6, -2 from the current position gives 4, and 3 from
// the start gives 3. An unknown mode value throws exception_io_data and must leave the position at
// 3.
TEST(StreamIoFile, SeekExModes) {
    velora_io::abort_callback_impl abort;
    auto file = memory_file("0123456789");
    file->seek_ex(-4, stream_io::seek_from_eof, abort);
    EXPECT_EQ(file->get_position(abort), 6u);
    file->seek_ex(-2, stream_io::seek_from_current, abort);
    EXPECT_EQ(file->get_position(abort), 4u);
    file->seek_ex(3, stream_io::seek_from_beginning, abort);
    EXPECT_EQ(file->get_position(abort), 3u);
    try {
        file->seek_ex(0, 3, abort);
        FAIL() << "mode 3 accepted";
    } catch (const stream_io::exception_io_data& e) {
        EXPECT_STREQ(e.what(), "Unsupported format or corrupted file");
    }
    EXPECT_EQ(file->get_position(abort), 3u);
}

// The base skip reads through a buffer in pieces of at most 256 bytes, so 600 is 256 + 256 + 88. A
// second skip of 600 with 400 left asks for 256 and gets 256, then asks for 256, gets 144 and
// stops on the short read.
TEST(StreamIoReader, BaseSkipReadsSmallChunksAndStopsAtTheEnd) {
    velora_io::abort_callback_impl abort;
    recording_reader reader(std::string(1000, 'x'));
    EXPECT_EQ(reader.skip(600, abort), 600u);
    EXPECT_EQ(reader.requests, (std::vector<t_size>{256, 256, 88}));
    reader.requests.clear();
    EXPECT_EQ(reader.skip(600, abort), 400u);  // only 400 left
    EXPECT_EQ(reader.requests, (std::vector<t_size>{256, 256}));
    // With nothing left, skip_object turns the short skip into a truncation exception.
    EXPECT_THROW(reader.skip_object(1, abort), stream_io::exception_io_data_truncation);
}

// Asking for 10 bytes at position 6 yields only 4. The test requires those 4 to land in the buffer
// and the position to reach the end before the throw, unlike the memblock reader in
// MemblockObjectsCheckBeforeConsuming.
TEST(StreamIoReader, ReadObjectShortConsumesWhatIsThereThenThrows) {
    velora_io::abort_callback_impl abort;
    auto file = memory_file("0123456789");
    file->seek(6, abort);
    char buffer[10];
    EXPECT_THROW(file->read_object(buffer, 10, abort), stream_io::exception_io_data_truncation);
    EXPECT_EQ(file->get_position(abort), 10u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
}

// read_string_raw consumes exactly the requested count, but the returned text stops at the first
// zero byte. Here 8 bytes give "ab" and position 8, leaving the ninth byte unread.
TEST(StreamIoReader, ReadStringRawStopsTheTextAtZeroButConsumesAll) {
    velora_io::abort_callback_impl abort;
    const char bytes[] = {'a', 'b', 0, 'c', 'd', 'e', 'f', 'g', 'h'};
    stream_io::stream_reader_memblock_ref reader(bytes, sizeof(bytes));
    pfc::stringLite text = reader.read_string_raw(8, abort);
    EXPECT_TRUE(text.equals("ab"));
    EXPECT_EQ(text.get_length(), 2u);
    EXPECT_EQ(reader.get_position(), 8u);

    stream_io::stream_reader_memblock_ref whole("abcd", 4);
    EXPECT_TRUE(whole.read_string_raw(4, abort).equals("abcd"));
    // Once all four bytes are consumed, a further 1-byte request throws rather than returning an
    // empty string.
    EXPECT_THROW(whole.read_string_raw(1, abort), stream_io::exception_io_data_truncation);
}

// With 2 MiB + 5 bytes and a 3 MiB limit, the transfer copies everything in requests of at most 1
// MiB. It ends when the reader comes back short, so the last write carries the 5 leftover bytes.
TEST(StreamIoTransfer, CopiesInBlocksOfAtMostOneMebibyte) {
    velora_io::abort_callback_impl abort;
    const std::string source_bytes = velora_test::pattern_bytes(2 * 1024 * 1024 + 5);
    recording_reader source(source_bytes);
    recording_writer destination;
    EXPECT_EQ(stream_io::file::g_transfer(source, destination, 3 * 1024 * 1024, abort),
              source_bytes.size());
    EXPECT_EQ(destination.data, source_bytes);
    for (t_size request : source.requests) EXPECT_LE(request, 1024u * 1024u);
    EXPECT_EQ(destination.sizes.back(), 5u);  // exactly what was read

    // g_transfer_object demands the full 3 MiB, but only 2 MiB + 5 exist, so it throws truncation.
    recording_reader again(source_bytes);
    recording_writer sink;
    EXPECT_THROW(stream_io::file::g_transfer_object(again, sink, 3 * 1024 * 1024, abort),
                 stream_io::exception_io_data_truncation);

    // With a limit below the block size, the single request is the limit itself, 3, not a full
    // block.
    recording_reader small("hello");
    recording_writer small_sink;
    EXPECT_EQ(stream_io::file::g_transfer(small, small_sink, 3, abort), 3u);
    EXPECT_EQ(small.requests, (std::vector<t_size>{3}));
}

// The test expects exactly one full block, 1 MiB, to reach the writer before the abort exception
// stops the second block.
TEST(StreamIoTransfer, AbortStopsBeforeTheNextBlock) {
    recording_reader source(velora_test::pattern_bytes(3 * 1024 * 1024));
    recording_writer destination;
    velora_test::counting_abort abort(3);  // the loop and the reader check once per block
    EXPECT_THROW(stream_io::file::g_transfer(source, destination, 3 * 1024 * 1024, abort),
                 velora_io::exception_aborted);
    EXPECT_EQ(destination.data.size(), 1024u * 1024u);
}

// A file whose size is unknown and that cannot seek.
class stream_only_file : public stream_io::filetempmem_v2 {
public:
    // filesize_invalid is the value get_size_ex turns into exception_io_no_length.
    t_filesize get_size(velora_io::abort_callback&) override { return stream_io::filesize_invalid; }
    bool can_seek() override { return false; }
};

// get_size_ex and ensure_seekable turn an unknown size and a refusal to seek into exceptions, and
// the memory file passes both checks.
TEST(StreamIoFile, SizeHelpers) {
    velora_io::abort_callback_impl abort;
    stream_only_file unknown;
    EXPECT_THROW(unknown.get_size_ex(abort), stream_io::exception_io_no_length);
    EXPECT_THROW(unknown.ensure_seekable(), stream_io::exception_io_object_not_seekable);

    auto file = memory_file("0123456789");
    EXPECT_NO_THROW(file->ensure_seekable());
    EXPECT_EQ(file->get_size_ex(abort), 10u);
    file->truncate(20, abort);  // longer than the file: untouched
    EXPECT_EQ(file->get_size(abort), 10u);
    // Shrinking to 4 keeps the first four bytes, and read_all then reads exactly those.
    file->truncate(4, abort);
    EXPECT_EQ(read_all(*file), "0123");
}

// The temp file ignores the position on write: after seek(0), "de" still goes after "abc", giving
// size 5 and position 5.
TEST(StreamIoMemoryFile, WritesAppendWhateverThePosition) {
    velora_io::abort_callback_impl abort;
    stream_io::filetempmem_v2 file;
    file.write("abc", 3, abort);
    file.seek(0, abort);
    file.write("de", 2, abort);
    EXPECT_EQ(file.get_size(abort), 5u);
    EXPECT_EQ(file.get_position(abort), 5u);
    EXPECT_EQ(read_all(file), "abcde");
}

// Seeking past the end clamps to the size instead of throwing, so 11 becomes 10, and a read there
// returns 0. close empties the file but leaves it usable for new writes.
TEST(StreamIoMemoryFile, SeekClampsAndCloseEmpties) {
    velora_io::abort_callback_impl abort;
    auto file = memory_file("0123456789");
    file->seek(11, abort);
    EXPECT_EQ(file->get_position(abort), 10u);
    char byte;
    EXPECT_EQ(file->read(&byte, 1, abort), 0u);
    EXPECT_TRUE(file->is_in_memory());
    EXPECT_STREQ(file->get_path(), "temp://");
    file->close();
    EXPECT_EQ(file->get_size(abort), 0u);
    EXPECT_EQ(file->get_position(abort), 0u);
    file->write("x", 1, abort);
    EXPECT_EQ(read_all(*file), "x");
}

// Shrinking to 3 pulls the position back from 8 to 3. Growing to 6 then fills bytes 3 to 5 with
// zeros rather than restoring the old bytes.
TEST(StreamIoMemoryFile, ResizeZeroFillsGrowthAndClampsPosition) {
    velora_io::abort_callback_impl abort;
    auto file = memory_file("0123456789");
    file->seek(8, abort);
    file->resize(3, abort);
    EXPECT_EQ(file->get_position(abort), 3u);
    file->resize(6, abort);
    EXPECT_EQ(read_all(*file), std::string("012\0\0\0", 6));
}

// Abort is checked before any work, so the failed read and seek both leave the position at 0.
TEST(StreamIoMemoryFile, AbortIsCheckedBeforeReading) {
    auto file = memory_file("0123456789");
    velora_test::counting_abort aborting(1);
    char buffer[4];
    EXPECT_THROW(file->read(buffer, 4, aborting), velora_io::exception_aborted);
    EXPECT_THROW(file->seek(2, aborting), velora_io::exception_aborted);
    velora_io::abort_callback_impl abort;
    EXPECT_EQ(file->get_position(abort), 0u);
}

// A 5-byte window starting at inner offset 2 maps its positions 0 to 4 onto inner bytes 2 to 6. It
// keeps its own position, so moving the inner file between calls does not change what it reads.
// Seeking past its size, 6 > 5, throws instead of clamping.
TEST(StreamIoWindow, ReadsOnlyItsRange) {
    velora_io::abort_callback_impl abort;
    auto inner = memory_file("0123456789");
    auto window = stream_io::file_rangelimited::g_create(inner, 2, 5, abort);
    EXPECT_EQ(window->get_size(abort), 5u);
    EXPECT_STREQ(window->get_path(), "range://");
    char buffer[10] = {};
    EXPECT_EQ(window->read(buffer, 10, abort), 5u);
    EXPECT_EQ(std::string(buffer, 5), "23456");
    EXPECT_EQ(window->get_position(abort), 5u);
    window->seek(1, abort);
    // Someone else moves the shared inner file: the window still reads its own bytes.
    inner->seek(9, abort);
    EXPECT_EQ(window->read(buffer, 2, abort), 2u);
    EXPECT_EQ(std::string(buffer, 2), "34");
    EXPECT_THROW(window->seek(6, abort), stream_io::exception_io_seek_out_of_range);
}

// The window spans inner bytes 50 to 149 of a 200-byte file. A write at window position 100 would
// leave the window and is denied, resizing to anything but the full 100 is denied, and closing the
// window leaves the inner file intact.
TEST(StreamIoWindow, WritesAndResizesStayInside) {
    velora_io::abort_callback_impl abort;
    auto inner = std::make_shared<stream_io::filetempmem_v2>();
    const std::string zeros(200, '.');
    inner->write(zeros.data(), zeros.size(), abort);
    auto window = stream_io::file_rangelimited::g_create(inner, 50, 100, abort);
    window->seek(100, abort);
    try {
        window->write("x", 1, abort);
        FAIL() << "write past the window accepted";
    } catch (const stream_io::exception_io_denied& e) {
        EXPECT_STREQ(e.what(), "Access denied");
    }
    EXPECT_THROW(window->resize(99, abort), stream_io::exception_io_denied);
    EXPECT_NO_THROW(window->resize(100, abort));
    window->close();
    EXPECT_EQ(inner->get_size(abort), 200u);  // the inner file stays open and whole
}

// Built directly rather than through g_create, the window is not placed on the inner file until
// reopen, so read throws exception_io before it. After reopen, reading starts at inner offset 2.
TEST(StreamIoWindow, UnplacedWindowRefusesToRead) {
    velora_io::abort_callback_impl abort;
    stream_io::file_rangelimited window(memory_file("0123456789"), 2, 5);
    char byte;
    EXPECT_THROW(window.read(&byte, 1, abort), stream_io::exception_io);
    window.reopen(abort);
    EXPECT_EQ(window.read(&byte, 1, abort), 1u);
    EXPECT_EQ(byte, '2');
}

// Memblock object calls check the remaining count first: with 4 left, read_object(5) and
// skip_object(5) throw and leave the position at 6. Plain read and skip return what is there, 4
// and then 0.
TEST(StreamIoMemoryReaders, MemblockObjectsCheckBeforeConsuming) {
    velora_io::abort_callback_impl abort;
    stream_io::stream_reader_memblock_ref reader("0123456789", 10);
    reader.skip_object(6, abort);
    char buffer[8];
    EXPECT_THROW(reader.read_object(buffer, 5, abort), stream_io::exception_io_data_truncation);
    EXPECT_EQ(reader.get_position(), 6u);
    EXPECT_THROW(reader.skip_object(5, abort), stream_io::exception_io_data_truncation);
    EXPECT_EQ(reader.get_position(), 6u);
    EXPECT_EQ(reader.read(buffer, 8, abort), 4u);
    EXPECT_EQ(reader.skip(3, abort), 0u);
}

// The limit of 6 caps the inner reader: 4 bytes are read, a skip of 5 gets only the 2 left, and
// later reads return 0. The inner reader therefore stops at 6.
TEST(StreamIoMemoryReaders, LimitedReaderPassesAtMostItsCount) {
    velora_io::abort_callback_impl abort;
    stream_io::stream_reader_memblock_ref inner("0123456789", 10);
    stream_io::stream_reader_limited_ref limited(inner, 6);
    char buffer[10];
    EXPECT_EQ(limited.read(buffer, 4, abort), 4u);
    EXPECT_EQ(limited.skip(5, abort), 2u);
    EXPECT_EQ(limited.read(buffer, 4, abort), 0u);
    EXPECT_EQ(limited.get_remaining(), 0u);
    EXPECT_EQ(inner.get_position(), 6u);
}

// simple doubles its capacity from 1 as bytes arrive one at a time, giving 1, 2, 4, 4, 8. The
// append writers add to existing content, as the leading '>' shows. Each writer checks abort
// before touching storage, so the failed writes leave sizes 5, 5 and 3.
TEST(StreamIoMemoryWriters, AppendAndCheckAbort) {
    velora_io::abort_callback_impl abort;
    stream_io::stream_writer_buffer_simple simple;
    std::vector<t_size> capacities;
    for (char c : std::string("abcde")) {
        simple.write(&c, 1, abort);
        capacities.push_back(simple.get_capacity());
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(simple.get_ptr()), simple.get_size()),
              "abcde");
    EXPECT_EQ(capacities, (std::vector<t_size>{1, 2, 4, 4, 8}));

    std::vector<unsigned char> exact;
    stream_io::stream_writer_buffer_append_ref_t<> exact_writer(exact);
    exact_writer.write("abc", 3, abort);
    exact_writer.write("de", 2, abort);
    EXPECT_EQ(std::string(exact.begin(), exact.end()), "abcde");

    std::vector<unsigned char> growing{'>'};
    stream_io::stream_writer_vector_append_ref_t<> vector_writer(growing);
    vector_writer.write("ab", 2, abort);
    EXPECT_EQ(std::string(growing.begin(), growing.end()), ">ab");

    velora_test::counting_abort aborting(1);
    EXPECT_THROW(simple.write("x", 1, aborting), velora_io::exception_aborted);
    EXPECT_THROW(exact_writer.write("x", 1, aborting), velora_io::exception_aborted);
    EXPECT_THROW(vector_writer.write("x", 1, aborting), velora_io::exception_aborted);
    EXPECT_EQ(simple.get_size(), 5u);
    EXPECT_EQ(exact.size(), 5u);
    EXPECT_EQ(growing.size(), 3u);
}

// appended_size throws bad_alloc when the sum passes the t_size maximum: max-3 plus 3 is exactly
// max, while max-2 plus 3 overflows. The temp file's write throws on an overflowing length before
// its size changes, so it stays 3.
TEST(StreamIoMemoryWriters, SizeOverflowIsOutOfMemory) {
    EXPECT_THROW(stream_io::appended_size(~t_size(0) - 2, 3), std::bad_alloc);
    EXPECT_EQ(stream_io::appended_size(~t_size(0) - 3, 3), ~t_size(0));
    velora_io::abort_callback_impl abort;
    stream_io::filetempmem_v2 file;
    file.write("abc", 3, abort);
    EXPECT_THROW(file.write("x", ~t_size(0) - 1, abort), std::bad_alloc);
    EXPECT_EQ(file.get_size(abort), 3u);
}

}  // namespace
