// Finding Ogg pages in a libogg sync state, with a faster checksum.
//
// libogg checks the CRC of every page it finds, a byte at a time through tables; for the header
// pages of a file with a large picture that check costs more than anything else a tag read or
// write does with the pages. PageSeek is ogg_sync_pageseek with the same results and the same
// effect on the sync state, its checksum computed 16 bytes at a time with carry-less
// multiplication where the processor has it (libogg's own check otherwise).
#pragma once

#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "core/abort_callback.h"
#include "core/stream_io.h"

namespace ogg_pages {

// A libogg stream state for one serial number, cleared when it goes.
class packet_stream {
public:
    explicit packet_stream(int serial) {
        if (ogg_stream_init(&stream_, serial) != 0)
            throw std::bad_alloc();
    }
    ~packet_stream() { ogg_stream_clear(&stream_); }
    packet_stream(const packet_stream&) = delete;
    packet_stream& operator=(const packet_stream&) = delete;
    ogg_stream_state* get() { return &stream_; }

private:
    ogg_stream_state stream_;
};

// As ogg_sync_pageseek: the page's length when a whole page with a correct checksum starts at
// the sync state's read position (the page is returned and taken), 0 when more data is needed,
// or minus the number of bytes skipped up to the next possible page.
long PageSeek(ogg_sync_state* sync, ogg_page* page);

// The Ogg CRC (polynomial 0x04C11DB7, most significant bit first, no inversion) of bytes,
// continuing from crc.
std::uint32_t Crc(std::uint32_t crc, const unsigned char* bytes, std::size_t size);

// The same byte at a time (the reference the fast form is tested against).
std::uint32_t CrcByTable(std::uint32_t crc, const unsigned char* bytes, std::size_t size);

// The pages of a byte range of a file, found with PageSeek. Reads start at 64 KiB and double
// (up to 1 MiB), so that header pages carrying a picture take a few reads.
class range_reader {
public:
    // The range [from, to); `to` may lie past the end of the file.
    range_reader(stream_io::file& file, velora_io::abort_callback& abort,
                 stream_io::t_filesize from, stream_io::t_filesize to);
    ~range_reader();
    range_reader(const range_reader&) = delete;
    range_reader& operator=(const range_reader&) = delete;

    // The next page and its offset; false at the end of the range. The page stays valid until
    // the next call.
    bool next(ogg_page& page, stream_io::t_filesize& offset);
    // Whether bytes that form no page were skipped so far.
    bool skipped() const { return skipped_; }

private:
    bool feed();

    stream_io::file& file_;
    velora_io::abort_callback& abort_;
    ogg_sync_state sync_;
    stream_io::t_filesize next_read_;
    stream_io::t_filesize to_;
    stream_io::t_filesize page_offset_;
    stream_io::t_size read_size_;
    bool skipped_ = false;
};

}  // namespace ogg_pages
