/*
 * Tests file_cached, a read cache placed in front of another stream_io::file. recording_file is
 * the inner file: it serves a string and logs each read size, seek target, reopen and close, so
 * tests can assert exactly what the cache asked for. Block reads start at 4096 bytes and double up
 * to a maximum. Seeks inside the block stay in memory, short forward gaps are read through and
 * long ones become seeks. A far seek starts blocks small again. Writes and resizes pass through to
 * the inner file. A memory file is returned as is, and an unseekable inner file allows only
 * forward movement.
 */
#include "core/file_cached.h"
#include "core/file_fs.h"
#include "core/file_memory.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using stream_io::t_filesize;
using stream_io::t_size;

// An inner file over a string that records what the cache asks of it.
class recording_file : public stream_io::file {
public:
    recording_file(std::string data, bool seekable) : data_(std::move(data)), seekable_(seekable) {}

    // abort is checked first so that cancellation reaches the cache through the inner file. A read
    // answers at most what remains after position_.
    t_size read(void* buffer, t_size count, velora_io::abort_callback& abort) override {
        abort.check();
        read_sizes.push_back(count);
        const t_size n = std::min<t_size>(count, data_.size() - position_);
        std::memcpy(buffer, data_.data() + position_, n);
        position_ += n;
        return n;
    }
    void write(const void* buffer, t_size count, velora_io::abort_callback&) override {
        if (position_ + count > data_.size())
            data_.resize(position_ + count);
        std::memcpy(data_.data() + position_, buffer, count);
        position_ += count;
    }
    t_filesize get_size(velora_io::abort_callback&) override { return data_.size(); }
    t_filesize get_position(velora_io::abort_callback&) override { return position_; }
    void resize(t_filesize size, velora_io::abort_callback&) override {
        data_.resize(size);
        position_ = std::min<t_filesize>(position_, size);
    }
    void seek(t_filesize position, velora_io::abort_callback&) override {
        // The throw here makes any seek the cache sends to an unseekable file surface as the
        // exception the tests expect.
        if (!seekable_)
            throw stream_io::exception_io_object_not_seekable();
        seeks.push_back(position);
        position_ = position;
    }
    bool can_seek() override { return seekable_; }
    // Only the position resets, and reopens counts the calls so a test can see the cache forwarded
    // them.
    void reopen(velora_io::abort_callback&) override {
        position_ = 0;
        ++reopens;
    }
    void close() override { closed = true; }
    const char* get_path() override { return "inner://"; }

    const std::string& data() const { return data_; }
    std::vector<t_size> read_sizes;
    std::vector<t_filesize> seeks;
    int reopens = 0;
    bool closed = false;

private:
    std::string data_;
    t_filesize position_ = 0;
    bool seekable_;
};

class FileCached : public ::testing::Test {
protected:
    std::shared_ptr<stream_io::file> cache_over(std::shared_ptr<recording_file> file,
                                                t_size max_block = 65536) {
        return stream_io::file_cached::g_create(file, abort, max_block);
    }

    std::string read_bytes(stream_io::file& file, t_size count) {
        std::string bytes(count, '\0');
        bytes.resize(file.read(bytes.data(), count, abort));
        return bytes;
    }

    // 300000 bytes is enough that far seeks and 0x20001-byte skips land inside the content.
    const std::string content = velora_test::pattern_bytes(300000);
    velora_io::abort_callback_impl abort;
};

TEST_F(FileCached, MemoryFileIsReturnedItself) {
    auto memory = std::make_shared<stream_io::filetempmem_v2>();
    EXPECT_EQ(stream_io::file_cached::g_create(memory, abort, 4096), memory);
}

TEST_F(FileCached, BlocksStartAt4096AndDoubleUpToTheMaximum) {
    auto inner = std::make_shared<recording_file>(content, true);
    auto cache = cache_over(inner, 20000);
    std::string all;
    // Twelve reads of 3000 cover 36000 bytes. Blocks of 4096, 8192 and 16384 reach 28672, and one
    // more block, capped at 20000 instead of 32768, reaches 48672.
    for (int i = 0; i < 12; ++i) all += read_bytes(*cache, 3000);
    EXPECT_EQ(all, content.substr(0, 36000));
    EXPECT_EQ(inner->read_sizes, (std::vector<t_size>{4096, 8192, 16384, 20000}));
    EXPECT_TRUE(inner->seeks.empty());

    auto* cached = dynamic_cast<stream_io::file_cached*>(cache.get());
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->get_max_block_size(), 20000u);
    // Raising only ever grows the maximum, so 10000 is ignored while 20000 is set.
    cached->raise_max_block_size(10000);
    EXPECT_EQ(cached->get_max_block_size(), 20000u);
    cached->raise_max_block_size(40000);
    EXPECT_EQ(cached->get_max_block_size(), 40000u);
    EXPECT_STREQ(cache->get_path(), "inner://");
}

