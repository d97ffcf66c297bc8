/*
 * Implements filetempmem_v2 over a byte vector whose length is the reserved capacity and whose
 * first size_ bytes are the content. Writes append and leave the position at the new end, while
 * reads copy from the position up to size_. reserve_for grows the vector, and every path keeps the
 * bytes beyond size_ zero, so growing by resize exposes only zeros.
 */
#include "core/file_memory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace stream_io {

t_size filetempmem_v2::read(void* buffer, t_size count, velora_io::abort_callback& abort) {
    abort.check();
    // position_ never exceeds size_, so this cannot wrap: at position 10 of 12 bytes, a count of 8
    // copies 2, and at the end it returns 0.
    const t_size n = std::min(count, size_ - position_);
    if (n > 0)
        std::memcpy(buffer, buffer_.data() + position_, n);
    position_ += n;
    return n;
}

void filetempmem_v2::reserve_for(t_filesize needed) {
    if (buffer_.size() >= needed)
        return;
    t_filesize length = buffer_.size();
    if (length == 0) {
        length = needed;
    } else {
        // Doubles from the current capacity: a 100-byte buffer that needs 300 grows to 200, then
        // to 400.
        while (length < needed) {
            if (length > ~t_filesize(0) / 2)
                throw std::bad_alloc();
            length *= 2;
        }
    }
    if (length > buffer_.max_size())
        throw std::bad_alloc();
    try {
        buffer_.resize(length, 0);
    } catch (const std::length_error&) {
        throw std::bad_alloc();
    }
}

void filetempmem_v2::write(const void* buffer, t_size count, velora_io::abort_callback&) {
    // Refuses a count that would overflow the end offset.
    if (count > ~t_filesize(0) - size_)
        throw std::bad_alloc();
    const t_filesize end = size_ + count;
    reserve_for(end);
    if (count > 0)
        std::memcpy(buffer_.data() + size_, buffer, count);
    size_ = end;
    position_ = end;
}

t_filesize filetempmem_v2::get_size(velora_io::abort_callback& abort) {
    abort.check();
    return size_;
}

t_filesize filetempmem_v2::get_position(velora_io::abort_callback& abort) {
    abort.check();
    return position_;
}

void filetempmem_v2::resize(t_filesize size, velora_io::abort_callback& abort) {
    abort.check();
    if (size > size_) {
        reserve_for(size);  // the reserve is zero beyond the content
    } else {
        // Zeroes the dropped bytes, because reserve_for zeroes only the bytes it adds.
        std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(size),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(size_), 0);
    }
    size_ = size;
    position_ = std::min(position_, size);
}

void filetempmem_v2::seek(t_filesize position, velora_io::abort_callback& abort) {
    abort.check();
    position_ = std::min(position, size_);
}

void filetempmem_v2::reopen(velora_io::abort_callback& abort) {
    seek(0, abort);
}

void filetempmem_v2::close() {
    // Swapping with an empty vector frees the storage, which clear would keep.
    std::vector<unsigned char>().swap(buffer_);
    size_ = 0;
    position_ = 0;
}

}  // namespace stream_io
