// A growable file in memory. Writes always append at the end of the content, whatever the
// position; seeks beyond the end stop at the end instead of failing.
#pragma once

#include "core/stream_io.h"

#include <vector>

namespace stream_io {

class filetempmem_v2 : public file {
public:
    filetempmem_v2() = default;

    t_size read(void* buffer, t_size count, velora_io::abort_callback& abort) override;
    void write(const void* buffer, t_size count, velora_io::abort_callback& abort) override;
    t_filesize get_size(velora_io::abort_callback& abort) override;
    t_filesize get_position(velora_io::abort_callback& abort) override;
    // Grows with zero bytes or drops the content beyond size; the position follows a shrink.
    void resize(t_filesize size, velora_io::abort_callback& abort) override;
    void seek(t_filesize position, velora_io::abort_callback& abort) override;
    bool can_seek() override { return true; }
    bool is_in_memory() override { return true; }
    void reopen(velora_io::abort_callback& abort) override;
    // Empties the file.
    void close() override;
    const char* get_path() override { return "temp://"; }

    // The content (size bytes), without an abort check.
    const unsigned char* data() const { return buffer_.data(); }
    t_filesize size() const { return size_; }

private:
    void reserve_for(t_filesize needed);

    // Its length is the reserved capacity; bytes beyond size_ are zero.
    std::vector<unsigned char> buffer_;
    t_filesize size_ = 0;
    t_filesize position_ = 0;
};

}  // namespace stream_io
