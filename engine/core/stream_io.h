// The engine's byte streams: a reader, a writer and a seekable file that is both, the I/O
// exception family, and the block copy between two streams. Every codec reads and writes
// through these interfaces, never through paths.
#pragma once

#include "core/abort_callback.h"
#include "core/pfc_string.h"

#include <cstdint>
#include <exception>

namespace stream_io {

using t_filesize = std::uint64_t;
using t_sfilesize = std::int64_t;
using t_size = std::uint64_t;

// A size of all ones means that the size is unknown.
inline constexpr t_filesize filesize_invalid = ~t_filesize(0);

// Modes of file::seek_ex.
inline constexpr int seek_from_beginning = 0;
inline constexpr int seek_from_current = 1;
inline constexpr int seek_from_eof = 2;

class exception_io : public std::exception {
public:
    const char* what() const noexcept override { return "I/O error"; }
};

class exception_io_data : public exception_io {
public:
    const char* what() const noexcept override { return "Unsupported format or corrupted file"; }
};

class exception_io_data_truncation : public exception_io_data {
public:
    const char* what() const noexcept override { return "Unsupported format or corrupted file"; }
};

class exception_io_denied : public exception_io {
public:
    const char* what() const noexcept override { return "Access denied"; }
};

class exception_io_seek_out_of_range : public exception_io {
public:
    const char* what() const noexcept override { return "Seek offset out of range"; }
};

class exception_io_object_not_seekable : public exception_io {
public:
    const char* what() const noexcept override { return "Object is not seekable"; }
};

class exception_io_no_length : public exception_io {
public:
    const char* what() const noexcept override { return "Length of object is unknown"; }
};

class exception_io_sharing_violation : public exception_io {
public:
    const char* what() const noexcept override { return "File is already in use"; }
};

class stream_reader {
public:
    // Reads up to count bytes; fewer only at the end of the data (0 there).
    virtual t_size read(void* buffer, t_size count, velora_io::abort_callback& abort) = 0;
    // Reads exactly count bytes or throws exception_io_data_truncation.
    virtual void read_object(void* buffer, t_size count, velora_io::abort_callback& abort);
    // Skips up to count bytes and returns how many were skipped.
    virtual t_filesize skip(t_filesize count, velora_io::abort_callback& abort);
    // Skips exactly count bytes or throws exception_io_data_truncation.
    virtual void skip_object(t_filesize count, velora_io::abort_callback& abort);

    // Reads count bytes into a new string; its length ends at the first zero byte.
    pfc::stringLite read_string_raw(t_size count, velora_io::abort_callback& abort);

    virtual ~stream_reader() = default;
};

class stream_writer {
public:
    // Writes all bytes or throws.
    virtual void write(const void* buffer, t_size count, velora_io::abort_callback& abort) = 0;

    virtual ~stream_writer() = default;
};

class file : public stream_reader, public stream_writer {
public:
    virtual t_filesize get_size(velora_io::abort_callback& abort) = 0;
    virtual t_filesize get_position(velora_io::abort_callback& abort) = 0;
    // Sets the size; a position beyond the new size moves back to it.
    virtual void resize(t_filesize size, velora_io::abort_callback& abort) = 0;
    virtual void seek(t_filesize position, velora_io::abort_callback& abort) = 0;
    // Seeks relative to the start, the position or the end (seek_from_...).
    virtual void seek_ex(t_sfilesize offset, int mode, velora_io::abort_callback& abort);
    virtual bool can_seek() = 0;
    virtual bool is_in_memory() { return false; }
    // Back to the start.
    virtual void reopen(velora_io::abort_callback& abort) = 0;
    virtual void close() = 0;
    virtual const char* get_path() = 0;
    ~file() override = default;

    // Copies up to count bytes and returns the number copied.
    static t_filesize g_transfer(stream_reader& source, stream_writer& destination,
                                 t_filesize count, velora_io::abort_callback& abort);
    // Copies exactly count bytes or throws exception_io_data_truncation.
    static void g_transfer_object(stream_reader& source, stream_writer& destination,
                                  t_filesize count, velora_io::abort_callback& abort);

    // The size; an unknown size throws exception_io_no_length.
    t_filesize get_size_ex(velora_io::abort_callback& abort);
    // Shrinks the file to size when it is longer; a shorter or equal file is not touched.
    void truncate(t_filesize size, velora_io::abort_callback& abort);
    // Throws exception_io_object_not_seekable when the file cannot seek.
    void ensure_seekable();
};

}  // namespace stream_io