TEST_F(FileCached, ReadsOfAWholeBlockOrMoreGoStraightToTheInnerFile) {
    auto inner = std::make_shared<recording_file>(content, true);
    auto cache = cache_over(inner, 20000);
    std::string all = read_bytes(*cache, 100);
    // 10000 is served as the 3996 bytes left in the first block plus 6004 read directly. The
    // 10-byte read then fetches an 8192 block at 10100.
    all += read_bytes(*cache, 10000);  // the rest of the block, then one read of what remains
    all += read_bytes(*cache, 10);
    EXPECT_EQ(all, content.substr(0, 10110));
    EXPECT_EQ(inner->read_sizes, (std::vector<t_size>{4096, 6004, 8192}));
}

TEST_F(FileCached, SeeksInsideTheBlockDoNotTouchTheInnerFile) {
    auto inner = std::make_shared<recording_file>(content, true);
    auto cache = cache_over(inner);
    // This first read fills one 4096 block, so both seeks after it stay inside the block.
    read_bytes(*cache, 1000);  // one block of 4096
    cache->seek(10, abort);    // backwards, inside
    EXPECT_EQ(read_bytes(*cache, 5), content.substr(10, 5));
    cache->seek(4000, abort);  // forwards, inside
    EXPECT_EQ(read_bytes(*cache, 96), content.substr(4000, 96));
    EXPECT_EQ(inner->read_sizes.size(), 1u);
    EXPECT_TRUE(inner->seeks.empty());
}

TEST_F(FileCached, ShortForwardSeeksReadLongSkipsSeek) {
    auto inner = std::make_shared<recording_file>(content, true);
    auto cache = cache_over(inner);
    read_bytes(*cache, 4096);
    // The target lies 4096 past the position, so the cache reads ahead instead of seeking, and
    // seeks stays empty.
    cache->seek(4096 + 4096, abort);  // 4096 forward: read through the buffer
    EXPECT_TRUE(inner->seeks.empty());
    EXPECT_EQ(read_bytes(*cache, 4), content.substr(8192, 4));

    const size_t reads_before = inner->read_sizes.size();
    const t_filesize from = cache->get_position(abort);
    // 0x20001 bytes, which is 131073, counts as long: the skip becomes one inner seek and no read.
    EXPECT_EQ(cache->skip(0x20001, abort), 0x20001u);  // long: a seek, no reading
    EXPECT_EQ(inner->read_sizes.size(), reads_before);
    EXPECT_EQ(cache->get_position(abort), from + 0x20001);
    EXPECT_EQ(read_bytes(*cache, 8), content.substr(from + 0x20001, 8));
    EXPECT_EQ(inner->seeks.back(), from + 0x20001);

    // A skip past the end stops there and answers the bytes actually skipped.
    EXPECT_EQ(cache->skip(1000000, abort), content.size() - from - 0x20001 - 8);
    EXPECT_EQ(cache->get_position(abort), content.size());
}

TEST_F(FileCached, FarSeeksDropTheBlockAndStartSmallAgain) {
    auto inner = std::make_shared<recording_file>(content, true);
    auto cache = cache_over(inner);
    read_bytes(*cache, 20000);  // blocks of 4096, 8192, 16384
    cache->seek(200000, abort);
    EXPECT_EQ(read_bytes(*cache, 10), content.substr(200000, 10));
    // After the far seek the block size is back at 4096 instead of continuing from 16384.
    EXPECT_EQ(inner->read_sizes.back(), 4096u);
    EXPECT_EQ(inner->seeks.back(), 200000u);
    try {
        // Seeking exactly to the size is allowed and reads nothing; one byte further throws.
        cache->seek(content.size() + 1, abort);
        FAIL() << "seek past the end accepted";
    } catch (const stream_io::exception_io_seek_out_of_range&) {
    }
    cache->seek(content.size(), abort);
    EXPECT_EQ(read_bytes(*cache, 10), "");
}

