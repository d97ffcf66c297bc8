#include "core/in_place_copy.h"

#include "core/md5.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace in_place_copy {
namespace {

constexpr std::uint64_t block_size = 256 * 1024;
// The kernel writes a page whole before it looks for a kill; no page is smaller than this.
constexpr std::uint64_t smallest_page = 4096;
// The most pieces a plan has: their digests are written into a marker as text.
constexpr std::uint64_t most_pieces = std::uint64_t{1} << 20;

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

// Where the first write of a copy from `offset` ends: at the next multiple of `step`.
std::uint64_t first_write_end(std::uint64_t offset, std::uint64_t size, std::uint64_t step) {
    return std::min(size, (offset / step + 1) * step);
}

// Copies the bytes [begin, end) of `source` into `file`: the first write up to `first_end`, then
// in blocks.
bool copy_range(int file, int source, std::uint64_t begin, std::uint64_t end,
                std::uint64_t first_end) {
    std::vector<char> block(static_cast<size_t>(std::min(block_size, end - begin)));
    for (std::uint64_t at = begin; at < end;) {
        const std::uint64_t stop = at == begin ? first_end : std::min(end, at + block_size);
        if (!read_exactly(source, at, block.data(), stop - at) ||
            !write_exactly(file, at, block.data(), stop - at))
            return false;
        at = stop;
    }
    return true;
}

// The first half of the bytes' MD5: enough to tell a piece changed by anyone else.
std::uint64_t digest_of(const char* data, std::uint64_t count) {
    md5_context md5;
    md5_init(md5);
    md5_update(md5, data, count);
    std::uint8_t out[16];
    md5_digest(md5, out);
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | out[i];
    return value;
}

// A page, doubled while the old bytes from the offset on would make too many pieces; never more
// than a block, so that the writes in blocks cover whole pieces.
std::optional<std::uint64_t> piece_size_for(std::uint64_t span) {
    for (std::uint64_t size = smallest_page; size <= block_size; size *= 2) {
        // Two more for the pieces cut at the offset and at the new size.
        if (span / size + 2 <= most_pieces)
            return size;
    }
    return std::nullopt;
}

// Whether the bytes [begin, end) of the two files are the same; nothing (errno set) when one
// cannot be read.
std::optional<bool> same_bytes(int file, int source, std::uint64_t begin, std::uint64_t end) {
    std::vector<char> mine(static_cast<size_t>(std::min(block_size, end - begin)));
    std::vector<char> theirs(mine.size());
    for (std::uint64_t at = begin; at < end;) {
        const std::uint64_t count = std::min<std::uint64_t>(mine.size(), end - at);
        if (!read_exactly(file, at, mine.data(), count) ||
            !read_exactly(source, at, theirs.data(), count))
            return std::nullopt;
        if (std::memcmp(mine.data(), theirs.data(), count) != 0)
            return false;
        at += count;
    }
    return true;
}

// Reads the pieces' bytes of `file` in blocks and hands each piece's to `each` (its index and
// bytes), in order, while it answers true. False (errno set) when a read fails.
bool read_pieces(int file, const std::vector<piece>& pieces,
                 const std::function<bool(size_t, const char*)>& each) {
    std::vector<char> block;
    for (size_t first = 0; first < pieces.size();) {
        size_t last = first;
        while (last + 1 < pieces.size() && pieces[last + 1].end - pieces[first].begin <= block_size)
            ++last;
        const std::uint64_t begin = pieces[first].begin;
        block.resize(static_cast<size_t>(pieces[last].end - begin));
        if (!read_exactly(file, begin, block.data(), block.size()))
            return false;
        for (size_t i = first; i <= last; ++i) {
            if (!each(i, block.data() + (pieces[i].begin - begin)))
                return true;
        }
        first = last + 1;
    }
    return true;
}

}  // namespace

std::vector<piece> Pieces(const plan& plan) {
    std::vector<piece> pieces;
    if (plan.piece_size == 0)
        return pieces;
    // No plan has more; a record damaged to ask for more has them cut short, which tells.
    for (std::uint64_t at = plan.offset; at < plan.old_size && pieces.size() <= most_pieces;) {
        std::uint64_t end = first_write_end(at, plan.old_size, plan.piece_size);
        if (at < plan.new_size && plan.new_size < end)
            end = plan.new_size;
        pieces.push_back({at, end});
        at = end;
    }
    return pieces;
}

