/*
 * Walks the top-level chunks of a RIFF or IFF form into a list and edits that list in the file,
 * keeping the two in step. The constructor reads each chunk header into chunks_. Every edit
 * changes bytes through ReplaceRange or RemoveBytes, shifts the data_offset of the later entries
 * by the same count, and then rewrites the form size field. A growing write first reserves the
 * final size on disk, so a full disk fails the edit before any byte moves. EditChunkFile chooses
 * between an in-place edit staged in memory and an edit on a temporary copy, and a process-wide
 * test wrapper is applied to the files it and OpenDiskFile hand out.
 */
#include "formats/riff_chunk_file.h"

#include "core/debug_log.h"
#include "core/file_fs.h"
#include "core/file_range.h"
#include "core/file_replace.h"
#include "core/filetemp.h"
#include "core/log.h"
#include "core/pfc_number.h"
#include "formats/ape_tagged_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// The form header is the form identifier, the size field and the form type, four bytes each. The
// first chunk header follows it.
constexpr uint64_t form_header_size = 12;
// The identifier and the size field, four bytes each.
constexpr uint64_t chunk_header_size = 8;
// The largest value a 32-bit size field holds. PutSize and CheckFormGrowth throw above it.
constexpr uint64_t max_field_value = std::numeric_limits<uint32_t>::max();
// Shrinking moves copy through a buffer of this size; growing moves use blocks of a multiple of
// it that is at least the growth.
constexpr uint64_t move_block_unit = 1024;
// A block of the moved tail that starts with this marker is left behind with all that follows.
constexpr char helper_marker[] = "ID3Helper";
// The length without the literal's terminating zero.
constexpr size_t helper_marker_length = sizeof(helper_marker) - 1;

