// Writing a complete new version of a file into the file itself, for a file with more than one
// name (hard links): an exchange of directory entries would give the new version to one name
// and leave the old file under the others. The copy starts at the first byte where the two
// differ; its first write covers only the bytes up to the next page boundary, which the kernel
// writes whole or not at all, so that the file itself tells whether an interrupted copy began.
// None of these functions throws.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace in_place_copy {

// The offset of the first byte where the files open as `file` and `source` differ, the size of
// the shorter one when it is the beginning of the other; nothing (errno set) when one cannot be
// read.
std::optional<std::uint64_t> FirstDifference(int file, int source);

// Whether `file` holds, from `offset` on, the bytes of `source` that the first write of
// CopyFrom(file, source, offset) puts there: what proves that such a copy began.
bool HoldsFirstWrite(int file, int source, std::uint64_t offset);

// Writes the bytes of `source` from `offset` on into `file` at the same offsets, cuts `file` to
// the size of `source` and flushes it to disk. False (errno set) when a step fails: the file may
// then hold part of the new bytes.
bool CopyFrom(int file, int source, std::uint64_t offset);

// Lets tests make the writes into the file fail: called in place of pwrite(2), returning what it
// returns. Returns the previous function; passing nullptr restores pwrite.
namespace testing {
using write_function = ssize_t (*)(int file, const void* data, std::size_t count, off_t offset);
write_function set_write(write_function replacement);
}  // namespace testing

}  // namespace in_place_copy
