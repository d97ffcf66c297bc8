// A file on disk reached through a POSIX descriptor. A file opened for writing holds an
// exclusive, non-blocking flock until it is closed, so a second writer (in this process or
// another) is refused with exception_io_sharing_violation.
#pragma once

#include "core/stream_io.h"

#include <string>

namespace stream_io {

class file_fs : public file {
public:
    // Modes of open.
    static constexpr int open_mode_read = 0;
    static constexpr int open_mode_write_existing = 1;
    static constexpr int open_mode_write_truncate = 2;

    file_fs() = default;
    file_fs(const file_fs&) = delete;
    file_fs& operator=(const file_fs&) = delete;
    ~file_fs() override;

    // Opens an existing file: mode 1 read-write, mode 2 read-write emptied, any other value
    // read-only. The write modes take the lock first (a refused lock throws
    // exception_io_sharing_violation and leaves the object closed); mode 2 empties the file only
    // once the lock is held. Whatever the object held before is closed first.
    void open(const char* path, int mode, velora_io::abort_callback& abort);

    t_size read(void* buffer, t_size count, velora_io::abort_callback& abort) override;
    void write(const void* buffer, t_size count, velora_io::abort_callback& abort) override;
    t_filesize get_size(velora_io::abort_callback& abort) override;
    t_filesize get_position(velora_io::abort_callback& abort) override;
    void resize(t_filesize size, velora_io::abort_callback& abort) override;
    void seek(t_filesize position, velora_io::abort_callback& abort) override;
    bool can_seek() override { return true; }
    void reopen(velora_io::abort_callback& abort) override;
    void close() override;
    const char* get_path() override { return path_.c_str(); }

    bool is_open() const { return descriptor_ >= 0; }
    bool holds_lock() const { return locked_; }

protected:
    // Takes over a descriptor that is already open (position 0). With lock set, the exclusive
    // lock is taken on it first; a refused lock closes it and throws.
    void attach_descriptor(int descriptor, const std::string& path, bool lock);
    // For a subclass that changed the file's size through the descriptor itself: the next
    // question asks the system.
    void forget_size() { size_known_ = false; }

private:
    // The size as last asked of the system.
    t_filesize SystemSize();

    bool locked_ = false;
    int descriptor_ = -1;
    t_filesize position_ = 0;
    std::string path_;
    // The file is sized once and then follows this object's own writes and resizes: callers ask
    // for the size and seek many times, and each question would be a system call. (A change made
    // by another process meanwhile goes unseen, as it would right after a check: reads past a new
    // end come back short.) A failed write or resize makes the next question ask the system.
    bool size_known_ = false;
    t_filesize known_size_ = 0;
};

}  // namespace stream_io
