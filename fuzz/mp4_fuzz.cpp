// MP4 files: the library's file model opened with each set of read flags the handler uses (with
// and without the per-sample tables), a walk over the first samples of every track and over the
// chapters, then the handler's reads (item list and Nero block into a record, stream
// information, chapter count) and one changed field written back through the handler, which
// runs the structure check, the moov rebuild and the search for room (in place or rewritten);
// then the tags are removed again.
//
// A write that reports success must keep every "mdat" payload byte for byte, keep each chunk
// offset pointing at the same media bytes, and leave a file that reads back with the new title.
#include "core/metadata.h"
#include "core/payload_store.h"
#include "fuzz_input.h"
#include "mp4/lib4pm/mp4file.h"
#include "mp4/mp4_file.h"
#include "mp4/mp4_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kTitle[] = "Fuzz title";
// Samples looked at per track, chunk offsets compared per track.
constexpr size_t kSampleWalk = 256;
constexpr size_t kOffsetCheck = 64;

std::optional<lib4pm::mp4file> OpenModel(const uint8_t* data, size_t size, uint32_t flags) {
    velora_io::abort_callback_impl abort;
    auto file = velora_fuzz::MemoryFile(data, size, abort);
    SMp4Reader reader(file);
    lib4pm::mp4file model;
    try {
        model.Mp4FileOpen(reader, true, flags);
    } catch (const lib4pm::exception&) {
        return std::nullopt;
    }
    return model;
}

// What a player asks of the model: track information, the first samples of each track and
// the chapter ranges.
void WalkModel(const lib4pm::mp4file& model) {
    for (size_t t = 0; t < model.get_track_count(); ++t) {
        (void)model.get_track_info(t);
        try {
            lib4pm::sample_cursor cursor;
            model.init_sample_cursor(cursor, t);
            size_t walked = 0;
            do {
                (void)model.get_sample_info(cursor);
            } while (++walked < kSampleWalk && model.advance_sample_cursor(cursor));
        } catch (const lib4pm::exception&) {
        }
    }
    for (size_t c = 0; c < model.get_chapter_count(); ++c) {
        (void)model.get_chapter_start(c);
        try {
            (void)model.get_chapter_end(c);
        } catch (const lib4pm::exception&) {
        }
    }
}

// The top-level "mdat" payloads, as (offset, length), in file order; the walk stops where the
// boxes stop being boxes.
std::vector<std::pair<uint64_t, uint64_t>> MediaPayloads(const std::string& file) {
    std::vector<std::pair<uint64_t, uint64_t>> payloads;
    uint64_t position = 0;
    while (file.size() - position >= 8) {
        const auto* p = reinterpret_cast<const uint8_t*>(file.data() + position);
        uint64_t size = uint64_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        uint64_t header = 8;
        if (size == 1) {
            if (file.size() - position < 16)
                break;
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | p[i];
            header = 16;
        }
        if (size < header || size > file.size() - position)
            break;
        if (std::memcmp(p + 4, "mdat", 4) == 0)
            payloads.emplace_back(position + header, size - header);
        position += size;
    }
    return payloads;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "mp4_fuzz: %s\n", what);
    std::abort();
}

// Where an offset lies among the media payloads: (payload index, distance into it).
std::optional<std::pair<size_t, uint64_t>> InMedia(
    const std::vector<std::pair<uint64_t, uint64_t>>& payloads, uint64_t offset) {
    for (size_t i = 0; i < payloads.size(); ++i) {
        if (offset >= payloads[i].first && offset - payloads[i].first < payloads[i].second)
            return std::make_pair(i, offset - payloads[i].first);
    }
    return std::nullopt;
}

void CheckMediaKept(const std::string& before, const std::string& after,
                    const std::optional<lib4pm::mp4file>& old_model) {
    const auto old_media = MediaPayloads(before);
    const auto new_media = MediaPayloads(after);
    if (old_media.size() != new_media.size())
        Fail("the number of media data boxes changed");
    for (size_t i = 0; i < old_media.size(); ++i) {
        if (before.compare(old_media[i].first, old_media[i].second, after, new_media[i].first,
                           new_media[i].second) != 0) {
            Fail("media data changed");
        }
    }
    if (!old_model)
        return;
    const auto new_model = OpenModel(reinterpret_cast<const uint8_t*>(after.data()), after.size(),
                                     lib4pm::open_flag::all);
    if (!new_model)
        Fail("the written file does not open");
    if (new_model->get_track_count() != old_model->get_track_count())
        return;
    for (size_t t = 0; t < old_model->get_track_count(); ++t) {
        const auto& old_offsets = old_model->track_at(t).chunk_offsets;
        const auto& new_offsets = new_model->track_at(t).chunk_offsets;
        if (old_offsets.size() != new_offsets.size())
            Fail("a chunk offset table changed its length");
        for (size_t c = 0; c < old_offsets.size() && c < kOffsetCheck; ++c) {
            const auto at = InMedia(old_media, old_offsets[c]);
            if (at && new_offsets[c] != new_media[at->first].first + at->second)
                Fail("a chunk offset no longer points at its media");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace of = lib4pm::open_flag;
    for (uint32_t flags : {mp4_read_flags::tag, mp4_read_flags::header,
                           mp4_read_flags::subsong_count, of::tags | of::covers | of::raw_items}) {
        if (const auto model = OpenModel(data, size, flags))
            WalkModel(*model);
    }
    const std::optional<lib4pm::mp4file> full = OpenModel(data, size, of::all);
    if (full)
        WalkModel(*full);

    velora_io::abort_callback_impl abort;
    velora_fuzz::ShmFile file("mp4", ".m4a", data, size);
    SMp4File handler;
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    const VLAudioFileResult read =
        handler.ReadData(file.path(), 0, record, tag_type::all, store, abort);
    std::uint32_t subsongs = 0;
    (void)handler.GetSubsongCount(file.path(), subsongs, abort);

    meta_data::SMetaData_v2 changed;
    changed.Copy(record);
    changed.MetaSet("TITLE", kTitle);
    if (handler.WriteTag(file.path(), 0, changed, tag_type::all, store, abort) != kAudioFileDone)
        return 0;
    const std::string before(reinterpret_cast<const char*>(data), size);
    CheckMediaKept(before, file.Read(), full);

    meta_data::SMetaData_v2 reread;
    meta_data::SMetaDataInMemoryStore reread_store;
    if (handler.ReadTag(file.path(), 0, reread, tag_type::all, reread_store, abort) !=
            kAudioFileDone ||
        std::strcmp(reread.MetaGet("TITLE", 0), kTitle) != 0) {
        Fail("the written title does not read back");
    }
    if (read == kAudioFileDone &&
        handler.ReadHeader(file.path(), 0, reread, abort) != kAudioFileDone) {
        Fail("the stream information no longer reads");
    }

    // Removing the tags again goes through the same rebuild with an almost empty record.
    if (handler.RemoveTag(file.path(), 0, tag_type::all, abort) != kAudioFileDone)
        return 0;
    CheckMediaKept(before, file.Read(), full);
    meta_data::SMetaData_v2 removed;
    meta_data::SMetaDataInMemoryStore removed_store;
    if (handler.ReadTag(file.path(), 0, removed, tag_type::all, removed_store, abort) !=
            kAudioFileDone ||
        *removed.MetaGet("TITLE", 0) != '\0') {
        Fail("the removed title still reads");
    }
    return 0;
}
