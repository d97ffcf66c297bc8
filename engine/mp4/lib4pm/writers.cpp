/*
 * Writes data for the MP4 library: a memory sink that grows by doubling, big-endian integers of 1
 * to 8 bytes, range checks that raise exception_overflow, zero padding, boxes with a 32-bit size,
 * and copies from a reader to a writer. The integer, padding, box and copy helpers all write
 * through stream_writer::write, so the same helpers can fill a membuffer or a file. A payload can
 * be built in a membuffer first and then framed with its size by write_box.
 */
#include "mp4/lib4pm/writers.h"

#include <algorithm>
#include <new>

namespace lib4pm {

void membuffer::write(const void* buffer, size_t n) {
    if (n == 0)
        return;
    // If used_ + n wraps around size_t, the sum comes out below used_, and that is reported as an
    // allocation failure.
    const size_t needed = used_ + n;
    if (needed < used_)
        throw std::bad_alloc();
    size_t capacity = storage_.size();
    if (capacity < needed) {
        while (capacity < needed) {
            // An empty buffer jumps straight to the needed size; after that the capacity doubles.
            // For example, writing 5 bytes and then 3 gives capacities 5 and then 10.
            const size_t grown = capacity > 0 ? capacity * 2 : needed;
            // Doubling that wraps around size_t is treated as an allocation failure, not as a
            // small capacity.
            if (grown < capacity)
                throw std::bad_alloc();
            capacity = grown;
        }
        // The vector's length serves as the capacity, and used_ marks where the written bytes end.
        storage_.resize(capacity);
    }
    std::copy_n(static_cast<const uint8_t*>(buffer), n, storage_.data() + used_);
    used_ = needed;
}

std::vector<uint8_t> membuffer::release() {
    storage_.resize(used_);
    // With used_ at zero, the next write starts at the front again.
    used_ = 0;
    return std::move(storage_);
}

namespace {

void write_be(stream_writer& writer, uint64_t value, size_t width) {
    uint8_t bytes[8];
    for (size_t i = 0; i < width; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    writer.write(bytes, width);
}

}  // namespace

void write_u8(stream_writer& writer, uint64_t value) {
    write_be(writer, value, 1);
}
void write_u16(stream_writer& writer, uint64_t value) {
    write_be(writer, value, 2);
}
void write_u24(stream_writer& writer, uint64_t value) {
    write_be(writer, value, 3);
}
void write_u32(stream_writer& writer, uint64_t value) {
    write_be(writer, value, 4);
}
void write_u64(stream_writer& writer, uint64_t value) {
    write_be(writer, value, 8);
}

void write_u32_checked(stream_writer& writer, uint64_t value) {
    write_u32(writer, check_u32(value));
}

uint32_t check_u32(uint64_t value) {
    if (value > 0xFFFFFFFFu)
        throw exception_overflow();
    return static_cast<uint32_t>(value);
}

uint16_t check_u16(uint64_t value) {
    // Values of 65536 and above are rejected, so 0xFFFF is the largest that passes.
    if (value >= 0x10000u)
        throw exception_overflow();
    return static_cast<uint16_t>(value);
}

void write_zeros(stream_writer& writer, uint64_t n) {
    static const uint8_t zeros[256] = {};
    while (n > 0) {
        // The data goes out in pieces of at most 256 bytes. For example, n = 600 writes 256, 256
        // and then 88.
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(n, sizeof zeros));
        writer.write(zeros, piece);
        n -= piece;
    }
}

void write_box(stream_writer& writer, uint32_t type, const void* payload, size_t size) {
    // The 8 counts the size and type fields themselves. The sum is taken in 64 bits, so a payload
    // near 4 GiB raises exception_overflow instead of wrapping.
    write_u32_checked(writer, uint64_t{size} + 8);
    writer.write(&type, 4);
    // An empty payload is never passed to write, so its pointer may be null.
    if (size > 0)
        writer.write(payload, size);
}

void write_box(stream_writer& writer, uint32_t type, const membuffer& payload) {
    write_box(writer, type, payload.data(), payload.size());
}

uint64_t copy_bytes(stream_reader& reader, stream_writer& writer, uint64_t n) {
    constexpr uint64_t kBlock = 8 * 1024 * 1024;
    if (n == 0)
        return 0;
    // The buffer is only as large as the copy needs, up to 8 MiB, so small copies stay small.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(n, kBlock)));
    uint64_t copied = 0;
    while (copied < n) {
        const size_t ask = static_cast<size_t>(std::min(n - copied, kBlock));
        const size_t got = reader.read(buffer.data(), ask);
        if (got > 0)
            writer.write(buffer.data(), got);
        copied += got;
        // A short read ends the copy, leaving copied below n. That is the case copy_bytes_exact
        // turns into exception_truncation.
        if (got < ask)
            break;
    }
    return copied;
}

void copy_bytes_exact(stream_reader& reader, stream_writer& writer, uint64_t n) {
    if (copy_bytes(reader, writer, n) != n)
        throw exception_truncation();
}

void copy_into_file(stream_reader& reader, file_reader_writer& file, uint64_t n) {
    const uint64_t position = file.get_position();
    // A file shorter than position + n is lengthened first; a longer file keeps its size.
    if (position + n > file.get_size())
        file.set_size(position + n);
    copy_bytes_exact(reader, file, n);
}

}  // namespace lib4pm
