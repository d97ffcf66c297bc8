/*
 * Undoes ID3v2 unsynchronisation byte by byte: after each FF the inner byte that follows is read
 * at once, then dropped when it is 00 or held in pending_ for the next output slot.
 */
#include "formats/id3v2/stream_reader_fixsync.h"

#include "formats/id3v2/id3v2_exceptions.h"

stream_io::t_size stream_reader_fixsync::read(void* buffer, stream_io::t_size count,
                                              velora_io::abort_callback& abort) {
    auto* out = static_cast<uint8_t*>(buffer);
    stream_io::t_size delivered = 0;
    while (delivered < count) {
        // A byte held when the last call filled its buffer right after an FF goes out first.
        if (has_pending_) {
            out[delivered++] = pending_;
            has_pending_ = false;
            continue;
        }
        uint8_t byte;
        if (inner_.read(&byte, 1, abort) != 1)
            break;
        if (byte == 0xFF) {
            uint8_t next;
            if (inner_.read(&next, 1, abort) != 1)
                throw stream_io::exception_io_data_truncation();
            if (next >= 0xE0)
                throw exception_id3v2();
            if (next != 0x00) {
                pending_ = next;
                has_pending_ = true;
            }
        }
        out[delivered++] = byte;
    }
    return delivered;
}
