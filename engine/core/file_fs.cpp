#include "core/file_fs.h"

#include "core/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace stream_io {
namespace {

// Reads and writes go through pread/pwrite at the stored position, so the descriptor's own
// offset never matters and a failed call leaves the position where it was. One call moves at
// most this much (Linux caps a single transfer just below 2 GiB).
constexpr t_size max_single_transfer = 0x40000000;

int open_flags_for(int mode) {
    switch (mode) {
        case file_fs::open_mode_write_existing:
        case file_fs::open_mode_write_truncate:
            return O_RDWR | O_CLOEXEC;
        default:
            return O_RDONLY | O_CLOEXEC;
    }
}

bool take_lock(int descriptor) {
    int result;
    do {
        result = flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool truncate_descriptor(int descriptor, t_filesize size) {
    int result;
    do {
        result = ftruncate(descriptor, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void close_descriptor(int descriptor) {
    // Linux releases the descriptor even when close reports EINTR; never retry.
    ::close(descriptor);
}

}  // namespace

file_fs::~file_fs() {
    close();
}

void file_fs::open(const char* path, int mode, velora_io::abort_callback& abort) {
    abort.check();
    close();
    position_ = 0;
    path_ = path;

    int descriptor;
    do {
        descriptor = ::open(path, open_flags_for(mode));
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        throw exception_io();

    const bool writing = mode == open_mode_write_existing || mode == open_mode_write_truncate;
    attach_descriptor(descriptor, path, writing);

    // Emptying only once the lock is held: a file that another writer holds stays intact.
    if (mode == open_mode_write_truncate && !truncate_descriptor(descriptor_, 0)) {
        close();
        throw exception_io();
    }
}

void file_fs::attach_descriptor(int descriptor, const std::string& path, bool lock) {
    if (lock && !take_lock(descriptor)) {
        close_descriptor(descriptor);
        throw exception_io_sharing_violation();
    }
    close();
    descriptor_ = descriptor;
    locked_ = lock;
    position_ = 0;
    path_ = path;
    size_known_ = false;
}

t_size file_fs::read(void* buffer, t_size count, velora_io::abort_callback& abort) {
    abort.check();
    auto* bytes = static_cast<unsigned char*>(buffer);
    t_size done = 0;
    while (done < count) {
        const size_t chunk = std::min(count - done, max_single_transfer);
        const ssize_t got =
            pread(descriptor_, bytes + done, chunk, static_cast<off_t>(position_ + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw exception_io();
        }
        if (got == 0)
            break;
        done += static_cast<t_size>(got);
    }
    position_ += done;
    return done;
}

void file_fs::write(const void* buffer, t_size count, velora_io::abort_callback& abort) {
    abort.check();
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    // A write that fails may have extended the file part of the way: the size is asked again.
    const bool size_was_known = size_known_;
    size_known_ = false;
    t_size done = 0;
    while (done < count) {
        const size_t chunk = std::min(count - done, max_single_transfer);
        const ssize_t put =
            pwrite(descriptor_, bytes + done, chunk, static_cast<off_t>(position_ + done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            throw exception_io();
        }
        if (put == 0)
            throw exception_io();
        done += static_cast<t_size>(put);
    }
    position_ += done;
    if (size_was_known) {
        known_size_ = std::max(known_size_, position_);
        size_known_ = true;
    }
}

t_filesize file_fs::get_size(velora_io::abort_callback& abort) {
    abort.check();
    return size_known_ ? known_size_ : SystemSize();
}

t_filesize file_fs::SystemSize() {
    struct stat info;
    if (fstat(descriptor_, &info) != 0) {
        velora_log::error("Error when requesting length of object: '%d'.", errno);
        throw exception_io_no_length();
    }
    known_size_ = static_cast<t_filesize>(info.st_size);
    size_known_ = true;
    return known_size_;
}

t_filesize file_fs::get_position(velora_io::abort_callback& abort) {
    abort.check();
    return position_;
}

void file_fs::seek(t_filesize position, velora_io::abort_callback& abort) {
    abort.check();
    if (position > get_size(abort))
        throw exception_io_seek_out_of_range();
    position_ = position;
}

void file_fs::resize(t_filesize size, velora_io::abort_callback& abort) {
    abort.check();
    const t_filesize old_size = get_size(abort);
    size_known_ = false;  // asked again should the resize fail half-way
    bool done = truncate_descriptor(descriptor_, size);
    if (!done && old_size <= size) {
        // Some file systems refuse to extend by truncation: write a byte past the end, then cut.
        const unsigned char zero = 0;
        done = pwrite(descriptor_, &zero, 1, static_cast<off_t>(size)) == 1 &&
               truncate_descriptor(descriptor_, size);
    }
    if (!done)
        throw exception_io_seek_out_of_range();
    known_size_ = size;
    size_known_ = true;
    position_ = std::min(position_, size);
}

void file_fs::reopen(velora_io::abort_callback& abort) {
    seek(0, abort);
}

void file_fs::close() {
    if (descriptor_ < 0)
        return;
    if (locked_)
        flock(descriptor_, LOCK_UN);
    locked_ = false;
    size_known_ = false;
    close_descriptor(descriptor_);
    descriptor_ = -1;
}

}  // namespace stream_io
