// Reading side of the MP4 library: the reader interfaces, the file interfaces the handler
// implements, the in-library reader kinds and the big-endian field readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mp4/lib4pm/errors.h"

namespace lib4pm {

class stream_reader {
public:
    virtual ~stream_reader() = default;
    // Copies up to n bytes; fewer only at the end of the data.
    virtual size_t read(void* buffer, size_t n) = 0;
    // Copies exactly n bytes or raises exception_truncation.
    virtual void read_object(void* buffer, size_t n);
    // Moves forward by up to n bytes; returns the distance moved.
    virtual uint64_t skip(uint64_t n) = 0;
    // Moves forward by exactly n bytes or raises exception_truncation.
    virtual void skip_object(uint64_t n);
    // Raises exception_truncation when fewer than n bytes remain; moves nothing.
    virtual void ensure_available(uint64_t n) = 0;
};

class file_reader : public stream_reader {
public:
    virtual uint64_t get_position() = 0;
    virtual void seek(uint64_t position) = 0;
    virtual uint64_t get_size() = 0;
    // Never moves past the end of the file.
    uint64_t skip(uint64_t n) override;
};

class stream_writer {
public:
    virtual ~stream_writer() = default;
    // Writes all n bytes.
    virtual void write(const void* buffer, size_t n) = 0;
};

class file_reader_writer : public file_reader, public stream_writer {
public:
    virtual void set_size(uint64_t size) = 0;
};

// A reader bounded to one box payload of its parent reader.
class stream_reader_atom : public stream_reader {
public:
    stream_reader_atom(stream_reader& parent, uint64_t remaining)
        : parent_(parent), remaining_(remaining) {}
    size_t read(void* buffer, size_t n) override;
    void read_object(void* buffer, size_t n) override;
    uint64_t skip(uint64_t n) override;
    void skip_object(uint64_t n) override;
    void ensure_available(uint64_t n) override;
    uint64_t remaining() const { return remaining_; }

private:
    stream_reader& parent_;
    uint64_t remaining_;
};

// A reader over borrowed bytes.
class stream_reader_mem : public stream_reader {
public:
    stream_reader_mem(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    size_t read(void* buffer, size_t n) override;
    void read_object(void* buffer, size_t n) override;
    uint64_t skip(uint64_t n) override;
    void skip_object(uint64_t n) override;
    void ensure_available(uint64_t n) override;
    size_t position() const { return position_; }
    size_t remaining() const { return size_ - position_; }

protected:
    void rebind(const uint8_t* data, size_t size) {
        data_ = data;
        size_ = size;
        position_ = 0;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Loads what is left of a box payload into memory and then reads from there.
class stream_reader_memcache : public stream_reader_mem {
public:
    explicit stream_reader_memcache(stream_reader_atom& source);
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

uint8_t read_u8(stream_reader& reader);
uint16_t read_u16(stream_reader& reader);
uint32_t read_u24(stream_reader& reader);
uint32_t read_u32(stream_reader& reader);
uint64_t read_u64(stream_reader& reader);
// MPEG-4 descriptor length: up to four bytes of seven bits each.
uint32_t read_descriptor_length(stream_reader& reader);

void read_u64_array(stream_reader& reader, std::vector<uint64_t>& array, uint64_t n);
void read_u32_array(stream_reader& reader, std::vector<uint32_t>& array, uint64_t n);
void read_u32_array_wide(stream_reader& reader, std::vector<uint64_t>& array, uint64_t n);
// n values of `bits` bits each, most significant bit first.
void read_packed_array(stream_reader& reader, std::vector<uint32_t>& array, uint64_t n,
                       unsigned bits);
void read_u32_pairs(stream_reader& reader, std::vector<uint32_t>& array, uint64_t n);

// (first chunk, samples per chunk, description index) runs of a sample-to-chunk table.
struct triple_table {
    std::vector<uint32_t> values;  // 3 per entry
    uint64_t count = 0;
};
void read_u32_triples(stream_reader& reader, triple_table& table, uint64_t n);

// Exactly n bytes, kept up to the first NUL byte.
std::string read_string(stream_reader& reader, uint64_t n);

uint32_t load_be32(const void* pointer);

}  // namespace lib4pm
