#include "formats/dsf_file.h"

#include "core/field_mapping.h"
#include "core/file_memory.h"
#include "core/stream_memory.h"
#include "formats/fields_for_tag.h"
#include "formats/id3v2/fields_to_id3v2.h"
#include "formats/id3v2/id3v2_codec.h"
#include "formats/id3v2/id3v2_record.h"
#include "formats/id3v2/id3v2_to_fields.h"
#include "formats/riff_chunk_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// The leading "DSD " chunk.
constexpr size_t dsd_chunk_size = 28;
constexpr uint64_t total_size_offset = 12;
constexpr uint64_t metadata_pointer_offset = 20;
// The "fmt " chunk that follows it.
constexpr size_t fmt_chunk_size = 52;

struct TDsfHeader {
    uint64_t total_size = 0;
    uint64_t metadata_pointer = 0;
};

// Where things are in the file, as far as the file itself confirms them.
struct TDsfLayout {
    TDsfHeader header;
    uint64_t file_size = 0;
    // The payload of the data chunk: its start and end; 0 when the fmt and data chunks cannot
    // be walked.
    uint64_t data_start = 0;
    uint64_t data_end = 0;
    // The metadata pointer when it is trustworthy, else 0.
    uint64_t tag_position = 0;
};

uint32_t LE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t LE64(const uint8_t* p) {
    return uint64_t(LE32(p)) | uint64_t(LE32(p + 4)) << 32;
}

size_t ReadUpTo(stream_io::file& file, void* out, size_t count, velora_io::abort_callback& abort) {
    size_t done = 0;
    while (done < count) {
        const size_t got = file.read(static_cast<uint8_t*>(out) + done, count - done, abort);
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

TDsfHeader ReadDsdHeader(stream_io::file& file, velora_io::abort_callback& abort) {
    uint8_t bytes[dsd_chunk_size];
    file.seek(0, abort);
    if (ReadUpTo(file, bytes, sizeof(bytes), abort) != sizeof(bytes) ||
        std::memcmp(bytes, "DSD ", 4) != 0 || LE64(bytes + 4) != dsd_chunk_size) {
        throw stream_io::exception_io_data();
    }
    return {LE64(bytes + total_size_offset), LE64(bytes + metadata_pointer_offset)};
}

// Reads the header and checks the metadata pointer against the file: it is used only when it
// lies at or after the end of the data chunk, inside the file, and points at an ID3v2 header.
TDsfLayout ReadLayout(stream_io::file& file, velora_io::abort_callback& abort) {
    TDsfLayout layout;
    layout.header = ReadDsdHeader(file, abort);
    layout.file_size = file.get_size_ex(abort);

    uint8_t chunk[12];
    uint64_t offset = dsd_chunk_size;
    for (const char* name : {"fmt ", "data"}) {
        if (offset > layout.file_size - sizeof(chunk))
            return layout;
        file.seek(offset, abort);
        if (ReadUpTo(file, chunk, sizeof(chunk), abort) != sizeof(chunk) ||
            std::memcmp(chunk, name, 4) != 0) {
            return layout;
        }
        const uint64_t size = LE64(chunk + 4);
        if (size < sizeof(chunk) || size > layout.file_size - offset)
            return layout;
        layout.data_start = offset + sizeof(chunk);
        offset += size;
    }
    layout.data_end = offset;

    const uint64_t pointer = layout.header.metadata_pointer;
    if (pointer != 0 && pointer >= layout.data_end && pointer <= layout.file_size - 3) {
        char magic[3];
        file.seek(pointer, abort);
        if (ReadUpTo(file, magic, 3, abort) == 3 && std::memcmp(magic, "ID3", 3) == 0) {
            layout.tag_position = pointer;
        }
    }
    return layout;
}

// Parses the tag that runs from the trusted position to the end of the file.
bool ReadTrailingTag(stream_io::file& file, const TDsfLayout& layout, TID3v2Tag& tag,
                     stream_io::t_filesize& size, velora_io::abort_callback& abort) {
    std::vector<uint8_t> bytes(layout.file_size - layout.tag_position);
    file.seek(layout.tag_position, abort);
    bytes.resize(ReadUpTo(file, bytes.data(), bytes.size(), abort));
    auto memory = std::make_shared<stream_io::filetempmem_v2>();
    memory->write(bytes.data(), bytes.size(), abort);
    memory->seek(0, abort);
    return ReadID3v2Tag(tag, size, *memory, abort) == 1;
}

// The header's total size and metadata pointer, which lie side by side: one write of 16 bytes
// switches readers from one tag to another.
void WriteHeaderFields(stream_io::file& file, uint64_t total_size, uint64_t tag_position,
                       velora_io::abort_callback& abort) {
    static_assert(metadata_pointer_offset == total_size_offset + 8);
    uint8_t bytes[16];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<uint8_t>(total_size >> (8 * i));
        bytes[8 + i] = static_cast<uint8_t>(tag_position >> (8 * i));
    }
    file.seek(total_size_offset, abort);
    file.write(bytes, sizeof(bytes), abort);
}

void WriteAt(stream_io::file& file, uint64_t position, const std::vector<uint8_t>& bytes,
             velora_io::abort_callback& abort) {
    file.seek(position, abort);
    file.write(bytes.data(), bytes.size(), abort);
}

// What a failed edit puts back: the header fields, the bytes it overwrote and the length.
struct TDsfUndo {
    TDsfHeader header;
    uint64_t file_size = 0;
    uint64_t position = 0;
    std::vector<uint8_t> overwritten;

    void Apply(stream_io::file& file) const noexcept {
        velora_io::abort_callback_impl abort;
        try {
            if (!overwritten.empty())
                WriteAt(file, position, overwritten, abort);
            WriteHeaderFields(file, header.total_size, header.metadata_pointer, abort);
            file.resize(file_size, abort);
        } catch (...) {
        }
    }
};

// Puts the tag at position, the end of the file's audio, so that a process killed at any
// point leaves a file whose header points at a whole tag, old or new. Where an old tag would be
// overwritten, the new tag first goes behind everything (where nothing points), the header
// switches to it, the tag is copied to its place over the old one (which nothing points at any
// more), the header switches back, and the file is cut behind it. Each switch is one small
// write. A failure puts back what was changed.
void PlaceTag(stream_io::file& file, const TDsfLayout& layout, uint64_t position,
              const std::vector<uint8_t>& tag, velora_io::abort_callback& abort) {
    TDsfUndo undo{layout.header, layout.file_size, position, {}};
    if (position < layout.file_size) {
        // What the copy overwrites, read before anything changes.
        std::vector<uint8_t> old(std::min<uint64_t>(tag.size(), layout.file_size - position));
        file.seek(position, abort);
        file.read_object(old.data(), old.size(), abort);
        undo.overwritten = std::move(old);
    }
    try {
        if (position < layout.file_size) {
            // Past the end of the file, the copy cannot overlap the place of the tag.
            const uint64_t spare = std::max(layout.file_size, position + tag.size());
            if (spare > layout.file_size)
                file.resize(spare, abort);
            WriteAt(file, spare, tag, abort);
            WriteHeaderFields(file, spare + tag.size(), spare, abort);
        } else if (position > layout.file_size) {
            file.resize(position, abort);
        }
        WriteAt(file, position, tag, abort);
        WriteHeaderFields(file, position + tag.size(), position, abort);
        file.resize(position + tag.size(), abort);
    } catch (...) {
        undo.Apply(file);
        throw;
    }
}

// Removes the tag at position: the header lets go of it in one write, then the file is cut.
void RemoveTagAt(stream_io::file& file, const TDsfLayout& layout, uint64_t position,
                 velora_io::abort_callback& abort) {
    const TDsfUndo undo{layout.header, layout.file_size, 0, {}};
    try {
        WriteHeaderFields(file, position, 0, abort);
        file.resize(position, abort);
    } catch (...) {
        undo.Apply(file);
        throw;
    }
}

}  // namespace

