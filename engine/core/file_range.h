// A window onto a byte range of another file. Positions are relative to the window; writes
// may not pass its end and its size cannot change.
#pragma once

#include "core/stream_io.h"

#include <memory>

namespace stream_io {

class file_rangelimited : public file {
public:
    // The window is unplaced until the first seek or reopen; g_create does that reopen.
    file_rangelimited(std::shared_ptr<file> inner, t_filesize offset, t_filesize length);
    // A window over [offset, offset + length) of inner, placed at its start.
    static std::shared_ptr<file_rangelimited> g_create(std::shared_ptr<file> inner,
                                                       t_filesize offset, t_filesize length,
                                                       velora_io::abort_callback& abort);

    t_size read(void* buffer, t_size count, velora_io::abort_callback& abort) override;
    // Throws exception_io_denied when the bytes would pass the end of the window.
    void write(const void* buffer, t_size count, velora_io::abort_callback& abort) override;
    t_filesize get_size(velora_io::abort_callback& abort) override;
    t_filesize get_position(velora_io::abort_callback& abort) override;
    // Accepts only the window's length; any other size throws exception_io_denied.
    void resize(t_filesize size, velora_io::abort_callback& abort) override;
    void seek(t_filesize position, velora_io::abort_callback& abort) override;
    bool can_seek() override { return inner_->can_seek(); }
    void reopen(velora_io::abort_callback& abort) override;
    // Leaves the inner file open.
    void close() override {}
    const char* get_path() override { return "range://"; }

private:
    // Throws exception_io until the window was placed; puts the inner file back at the
    // window's position when someone else moved it.
    void place_inner(velora_io::abort_callback& abort);

    std::shared_ptr<file> inner_;
    t_filesize offset_;
    t_filesize length_;
    t_filesize position_ = filesize_invalid;
};

}  // namespace stream_io
