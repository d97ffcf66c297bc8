/*
 * Reads from and writes to memory. The block reader limits each read and skip to the bytes left,
 * and its object variants check the full count before anything moves. The limited reader passes
 * requests to an inner reader, capped at its remaining count, and lowers that count by what the
 * inner reader reports. The buffer writer stores bytes in its own vector, which it resizes in
 * powers of two.
 */
#include "core/stream_memory.h"

#include <algorithm>

namespace stream_io {

t_size stream_reader_memblock_ref::read(void* buffer, t_size count, velora_io::abort_callback&) {
    // A read asks for at most the bytes left. With size 10 and position 7, asking for 5 copies 3,
    // and at the end it copies nothing and returns 0.
    const t_size n = std::min(count, size_ - position_);
    if (n > 0)
        std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return n;
}

void stream_reader_memblock_ref::read_object(void* buffer, t_size count,
                                             velora_io::abort_callback& abort) {
    if (count > size_ - position_)
        throw exception_io_data_truncation();
    read(buffer, count, abort);
}

t_filesize stream_reader_memblock_ref::skip(t_filesize count, velora_io::abort_callback&) {
    const t_size n = std::min(count, size_ - position_);
    position_ += n;
    return n;
}

void stream_reader_memblock_ref::skip_object(t_filesize count, velora_io::abort_callback& abort) {
    if (count > size_ - position_)
        throw exception_io_data_truncation();
    skip(count, abort);
}

t_size stream_reader_limited_ref::read(void* buffer, t_size count,
                                       velora_io::abort_callback& abort) {
    // The limit drops by the bytes actually read, not the bytes asked for, so a short inner read
    // keeps the rest available.
    const t_size got = reader_.read(buffer, std::min(count, remaining_), abort);
    remaining_ -= got;
    return got;
}

t_filesize stream_reader_limited_ref::skip(t_filesize count, velora_io::abort_callback& abort) {
    const t_filesize done = reader_.skip(std::min(count, remaining_), abort);
    remaining_ -= done;
    return done;
}

void stream_writer_buffer_simple::write(const void* buffer, t_size count,
                                        velora_io::abort_callback& abort) {
    abort.check();
    // A new size that would overflow t_size throws before the buffer changes.
    const t_size needed = appended_size(size_, count);
    // For example, writing 5 bytes into an empty buffer doubles 1, 2, 4, 8, so the vector becomes
    // 8 bytes and size_ becomes 5.
    t_size capacity = buffer_.empty() ? 1 : buffer_.size();
    while (capacity < needed) {
        // Stops doubling where the next step would wrap t_size.
        if (capacity > ~t_size(0) / 2)
            throw std::bad_alloc();
        capacity *= 2;
    }
    while (capacity / 4 > needed) capacity /= 2;
    // Resizes only when the capacity changed; resize keeps the bytes already written.
    if (capacity != buffer_.size()) {
        if (capacity > buffer_.max_size())
            throw std::bad_alloc();
        buffer_.resize(capacity);
    }
    if (count > 0)
        std::memcpy(buffer_.data() + size_, buffer, count);
    size_ = needed;
}

}  // namespace stream_io
