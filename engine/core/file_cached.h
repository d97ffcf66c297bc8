// A read cache in front of another file: reads are served from a block buffer whose size
// starts at 4096 bytes and doubles up to a maximum (reads of a whole block or more bypass it);
// short forward seeks read through the buffer, long skips seek.
#pragma once

#include "core/file_fs.h"

#include <memory>
#include <vector>

namespace stream_io {

// Derives file_fs so that it can stand where a disk file is expected; the descriptor it
// inherits stays closed.
class file_cached : public file_fs {
public:
    virtual t_size get_max_block_size() = 0;
    // Raises the maximum block size to size when that is larger.
    virtual void raise_max_block_size(t_size size) = 0;

    // A memory file is returned as it is; any other file gets a cache in front of it.
    static std::shared_ptr<file> g_create(std::shared_ptr<file> inner,
                                          velora_io::abort_callback& abort, t_size max_block_size);
};

class file_cached_impl_v2 : public file_cached {
public:
    file_cached_impl_v2(std::shared_ptr<file> inner, t_size max_block_size,
                        velora_io::abort_callback& abort);

    t_size read(void* buffer, t_size count, velora_io::abort_callback& abort) override;
    t_filesize skip(t_filesize count, velora_io::abort_callback& abort) override;
    void write(const void* buffer, t_size count, velora_io::abort_callback& abort) override;
    t_filesize get_size(velora_io::abort_callback& abort) override;
    t_filesize get_position(velora_io::abort_callback& abort) override;
    void resize(t_filesize size, velora_io::abort_callback& abort) override;
    void seek(t_filesize position, velora_io::abort_callback& abort) override;
    bool can_seek() override { return seekable_; }
    void reopen(velora_io::abort_callback& abort) override;
    // Closes the inner file.
    void close() override;
    const char* get_path() override { return inner_->get_path(); }
    t_size get_max_block_size() override { return max_block_size_; }
    void raise_max_block_size(t_size size) override;

private:
    void reset(velora_io::abort_callback& abort);
    void drop_buffer();
    // Copies what the buffer holds at the read offset; returns the bytes taken.
    t_size take_buffered(unsigned char* destination, t_size count);
    // Reads the next block from the inner file at the logical position; false at its end.
    bool refill(velora_io::abort_callback& abort);
    // A request of a whole block or more goes straight from the inner file into the caller's
    // buffer: passing it through the buffer would only cut it into block-sized reads.
    t_size read_direct(unsigned char* destination, t_size count, velora_io::abort_callback& abort);
    t_filesize skip_buffered(t_filesize count, velora_io::abort_callback& abort);
    void place_inner(velora_io::abort_callback& abort);

    std::shared_ptr<file> inner_;
    t_filesize position_ = 0;
    t_filesize inner_position_ = 0;
    t_filesize size_ = 0;
    bool seekable_ = false;
    t_size buffer_valid_ = 0;
    t_size buffer_offset_ = 0;
    std::vector<unsigned char> buffer_;
    t_size max_block_size_;
    t_size block_size_ = 0;
};

}  // namespace stream_io
