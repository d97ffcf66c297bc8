/*
 * Default bodies for the stream interfaces. The exact-count forms call the up-to forms and turn a
 * short count into exception_io_data_truncation. Skip reads into a small stack buffer, and the
 * block copy moves data through one heap buffer of at most 1 MiB. Each of them works only through
 * the pure virtual read, write, seek, get_size, get_position, resize and can_seek.
 */
#include "core/stream_io.h"

#include <algorithm>
#include <memory>

namespace stream_io {
namespace {

constexpr t_size skip_scratch_size = 256;
constexpr t_size transfer_block_size = 1024 * 1024;

}  // namespace

void stream_reader::read_object(void* buffer, t_size count, velora_io::abort_callback& abort) {
    if (read(buffer, count, abort) != count)
        throw exception_io_data_truncation();
}

t_filesize stream_reader::skip(t_filesize count, velora_io::abort_callback& abort) {
    unsigned char scratch[skip_scratch_size];
    t_filesize done = 0;
    // Reads in 256-byte chunks and stops at the first short one: for 600 bytes it asks 256, 256,
    // then 88, and a chunk that returns fewer ends the skip there.
    while (done < count) {
        const t_size chunk = std::min<t_filesize>(count - done, sizeof(scratch));
        const t_size got = read(scratch, chunk, abort);
        done += got;
        if (got != chunk)
            break;
    }
    return done;
}

void stream_reader::skip_object(t_filesize count, velora_io::abort_callback& abort) {
    if (skip(count, abort) != count)
        throw exception_io_data_truncation();
}

pfc::stringLite stream_reader::read_string_raw(t_size count, velora_io::abort_callback& abort) {
    pfc::stringLite text;
    // unlock_buffer runs only after all count bytes have arrived; a truncated read throws before
    // it.
    read_object(text.lock_buffer(count), count, abort);
    text.unlock_buffer();
    return text;
}

void file::seek_ex(t_sfilesize offset, int mode, velora_io::abort_callback& abort) {
    switch (mode) {
        case seek_from_beginning:
            seek(static_cast<t_filesize>(offset), abort);
            break;
        case seek_from_current:
            // A negative offset wraps when cast, and the unsigned sum wraps back: a size of 1000
            // with an offset of -10 seeks to 990.
            seek(get_position(abort) + static_cast<t_filesize>(offset), abort);
            break;
        case seek_from_eof:
            seek(get_size(abort) + static_cast<t_filesize>(offset), abort);
            break;
        default:
            throw exception_io_data();
    }
}

t_filesize file::g_transfer(stream_reader& source, stream_writer& destination, t_filesize count,
                            velora_io::abort_callback& abort) {
    // The buffer is no larger than count, so copying 4 KB allocates 4 KB, not 1 MiB.
    const t_size block = std::min<t_filesize>(count, transfer_block_size);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[block]);
    t_filesize done = 0;
    while (done < count) {
        abort.check();
        const t_size want = std::min<t_filesize>(count - done, block);
        const t_size got = source.read(buffer.get(), want, abort);
        // A zero read is the end of the source, and the count copied so far is returned.
        if (got == 0)
            break;
        destination.write(buffer.get(), got, abort);
        done += got;
    }
    return done;
}

void file::g_transfer_object(stream_reader& source, stream_writer& destination, t_filesize count,
                             velora_io::abort_callback& abort) {
    if (g_transfer(source, destination, count, abort) != count) {
        throw exception_io_data_truncation();
    }
}

t_filesize file::get_size_ex(velora_io::abort_callback& abort) {
    const t_filesize size = get_size(abort);
    if (size == filesize_invalid)
        throw exception_io_no_length();
    return size;
}

void file::truncate(t_filesize size, velora_io::abort_callback& abort) {
    if (get_size(abort) > size)
        resize(size, abort);
}

void file::ensure_seekable() {
    if (!can_seek())
        throw exception_io_object_not_seekable();
}

}  // namespace stream_io
