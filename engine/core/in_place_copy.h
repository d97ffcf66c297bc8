// Writing a complete new version of a file into the file itself, for a file with more than one
// name (hard links): an exchange of directory entries would give the new version to one name
// and leave the old file under the others.
//
// A copy is planned before its first write (Plan): where the two first differ, the file's old
// size, the new size, and a digest of each piece of the old bytes that the copy writes over or
// cuts off. Its writes then come in a fixed order (Write): first the new bytes beyond the file's
// old end, so that a full disk refuses the copy before any old byte changes (the file is then
// cut back to its old size), on any file system, whether it can reserve room or not; then the
// new bytes over the old ones from the first difference on, piece by piece in order; last the cut
// to the new size. With the plan and the new version, the file itself tells (StateOf) whether it
// is its old version, its new version, or as a copy stopped part-way (killed, or failed) left
// it, and so whether a stopped copy may be undone or finished without writing over any other
// program's change. None of these functions throws.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace in_place_copy {

// What a copy will do to the file, known before its first write.
struct plan {
    // The first byte where the file and the new version differ.
    std::uint64_t offset = 0;
    std::uint64_t old_size = 0;
    std::uint64_t new_size = 0;
    // The pieces' size: a page, more only for files so large that their digests would not fit a
    // marker (see Pieces).
    std::uint64_t piece_size = 0;
    // A digest of the file's old bytes in each piece, in order.
    std::vector<std::uint64_t> old_digests;

    bool operator==(const plan&) const = default;
};

// A piece of the old bytes that a copy writes over or cuts off: [begin, end).
struct piece {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// The pieces of a plan: the old bytes from the offset to the old size, cut at every multiple of
// the piece size and at the new size. Each write over old bytes covers whole pieces, and a write
// stopped part-way (a kill, a full disk) stops at a page boundary, so each piece holds either its
// old bytes or its new ones.
std::vector<piece> Pieces(const plan& plan);

// Plans the copy of `source` (the new version) into `file`. Nothing (errno set) when one cannot
// be read, or when the file is too large to be planned.
std::optional<plan> Plan(int file, int source);

// What Write did.
enum class outcome {
    // The file holds the new version, on disk.
    written,
    // Nothing of the file changed: it holds its old bytes (a full disk refused the new bytes
    // beyond its old end, and the file was cut back). errno says why.
    refused,
    // The file may hold part of the new version (errno says why); StateOf tells.
    failed,
};

// Copies the planned new version into the file, in the order the plan fixes, and flushes it.
outcome Write(int file, int source, const plan& plan);

// What the file holds, compared with the plan and the new version in `source`.
enum class state {
    // Exactly the new version.
    new_version,
    // Exactly the old version, as far as the plan tells (the bytes before the offset, the
    // digests of the pieces, the old size).
    old_version,
    // The old version followed by new bytes beyond its old end, and no old byte written over: a
    // copy stopped before its writes in place, which cutting the file back undoes.
    grown,
    // As a copy stopped between its writes in place (or before the last cut) leaves the file:
    // the old version with the copy's first writes made, in order, and nothing else changed.
    // Finish finishes it.
    part_way,
    // Anything else: changed by another program, or not the file of the plan.
    other,
    // The file or the new version could not be read (errno set).
    unreadable,
};

state StateOf(int file, int source, const plan& plan);

// Makes the writes in place, the cut to the new size and the flush: finishes a copy whose file
// is in state part_way (or grown with its new bytes beyond the old end all written). False
// (errno set) when a step fails.
bool Finish(int file, int source, const plan& plan);

// Cuts the file back to its old size and flushes it: undoes a copy whose file is in state grown.
bool CutBack(int file, const plan& plan);

// The offset of the first byte where the files open as `file` and `source` differ, the size of
// the shorter one when it is the beginning of the other; nothing (errno set) when one cannot be
// read.
std::optional<std::uint64_t> FirstDifference(int file, int source);

// For copies recorded by earlier versions of the program, with only their offset: those wrote
// over the old bytes from the offset on, their first write ending at the next page boundary.
// Whether `file` holds, from `offset` on, the bytes of `source` that such a first write puts
// there: what proves that such a copy began.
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
