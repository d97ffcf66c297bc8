/*
 * Implements the reader kinds and the big-endian field readers. read and skip are the lenient
 * calls that may come up short, while read_object, skip_object and ensure_available are strict and
 * raise on any shortage. stream_reader_atom narrows a parent reader to one box payload by counting
 * remaining_ down. stream_reader_memcache copies the rest of such a payload into memory so that
 * stream_reader_mem can serve it. The array readers check the whole byte count before resizing, so
 * a damaged count fails before any large allocation.
 */
#include "mp4/lib4pm/readers.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace lib4pm {

// The base strict read is built on the lenient read, so any short count, including one at the end
// of the data, becomes exception_truncation.
void stream_reader::read_object(void* buffer, size_t n) {
    if (read(buffer, n) != n)
        throw exception_truncation();
}

void stream_reader::skip_object(uint64_t n) {
    if (skip(n) != n)
        throw exception_truncation();
}

// Clamps to the bytes left; at position 90 of a 100-byte file, n 30 seeks to 100 and returns 10.
uint64_t file_reader::skip(uint64_t n) {
    const uint64_t position = get_position();
    const uint64_t size = get_size();
    assert_true(position <= size);
    const uint64_t distance = std::min(n, size - position);
    seek(position + distance);
    return distance;
}

// remaining_ caps the request so that a read never crosses the box end; with 5 bytes left and n
// 16, only 5 are asked of the parent.
size_t stream_reader_atom::read(void* buffer, size_t n) {
    const size_t ask = static_cast<size_t>(std::min<uint64_t>(remaining_, n));
    const size_t got = parent_.read(buffer, ask);
    if (got > ask)
        throw exception("bug: stream read more bytes than asked for");
    remaining_ -= got;
    return got;
}

// The bound is checked first, so a request that is too long raises before anything is taken from
// the parent.
void stream_reader_atom::read_object(void* buffer, size_t n) {
    if (n > remaining_)
        throw exception("attempting to read past end of atom");
    parent_.read_object(buffer, n);
    remaining_ -= n;
}

uint64_t stream_reader_atom::skip(uint64_t n) {
    const uint64_t ask = std::min(remaining_, n);
    const uint64_t moved = parent_.skip(ask);
    assert_true(moved <= ask);
    remaining_ -= moved;
    return moved;
}

void stream_reader_atom::skip_object(uint64_t n) {
    if (n > remaining_)
        throw exception("attempting to skip past end of atom");
    parent_.skip_object(n);
    remaining_ -= n;
}

// Only the box bound is checked here, not how much data the parent still holds.
void stream_reader_atom::ensure_available(uint64_t n) {
    if (n > remaining_)
        throw exception_truncation();
}

size_t stream_reader_mem::read(void* buffer, size_t n) {
    const size_t count = std::min(n, size_ - position_);
    if (count > 0)
        std::memcpy(buffer, data_ + position_, count);
    position_ += count;
    return count;
}

void stream_reader_mem::read_object(void* buffer, size_t n) {
    ensure_available(n);
    if (n > 0)
        std::memcpy(buffer, data_ + position_, n);
    position_ += n;
}

uint64_t stream_reader_mem::skip(uint64_t n) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(n, size_ - position_));
    position_ += count;
    return count;
}

void stream_reader_mem::skip_object(uint64_t n) {
    ensure_available(n);
    position_ += static_cast<size_t>(n);
}

// Written as a subtraction so that position_ + n cannot overflow; this relies on position_ never
// exceeding size_.
void stream_reader_mem::ensure_available(uint64_t n) {
    if (size_ - position_ < n)
        throw exception_truncation();
}

// One strict read takes the rest of the atom, leaving the source at remaining() == 0. rebind then
// points the base at the owned buffer and resets its position to 0.
stream_reader_memcache::stream_reader_memcache(stream_reader_atom& source)
    : stream_reader_mem(nullptr, 0) {
    bytes_.resize(static_cast<size_t>(source.remaining()));
    source.read_object(bytes_.data(), bytes_.size());
    rebind(bytes_.data(), bytes_.size());
}

namespace {

// width is 1 to 8, and the bytes are folded most significant first; 00 01 02 gives 0x102 = 258.
uint64_t read_be(stream_reader& reader, size_t width) {
    uint8_t bytes[8];
    reader.read_object(bytes, width);
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | bytes[i];
    return value;
}

// The byte count of n items of `width` bytes, refused when it cannot exist.
uint64_t checked_bytes(uint64_t n, uint64_t width) {
    // Dividing instead of multiplying detects the overflow. It is reported as truncation because
    // no reader can hold that many bytes.
    if (n > std::numeric_limits<uint64_t>::max() / width)
        throw exception_truncation();
    return n * width;
}

}  // namespace