TEST_F(FileCached, RandomAccessMatchesTheContent) {
    auto inner = std::make_shared<recording_file>(content, true);
    auto cache = cache_over(inner, 16384);
    // The fixed seed keeps the sequence reproducible. A skip of up to 199999 may hit the end and
    // stop there, so the position is read back before comparing.
    std::mt19937 generator(7);
    for (int i = 0; i < 2000; ++i) {
        const t_filesize target = generator() % content.size();
        const t_size count = generator() % 9000;
        if (generator() % 3 == 0) {
            cache->skip(target % 200000, abort);
        } else {
            cache->seek(target, abort);
        }
        const t_filesize at = cache->get_position(abort);
        ASSERT_EQ(read_bytes(*cache, count), content.substr(at, count)) << "step " << i;
    }
}

TEST_F(FileCached, WritesGoThroughAndDropTheBlock) {
    auto inner = std::make_shared<recording_file>(content, true);
    auto cache = cache_over(inner);
    read_bytes(*cache, 100);
    cache->seek(50, abort);
    // The write lands at the cache's position 50, although the inner file stood at 4096 after the
    // block read.
    cache->write("WXYZ", 4, abort);
    EXPECT_EQ(inner->data().substr(50, 4), "WXYZ");
    EXPECT_EQ(cache->get_position(abort), 54u);
    cache->seek(48, abort);
    // The re-read shows WXYZ, so the block cached before the write was not reused.
    EXPECT_EQ(read_bytes(*cache, 8), content.substr(48, 2) + "WXYZ" + content.substr(54, 2));

    cache->seek(content.size(), abort);
    cache->write("tail", 4, abort);
    EXPECT_EQ(cache->get_size(abort), content.size() + 4);

    // Shrinking below the position of 300004 pulls the position down to 60.
    cache->resize(60, abort);
    EXPECT_EQ(cache->get_size(abort), 60u);
    EXPECT_EQ(cache->get_position(abort), 60u);
    cache->seek(56, abort);
    EXPECT_EQ(read_bytes(*cache, 10), content.substr(56, 4));
}

TEST_F(FileCached, UnseekableInnerFileReadsOnlyForward) {
    auto inner = std::make_shared<recording_file>(content, false);
    auto cache = cache_over(inner);
    EXPECT_FALSE(cache->can_seek());
    EXPECT_EQ(read_bytes(*cache, 10), content.substr(0, 10));
    // 5000 bytes is short enough to read through without a seek. A skip of 0x30000 would need a
    // seek, so it throws.
    EXPECT_EQ(cache->skip(5000, abort), 5000u);  // short: read through
    EXPECT_EQ(read_bytes(*cache, 10), content.substr(5010, 10));
    EXPECT_THROW(cache->seek(0, abort), stream_io::exception_io_object_not_seekable);
    EXPECT_THROW(cache->skip(0x30000, abort), stream_io::exception_io_object_not_seekable);

    cache->reopen(abort);  // the inner file starts over
    EXPECT_EQ(inner->reopens, 1);
    EXPECT_EQ(cache->get_position(abort), 0u);
    EXPECT_EQ(read_bytes(*cache, 10), content.substr(0, 10));
    cache->close();
    EXPECT_TRUE(inner->closed);
}

TEST_F(FileCached, OverADiskFile) {
    velora_test::temp_folder folder;
    // Runs the cache over a real file_fs, so seek, reopen and path pass through the disk
    // implementation.
    const std::string path = folder.file("a.opus");
    velora_test::write_whole_file(path, content);
    auto disk = std::make_shared<stream_io::file_fs>();
    disk->open(path.c_str(), 0, abort);
    auto cache = stream_io::file_cached::g_create(disk, abort, 4096);
    cache->seek(123456, abort);
    EXPECT_EQ(read_bytes(*cache, 5000), content.substr(123456, 5000));
    cache->reopen(abort);
    EXPECT_EQ(read_bytes(*cache, 3), content.substr(0, 3));
    EXPECT_STREQ(cache->get_path(), path.c_str());
}

}  // namespace