// A disk file whose descriptor stays reachable, so that space can be reserved on it.
class SRiffDiskFile : public stream_io::file_fs {
public:
    // Retries the open while it is interrupted by a signal and throws on any other failure.
    // descriptor_ keeps the number so that the allocation calls below can use it.
    void open_for(const char* path, int mode, velora_io::abort_callback& abort) {
        abort.check();
        // Any mode other than open_write opens the file read-only.
        const bool writing = mode == SRiffChunkFile::open_write;
        int descriptor;
        do {
            descriptor = ::open(path, (writing ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        } while (descriptor < 0 && errno == EINTR);
        if (descriptor < 0)
            throw stream_io::exception_io();
        // attach_descriptor gives the descriptor to the base class. descriptor_ is a copy that
        // only reserve and reserve_beyond_end use.
        attach_descriptor(descriptor, path, writing);
        descriptor_ = descriptor;
    }

    // The copy is forgotten before the base closes the descriptor, so a later reserve cannot act
    // on a number that has since been closed or reused.
    void close() override {
        descriptor_ = -1;
        file_fs::close();
    }

    // Allocates the blocks of a file of size bytes; the file grows to size when shorter.
    void reserve(uint64_t size, velora_io::abort_callback& abort) {
        // posix_fallocate from offset 0 for size bytes allocates every block up to size and
        // extends a shorter file. For example, an old size of 1000 and a size of 1500 give a
        // 1500-byte file.
        const uint64_t old_size = get_size(abort);
        if (size <= old_size)
            return;
        // posix_fallocate returns its error number rather than setting errno, so the result is
        // tested directly.
        const int error = posix_fallocate(descriptor_, 0, static_cast<off_t>(size));
        // forget_size is called whether or not the allocation worked, because either outcome can
        // leave a length other than the one get_size last reported.
        forget_size();
        if (error != 0) {
            // Whatever was allocated is given back; the file keeps its old length.
            if (ftruncate(descriptor_, static_cast<off_t>(old_size)) != 0) {
                velora_log::error("Cannot restore the length of '%s' after a failed allocation.",
                                  get_path());
            }
            throw stream_io::exception_io();
        }
    }

    // Claims room for extra bytes after the end without changing the size. File systems that
    // cannot do so are left to the allocation of each growing step.
    void reserve_beyond_end(uint64_t extra, velora_io::abort_callback& abort) {
        if (extra == 0)
            return;
        const uint64_t size = get_size(abort);
        // FALLOC_FL_KEEP_SIZE claims blocks from the current end without changing the reported
        // length. For example, a size of 4000 and extra of 600 claim bytes 4000 to 4599.
        if (fallocate(descriptor_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size),
                      static_cast<off_t>(extra)) == 0) {
            return;
        }
        // These errors mean the file system or kernel lacks the call. That is not a failure:
        // growth then allocates as it writes.
        if (errno == EOPNOTSUPP || errno == ENOSYS)
            return;
        throw stream_io::exception_io();
    }

private:
    // -1 while no descriptor is open.
    int descriptor_ = -1;
};

// A function-local static, so there is one wrapper for the whole process, built on first use.
riff_chunk_file_testing::file_wrapper& FileWrapper() {
    static riff_chunk_file_testing::file_wrapper wrapper;
    return wrapper;
}

// An empty wrapper function tests false, and the file is then returned as it is.
std::shared_ptr<stream_io::file> Wrapped(std::shared_ptr<stream_io::file> file) {
    return FileWrapper() ? FileWrapper()(std::move(file)) : file;
}

// Accepts bytes 0x20 through 0x7F in chunk identifiers. Control bytes and bytes with the high bit
// set are refused.
bool IsValidIdentifierByte(uint8_t byte) {
    return byte >= 0x20 && byte < 0x80;
}

// True when every chunk starts at an even position, as the published layout has it. A writer
// that left out a pad byte breaks this: removing such a chunk moves those behind it by an odd
// count of bytes, and the walk, which finds pad bytes by position, would misread them.
bool ChunksAligned(const SRiffChunkFile& file) {
    for (uint32_t i = 0; i < file.GetChunkCount(); ++i) {
        if (file.GetChunkDataOffset(i) % 2 != 0)
            return false;
    }
    return true;
}

// True when a fresh walk of the edited file finds the chunks the edit left in its list.
bool ChunkListReadsBack(const SRiffChunkFile& edited, const std::shared_ptr<stream_io::file>& file,
                        bool little_endian, velora_io::abort_callback& abort) {
    // A walk that throws exception_io_data, such as one that meets a bad identifier or a chunk
    // past the end, counts as a mismatch. Other exceptions pass on to the caller.
    try {
        // The window leaves the file open when the walk closes it.
        auto window =
            stream_io::file_rangelimited::g_create(file, 0, file->get_size_ex(abort), abort);
        SRiffChunkFile walk(window, little_endian);
        if (walk.GetChunkCount() != edited.GetChunkCount())
            return false;
        for (uint32_t i = 0; i < walk.GetChunkCount(); ++i) {
            // Names, data offsets and sizes must match entry by entry. Pad flags are not compared.
            if (walk.GetChunkName(i) != edited.GetChunkName(i) ||
                walk.GetChunkDataOffset(i) != edited.GetChunkDataOffset(i) ||
                walk.GetChunkSize(i) != edited.GetChunkSize(i)) {
                return false;
            }
        }
        return true;
    } catch (const stream_io::exception_io_data&) {
        return false;
    }
}

}  // namespace

