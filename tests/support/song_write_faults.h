// Faults in the writes into a song with more than one name, which go through a hook of their
// own: a disk that fills, or writes that fail with an I/O error. The writes may come from a
// worker thread while a test sets the limits.
#pragma once

#include "core/in_place_copy.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>

namespace velora_test {

// A full disk as the song's file system shows it: the song may grow to `song_room_end`, no
// further; a write across that end puts in what fits, and the next one is refused.
inline std::atomic<off_t> song_room_end{0};

inline ssize_t write_on_a_full_disk(int file, const void* data, std::size_t count, off_t offset) {
    const off_t end = song_room_end.load();
    if (offset >= end) {
        errno = ENOSPC;
        return -1;
    }
    return ::pwrite(file, data,
                    std::min<std::size_t>(count, static_cast<std::size_t>(end - offset)), offset);
}

// The first `song_writes_until_failure` writes succeed, every later one fails with EIO.
inline std::atomic<int> song_writes_until_failure{0};

inline ssize_t failing_write(int file, const void* data, std::size_t count, off_t offset) {
    if (--song_writes_until_failure < 0) {
        errno = EIO;
        return -1;
    }
    return ::pwrite(file, data, count, offset);
}

// Replaces the writes into songs for the lifetime of the object.
class scoped_song_writes {
public:
    explicit scoped_song_writes(in_place_copy::testing::write_function write)
        : previous_(in_place_copy::testing::set_write(write)) {}
    ~scoped_song_writes() { in_place_copy::testing::set_write(previous_); }
    scoped_song_writes(const scoped_song_writes&) = delete;
    scoped_song_writes& operator=(const scoped_song_writes&) = delete;

private:
    in_place_copy::testing::write_function previous_;
};

}  // namespace velora_test