uint8_t read_u8(stream_reader& reader) {
    return static_cast<uint8_t>(read_be(reader, 1));
}
uint16_t read_u16(stream_reader& reader) {
    return static_cast<uint16_t>(read_be(reader, 2));
}
uint32_t read_u24(stream_reader& reader) {
    return static_cast<uint32_t>(read_be(reader, 3));
}
uint32_t read_u32(stream_reader& reader) {
    return static_cast<uint32_t>(read_be(reader, 4));
}
uint64_t read_u64(stream_reader& reader) {
    return read_be(reader, 8);
}

// Each byte adds seven bits, and a set top bit means another byte follows; 0x81 0x10 gives (1 <<
// 7) | 0x10 = 144. The loop stops after four bytes even if the top bit is still set.
uint32_t read_descriptor_length(stream_reader& reader) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = read_u8(reader);
        value = (value << 7) | (b & 0x7F);
        if ((b & 0x80) == 0)
            break;
    }
    return value;
}

void read_u64_array(stream_reader& reader, std::vector<uint64_t>& array, uint64_t n) {
    // The total size is checked before resize, so a damaged count cannot allocate a huge vector.
    reader.ensure_available(checked_bytes(n, 8));
    array.clear();
    array.resize(static_cast<size_t>(n));
    for (auto& value : array) value = read_u64(reader);
}

void read_u32_array(stream_reader& reader, std::vector<uint32_t>& array, uint64_t n) {
    reader.ensure_available(checked_bytes(n, 4));
    array.clear();
    array.resize(static_cast<size_t>(n));
    for (auto& value : array) value = read_u32(reader);
}

void read_u32_array_wide(stream_reader& reader, std::vector<uint64_t>& array, uint64_t n) {
    reader.ensure_available(checked_bytes(n, 4));
    array.clear();
    array.resize(static_cast<size_t>(n));
    // Entries are read in blocks of up to 256 (1024 bytes) through a stack buffer, with one strict
    // read per block instead of one per value.
    uint8_t block[256 * 4];
    for (size_t done = 0; done < array.size();) {
        const size_t count = std::min<size_t>(256, array.size() - done);
        reader.read_object(block, count * 4);
        for (size_t i = 0; i < count; ++i) array[done + i] = load_be32(block + i * 4);
        done += count;
    }
}

void read_packed_array(stream_reader& reader, std::vector<uint32_t>& array, uint64_t n,
                       unsigned bits) {
    if (bits < 1 || bits > 32)
        throw exception("Invalid data");
    // Here checked_bytes counts bits, not bytes. ensure_available checks only the whole bytes, and
    // read_object enforces the last partial byte; for n 3 and bits 5 that is 15 bits, a check of 1
    // byte and a read of 2.
    const uint64_t total_bits = checked_bytes(n, bits);
    reader.ensure_available(total_bits / 8);
    std::vector<uint8_t> bytes(static_cast<size_t>((total_bits + 7) / 8));
    reader.read_object(bytes.data(), bytes.size());
    array.clear();
    array.resize(static_cast<size_t>(n));
    uint64_t bit = 0;
    for (auto& value : array) {
        uint64_t v = 0;
        for (unsigned i = 0; i < bits; ++i, ++bit) {
            // bit >> 3 picks the byte and 7 - (bit & 7) picks the bit from the top, so a value may
            // span a byte boundary.
            const unsigned b = (bytes[bit >> 3] >> (7 - (bit & 7))) & 1;
            v = (v << 1) | b;
        }
        value = static_cast<uint32_t>(v);
    }
}

void read_u32_pairs(stream_reader& reader, std::vector<uint32_t>& array, uint64_t n) {
    // A pair table is 2n plain values, and the checked multiply keeps 2n from wrapping.
    read_u32_array(reader, array, checked_bytes(n, 2));
}

void read_u32_triples(stream_reader& reader, triple_table& table, uint64_t n) {
    read_u32_array(reader, table.values, checked_bytes(n, 3));
    table.count = n;
}

// An n of 0 returns before the reader is touched. Bytes after the first NUL are still consumed but
// dropped, so "ab\0cd" with n 5 reads five bytes and returns "ab".
std::string read_string(stream_reader& reader, uint64_t n) {
    if (n == 0)
        return {};
    reader.ensure_available(n);
    std::string text(static_cast<size_t>(n), '\0');
    reader.read_object(text.data(), text.size());
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}

uint32_t load_be32(const void* pointer) {
    const auto* p = static_cast<const uint8_t*>(pointer);
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace lib4pm
