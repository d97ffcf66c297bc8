#include "formats/mp3_file.h"

#include <cmath>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "core/field_mapping.h"
#include "core/file_cached.h"
#include "core/file_memory.h"
#include "core/filetemp.h"
#include "core/log.h"
#include "formats/ape_tag.h"
#include "formats/fields_for_tag.h"
#include "formats/id3v1.h"
#include "formats/id3v2/fields_to_id3v2.h"
#include "formats/id3v2/id3v2_codec.h"
#include "formats/id3v2/id3v2_to_fields.h"
#include "formats/lyrics3.h"
#include "formats/mpeg_header.h"
#include "formats/trailing_tags.h"

namespace {

// The read cache in front of the stream-header reads.
constexpr stream_io::t_size kHeaderReadCache = 4096;

using edit_function = std::function<void(stream_io::file&)>;

std::shared_ptr<stream_io::file_fs> Open(const char* path, int mode,
                                         velora_io::abort_callback& abort) {
    auto file = std::make_shared<stream_io::file_fs>();
    file->open(path, mode, abort);
    return file;
}

uint64_t NonNegative(int64_t value) {
    return value > 0 ? static_cast<uint64_t>(value) : 0;
}

// Builds the new file beside the original: `head`, then the original from `old_head_size` on,
// then `finish` on that copy (the trailing tags). The copy replaces the original in one atomic
// swap; until then the original is untouched, and a failure removes the copy.
void RebuildFile(stream_io::file& original, const char* path, const void* head, size_t head_size,
                 uint64_t old_head_size, const edit_function& finish,
                 velora_io::abort_callback& abort) {
    const uint64_t size = original.get_size_ex(abort);
    if (old_head_size > size)
        throw stream_io::exception_io_data_truncation();
    auto temporary = stream_io::filetemp::g_create(path, abort);
    {
        auto copy = ape_tagged_testing::wrap(temporary);
        if (head_size)
            copy->write(head, head_size, abort);
        original.seek(old_head_size, abort);
        stream_io::file::g_transfer_object(original, *copy, size - old_head_size, abort);
        finish(*copy);
    }
    temporary->close();
    ape_tagged::ReplaceWithCopy(*temporary, path);
}

// Removes the trailing tags of the kinds selected, in whatever order they end the file; a
// Lyrics3v2 block goes with the ID3v1 tags. The walk stops at `floor`, the end of a leading tag.
void RemoveTrailing(stream_io::file& file, int64_t tag_types, uint64_t floor,
                    velora_io::abort_callback& abort) {
    trailing_tags::selection kinds;
    kinds.id3v1 = kinds.lyrics3v2 = (tag_types & SMp3File2::kId3v1) != 0;
    kinds.ape = (tag_types & SMp3File2::kApe) != 0;
    trailing_tags::Remove(file, kinds, floor, abort);
}

// The new ID3v2 tag: the record's frames, then the frames of the old tag that the record does
// not produce. A damaged old tag is replaced whole. Answers the old tag's size.
uint64_t RenderId3v2(stream_io::file& file, const meta_data::IMetaData_v2& meta,
                     meta_data::IMetaDataStore& store, stream_io::filetempmem_v2& rendered,
                     velora_io::abort_callback& abort) {
    file.ensure_seekable();
    TID3v2Tag old_tag;
    stream_io::t_filesize old_size = 0;
    try {
        ReadID3v2Tag(old_tag, old_size, file, abort);
    } catch (const stream_io::exception_io_data&) {
        LeadingId3v2Size(file, old_size, abort);
        RemoveAllID3v2Frames(old_tag);
    }

    meta_data::SMetaData_v2 copy;
    copy.Copy(meta);
    FitFieldsForTag(copy, written_tag::id3v2);
    ApplyFieldMappingsOnWrite(field_mapping_kind::id3v2, copy);
    TID3v2Tag tag;
    RebuildID3v2Frames(tag, std::move(old_tag), copy, store);
    WriteID3v2Tag(tag, rendered, old_size, SMp3File2::kId3v2Padding, abort);
    return old_size;
}

}  // namespace