namespace riff_chunk_file {

// A disk file allocates through posix_fallocate. Any other file is resized only when it is shorter
// than size.
void ReserveFileSize(stream_io::file& file, uint64_t size, velora_io::abort_callback& abort) {
    if (auto* disk = dynamic_cast<SRiffDiskFile*>(&file)) {
        disk->reserve(size, abort);
        return;
    }
    if (file.get_size(abort) < size)
        file.resize(size, abort);
}

// ReserveFileSize reaches posix_fallocate only while the returned pointer is still an
// SRiffDiskFile, which holds when no wrapper is set.
std::shared_ptr<stream_io::file> OpenDiskFile(const char* path, int open_mode,
                                              velora_io::abort_callback& abort) {
    auto disk = std::make_shared<SRiffDiskFile>();
    disk->open_for(path, open_mode, abort);
    return Wrapped(disk);
}

void EditChunkFile(const char* path, bool little_endian, velora_io::abort_callback& abort,
                   const chunk_predicate& is_tag, const chunk_edit& prepare,
                   const chunk_edit& edit) {
    auto disk = std::make_shared<SRiffDiskFile>();
    disk->open_for(path, SRiffChunkFile::open_write, abort);
    std::shared_ptr<stream_io::file> original = Wrapped(disk);
    // This walk reads the unedited file. prepare runs on it, and the choice between the two paths
    // below depends on its list.
    SRiffChunkFile chunks(original, little_endian);
    prepare(chunks);
    // The edit runs in place only when no tag chunk lies before a non-tag chunk and every chunk
    // starts at an even position. For example, fmt, data, LIST edits in place, while LIST, fmt,
    // data goes through the copy.
    if (!chunks.TagChunksPrecedeOthers([&](uint32_t i) { return is_tag(chunks, i); }) &&
        ChunksAligned(chunks)) {
        // Staged and applied in one go: a failure half-way puts back what was overwritten. Each
        // changed region goes in one write and the form size last, so a process killed part-way
        // leaves the chunks old or new. An edit that moves chunks down (a tag chunk that
        // shrinks in front of another) cuts the file after its writes: it goes through a copy.
        ape_tagged::staged_edit staged(*original, abort);
        {
            // The walk reads the form header from the current position of the stage, so the
            // position is set to 0 first.
            staged.seek(0, abort);
            SRiffChunkFile edited(
                std::shared_ptr<stream_io::file>(std::shared_ptr<void>(), &staged), little_endian);
            edit(edited);
        }
        if (staged.shrinks() && !staged.writes_only_below(form_header_size))
            ape_tagged::CommitThroughCopy(staged, *original, path, abort, Wrapped);
        else
            staged.commit(abort);
        // The original walk is closed only after the commit has gone through the still-open file.
        chunks.Close();
        return;
    }

    // The tags sit in front of the audio, or chunks lack pad bytes: build the new file beside
    // the original, and replace it only when the result walks as the edit left it.
    auto temp = stream_io::filetemp::g_create(path, abort);
    const uint64_t size = original->get_size_ex(abort);
    original->seek(0, abort);
    // The copy holds every byte of the original, so the edit works on an identical file.
    stream_io::file::g_transfer_object(*original, *temp, size, abort);
    // The walk reads the form header from the current position, hence the seek back to 0.
    temp->seek(0, abort);
    {
        SRiffChunkFile copy(Wrapped(temp), little_endian);
        edit(copy);
        // A fresh walk of temp must find exactly the list that the edit tracked. Otherwise the
        // original is left untouched and exception_io_data goes to the caller.
        if (!ChunkListReadsBack(copy, temp, little_endian, abort)) {
            velora_log::error("The edited chunk list of '%s' does not read back; left unchanged.",
                              path);
            throw stream_io::exception_io_data();
        }
        copy.Close();
    }
    chunks.Close();
    // The original walk is closed before the temporary file takes the original's place.
    if (!CommitTemporaryFile(*temp, path))
        throw stream_io::exception_io();
}

}  // namespace riff_chunk_file

namespace riff_chunk_file_testing {

// Replaces the process-wide wrapper. An empty function turns wrapping off.
void set_file_wrapper(file_wrapper wrapper) {
    FileWrapper() = std::move(wrapper);
}

}  // namespace riff_chunk_file_testing

// Unlike OpenDiskFile, this constructor does not pass the file through the test wrapper.
SRiffChunkFile::SRiffChunkFile(const char* path, int open_mode, bool little_endian,
                               velora_io::abort_callback& abort)
    : path_(path), little_endian_(little_endian) {
    auto disk = std::make_shared<SRiffDiskFile>();
    disk->open_for(path, open_mode, abort);
    file_ = disk;
    ReadChunkList();
}

// path_ reads file_ in its initializer. This works because file_ is declared before path_, so it
// is initialized first.
SRiffChunkFile::SRiffChunkFile(std::shared_ptr<stream_io::file> file, bool little_endian)
    : file_(std::move(file)), path_(file_->get_path()), little_endian_(little_endian) {
    ReadChunkList();
}

SRiffChunkFile::~SRiffChunkFile() {
    Close();
}

// Exceptions from close are swallowed so that the destructor, which calls this, cannot throw.
void SRiffChunkFile::Close() {
    if (!file_)
        return;
    try {
        file_->close();
    } catch (const std::exception&) {
    }
}