std::optional<dsf_file::audio_data> dsf_file::AudioData(stream_io::file& file,
                                                        velora_io::abort_callback& abort) {
    const TDsfLayout layout = ReadLayout(file, abort);
    if (layout.data_end == 0)
        return std::nullopt;
    return audio_data{layout.data_start, layout.data_end - layout.data_start};
}

VLAudioFileResult SDsfFile::ReadData(const char* path, std::uint32_t subsong,
                                     meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                     meta_data::IMetaDataStore& store,
                                     velora_io::abort_callback& abort) {
    ReadTag(path, subsong, meta, tag_types, store, abort);
    return ReadHeader(path, subsong, meta, abort);
}

VLAudioFileResult SDsfFile::ReadTag(const char* path, std::uint32_t, meta_data::IMetaData_v2& meta,
                                    std::int64_t, meta_data::IMetaDataStore& store,
                                    velora_io::abort_callback& abort) {
    meta.InfoRemove(kInfoID3v2CharacterEncoding);
    meta.InfoRemove(kInfoID3v2UnknownFrames);
    bool size_known = false;
    stream_io::t_filesize size = 0;
    try {
        auto file = riff_chunk_file::OpenDiskFile(path, 0, abort);
        const TDsfLayout layout = ReadLayout(*file, abort);
        if (layout.tag_position != 0) {
            TID3v2Tag tag;
            if (ReadTrailingTag(*file, layout, tag, size, abort)) {
                size_known = true;
                ID3v2FramesToFields(tag, meta, store);
                meta.InfoSet("tag_read", ("ID3v2." + std::to_string(tag.major_version)).c_str());
                ApplyFieldMappingsOnRead(field_mapping_kind::id3v2, meta);
            }
            meta.InfoSetInt("tag_size_appended", size_known ? static_cast<int64_t>(size) : 0);
        }
        file->close();
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        if (size_known) {
            meta.InfoSetInt("tag_size_appended", static_cast<int64_t>(size));
            meta.InfoAppend("tag", "!BAD ID3v2", " ");
        }
        return kAudioFileFailed;
    }
}