VLAudioFileResult SMp3File2::ReadData(const char* path, std::uint32_t subsong,
                                      meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                      meta_data::IMetaDataStore& store,
                                      velora_io::abort_callback& abort) {
    ReadTag(path, subsong, meta, tag_types, store, abort);
    return ReadHeader(path, subsong, meta, abort);
}

VLAudioFileResult SMp3File2::ReadTag(const char* path, std::uint32_t, meta_data::IMetaData_v2& meta,
                                     std::int64_t tag_types, meta_data::IMetaDataStore& store,
                                     velora_io::abort_callback& abort) {
    meta.InfoRemove("id3v2_character_encoding");
    meta.InfoRemove("id3v2_unknown_frames");
    stream_io::t_filesize leading = 0;
    try {
        auto opened = Open(path, stream_io::file_fs::open_mode_read, abort);
        auto file = ape_tagged_testing::wrap(opened);
        // The ID3v1 and APE readers also take 16 and 32 as their bits (the masks of the other
        // handlers of this family); here only 1 and 8 select them.
        const int64_t reader_mask = tag_types & ~int64_t{48};
        uint64_t trailing = 0;
        ReadID3v1(*file, meta, trailing, reader_mask, abort);
        ReadLyrics3v2Size(*file, meta, trailing, reader_mask, abort);
        LeadingId3v2Size(*file, leading, abort);
        if (leading) {
            if (tag_types & kId3v2) {
                TID3v2Tag tag;
                stream_io::t_filesize size = 0;
                if (ReadID3v2Tag(tag, size, *file, abort)) {
                    ID3v2FramesToFields(tag, meta, store);
                    meta.InfoSet("tag_read",
                                 ("ID3v2." + std::to_string(tag.major_version)).c_str());
                    ApplyFieldMappingsOnRead(field_mapping_kind::id3v2, meta);
                }
            }
            meta.InfoAppend("tag", "ID3v2", " ");
        }
        meta.InfoSetInt("tag_size_prepended", static_cast<int64_t>(leading));
        ReadAPETag(*file, meta, trailing, reader_mask, &store, abort);
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        velora_log::error("Exception at reading MP3 metadata from '%s': %s.", path, e.what());
        if (leading) {
            meta.InfoSetInt("tag_size_prepended", static_cast<int64_t>(leading));
            meta.InfoAppend("tag", "!BAD ID3v2", " ");
        }
        return kAudioFileFailed;
    }
}

VLAudioFileResult SMp3File2::ReadHeader(const char* path, std::uint32_t,
                                        meta_data::IMetaData_v2& meta,
                                        velora_io::abort_callback& abort) {
    try {
        auto opened = Open(path, stream_io::file_fs::open_mode_read, abort);
        // The frame header and the VBR headers behind it are many small reads close together.
        auto file = stream_io::file_cached::g_create(ape_tagged_testing::wrap(opened), abort,
                                                     kHeaderReadCache);
        const uint64_t leading = NonNegative(meta.InfoGetInt("tag_size_prepended"));
        const uint64_t trailing = NonNegative(meta.InfoGetInt("tag_size_appended"));
        MpegAudioHeader header;
        ParseMpegAudioHeader(header, *file, leading, trailing, abort);

        meta.InfoSet("mode", mpeg_header::ChannelModeName(header.channel_mode));
        meta.InfoSet("codec", mpeg_header::CodecName(header).c_str());
        meta.InfoSet("vbr", header.vbr ? "VBR" : "CBR");
        meta.InfoSetInt("bitrate", mpeg_header::AverageBitrate(header));
        meta.InfoSetLength(static_cast<int64_t>(std::round(mpeg_header::LengthSeconds(header))));
        meta.InfoSetInt("samplerate", header.samplerate);
        meta.InfoSet("tool", header.encoder.c_str());
        meta.InfoSetInt("subsong", 0);
        meta.InfoSetInt("subsong_count", 1);
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const stream_io::exception_io_data& e) {
        velora_log::error("Exception at reading MP3 header from '%s': %s.", path, e.what());
        meta.InfoAppend("tag_read", (std::string("ERROR: ") + e.what()).c_str(), " ");
        return kAudioFileBadStream;
    } catch (const std::exception& e) {
        velora_log::error("Exception at reading MP3 header from '%s': %s.", path, e.what());
        return kAudioFileBadStream;
    }
}