// RIFF stores sizes little-endian and IFF big-endian. For example, the bytes 10 00 00 00 read as
// 16 little-endian and as 0x10000000 big-endian.
uint32_t SRiffChunkFile::ReadSize() {
    uint8_t bytes[4];
    file_->read_object(bytes, 4, abort_);
    if (little_endian_) {
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
               uint32_t(bytes[3]) << 24;
    }
    return uint32_t(bytes[3]) | uint32_t(bytes[2]) << 8 | uint32_t(bytes[1]) << 16 |
           uint32_t(bytes[0]) << 24;
}

// Throws before writing anything when the value does not fit 32 bits. For example, 0x12345678 is
// written little-endian as 78 56 34 12.
void SRiffChunkFile::PutSize(uint8_t* out, uint64_t value) const {
    if (value > max_field_value)
        throw pfc::exception_overflow();
    for (int i = 0; i < 4; ++i) {
        const int shift = little_endian_ ? 8 * i : 8 * (3 - i);
        out[i] = static_cast<uint8_t>(value >> shift);
    }
}

void SRiffChunkFile::FailAndClose() {
    Close();
}

// The form starts at the current position, and the chunks start 12 bytes after it. The walk ends
// when fewer than 8 bytes remain. Every other header must have identifier bytes in range and a
// size that fits in the file, or the file is closed and an exception is thrown.
void SRiffChunkFile::ReadChunkList() {
    const uint64_t start = file_->get_position(abort_);
    form_size_position_ = start + 4;
    file_->seek(form_size_position_, abort_);
    form_size_ = ReadSize();

    uint64_t offset = start + form_header_size;
    const uint64_t file_size = file_->get_size_ex(abort_);
    while (offset + chunk_header_size <= file_size) {
        file_->seek(offset, abort_);
        char id[4] = {};
        file_->read(id, 4, abort_);
        // These are the four bytes that begin helper_marker. Nothing from here on is taken as a
        // chunk.
        if (std::memcmp(id, "ID3H", 4) == 0)
            break;
        const uint64_t size = ReadSize();
        // An all-zero header is treated as filler: its 8 bytes are skipped without adding an
        // entry.
        if (size == 0 && std::memcmp(id, "\0\0\0\0", 4) == 0) {
            offset += chunk_header_size;
            continue;
        }
        if (!std::all_of(id, id + 4, [](char c) { return IsValidIdentifierByte(uint8_t(c)); })) {
            velora_log::error(
                "Error at reading RIFF chunk with invalid identifier '%s' at offset %llu from %s. "
                "%llu bytes remaining in file.",
                pfc::format_hexdump(id, 4, " ").c_str(), static_cast<unsigned long long>(offset),
                path_.c_str(), static_cast<unsigned long long>(file_size - offset));
            FailAndClose();
            throw stream_io::exception_io_data();
        }
        // 64-bit arithmetic: a size near 2^32 cannot wrap the walk back to an earlier offset.
        if (offset + chunk_header_size + size > file_size) {
            velora_log::error(
                "Error at reading RIFF chunk with identifier '%.4s' from %s. Invalid chunk size "
                "that is larger than the total file size.",
                id, path_.c_str());
            FailAndClose();
            throw stream_io::exception_io_data_truncation();
        }

        TRiffChunk chunk;
        chunk.name.assign(id, 4);
        chunk.data_offset = offset + chunk_header_size;
        chunk.size = size;
        pfc::debugLog() << "Chunk";
        pfc::debugLog() << "\tName: " << chunk.name.c_str();
        pfc::debugLog() << "\tSize: " << pfc::format_uint(size).c_str();
        pfc::debugLog() << "\tOffset: " << pfc::format_uint(chunk.data_offset).c_str();
        pfc::debugLog() << "";

        // A byte after an odd end counts as a pad byte only when it reads as zero. A nonzero byte
        // is left to start the next header, so files written without pad bytes still walk. For
        // example, data at 20 with size 5 ends at 25; a zero at 25 sets pad_flag and moves the
        // walk to 26.
        uint64_t next = chunk.data_offset + size;
        file_->seek(next, abort_);
        if (next % 2 != 0) {
            // The nonzero start value makes a failed read count as no pad byte.
            uint8_t pad = 0xFF;
            if (file_->read(&pad, 1, abort_) == 1 && pad == 0) {
                chunk.pad_flag = 1;
                ++next;
            }
        }
        chunks_.push_back(std::move(chunk));
        offset = next;
    }
}

