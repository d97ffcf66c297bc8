/*
 * Puts a growing block buffer in front of an inner file. position_ is the caller's logical
 * position and inner_position_ is where the inner file actually stands. The buffer holds
 * buffer_valid_ bytes starting at position_ - buffer_offset_. Reads and skips take from the buffer
 * and refill it block by block, while writes and resizes go straight to the inner file and drop
 * the buffer. place_inner moves the inner file only when the two positions differ, so seeks
 * themselves stay cheap until the next transfer.
 */
#include "core/file_cached.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace stream_io {
namespace {

// Size of the first block after a reset or a far seek, and the floor for every block and for the
// direct-read threshold, even when max_block_size_ is smaller.
constexpr t_size min_block_size = 4096;
// Forward seeks up to this distance read through the buffer.
constexpr t_filesize max_buffered_seek = 4096;
// Skips longer than this seek instead of reading.
constexpr t_filesize min_seeking_skip = 0x20000;

}  // namespace

std::shared_ptr<file> file_cached::g_create(std::shared_ptr<file> inner,
                                            velora_io::abort_callback& abort,
                                            t_size max_block_size) {
    if (inner->is_in_memory())
        return inner;
    return std::make_shared<file_cached_impl_v2>(std::move(inner), max_block_size, abort);
}

file_cached_impl_v2::file_cached_impl_v2(std::shared_ptr<file> inner, t_size max_block_size,
                                         velora_io::abort_callback& abort)
    : inner_(std::move(inner)), max_block_size_(max_block_size) {
    // Fills position, size and seekability from the inner file before any read; reopen of a
    // non-seekable file runs it again.
    reset(abort);
}

void file_cached_impl_v2::reset(velora_io::abort_callback& abort) {
    position_ = 0;
    seekable_ = inner_->can_seek();
    // A non-seekable inner file is taken to stand at 0, and place_inner never needs to seek it as
    // long as reads stay sequential.
    inner_position_ = seekable_ ? inner_->get_position(abort) : 0;
    size_ = inner_->get_size(abort);
    drop_buffer();
    block_size_ = 0;
}

void file_cached_impl_v2::drop_buffer() {
    buffer_valid_ = 0;
    buffer_offset_ = 0;
}

// A null destination only advances the offset and position, which is how skips consume buffered
// bytes without copying them.
t_size file_cached_impl_v2::take_buffered(unsigned char* destination, t_size count) {
    const t_size n = std::min(count, buffer_valid_ - buffer_offset_);
    if (n > 0 && destination != nullptr) {
        std::memcpy(destination, buffer_.data() + buffer_offset_, n);
    }
    buffer_offset_ += n;
    position_ += n;
    return n;
}

void file_cached_impl_v2::place_inner(velora_io::abort_callback& abort) {
    if (inner_position_ != position_) {
        inner_->seek(position_, abort);
        inner_position_ = position_;
    }
}

bool file_cached_impl_v2::refill(velora_io::abort_callback& abort) {
    abort.check();
    drop_buffer();
    place_inner(abort);
    // Block sizes double from the previous one: with max 65536 the refills read 4096, 8192, 16384,
    // 32768, then 65536 from then on.
    const t_size next = std::max(std::min(2 * block_size_, max_block_size_), min_block_size);
    if (buffer_.size() < next)
        buffer_.resize(next);
    block_size_ = next;
    const t_size got = inner_->read(buffer_.data(), next, abort);
    inner_position_ += got;
    buffer_valid_ = got;
    return got > 0;
}

t_size file_cached_impl_v2::read(void* buffer, t_size count, velora_io::abort_callback& abort) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    t_size done = take_buffered(bytes, count);
    while (done < count) {
        // The threshold follows the current block, so after a far seek resets block_size_ to 0 a
        // 4096-byte request already bypasses the buffer.
        if (count - done >= std::max(block_size_, min_block_size))
            return done + read_direct(bytes + done, count - done, abort);
        if (!refill(abort))
            break;
        done += take_buffered(bytes + done, count - done);
    }
    return done;
}

t_size file_cached_impl_v2::read_direct(unsigned char* destination, t_size count,
                                        velora_io::abort_callback& abort) {
    abort.check();
    drop_buffer();
    place_inner(abort);
    const t_size got = inner_->read(destination, count, abort);
    inner_position_ += got;
    position_ += got;
    return got;
}

t_filesize file_cached_impl_v2::skip_buffered(t_filesize count, velora_io::abort_callback& abort) {
    t_filesize done = take_buffered(nullptr, count);
    while (done < count) {
        if (!refill(abort))
            break;
        done += take_buffered(nullptr, count - done);
    }
    return done;
}

t_filesize file_cached_impl_v2::skip(t_filesize count, velora_io::abort_callback& abort) {
    // With a known size the long skip is clamped to the end: at position 100 of a 200000-byte
    // file, a 0x30000 skip moves 199900 bytes.
    if (count > min_seeking_skip && size_ != filesize_invalid) {
        const t_filesize skipped = std::min(count, size_ - std::min(position_, size_));
        seek(position_ + skipped, abort);
        return skipped;
    }
    return skip_buffered(count, abort);
}

void file_cached_impl_v2::seek(t_filesize position, velora_io::abort_callback& abort) {
    abort.check();
    if (!seekable_)
        throw exception_io_object_not_seekable();
    if (position > size_)
        throw exception_io_seek_out_of_range();
    if (position > position_ && position - position_ <= max_buffered_seek) {
        skip_buffered(position - position_, abort);
        return;
    }
    // The buffer covers [block_start, block_start + buffer_valid_). With block_start 8192 and 4096
    // valid bytes, a seek to 10000 keeps the buffer with offset 1808.
    const t_filesize block_start = position_ - buffer_offset_;
    position_ = position;
    if (position >= block_start && position <= block_start + buffer_valid_) {
        buffer_offset_ = position - block_start;
    } else {
        drop_buffer();
        // Restarting the growth at 4096 keeps a random access from reading a large block it may
        // not use.
        block_size_ = 0;
    }
}

void file_cached_impl_v2::write(const void* buffer, t_size count,
                                velora_io::abort_callback& abort) {
    abort.check();
    place_inner(abort);
    inner_->write(buffer, count, abort);
    position_ += count;
    // The inner file advanced by exactly count, so both positions agree. The buffer is dropped
    // because its bytes may now be stale.
    inner_position_ = position_;
    if (size_ == filesize_invalid || position_ > size_)
        size_ = position_;
    drop_buffer();
}

t_filesize file_cached_impl_v2::get_size(velora_io::abort_callback& abort) {
    abort.check();
    return size_;
}

t_filesize file_cached_impl_v2::get_position(velora_io::abort_callback& abort) {
    abort.check();
    return position_;
}

void file_cached_impl_v2::resize(t_filesize size, velora_io::abort_callback& abort) {
    drop_buffer();
    inner_->resize(size, abort);
    size_ = size;
    // Positions past the new end are pulled back to it, so place_inner never seeks beyond the
    // size.
    position_ = std::min(position_, size);
    inner_position_ = std::min(inner_position_, size);
}

void file_cached_impl_v2::reopen(velora_io::abort_callback& abort) {
    if (seekable_) {
        // Seeking to 0 keeps the buffer when it already starts at 0, so a reopened seekable file
        // may be served without any inner read.
        seek(0, abort);
    } else {
        inner_->reopen(abort);
        reset(abort);
    }
}

void file_cached_impl_v2::close() {
    inner_->close();
}

void file_cached_impl_v2::raise_max_block_size(t_size size) {
    max_block_size_ = std::max(max_block_size_, size);
}

}  // namespace stream_io
