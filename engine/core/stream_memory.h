// Readers and writers over memory: a reader over a block, a reader limited to a count of
// another reader's bytes, and three writers that append to byte arrays.
#pragma once

#include "core/stream_io.h"

#include <cstring>
#include <new>
#include <vector>

namespace stream_io {

// Reads a memory block that the caller keeps alive. No abort checks: nothing here waits.
class stream_reader_memblock_ref : public stream_reader {
public:
    stream_reader_memblock_ref(const void* data, t_size size)
        : data_(static_cast<const unsigned char*>(data)), size_(size) {}

    t_size read(void* buffer, t_size count, velora_io::abort_callback& abort) override;
    // Throws exception_io_data_truncation, consuming nothing, when fewer bytes remain.
    void read_object(void* buffer, t_size count, velora_io::abort_callback& abort) override;
    t_filesize skip(t_filesize count, velora_io::abort_callback& abort) override;
    // Throws exception_io_data_truncation, consuming nothing, when fewer bytes remain.
    void skip_object(t_filesize count, velora_io::abort_callback& abort) override;

    t_size get_position() const { return position_; }
    t_size get_remaining() const { return size_ - position_; }
    // The bytes from the position on (get_remaining() of them), for reading without a copy.
    const unsigned char* current() const { return data_ + position_; }

private:
    const unsigned char* data_;
    t_size size_;
    t_size position_ = 0;
};

// Passes at most `remaining` bytes of another reader on.
class stream_reader_limited_ref : public stream_reader {
public:
    stream_reader_limited_ref(stream_reader& reader, t_filesize remaining)
        : reader_(reader), remaining_(remaining) {}

    t_size read(void* buffer, t_size count, velora_io::abort_callback& abort) override;
    t_filesize skip(t_filesize count, velora_io::abort_callback& abort) override;

    t_filesize get_remaining() const { return remaining_; }

private:
    stream_reader& reader_;
    t_filesize remaining_;
};

// Appends to a byte array of its own. Its capacity doubles from the current one (1 when
// none) until the content fits.
class stream_writer_buffer_simple : public stream_writer {
public:
    void write(const void* buffer, t_size count, velora_io::abort_callback& abort) override;

    const unsigned char* get_ptr() const { return buffer_.data(); }
    t_size get_size() const { return size_; }
    t_size get_capacity() const { return buffer_.size(); }

private:
    std::vector<unsigned char> buffer_;  // its length is the capacity
    t_size size_ = 0;
};

// Throws std::bad_alloc when size + count does not fit 64 bits.
inline t_size appended_size(t_size size, t_size count) {
    if (count > ~t_size(0) - size)
        throw std::bad_alloc();
    return size + count;
}

// Appends to a referenced byte array, growing it to exactly the new size. t_array needs
// size(), resize() and data() over one-byte elements.
template <typename t_array = std::vector<unsigned char>>
class stream_writer_buffer_append_ref_t : public stream_writer {
public:
    explicit stream_writer_buffer_append_ref_t(t_array& array) : array_(array) {}

    void write(const void* buffer, t_size count, velora_io::abort_callback& abort) override {
        abort.check();
        const t_size old_size = array_.size();
        array_.resize(appended_size(old_size, count));
        if (count > 0)
            std::memcpy(array_.data() + old_size, buffer, count);
    }

private:
    t_array& array_;
};

// Appends to a referenced growable byte array (amortised growth).
template <typename t_vector = std::vector<unsigned char>>
class stream_writer_vector_append_ref_t : public stream_writer {
public:
    explicit stream_writer_vector_append_ref_t(t_vector& vector) : vector_(vector) {}

    void write(const void* buffer, t_size count, velora_io::abort_callback& abort) override {
        abort.check();
        appended_size(vector_.size(), count);
        const auto* bytes = static_cast<const typename t_vector::value_type*>(buffer);
        vector_.insert(vector_.end(), bytes, bytes + count);
    }

private:
    t_vector& vector_;
};

}  // namespace stream_io