std::string SRiffChunkFile::GetChunkName(uint32_t index) const {
    return index < chunks_.size() ? chunks_[index].name : std::string();
}

uint64_t SRiffChunkFile::GetChunkSize(uint32_t index) const {
    return index < chunks_.size() ? chunks_[index].size : 0;
}

uint32_t SRiffChunkFile::GetChunkPadFlag(uint32_t index) const {
    return index < chunks_.size() ? chunks_[index].pad_flag : 0;
}

uint64_t SRiffChunkFile::GetChunkDataOffset(uint32_t index) const {
    return index < chunks_.size() ? chunks_[index].data_offset : 0;
}

// Reads the whole data by asking for a prefix of its full size.
std::vector<uint8_t> SRiffChunkFile::ReadChunkData(uint32_t index) {
    if (index >= chunks_.size())
        return {};
    return ReadChunkPrefix(index, chunks_[index].size);
}

std::vector<uint8_t> SRiffChunkFile::ReadChunkPrefix(uint32_t index, uint64_t count) {
    if (index >= chunks_.size())
        return {};
    // The buffer is sized to min(count, size) up front, so a short read leaves its tail zero.
    std::vector<uint8_t> data(std::min(count, chunks_[index].size));
    file_->seek(chunks_[index].data_offset, abort_);
    uint64_t done = 0;
    while (done < data.size()) {
        const uint64_t got = file_->read(data.data() + done, data.size() - done, abort_);
        // A zero-byte read means the file ended early.
        if (got == 0)
            break;
        done += got;
    }
    return data;
}

// Only a disk file claims room. For any other file this does nothing.
void SRiffChunkFile::ReserveGrowth(uint64_t extra) {
    if (auto* disk = dynamic_cast<SRiffDiskFile*>(file_.get())) {
        disk->reserve_beyond_end(extra, abort_);
    }
}

// The end of the last chunk including its pad byte, or 12 for a form without chunks.
uint64_t SRiffChunkFile::UsedEnd() const {
    return chunks_.empty() ? form_header_size : chunks_.back().end();
}

void SRiffChunkFile::CheckFormGrowth(uint64_t growth) const {
    if (chunks_.empty())
        return;
    // End minus the first data offset counts the chunk bytes less the first 8-byte header. Adding
    // 12 puts back those 8 and the 4 of the form type. For example, one chunk with data at 20 and
    // size 10 gives 30 - 20 + 12 = 22.
    const uint64_t form_size = UsedEnd() + growth - chunks_.front().data_offset + form_header_size;
    if (form_size > max_field_value)
        throw pfc::exception_overflow();
}

void SRiffChunkFile::WriteChunk(const std::string& name, const std::vector<uint8_t>& data,
                                uint64_t position, uint64_t old_length) {
    // Room for the header, the data and a zero pad byte when the data is odd. For example, 5 data
    // bytes give 8 + 5 + 1 = 14.
    std::vector<uint8_t> bytes(chunk_header_size + data.size() + data.size() % 2, 0);
    // A name shorter than four bytes leaves zeros after it, and a longer one is cut to four bytes.
    std::memcpy(bytes.data(), name.data(), std::min<size_t>(name.size(), 4));
    PutSize(bytes.data() + 4, data.size());
    std::copy(data.begin(), data.end(), bytes.begin() + chunk_header_size);
    ReplaceRange(bytes, position, old_length);
}