VLAudioFileResult SDsfFile::ReadHeader(const char* path, std::uint32_t,
                                       meta_data::IMetaData_v2& meta,
                                       velora_io::abort_callback& abort) {
    try {
        auto file = riff_chunk_file::OpenDiskFile(path, 0, abort);
        ReadDsdHeader(*file, abort);
        uint8_t fmt[fmt_chunk_size];
        if (ReadUpTo(*file, fmt, sizeof(fmt), abort) != sizeof(fmt) ||
            std::memcmp(fmt, "fmt ", 4) != 0) {
            throw stream_io::exception_io_data();
        }
        const uint32_t format_id = LE32(fmt + 16);
        const uint32_t channel_type = LE32(fmt + 20);
        const uint32_t channels = LE32(fmt + 24);
        const int32_t frequency = static_cast<int32_t>(LE32(fmt + 28));
        const uint32_t bits = LE32(fmt + 32);
        const uint64_t samples = LE64(fmt + 36);
        if (format_id != 0 || channel_type < 1 || channel_type > 7 || channels < 1 ||
            channels > 6 || (bits != 1 && bits != 8)) {
            throw stream_io::exception_io_data();
        }
        file->close();

        const uint32_t bitrate = (static_cast<uint32_t>(frequency) * channels + 500) / 1000;
        meta.InfoSetInt("bitrate", bitrate);
        meta.InfoSetInt("samplerate", frequency);
        meta.InfoSetLength(frequency >= 1 ? static_cast<int64_t>(samples / uint64_t(frequency))
                                          : 0);
        meta.InfoSetInt("mode", channels);
        meta.InfoSet("codec", ("DSD " + std::to_string(frequency / 44100)).c_str());
        meta.InfoSetInt("bitspersample", bits);
        meta.InfoSet("subsong", "0");
        meta.InfoSet("subsong_count", "1");
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return kAudioFileFailed;
    }
}

VLAudioFileResult SDsfFile::RemoveTag(const char* path, std::uint32_t, std::int64_t,
                                      velora_io::abort_callback& abort) {
    try {
        auto file = riff_chunk_file::OpenDiskFile(path, 1, abort);
        const TDsfLayout layout = ReadLayout(*file, abort);
        if (layout.header.metadata_pointer != 0) {
            // Only a pointer that the file confirms marks bytes that may go.
            RemoveTagAt(*file, layout,
                        layout.tag_position != 0 ? layout.tag_position : layout.file_size, abort);
        }
        file->close();
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return kAudioFileWriteFailed;
    }
}

VLAudioFileResult SDsfFile::WriteTag(const char* path, std::uint32_t subsong,
                                     const meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                     meta_data::IMetaDataStore& store,
                                     velora_io::abort_callback& abort) {
    if (meta.IsEmpty())
        return RemoveTag(path, subsong, tag_types, abort);
    try {
        auto file = riff_chunk_file::OpenDiskFile(path, 1, abort);
        const TDsfLayout layout = ReadLayout(*file, abort);
        if (layout.data_end == 0)
            throw stream_io::exception_io_data();

        TID3v2Tag old_tag;
        stream_io::t_filesize old_size = 0;
        if (layout.tag_position != 0) {
            try {
                if (!ReadTrailingTag(*file, layout, old_tag, old_size, abort))
                    old_size = 0;
            } catch (const stream_io::exception_io_data&) {
                // A damaged old tag is replaced by one built from the record alone.
                RemoveAllID3v2Frames(old_tag);
                old_size = 0;
            }
        }

        TID3v2Tag tag;
        meta_data::SMetaData_v2 copy;
        copy.Copy(meta);
        FitFieldsForTag(copy, written_tag::id3v2);
        ApplyFieldMappingsOnWrite(field_mapping_kind::id3v2, copy);
        RebuildID3v2Frames(tag, std::move(old_tag), copy, store);
        std::vector<uint8_t> bytes;
        stream_io::stream_writer_vector_append_ref_t<std::vector<uint8_t>> writer(bytes);
        WriteID3v2Tag(tag, writer, old_size, 0, abort);

        // The tag replaces a trusted old tag, or goes behind everything the file holds.
        const uint64_t position = layout.tag_position != 0 ? layout.tag_position : layout.file_size;
        PlaceTag(*file, layout, position, bytes, abort);
        file->close();
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return kAudioFileWriteFailed;
    }
}
