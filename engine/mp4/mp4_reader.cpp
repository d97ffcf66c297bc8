/*
 * Adapts an engine file to the library's reader-writer interface, tracking position and size
 * itself and keeping one cached block of up to 32 KiB for small reads. Writes and resizes go
 * straight to the file and drop the cached block.
 */
#include "mp4/mp4_reader.h"

#include <algorithm>
#include <cstring>

// Size and position are taken once here; later bounds checks use these copies.
SMp4Reader::SMp4Reader(std::shared_ptr<stream_io::file> file) : file_(std::move(file)) {
    size_ = file_->get_size(abort_);
    // A size the file layer does not know cannot bound the walk.
    if (size_ == stream_io::filesize_invalid)
        throw lib4pm::exception("SMp4Reader::get_size()");
    position_ = file_->get_position(abort_);
    if (position_ == stream_io::filesize_invalid)
        throw lib4pm::exception("SMp4Reader::get_position()");
}

void SMp4Reader::fill(uint64_t position) {
    block_.resize(kBlockSize);
    file_->seek(position, abort_);
    block_start_ = position;
    // Cleared before the read, so a read that throws leaves no block that looks valid.
    block_length_ = 0;
    block_length_ = static_cast<size_t>(file_->read(block_.data(), block_.size(), abort_));
}

// Serves bytes from the block and refills it on a miss. A miss with at least kBlockSize bytes
// still wanted, for example 40000, reads once from the file and stops. Stops at size_ or at an
// empty fill, so the count can be short.
size_t SMp4Reader::read(void* buffer, size_t n) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n && position_ < size_) {
        const bool in_block = position_ >= block_start_ && position_ < block_start_ + block_length_;
        if (!in_block) {
            if (n - done >= kBlockSize) {
                // Large reads go straight to the file.
                file_->seek(position_, abort_);
                const size_t got = static_cast<size_t>(file_->read(out + done, n - done, abort_));
                position_ += got;
                done += got;
                break;
            }
            fill(position_);
            if (block_length_ == 0)
                break;
            continue;
        }
        const size_t offset = static_cast<size_t>(position_ - block_start_);
        const size_t count = std::min(n - done, block_length_ - offset);
        std::memcpy(out + done, block_.data() + offset, count);
        position_ += count;
        done += count;
    }
    return done;
}

void SMp4Reader::read_object(void* buffer, size_t n) {
    if (read(buffer, n) != n)
        throw lib4pm::exception_truncation();
}

void SMp4Reader::skip_object(uint64_t n) {
    // Only moves the position. The min keeps the subtraction from wrapping when the position is
    // already past the end.
    if (size_ - std::min(position_, size_) < n)
        throw lib4pm::exception_truncation();
    position_ += n;
}

void SMp4Reader::ensure_available(uint64_t n) {
    if (position_ > size_ || size_ - position_ < n)
        throw lib4pm::exception_truncation();
}

void SMp4Reader::seek(uint64_t position) {
    if (position > size_)
        throw lib4pm::exception_truncation();
    position_ = position;
}

void SMp4Reader::set_size(uint64_t size) {
    // The cached bytes may no longer match the file.
    block_length_ = 0;
    if (size < size_) {
        file_->seek(size, abort_);
        file_->resize(size, abort_);
        // Keeps the position within the shortened file.
        position_ = std::min(position_, size);
    } else if (size > size_) {
        file_->resize(size, abort_);
    }
    size_ = size;
}

void SMp4Reader::write(const void* buffer, size_t n) {
    block_length_ = 0;
    file_->seek(position_, abort_);
    file_->write(buffer, n, abort_);
    position_ += n;
    // Writing past the end grows the known size.
    size_ = std::max(size_, position_);
}