VLAudioFileResult SMp3File2::RemoveTag(const char* path, std::uint32_t, std::int64_t tag_types,
                                       velora_io::abort_callback& abort) {
    try {
        auto opened = Open(path, stream_io::file_fs::open_mode_write_existing, abort);
        auto file = ape_tagged_testing::wrap(opened);
        stream_io::t_filesize leading = 0;
        LeadingId3v2Size(*file, leading, abort);
        // A leading tag that claims more than the file holds bounds nothing.
        if (leading > file->get_size_ex(abort))
            leading = 0;
        if ((tag_types & kId3v2) && leading) {
            // The copy starts with the audio.
            RebuildFile(
                *file, path, nullptr, 0, leading,
                [&](stream_io::file& f) { RemoveTrailing(f, tag_types, 0, abort); }, abort);
        } else {
            ape_tagged::EditTrailingTags(*file, path, abort, [&](stream_io::file& f) {
                RemoveTrailing(f, tag_types, leading, abort);
            });
        }
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        velora_log::error("Exception at removing MP3 metadata from '%s': %s.", path, e.what());
        return kAudioFileWriteFailed;
    }
}

VLAudioFileResult SMp3File2::WriteTag(const char* path, std::uint32_t subsong,
                                      const meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                      meta_data::IMetaDataStore& store,
                                      velora_io::abort_callback& abort) {
    if (meta.IsEmpty())
        return RemoveTag(path, subsong, tag_types, abort);
    try {
        auto opened = Open(path, stream_io::file_fs::open_mode_write_existing, abort);
        auto file = ape_tagged_testing::wrap(opened);

        // Everything that depends on the record is rendered before the file changes, so that
        // a record that cannot be written leaves the file alone.
        std::vector<uint8_t> ape;
        if (tag_types & kApe) {
            meta_data::SMetaData_v2 copy;
            copy.Copy(meta);
            // Beside an ID3v2 tag the APE tag holds the values in the ID3v2 tag's forms.
            FitFieldsForTag(copy, tag_types & kId3v2 ? written_tag::id3v2 : written_tag::ape);
            ApplyFieldMappingsOnWrite(field_mapping_kind::ape, copy);
            ape = RenderAPEv2(copy, store, ape_tag::ReadKeptItems(*file, abort));
        }
        stream_io::filetempmem_v2 id3v2;
        uint64_t old_id3v2_size = 0;
        if (tag_types & kId3v2)
            old_id3v2_size = RenderId3v2(*file, meta, store, id3v2, abort);

        const auto write_trailing = [&](stream_io::file& f) {
            if (tag_types & kId3v1)
                WriteID3v1(f, meta, abort);
            if (tag_types & kApe)
                PlaceAPEv2(f, ape, abort);
        };
        if ((tag_types & kId3v2) && id3v2.size() != old_id3v2_size) {
            RebuildFile(*file, path, id3v2.data(), id3v2.size(), old_id3v2_size, write_trailing,
                        abort);
        } else {
            ape_tagged::EditTrailingTags(*file, path, abort, [&](stream_io::file& f) {
                if (tag_types & kId3v1)
                    WriteID3v1(f, meta, abort);
                if (tag_types & kId3v2) {
                    f.seek(0, abort);
                    f.write(id3v2.data(), id3v2.size(), abort);
                }
                if (tag_types & kApe)
                    PlaceAPEv2(f, ape, abort);
            });
        }
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        velora_log::error("Exception at writing MP3 metadata to '%s': %s.", path, e.what());
        return kAudioFileWriteFailed;
    }
}