void SRiffChunkFile::ReplaceRange(const std::vector<uint8_t>& bytes, uint64_t position,
                                  uint64_t old_length) {
    const uint64_t new_length = bytes.size();
    if (new_length == old_length) {
        file_->seek(position, abort_);
        file_->write(bytes.data(), bytes.size(), abort_);
        return;
    }
    // Shrinking: the new bytes are written over the start of the range, then the leftover gap is
    // closed.
    if (new_length < old_length) {
        file_->seek(position, abort_);
        file_->write(bytes.data(), bytes.size(), abort_);
        RemoveBytes(position + new_length, old_length - new_length);
        return;
    }

    // Growing: the whole final length is claimed first, so that a full disk fails the edit
    // before any byte has moved.
    const uint64_t growth = new_length - old_length;
    CheckFormGrowth(growth);
    const uint64_t old_size = file_->get_size_ex(abort_);
    riff_chunk_file::ReserveFileSize(*file_, old_size + growth, abort_);

    // The tail moves up block by block; each block is read before the write that overlaps it.
    const uint64_t block_size = (growth + move_block_unit - 1) / move_block_unit * move_block_unit;
    std::vector<uint8_t> pending = bytes;
    std::vector<uint8_t> block;
    uint64_t read_position = position + old_length;
    uint64_t write_position = position;
    for (;;) {
        // Bytes between old_size and the reserved end are never read as part of the tail.
        const uint64_t available = old_size > read_position ? old_size - read_position : 0;
        block.resize(std::min(block_size, available));
        uint64_t got = 0;
        if (!block.empty()) {
            file_->seek(read_position, abort_);
            while (got < block.size()) {
                const uint64_t n = file_->read(block.data() + got, block.size() - got, abort_);
                if (n == 0)
                    break;
                got += n;
            }
        }
        block.resize(got);

        file_->seek(write_position, abort_);
        file_->write(pending.data(), pending.size(), abort_);
        write_position += pending.size();

        // The marker is checked only at the start of each block. When a block starts with it, that
        // block is not written and the file is cut right after the pending data, which drops the
        // marker and everything behind it.
        if (block.size() >= helper_marker_length &&
            std::memcmp(block.data(), helper_marker, helper_marker_length) == 0) {
            file_->truncate(write_position, abort_);
            return;
        }
        if (block.empty())
            break;
        // A short block is the last one: it follows the pending data directly.
        if (block.size() < block_size) {
            file_->write(block.data(), block.size(), abort_);
            write_position += block.size();
            break;
        }
        // After the swap, pending holds the block just read and block holds the old buffer, which
        // the next read overwrites.
        pending.swap(block);
        read_position += block_size;
    }
    // Without a marker, this cut lands at old_size + growth, the size reserved above.
    file_->truncate(write_position, abort_);
}

// Copies forward in 1024-byte pieces until a read returns nothing, then cuts the file. For
// example, removing 10 bytes at 100 from a 5000-byte file moves 4890 bytes and leaves 4990. The
// seek is clamped to the size, so a count beyond the end just truncates the file at position.
void SRiffChunkFile::RemoveBytes(uint64_t position, uint64_t count) {
    std::vector<uint8_t> buffer(move_block_unit);
    uint64_t moved = 0;
    for (;;) {
        file_->seek(std::min(position + count + moved, file_->get_size_ex(abort_)), abort_);
        const uint64_t got = file_->read(buffer.data(), buffer.size(), abort_);
        if (got == 0)
            break;
        file_->seek(position + moved, abort_);
        file_->write(buffer.data(), got, abort_);
        moved += got;
    }
    file_->truncate(position + moved, abort_);
}

void SRiffChunkFile::UpdateFormSize() {
    // Without chunks the form holds only its type.
    const uint64_t form_size =
        chunks_.empty() ? 4 : chunks_.back().end() - chunks_.front().data_offset + form_header_size;
    uint8_t bytes[4];
    // PutSize throws on overflow before anything is written, so the field and form_size_ stay as
    // they were.
    PutSize(bytes, form_size);
    file_->seek(form_size_position_, abort_);
    file_->write(bytes, 4, abort_);
    form_size_ = static_cast<uint32_t>(form_size);
}

