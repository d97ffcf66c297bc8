// Writing side of the MP4 library: the growable memory buffer, big-endian writers, box
// writing and stream copying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mp4/lib4pm/readers.h"

namespace lib4pm {

// A stream_writer into memory. The storage length is the capacity; it grows by doubling.
class membuffer : public stream_writer {
public:
    void write(const void* buffer, size_t n) override;
    const uint8_t* data() const { return storage_.data(); }
    size_t size() const { return used_; }
    size_t capacity() const { return storage_.size(); }
    // Hands out the written bytes (the storage cut to the used count) and empties the buffer.
    std::vector<uint8_t> release();

private:
    std::vector<uint8_t> storage_;
    size_t used_ = 0;
};

void write_u8(stream_writer& writer, uint64_t value);
void write_u16(stream_writer& writer, uint64_t value);
void write_u24(stream_writer& writer, uint64_t value);
void write_u32(stream_writer& writer, uint64_t value);
void write_u64(stream_writer& writer, uint64_t value);
// As write_u32, raising exception_overflow for a value above 0xFFFFFFFF.
void write_u32_checked(stream_writer& writer, uint64_t value);
uint32_t check_u32(uint64_t value);
uint16_t check_u16(uint64_t value);
void write_zeros(stream_writer& writer, uint64_t n);

// A box of 32-bit size (payload + 8), the type and the payload.
void write_box(stream_writer& writer, uint32_t type, const void* payload, size_t size);
void write_box(stream_writer& writer, uint32_t type, const membuffer& payload);

// Copies up to n bytes through one buffer of at most 8 MiB; returns the count copied.
uint64_t copy_bytes(stream_reader& reader, stream_writer& writer, uint64_t n);
// As copy_bytes, raising exception_truncation when fewer than n bytes came.
void copy_bytes_exact(stream_reader& reader, stream_writer& writer, uint64_t n);
// Grows the file when needed and copies n bytes into it at its position.
void copy_into_file(stream_reader& reader, file_reader_writer& file, uint64_t n);

}  // namespace lib4pm