std::optional<plan> Plan(int file, int source) {
    const std::optional<std::uint64_t> file_size = size_of(file);
    const std::optional<std::uint64_t> source_size = size_of(source);
    const std::optional<std::uint64_t> offset =
        file_size && source_size ? FirstDifference(file, source) : std::nullopt;
    if (!offset)
        return std::nullopt;
    const std::optional<std::uint64_t> piece_size = piece_size_for(*file_size - *offset);
    if (!piece_size) {
        errno = EFBIG;
        return std::nullopt;
    }
    plan made{*offset, *file_size, *source_size, *piece_size, {}};
    const std::vector<piece> pieces = Pieces(made);
    made.old_digests.reserve(pieces.size());
    if (!read_pieces(file, pieces, [&](size_t i, const char* bytes) {
            made.old_digests.push_back(digest_of(bytes, pieces[i].end - pieces[i].begin));
            return true;
        }))
        return std::nullopt;
    return made;
}

outcome Write(int file, int source, const plan& plan) {
    // The room beyond the old end is taken first: where it is lacking, nothing else has changed.
    if (plan.new_size > plan.old_size &&
        !copy_range(file, source, plan.old_size, plan.new_size,
                    std::min(plan.new_size, plan.old_size + block_size))) {
        const int error = errno;
        const bool cut_back = CutBack(file, plan);
        errno = error;
        return cut_back ? outcome::refused : outcome::failed;
    }
    return Finish(file, source, plan) ? outcome::written : outcome::failed;
}

state StateOf(int file, int source, const plan& plan) {
    const std::optional<std::uint64_t> file_size = size_of(file);
    const std::optional<std::uint64_t> source_size = size_of(source);
    if (!file_size || !source_size)
        return state::unreadable;
    if (*source_size != plan.new_size)
        return state::other;
    const std::uint64_t size = *file_size;
    if (size == plan.new_size) {
        const std::optional<std::uint64_t> difference = FirstDifference(file, source);
        if (!difference)
            return state::unreadable;
        if (*difference == plan.new_size)
            return state::new_version;
    }
    // Short of the new version, the file keeps its old size, or grows by the new bytes beyond it.
    if (size < plan.old_size || size > std::max(plan.old_size, plan.new_size))
        return state::other;
    const std::optional<bool> same_start = same_bytes(file, source, 0, plan.offset);
    const std::optional<bool> same_growth =
        same_start && *same_start ? same_bytes(file, source, plan.old_size, size) : same_start;
    if (!same_growth)
        return state::unreadable;
    if (!*same_growth)
        return state::other;

    const std::vector<piece> pieces = Pieces(plan);
    if (pieces.size() != plan.old_digests.size())
        return state::other;
    // Written in order: no piece holds its new bytes after one that still holds its old ones.
    bool written = false, unwritten = false, in_order = true;
    std::vector<char> theirs(static_cast<size_t>(plan.piece_size));
    int read_error = 0;
    const bool read = read_pieces(file, pieces, [&](size_t i, const char* mine) {
        const piece& each = pieces[i];
        const std::uint64_t count = each.end - each.begin;
        const bool is_old = digest_of(mine, count) == plan.old_digests[i];
        bool is_new = false;
        if (each.end <= plan.new_size) {
            if (!read_exactly(source, each.begin, theirs.data(), count)) {
                read_error = errno;
                return false;
            }
            is_new = std::memcmp(mine, theirs.data(), count) == 0;
        }
        if (is_new && !is_old) {
            in_order = !unwritten;
            written = true;
        } else if (is_old && !is_new) {
            unwritten = true;
        } else if (!is_old && !is_new) {
            in_order = false;
        }
        return in_order;
    });
    if (!read || read_error != 0) {
        if (read_error != 0)
            errno = read_error;
        return state::unreadable;
    }
    if (!in_order)
        return state::other;
    if (!written)
        return size == plan.old_size ? state::old_version : state::grown;
    // The writes in place come once the new bytes beyond the old end are whole.
    return size == std::max(plan.old_size, plan.new_size) ? state::part_way : state::other;
}

bool Finish(int file, int source, const plan& plan) {
    const std::uint64_t end = std::min(plan.old_size, plan.new_size);
    if (plan.offset < end && !copy_range(file, source, plan.offset, end,
                                         first_write_end(plan.offset, end, plan.piece_size)))
        return false;
    const std::optional<std::uint64_t> file_size = size_of(file);
    if (!file_size ||
        (*file_size != plan.new_size && ftruncate(file, static_cast<off_t>(plan.new_size)) != 0))
        return false;
    return fsync(file) == 0;
}

bool CutBack(int file, const plan& plan) {
    return ftruncate(file, static_cast<off_t>(plan.old_size)) == 0 && fsync(file) == 0;
}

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
    const std::uint64_t end = first_write_end(offset, *source_size, smallest_page);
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
    if (offset < *source_size && !copy_range(file, source, offset, *source_size,
                                             first_write_end(offset, *source_size, smallest_page)))
        return false;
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
