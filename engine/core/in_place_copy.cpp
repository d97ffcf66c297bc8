#include "core/in_place_copy.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace in_place_copy {
namespace {

constexpr std::uint64_t block_size = 256 * 1024;
// The kernel writes a page whole before it looks for a kill; no page is smaller than this.
constexpr std::uint64_t smallest_page = 4096;

testing::write_function& current_write() {
    static testing::write_function write = ::pwrite;
    return write;
}

std::optional<std::uint64_t> size_of(int descriptor) {
    struct stat info;
    if (fstat(descriptor, &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool read_exactly(int descriptor, std::uint64_t position, char* out, std::uint64_t count) {
    while (count > 0) {
        const ssize_t got = ::pread(descriptor, out, count, static_cast<off_t>(position));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;  // shorter than it said
            return false;
        }
        out += got;
        position += static_cast<std::uint64_t>(got);
        count -= static_cast<std::uint64_t>(got);
    }
    return true;
}

bool write_exactly(int descriptor, std::uint64_t position, const char* data, std::uint64_t count) {
    while (count > 0) {
        const ssize_t put = current_write()(descriptor, data, count, static_cast<off_t>(position));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            return false;
        }
        data += put;
        position += static_cast<std::uint64_t>(put);
        count -= static_cast<std::uint64_t>(put);
    }
    return true;
}

// Where the first write of a copy from `offset` ends: at the next page boundary.
std::uint64_t first_write_end(std::uint64_t offset, std::uint64_t size) {
    return std::min(size, (offset / smallest_page + 1) * smallest_page);
}

}  // namespace

std::optional<std::uint64_t> FirstDifference(int file, int source) {
    const std::optional<std::uint64_t> file_size = size_of(file);
    const std::optional<std::uint64_t> source_size = size_of(source);
    if (!file_size || !source_size)
        return std::nullopt;
    const std::uint64_t common = std::min(*file_size, *source_size);
    std::vector<char> mine(static_cast<size_t>(std::min(block_size, common)));
    std::vector<char> theirs(mine.size());
    for (std::uint64_t at = 0; at < common;) {
        const std::uint64_t count = std::min<std::uint64_t>(mine.size(), common - at);
        if (!read_exactly(file, at, mine.data(), count) ||
            !read_exactly(source, at, theirs.data(), count))
            return std::nullopt;
        const auto differs = std::mismatch(mine.begin(), mine.begin() + count, theirs.begin());
        if (differs.first != mine.begin() + count)
            return at + static_cast<std::uint64_t>(differs.first - mine.begin());
        at += count;
    }
    return common;
}

bool HoldsFirstWrite(int file, int source, std::uint64_t offset) {
    const std::optional<std::uint64_t> file_size = size_of(file);
    const std::optional<std::uint64_t> source_size = size_of(source);
    if (!file_size || !source_size)
        return false;
    // Nothing to write: the cut to the new size is the one change, whole or not made.
    if (offset >= *source_size)
        return *file_size == *source_size;
    const std::uint64_t end = first_write_end(offset, *source_size);
    if (*file_size < end)
        return false;
    std::vector<char> mine(end - offset), theirs(end - offset);
    return read_exactly(file, offset, mine.data(), mine.size()) &&
           read_exactly(source, offset, theirs.data(), theirs.size()) && mine == theirs;
}

bool CopyFrom(int file, int source, std::uint64_t offset) {
    const std::optional<std::uint64_t> source_size = size_of(source);
    if (!source_size)
        return false;
    std::vector<char> block(static_cast<size_t>(std::min(block_size, *source_size)));
    for (std::uint64_t at = offset; at < *source_size;) {
        const std::uint64_t end = at == offset ? first_write_end(at, *source_size)
                                               : std::min(*source_size, at + block_size);
        if (!read_exactly(source, at, block.data(), end - at) ||
            !write_exactly(file, at, block.data(), end - at))
            return false;
        at = end;
    }
    const std::optional<std::uint64_t> file_size = size_of(file);
    if (!file_size ||
        (*file_size != *source_size && ftruncate(file, static_cast<off_t>(*source_size)) != 0))
        return false;
    return fsync(file) == 0;
}

namespace testing {

write_function set_write(write_function replacement) {
    const write_function previous = current_write();
    current_write() = replacement ? replacement : ::pwrite;
    return previous;
}

}  // namespace testing
}  // namespace in_place_copy
