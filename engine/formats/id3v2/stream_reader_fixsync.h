// Removes ID3v2 unsynchronisation while reading: every FF 00 in the inner data reads as FF.
#pragma once

#include "core/stream_io.h"

class stream_reader_fixsync : public stream_io::stream_reader {
public:
    explicit stream_reader_fixsync(stream_io::stream_reader& inner) : inner_(inner) {}

    // Delivers bytes one at a time. After an FF, the next inner byte must be present (else
    // exception_io_data_truncation) and below E0 (else exception_id3v2); 00 is dropped, any
    // other byte is delivered next.
    stream_io::t_size read(void* buffer, stream_io::t_size count,
                           velora_io::abort_callback& abort) override;

    // True while a byte read from the inner reader waits to be delivered.
    bool has_pending() const { return has_pending_; }

private:
    stream_io::stream_reader& inner_;
    bool has_pending_ = false;
    uint8_t pending_ = 0;
};
