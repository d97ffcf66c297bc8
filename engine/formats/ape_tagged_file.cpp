/*
 * Edits an APE-tagged file through staged_edit, which keeps every write and resize in memory as
 * sorted extents over the unchanged file, and later writes only the bytes that differ. ReadTags
 * takes the ID3v1 tag, the Lyrics3v2 block and the APE tag off the end in that order. WriteTags
 * renders the APE tag before placing it, then writes ID3v1. EditTrailingTags runs such an edit
 * against a staged_edit and commits it either in place or through a temporary copy that replaces
 * the file. SApeTaggedFile and SApeTrailingTagsFile apply these to a path and turn exceptions
 * other than std::bad_alloc into result codes, and ape_tagged_testing lets a test wrap each opened
 * file.
 */
#include "formats/ape_tagged_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "core/field_mapping.h"
#include "core/file_replace.h"
#include "core/filetemp.h"
#include "formats/ape_tag.h"
#include "formats/fields_for_tag.h"
#include "formats/id3v1.h"
#include "formats/id3v2/id3v2_codec.h"
#include "formats/lyrics3.h"
#include "formats/trailing_tags.h"

namespace ape_tagged {

namespace {

// Bytes compared per memcmp call before CommonPrefix and DifferingPrefix fall back to comparing
// single bytes.
constexpr size_t kCompareBlock = 64;

// The number of leading bytes that a and b (count bytes each) have in common.
size_t CommonPrefix(const uint8_t* a, const uint8_t* b, size_t count) {
    // Compares whole blocks first, then single bytes. Example: count 130 with the first difference
    // at byte 128: two blocks give 128, the block test stops with 2 bytes left, and the byte loop
    // stops at once, so 128.
    size_t same = 0;
    while (count - same >= kCompareBlock && std::memcmp(a + same, b + same, kCompareBlock) == 0)
        same += kCompareBlock;
    while (same < count && a[same] == b[same]) ++same;
    return same;
}

// The length of a and b (count bytes each) without the trailing bytes they have in common.
size_t DifferingPrefix(const uint8_t* a, const uint8_t* b, size_t count) {
    // Mirrors CommonPrefix from the end. Example: count 50 where only bytes 0 to 9 differ: no full
    // block fits, the byte loop walks down from 50 to 10, and 10 is returned.
    size_t end = count;
    while (end >= kCompareBlock &&
           std::memcmp(a + end - kCompareBlock, b + end - kCompareBlock, kCompareBlock) == 0)
        end -= kCompareBlock;
    while (end > 0 && a[end - 1] == b[end - 1]) --end;
    return end;
}

}  // namespace

// Takes the size once. With size_ and floor_ set to it, every read falls through to the file's own
// bytes until something is written or cut.
staged_edit::staged_edit(stream_io::file& inner, velora_io::abort_callback& abort)
    : inner_(inner), original_size_(inner.get_size_ex(abort)) {
    size_ = original_size_;
    floor_ = original_size_;
}

void staged_edit::copy_out(t_filesize from, t_size count, uint8_t* out,
                           velora_io::abort_callback& abort) {
    // Walks the range piece by piece. upper_bound then prev finds the extent at or before from; if
    // it covers from, its bytes are copied, otherwise the gap up to the next extent is filled.
    // Example: an extent of 20 bytes at 100 and a read of 90..130 with the floor at or above 130:
    // 90..100 comes from the file, 100..120 from the extent and 120..130 from the file again.
    const t_filesize end = from + count;
    while (from < end) {
        auto next = extents_.upper_bound(from);
        if (next != extents_.begin()) {
            const auto& [start, bytes] = *std::prev(next);
            if (from < start + bytes.size()) {
                const t_filesize n = std::min<t_filesize>(end, start + bytes.size()) - from;
                std::memcpy(out, bytes.data() + (from - start), static_cast<size_t>(n));
                out += n;
                from += n;
                continue;
            }
        }
        // A gap up to the next extent: the file's own bytes below the floor, zeros above it.
        const t_filesize gap_end = next == extents_.end() ? end : std::min(end, next->first);
        // Bytes at or above the floor were cut by a resize and then regrown, so they must read as
        // zeros and not as the old file's content.
        const t_filesize from_file = from < floor_ ? std::min(gap_end, floor_) - from : 0;
        if (from_file) {
            inner_.seek(from, abort);
            inner_.read_object(out, from_file, abort);
        }
        std::memset(out + from_file, 0, static_cast<size_t>(gap_end - from - from_file));
        out += gap_end - from;
        from = gap_end;
    }
}

stream_io::t_size staged_edit::read(void* buffer, t_size count, velora_io::abort_callback& abort) {
    abort.check();
    // position_ never exceeds size_ (seek refuses that and resize clamps it), so the subtraction
    // cannot wrap; at the end n is 0.
    const t_size n = std::min<t_filesize>(count, size_ - position_);
    copy_out(position_, n, static_cast<uint8_t*>(buffer), abort);
    position_ += n;
    return n;
}

void staged_edit::write(const void* buffer, t_size count, velora_io::abort_callback& abort) {
    abort.check();
    if (count == 0)
        return;
    t_filesize start = position_;
    t_filesize end = position_ + count;
    // Every extent that overlaps or touches the new bytes is merged into one.
    auto first = extents_.upper_bound(start);
    if (first != extents_.begin() &&
        std::prev(first)->first + std::prev(first)->second.size() >= start)
        --first;
    auto last = first;
    while (last != extents_.end() && last->first <= end) ++last;
    if (first != last && std::next(first) == last && first->first <= start) {
        // Within or right after one extent and touching no other (a writer's run of small
        // writes): that extent grows in place, so a long run costs no more than its bytes.
        std::vector<uint8_t>& bytes = first->second;
        const size_t offset = static_cast<size_t>(start - first->first);
        if (offset + count > bytes.size())
            bytes.resize(offset + count);
        std::memcpy(bytes.data() + offset, buffer, static_cast<size_t>(count));
        position_ += count;
        size_ = std::max(size_, position_);
        return;
    }
    if (first != last) {
        // The merged extent spans the new bytes and every joined extent. Example: extents [0,10)
        // and [15,20) and a write of [8,16) leave one extent [0,20).
        start = std::min(start, first->first);
        const auto& tail = *std::prev(last);
        end = std::max<t_filesize>(end, tail.first + tail.second.size());
    }
    std::vector<uint8_t> merged(static_cast<size_t>(end - start));
    for (auto it = first; it != last; ++it)
        std::memcpy(merged.data() + (it->first - start), it->second.data(), it->second.size());
    // The new bytes go in last, over any old extent bytes they cover. Every gap between joined
    // extents lies inside the write, so no byte of merged stays unfilled.
    std::memcpy(merged.data() + (position_ - start), buffer, static_cast<size_t>(count));
    extents_.erase(first, last);
    extents_.emplace(start, std::move(merged));
    position_ += count;
    size_ = std::max(size_, position_);
}

stream_io::t_filesize staged_edit::get_size(velora_io::abort_callback& abort) {
    abort.check();
    return size_;
}

stream_io::t_filesize staged_edit::get_position(velora_io::abort_callback& abort) {
    abort.check();
    return position_;
}

void staged_edit::resize(t_filesize size, velora_io::abort_callback& abort) {
    abort.check();
    // Only a cut drops data: extents starting at or past the new size go, the last one is trimmed,
    // and the floor comes down so that bytes regrown later read as zeros. Growing changes only
    // size_.
    if (size < size_) {
        auto it = extents_.lower_bound(size);
        extents_.erase(it, extents_.end());
        if (!extents_.empty()) {
            auto& [start, bytes] = *extents_.rbegin();
            if (start + bytes.size() > size)
                bytes.resize(static_cast<size_t>(size - start));
        }
        floor_ = std::min(floor_, size);
    }
    size_ = size;
    // Keeps position_ within size_, which read and write depend on.
    position_ = std::min(position_, size_);
}

void staged_edit::seek(t_filesize position, velora_io::abort_callback& abort) {
    abort.check();
    if (position > size_)
        throw stream_io::exception_io_seek_out_of_range();
    position_ = position;
}

std::vector<std::pair<stream_io::t_filesize, stream_io::t_filesize>> staged_edit::changed_ranges()
    const {
    // Returns the ranges, sorted by start, that may differ from the old file within its old
    // length. These are the extents below the floor, clipped to that length, and everything from
    // the floor up. Bytes past the old end are left to writes().
    const t_filesize limit = std::min(size_, original_size_);
    std::vector<std::pair<t_filesize, t_filesize>> ranges;
    for (const auto& [start, bytes] : extents_) {
        // Extents from here on start at or past the floor or the old end. The floor range covers
        // the first kind and writes() covers the second.
        if (start >= std::min(limit, floor_))
            break;
        ranges.emplace_back(start, std::min<t_filesize>(start + bytes.size(), limit));
    }
    if (floor_ < limit)
        ranges.emplace_back(floor_, limit);
    // Extents may reach over the floor: merge what overlaps.
    std::vector<std::pair<t_filesize, t_filesize>> merged;
    for (const auto& range : ranges) {
        // Every extent kept starts below the floor range, which comes last, so the input is sorted
        // and one pass merges it.
        if (!merged.empty() && range.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    return merged;
}

void staged_edit::put_back(const std::vector<region>& overwritten, bool grown) noexcept {
    // Any failure while restoring is swallowed, and commit rethrows the original exception.
    velora_io::abort_callback_impl abort;
    try {
        for (auto it = overwritten.rbegin(); it != overwritten.rend(); ++it) {
            inner_.seek(it->position, abort);
            inner_.write(it->bytes.data(), it->bytes.size(), abort);
        }
        // Removes growth from regions written past the old end, and undoes a cut that may have
        // been cut short.
        if (grown || inner_.get_size(abort) != original_size_)
            inner_.resize(original_size_, abort);
    } catch (...) {
    }
}

std::vector<staged_edit::region> staged_edit::writes(velora_io::abort_callback& abort) {
    std::vector<std::pair<t_filesize, t_filesize>> ranges = changed_ranges();
    // The bytes beyond the old end join the changed range that reaches it: a tag at the end of
    // a file is then replaced by one write, whatever its new size.
    if (size_ > original_size_) {
        if (!ranges.empty() && ranges.back().second == original_size_)
            ranges.back().second = size_;
        else
            ranges.emplace_back(original_size_, size_);
    }
    std::vector<region> result;
    for (const auto& [start, end] : ranges) {
        region r{start, std::vector<uint8_t>(static_cast<size_t>(end - start))};
        copy_out(start, r.bytes.size(), r.bytes.data(), abort);
        // Bytes that stay as they are need no write: the range shrinks to what differs.
        const t_filesize old_end = std::min(end, original_size_);
        const auto old_size = static_cast<size_t>(old_end - start);
        // Not filled with zeros first: every byte is read over.
        const auto old = std::make_unique_for_overwrite<uint8_t[]>(old_size);
        inner_.seek(start, abort);
        inner_.read_object(old.get(), old_size, abort);
        // Example: range [100,200) where only bytes 150 to 159 change. first is 50,
        // DifferingPrefix over the remaining 50 bytes gives 10, so one region of 10 bytes at 150
        // is written.
        size_t first = CommonPrefix(old.get(), r.bytes.data(), old_size);
        size_t last = r.bytes.size();
        // A range that runs past the old end keeps its tail, because those bytes are not in the
        // file yet and must be written even when they are zeros.
        if (end <= original_size_)
            last = first + DifferingPrefix(old.get() + first, r.bytes.data() + first, last - first);
        // A range whose bytes are all unchanged, such as a tag rendered again the same, needs no
        // write.
        if (first == last)
            continue;
        r.position = start + first;
        r.bytes = std::vector<uint8_t>(r.bytes.begin() + first, r.bytes.begin() + last);
        result.push_back(std::move(r));
    }
    return result;
}

void staged_edit::commit(velora_io::abort_callback& abort) {
    // Each changed range goes in one write, the last range first and those nearer the start of
    // the file (where the sizes and pointers of most formats sit) after it, then the cut. A
    // process killed between two writes leaves each region whole, old or new. A failure puts
    // back what was written.
    const std::vector<region> to_write = writes(abort);
    std::vector<region> overwritten;
    const bool grown = size_ > original_size_;
    try {
        // Old bytes within the old length are read just before each write so that put_back can
        // restore them. Bytes past the old end need no saving, because going back to the old size
        // removes them.
        for (auto it = to_write.rbegin(); it != to_write.rend(); ++it) {
            const t_filesize old_end =
                std::min<t_filesize>(it->position + it->bytes.size(), original_size_);
            if (it->position < old_end) {
                region old{it->position,
                           std::vector<uint8_t>(static_cast<size_t>(old_end - it->position))};
                inner_.seek(old.position, abort);
                inner_.read_object(old.bytes.data(), old.bytes.size(), abort);
                overwritten.push_back(std::move(old));
            }
            inner_.seek(it->position, abort);
            inner_.write(it->bytes.data(), it->bytes.size(), abort);
        }
        // The cut comes after every write, so a failed write never leaves the file cut.
        if (size_ < original_size_)
            inner_.resize(size_, abort);
    } catch (...) {
        put_back(overwritten, grown);
        throw;
    }
}

bool staged_edit::shrinks() const {
    return size_ < original_size_;
}

bool staged_edit::writes_only_below(t_filesize below) const {
    const auto ranges = changed_ranges();
    // True only when nothing grows and every changed range ends at or below `below`; with 0 this
    // means no byte changes and at most a cut.
    return size_ <= original_size_ && (ranges.empty() || ranges.back().second <= below);
}

void staged_edit::commit_to(stream_io::file& copy, velora_io::abort_callback& abort) {
    // The copy already holds the whole old file, since CommitThroughCopy transfers it first, so
    // the same differing regions and cut give it the staged content.
    for (const region& r : writes(abort)) {
        copy.seek(r.position, abort);
        copy.write(r.bytes.data(), r.bytes.size(), abort);
    }
    if (size_ < original_size_)
        copy.resize(size_, abort);
}

void ReadTags(stream_io::file& file, meta_data::IMetaData_v2& meta, int64_t mask,
              meta_data::IMetaDataStore* store, velora_io::abort_callback& abort) {
    // trailing counts the bytes already recognised at the end, so each later reader looks in front
    // of them: ID3v1 is last in the file, then Lyrics3v2, then the APE tag.
    uint64_t trailing = 0;
    ReadID3v1(file, meta, trailing, mask, abort);
    // A Lyrics3v2 block between the APE tag and the ID3v1 tag would hide the APE tag.
    ReadLyrics3v2Size(file, meta, trailing, mask, abort);
    // Leading tags are not read here; SApeTaggedFile::ReadTag sets this again when the record
    // names an ID3v2 tag.
    meta.InfoSetInt("tag_size_prepended", 0);
    ReadAPETag(file, meta, trailing, mask, store, abort);
}

void RemoveTrailingTags(stream_io::file& file, int64_t mask, velora_io::abort_callback& abort) {
    trailing_tags::selection kinds;
    // A Lyrics3v2 block is removed together with the ID3v1 tag.
    kinds.id3v1 = kinds.lyrics3v2 = (mask & kId3v1) != 0;
    kinds.ape = (mask & kApe) != 0;
    trailing_tags::Remove(file, kinds, 0, abort);
}

void WriteTags(stream_io::file& file, const meta_data::IMetaData_v2& meta, int64_t mask,
               meta_data::IMetaDataStore& store, velora_io::abort_callback& abort) {
    if (mask & kApe) {
        // meta is const while fitting and mapping change fields, so both work on a copy; the ID3v1
        // write below still uses the unmapped record.
        meta_data::SMetaData_v2 copy;
        copy.Copy(meta);
        FitFieldsForTag(copy, written_tag::ape);
        ApplyFieldMappingsOnWrite(field_mapping_kind::ape, copy);
        // Rendered before anything is written, so that a record that cannot be written as an
        // APE tag leaves the file alone.
        PlaceAPEv2(file, RenderAPEv2(copy, store, ape_tag::ReadKeptItems(file, abort)), abort);
    }
    if (mask & kId3v1)
        WriteID3v1(file, meta, abort);
}

void EditInPlace(stream_io::file& file, velora_io::abort_callback& abort,
                 const std::function<void(stream_io::file&)>& edit) {
    // Every change made by edit stays in memory until commit, so an exception from edit leaves the
    // file untouched.
    staged_edit staged(file, abort);
    edit(staged);
    staged.commit(abort);
}

void CommitThroughCopy(staged_edit& staged, stream_io::file& file, const char* path,
                       velora_io::abort_callback& abort, const file_wrap_function& wrap) {
    // The original file is only read here: the temporary gets its whole content, then the staged
    // regions and cut, and then replaces it.
    auto temporary = stream_io::filetemp::g_create(path, abort);
    {
        // The inner scope ends the wrapped copy's use before the temporary is closed and moved
        // into place.
        auto copy = wrap(temporary);
        const stream_io::t_filesize size = file.get_size_ex(abort);
        file.seek(0, abort);
        stream_io::file::g_transfer_object(file, *copy, size, abort);
        staged.commit_to(*copy, abort);
    }
    temporary->close();
    ReplaceWithCopy(*temporary, path);
}

void ReplaceWithCopy(stream_io::filetemp& copy, const char* path) {
    // A failed commit has removed the copy already, unless the file was gone from its place.
    if (!CommitTemporaryFile(copy, path))
        throw stream_io::exception_io();
}

void EditTrailingTags(stream_io::file& file, const char* path, velora_io::abort_callback& abort,
                      const std::function<void(stream_io::file&)>& edit) {
    staged_edit staged(file, abort);
    edit(staged);
    // A shrink that also changes bytes is written to a temporary copy that then replaces the file.
    // A bare cut, or an edit that does not shrink the file, is committed in place.
    if (staged.shrinks() && !staged.writes_only_below(0))
        CommitThroughCopy(staged, file, path, abort, ape_tagged_testing::wrap);
    else
        staged.commit(abort);
}

}  // namespace ape_tagged

namespace ape_tagged_testing {

namespace {
file_wrapper& current_wrapper() {
    // One wrapper for the whole process, created on first use; an empty wrapper means no wrapping.
    static file_wrapper wrapper;
    return wrapper;
}
}  // namespace

file_wrapper set_file_wrapper(file_wrapper wrapper) {
    // Returns the previous wrapper so that a caller can put it back.
    return std::exchange(current_wrapper(), std::move(wrapper));
}

std::shared_ptr<stream_io::file> wrap(std::shared_ptr<stream_io::file> opened) {
    const file_wrapper& wrapper = current_wrapper();
    // Without a wrapper the opened file is used as it is.
    return wrapper ? wrapper(std::move(opened)) : opened;
}

}  // namespace ape_tagged_testing

namespace {

bool TagListNames(const meta_data::IMetaData_v2& meta, const char* name) {
    // A plain substring search in the "tag" info, so any entry that contains the name counts.
    return std::strstr(meta.InfoGet("tag"), name) != nullptr;
}

std::shared_ptr<stream_io::file_fs> Open(const char* path, int mode,
                                         velora_io::abort_callback& abort) {
    auto file = std::make_shared<stream_io::file_fs>();
    file->open(path, mode, abort);
    return file;
}

}  // namespace

VLAudioFileResult SApeTaggedFile::ReadTag(const char* path, std::uint32_t,
                                          meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                          meta_data::IMetaDataStore& store,
                                          velora_io::abort_callback& abort) {
    // Any std::exception other than std::bad_alloc becomes kAudioFileFailed; std::bad_alloc is
    // passed on.
    try {
        auto opened = Open(path, stream_io::file_fs::open_mode_read, abort);
        auto file = ape_tagged_testing::wrap(opened);
        ape_tagged::ReadTags(*file, meta, tag_types, &store, abort);
        // A record that still names a leading ID3v2 tag from an earlier read gets its size.
        if (TagListNames(meta, "ID3v2")) {
            stream_io::t_filesize leading = 0;
            LeadingId3v2Size(*file, leading, abort);
            meta.InfoSetInt("tag_size_prepended", static_cast<int64_t>(leading));
        }
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return kAudioFileFailed;
    }
}

VLAudioFileResult SApeTaggedFile::RemoveTag(const char* path, std::uint32_t, std::int64_t tag_types,
                                            velora_io::abort_callback& abort) {
    try {
        auto opened = Open(path, stream_io::file_fs::open_mode_write_existing, abort);
        // A leading ID3v2 tag is removed directly on the opened file, outside the staged edit,
        // before the trailing tags are staged and committed.
        if (tag_types & ape_tagged::kLeadingId3v2)
            RemoveLeadingId3v2Tag(*opened, abort);
        auto file = ape_tagged_testing::wrap(opened);
        ape_tagged::EditTrailingTags(*file, path, abort, [&](stream_io::file& f) {
            ape_tagged::RemoveTrailingTags(f, tag_types, abort);
        });
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return kAudioFileWriteFailed;
    }
}

VLAudioFileResult SApeTaggedFile::WriteTag(const char* path, std::uint32_t subsong,
                                           const meta_data::IMetaData_v2& meta,
                                           std::int64_t tag_types, meta_data::IMetaDataStore& store,
                                           velora_io::abort_callback& abort) {
    // This class's own removal with the same mask, not a derived handler's, which would
    // replace the mask by its own.
    if (meta.IsEmpty())
        return SApeTaggedFile::RemoveTag(path, subsong, tag_types, abort);
    try {
        auto opened = Open(path, stream_io::file_fs::open_mode_write_existing, abort);
        auto file = ape_tagged_testing::wrap(opened);
        ape_tagged::EditTrailingTags(*file, path, abort, [&](stream_io::file& f) {
            ape_tagged::WriteTags(f, meta, tag_types, store, abort);
        });
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return kAudioFileWriteFailed;
    }
}

// Tags are read with kReadMask whatever mask is passed. Their result is ignored, and ReadHeader's
// result is returned.
VLAudioFileResult SApeTrailingTagsFile::ReadData(const char* path, std::uint32_t subsong,
                                                 meta_data::IMetaData_v2& meta, std::int64_t,
                                                 meta_data::IMetaDataStore& store,
                                                 velora_io::abort_callback& abort) {
    SApeTaggedFile::ReadTag(path, subsong, meta, kReadMask, store, abort);
    return ReadHeader(path, subsong, meta, abort);
}

VLAudioFileResult SApeTrailingTagsFile::ReadTag(const char* path, std::uint32_t subsong,
                                                meta_data::IMetaData_v2& meta, std::int64_t,
                                                meta_data::IMetaDataStore& store,
                                                velora_io::abort_callback& abort) {
    return SApeTaggedFile::ReadTag(path, subsong, meta, kReadMask, store, abort);
}

// The passed mask is ignored in favour of kRemoveMask.
VLAudioFileResult SApeTrailingTagsFile::RemoveTag(const char* path, std::uint32_t subsong,
                                                  std::int64_t, velora_io::abort_callback& abort) {
    return SApeTaggedFile::RemoveTag(path, subsong, kRemoveMask, abort);
}

// The passed mask is ignored in favour of kWriteMask; an empty record still leads to removal with
// that mask.
VLAudioFileResult SApeTrailingTagsFile::WriteTag(const char* path, std::uint32_t subsong,
                                                 const meta_data::IMetaData_v2& meta, std::int64_t,
                                                 meta_data::IMetaDataStore& store,
                                                 velora_io::abort_callback& abort) {
    return SApeTaggedFile::WriteTag(path, subsong, meta, kWriteMask, store, abort);
}