void SRiffChunkFile::ReplaceChunkData(uint32_t index, const std::vector<uint8_t>& data) {
    if (index >= chunks_.size())
        return;
    TRiffChunk& chunk = chunks_[index];
    // Both spans count the data and its pad byte, without the header.
    const uint64_t old_span = chunk.size + chunk.pad_flag;
    const uint64_t new_span = data.size() + data.size() % 2;
    WriteChunk(chunk.name, data, chunk.data_offset - chunk_header_size,
               old_span + chunk_header_size);
    chunk.size = data.size();
    // The new pad flag follows the data length, because WriteChunk always adds a pad byte after
    // odd data.
    chunk.pad_flag = data.size() % 2;
    for (size_t i = index + 1; i < chunks_.size(); ++i) {
        // For example, replacing 5 bytes (span 6) with 8 (span 8) moves every later chunk up by 2.
        // Unsigned arithmetic also handles shrinking, because data_offset is at least old_span.
        chunks_[i].data_offset = chunks_[i].data_offset + new_span - old_span;
    }
    UpdateFormSize();
}

void SRiffChunkFile::AddChunk(const std::string& name, const std::vector<uint8_t>& data) {
    SetChunk(name, data, 0);
}

void SRiffChunkFile::SetChunk(const std::string& name, const std::vector<uint8_t>& data,
                              uint32_t flags) {
    if (chunks_.empty())
        return;
    if (flags & set_chunk_append_list) {
        if (name == "LIST")
            AppendChunk(name, data);
        return;
    }
    // Only the first chunk with that name is replaced. Later chunks of the same name stay as they
    // are.
    for (uint32_t i = 0; i < chunks_.size(); ++i) {
        if (chunks_[i].name == name) {
            ReplaceChunkData(i, data);
            return;
        }
    }
    AppendChunk(name, data);
}

void SRiffChunkFile::AppendChunk(const std::string& name, const std::vector<uint8_t>& data) {
    if (chunks_.empty())
        return;
    if (data.size() > max_field_value)
        throw pfc::exception_overflow();
    // The check counts one possible alignment byte, the header, the data and its pad, and runs
    // before anything is written.
    CheckFormGrowth(1 + chunk_header_size + data.size() + data.size() % 2);

    uint64_t end = UsedEnd();
    if (end % 2 != 0) {
        TRiffChunk& last = chunks_.back();
        if (last.pad_flag == 1) {
            // The odd end comes from a pad byte after an even position: drop it.
            RemoveBytes(end - 1, 1);
            last.pad_flag = 0;
            --end;
        } else {
            // Otherwise a zero byte is inserted at the odd end. For example, data at 20 with size
            // 5 and no pad ends at 25; the inserted zero brings the end to 26.
            ReplaceRange({0}, end, 0);
            last.pad_flag = 1;
            ++end;
        }
    }
    // After the step above, the new header always begins at an even position.
    WriteChunk(name, data, end, 0);
    TRiffChunk chunk;
    chunk.name = name;
    chunk.data_offset = end + chunk_header_size;
    chunk.size = data.size();
    chunk.pad_flag = data.size() % 2;
    chunks_.push_back(std::move(chunk));
    UpdateFormSize();
}

void SRiffChunkFile::RemoveChunk(uint32_t index) {
    if (index >= chunks_.size())
        return;
    const TRiffChunk& chunk = chunks_[index];
    // The span covers the header, the data and the pad byte. For example, 7 data bytes with a pad
    // remove 16 bytes, and later offsets drop by 16.
    const uint64_t span = chunk.size + chunk.pad_flag + chunk_header_size;
    RemoveBytes(chunk.data_offset - chunk_header_size, span);
    chunks_.erase(chunks_.begin() + index);
    for (size_t i = index; i < chunks_.size(); ++i) chunks_[i].data_offset -= span;
    UpdateFormSize();
}

void SRiffChunkFile::RemoveChunks(const std::string& name) {
    // Walks from the end so that removing an entry does not shift indices still to be visited.
    for (uint32_t i = GetChunkCount(); i-- > 0;) {
        if (chunks_[i].name == name)
            RemoveChunk(i);
    }
}

bool SRiffChunkFile::TagChunksPrecedeOthers(
    const std::function<bool(uint32_t index)>& is_tag) const {
    bool seen_tag = false;
    // For example, tag, other, tag gives true; other, other, tag gives false; and an empty list
    // gives false.
    for (uint32_t i = 0; i < chunks_.size(); ++i) {
        if (is_tag(i)) {
            seen_tag = true;
        } else if (seen_tag) {
            return true;
        }
    }
    return false;
}
