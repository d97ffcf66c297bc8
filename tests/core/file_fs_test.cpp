/*
 * Tests file_fs, the disk-backed stream_io::file, against real files in a temporary folder. Mode 0
 * reads without a lock. Modes 1 and 2 write under a lock that refuses other writers, and mode 2
 * also empties the file; no mode creates a missing file. The tests pin these behaviours: a lock
 * refusal comes before any truncation, and failed writes and resizes keep the position. get_size
 * reports what is on disk.
 */
#include "core/file_fs.h"
#include "support/faulty_file.h"
#include "support/lock_holder.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <string>
#include <vector>

namespace {

using stream_io::file_fs;
using velora_test::read_whole_file;
using velora_test::write_whole_file;

class FileFs : public ::testing::Test {
protected:
    std::string make_file(const std::string& name, const std::string& content) {
        const std::string path = folder.file(name);
        write_whole_file(path, content);
        return path;
    }

    velora_test::temp_folder folder;
    velora_io::abort_callback_impl abort;
};

TEST_F(FileFs, OpenOfMissingPathIsAnIoError) {
    file_fs file;
    try {
        file.open(folder.file("missing.flac").c_str(), 0, abort);
        FAIL() << "opened a missing file";
    } catch (const stream_io::exception_io& e) {
        EXPECT_STREQ(e.what(), "I/O error");
    }
    EXPECT_FALSE(file.is_open());
    // Mode 2 does not create the missing file either.
    EXPECT_THROW(file.open(folder.file("missing.flac").c_str(), 2, abort), stream_io::exception_io);
    EXPECT_TRUE(folder.entries().empty());  // no mode creates a file
}

TEST_F(FileFs, AbortIsCheckedBeforeOpening) {
    const std::string path = make_file("a.mp3", "content");
    file_fs file;
    // Since abort is checked before opening, the mode 2 open throws before it can empty the file,
    // as the unchanged content shows.
    velora_test::counting_abort aborting(1);
    EXPECT_THROW(file.open(path.c_str(), 2, aborting), velora_io::exception_aborted);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(read_whole_file(path), "content");
}

TEST_F(FileFs, SecondWriterInThisProcessIsRefused) {
    const std::string path = make_file("a.mp3", "content");
    file_fs writer;
    writer.open(path.c_str(), file_fs::open_mode_write_existing, abort);
    EXPECT_TRUE(writer.holds_lock());

    for (int mode : {1, 2}) {
        file_fs second;
        try {
            // Both writing modes are refused while this process's writer holds the lock, and mode
            // 2 is refused without emptying the file.
            second.open(path.c_str(), mode, abort);
            FAIL() << "mode " << mode << " opened a locked file";
        } catch (const stream_io::exception_io_sharing_violation& e) {
            EXPECT_STREQ(e.what(), "File is already in use");
        }
        EXPECT_FALSE(second.is_open());
    }
    EXPECT_EQ(read_whole_file(path), "content");

    file_fs reader;  // reading needs no lock
    EXPECT_NO_THROW(reader.open(path.c_str(), 0, abort));
    EXPECT_FALSE(reader.holds_lock());

    writer.close();
    file_fs later;
    EXPECT_NO_THROW(later.open(path.c_str(), 1, abort));
}

TEST_F(FileFs, LockHeldByAnotherProcessRefusesWritersAndKeepsTheContent) {
    const std::string path = make_file("a.flac", "precious audio");
    // A lock held by another process is refused the same way, and mode 2 still leaves the content
    // intact.
    velora_test::lock_holder other(path);
    ASSERT_TRUE(other.holds());
    for (int mode : {1, 2}) {
        file_fs file;
        EXPECT_THROW(file.open(path.c_str(), mode, abort),
                     stream_io::exception_io_sharing_violation)
            << "mode " << mode;
        EXPECT_FALSE(file.is_open());
        EXPECT_EQ(read_whole_file(path), "precious audio") << "mode " << mode;
    }
    other.release();
    file_fs file;
    file.open(path.c_str(), 2, abort);
    // Once the lock is released, mode 2 empties the file.
    EXPECT_EQ(file.get_size(abort), 0u);
    EXPECT_EQ(read_whole_file(path), "");
}

TEST_F(FileFs, ReadAndWriteAtThePosition) {
    const std::string path = make_file("a.wav", "0123456789");
    file_fs file;
    file.open(path.c_str(), 1, abort);
    char buffer[8];
    EXPECT_EQ(file.read(buffer, 4, abort), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    file.write("ab", 2, abort);
    EXPECT_EQ(file.get_position(abort), 6u);
    // At position 6 of 10 only four bytes remain.
    EXPECT_EQ(file.read(buffer, 8, abort), 4u);  // short at the end
    EXPECT_EQ(file.read(buffer, 8, abort), 0u);
    file.write("XY", 2, abort);  // appends
    EXPECT_EQ(file.get_size(abort), 12u);
    EXPECT_EQ(read_whole_file(path), "0123ab6789XY");
    EXPECT_STREQ(file.get_path(), path.c_str());
    EXPECT_EQ(velora_test::descriptor_is_close_on_exec(path), std::optional<bool>(true));
    EXPECT_TRUE(file.can_seek());
    EXPECT_FALSE(file.is_in_memory());
}

TEST_F(FileFs, SeekUpToTheSizeOnly) {
    const std::string path = make_file("a.wav", "0123456789");
    file_fs file;
    file.open(path.c_str(), 0, abort);
    file.seek(10, abort);
    EXPECT_EQ(file.get_position(abort), 10u);
    try {
        file.seek(11, abort);
        FAIL() << "seek past the end accepted";
    } catch (const stream_io::exception_io_seek_out_of_range& e) {
        EXPECT_STREQ(e.what(), "Seek offset out of range");
    }
    EXPECT_EQ(file.get_position(abort), 10u);
    file.reopen(abort);
    EXPECT_EQ(file.get_position(abort), 0u);
}

TEST_F(FileFs, ResizeGrowsWithZerosAndClampsThePosition) {
    const std::string path = make_file("a.wav", "0123456789");
    file_fs file;
    file.open(path.c_str(), 1, abort);
    file.seek(8, abort);
    file.resize(4, abort);
    EXPECT_EQ(file.get_position(abort), 4u);
    EXPECT_EQ(file.get_size(abort), 4u);
    file.resize(7, abort);
    EXPECT_EQ(file.get_size(abort), 7u);
    EXPECT_EQ(file.get_position(abort), 4u);
    EXPECT_EQ(read_whole_file(path), std::string("0123\0\0\0", 7));
    char buffer[4];
    EXPECT_EQ(file.read(buffer, 4, abort), 3u);
}

TEST_F(FileFs, FailedResizeThrowsAndKeepsThePosition) {
    const std::string path = make_file("a.wav", "0123456789");
    file_fs file;
    file.open(path.c_str(), 0, abort);  // read-only: truncation is refused
    file.seek(5, abort);
    // Both shrinking and growing fail on a read-only descriptor and are reported as
    // seek_out_of_range.
    EXPECT_THROW(file.resize(2, abort), stream_io::exception_io_seek_out_of_range);
    EXPECT_THROW(file.resize(20, abort), stream_io::exception_io_seek_out_of_range);
    EXPECT_EQ(file.get_position(abort), 5u);
    EXPECT_EQ(read_whole_file(path), "0123456789");
}

TEST_F(FileFs, FailedWriteThrowsAndKeepsThePosition) {
    const std::string path = make_file("a.wav", "0123456789");
    file_fs file;
    file.open(path.c_str(), 0, abort);
    file.seek(3, abort);
    // A write through a descriptor opened in mode 0 fails and leaves both position and content
    // unchanged.
    EXPECT_THROW(file.write("x", 1, abort), stream_io::exception_io);
    EXPECT_EQ(file.get_position(abort), 3u);
    EXPECT_EQ(read_whole_file(path), "0123456789");
}

// A full disk, simulated by the file-size limit: the write stops part-way.
TEST_F(FileFs, WriteThatHitsTheSizeLimitThrowsAndKeepsThePosition) {
    const std::string path = make_file("a.wav", "");
    file_fs file;
    file.open(path.c_str(), 1, abort);
    const std::string block(6000, 'a');
    file.write(block.data(), block.size(), abort);
    EXPECT_EQ(file.get_size(abort), 6000u);

    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Ignoring SIGXFSZ makes the over-limit write fail with an error instead of ending the
    // process. Both the limit and the handler are restored before any expectation runs.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 10000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    bool threw = false;
    try {
        // Another 6000 bytes from position 6000 pass the 10000 limit, so 4000 reach the disk
        // before the write fails.
        file.write(block.data(), block.size(), abort);
    } catch (const stream_io::exception_io&) {
        threw = true;
    }
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_TRUE(threw);
    EXPECT_EQ(file.get_position(abort), 6000u);
    // The size follows what reached the disk, not what the object last knew.
    EXPECT_EQ(file.get_size(abort), 10000u);
    file.write("end", 3, abort);  // the position was right: this lands after the first block
    const std::string content = read_whole_file(path);
    EXPECT_EQ(content.substr(6000, 3), "end");
}

TEST_F(FileFs, ModeTwoEmptiesAnUnlockedFile) {
    const std::string path = make_file("a.ogg", "old content");
    file_fs file;
    file.open(path.c_str(), file_fs::open_mode_write_truncate, abort);
    EXPECT_EQ(file.get_size(abort), 0u);
    file.write("new", 3, abort);
    file.close();
    EXPECT_EQ(read_whole_file(path), "new");
}

TEST_F(FileFs, ReopeningAnotherPathStartsAtZeroAndReleasesTheLock) {
    const std::string first = make_file("a.ogg", "0123456789");
    const std::string second = make_file("b.ogg", "abcdef");
    file_fs file;
    file.open(first.c_str(), 1, abort);
    file.seek(8, abort);
    // Opening a second path on the same object resets the position to 0 and releases the first
    // file's lock, as the later writer shows.
    file.open(second.c_str(), 0, abort);
    EXPECT_EQ(file.get_position(abort), 0u);
    char buffer[2];
    file.read(buffer, 2, abort);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    file_fs other;
    EXPECT_NO_THROW(other.open(first.c_str(), 1, abort));
}

TEST_F(FileFs, SizeOfAClosedFileIsLoggedAndUnknown) {
    velora_test::log_capture log;
    file_fs file;
    try {
        file.get_size(abort);
        FAIL() << "closed file has a size";
    } catch (const stream_io::exception_io_no_length& e) {
        EXPECT_STREQ(e.what(), "Length of object is unknown");
    }
    // get_size on a never-opened file logs EBADF as the error code and throws
    // exception_io_no_length.
    EXPECT_EQ(log.lines, std::vector<std::string>{"Error when requesting length of object: '" +
                                                  std::to_string(EBADF) + "'."});
}

}  // namespace
