#include "formats/wav_file.h"

#include "core/field_mapping.h"
#include "core/log.h"
#include "core/payload_store.h"
#include "core/stream_memory.h"
#include "formats/fields_for_tag.h"
#include "formats/id3v2/id3v2_exceptions.h"
#include "formats/id3v2/id3v2_to_fields.h"
#include "formats/id3v2_chunk.h"
#include "formats/riff_chunk_file.h"
#include "formats/riff_info.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

namespace {

constexpr bool riff_little_endian = true;
constexpr char default_id3_chunk_name[] = "id3 ";

// The sub-format GUID of WAVE_FORMAT_EXTENSIBLE is a format tag in its first two bytes followed
// by this fixed tail (xxxxxxxx-0000-0010-8000-00AA00389B71).
constexpr uint8_t extensible_guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr size_t extensible_sub_format_offset = 24;

uint16_t U16(const std::vector<uint8_t>& data, size_t offset) {
    return uint16_t(data[offset] | data[offset + 1] << 8);
}

uint32_t U32(const std::vector<uint8_t>& data, size_t offset) {
    return uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 |
           uint32_t(data[offset + 2]) << 16 | uint32_t(data[offset + 3]) << 24;
}

const char* CodecName(uint16_t format_tag) {
    for (const TWavCodecName& row : wav_codec_names) {
        if (row.format_tag == format_tag)
            return row.codec;
    }
    return "WAV";
}

// The format tag that describes the samples: for the extensible format, the one its sub-format
// GUID names (24-bit and multichannel files are commonly written this way).
uint16_t EffectiveFormatTag(const std::vector<uint8_t>& format) {
    const uint16_t tag = U16(format, 0);
    if (tag != wave_format_extensible ||
        format.size() < extensible_sub_format_offset + 2 + sizeof(extensible_guid_tail)) {
        return tag;
    }
    if (std::memcmp(format.data() + extensible_sub_format_offset + 2, extensible_guid_tail,
                    sizeof(extensible_guid_tail)) != 0) {
        return tag;
    }
    return U16(format, extensible_sub_format_offset);
}

const char* ModeName(unsigned channels, std::string& scratch) {
    if (channels == 1)
        return "Mono";
    if (channels == 2)
        return "Stereo";
    scratch = std::to_string(channels);
    return scratch.c_str();
}

bool IsTagChunk(SRiffChunkFile& file, uint32_t index) {
    return IsID3v2ChunkName(file.GetChunkName(index)) || IsRiffInfoListChunk(file, index);
}

// The sub-chunks of the INFO list chunk at index (after its "INFO").
TRiffInfoList ReadInfoList(SRiffChunkFile& file, uint32_t index) {
    velora_io::abort_callback_impl abort;
    const std::vector<uint8_t> data = file.ReadChunkData(index);
    stream_io::stream_reader_memblock_ref reader(data.data() + 4, data.size() - 4);
    TRiffInfoList list;
    ReadRiffInfoSubchunks(reader, list, abort);
    return list;
}

// The sub-chunks of all the file's INFO lists as one list (CombineRiffInfoLists): a tool that
// appends a list of its own behind the audio leaves a file with two, and a read shows both.
// Nothing when the file has no INFO list.
std::optional<TRiffInfoList> ReadInfoLists(SRiffChunkFile& file) {
    std::vector<TRiffInfoList> lists;
    for (uint32_t i = 0; i < file.GetChunkCount(); ++i) {
        if (IsRiffInfoListChunk(file, i))
            lists.push_back(ReadInfoList(file, i));
    }
    if (lists.empty())
        return std::nullopt;
    return CombineRiffInfoLists(lists);
}

// The fields of a parsed ID3v2 tag as a read gives them. Pictures are left out: only the fields
// count here, and their bytes need no copy. A frame that does not read ends the fields there.
meta_data::SMetaData_v2 ID3v2Fields(const TID3v2Tag& tag) {
    TID3v2Tag without_pictures;
    without_pictures.major_version = tag.major_version;
    for (const TID3v2Frame& frame : tag.frames) {
        if (frame.identifier != ID3v2FrameId("APIC"))
            without_pictures.frames.push_back(frame);
    }
    meta_data::SMetaData_v2 fields;
    meta_data::SMetaDataInMemoryStore scratch;
    try {
        ID3v2FramesToFields(without_pictures, fields, scratch);
    } catch (const exception_id3v2&) {
    } catch (const id3parser::parseError&) {
    }
    ApplyFieldMappingsOnRead(field_mapping_kind::id3v2, fields);
    return fields;
}

// The fields a read of the file gives: those of the ID3v2 tag when a chunk holds one (the read
// lets it replace the fields of an INFO list), else those of the INFO lists.
meta_data::SMetaData_v2 FieldsAsRead(const TID3v2Tag& id3, const TRiffInfoList& info) {
    if (id3.major_version != 0)
        return ID3v2Fields(id3);
    meta_data::SMetaData_v2 fields;
    RiffInfoToFields(info, fields);
    ApplyFieldMappingsOnRead(field_mapping_kind::id3v2, fields);
    return fields;
}

// Renders the file's INFO lists as one with the record merged in (MergeRiffInfo): what the
// record leaves as the file reads keeps its sub-chunks as they are, whichever list held them. A
// file without an INFO list gets one of all the record's INFO fields. id3 is the file's ID3v2
// tag (ReadOldID3v2Chunk).
std::vector<uint8_t> RenderInfoList(SRiffChunkFile& file, const TID3v2Tag& id3,
                                    const meta_data::IMetaData_v2& record) {
    const std::optional<TRiffInfoList> lists = ReadInfoLists(file);
    const TRiffInfoList old_list = lists.value_or(TRiffInfoList());
    meta_data::SMetaData_v2 base;
    if (lists) {
        base = FieldsAsRead(id3, old_list);
        ApplyFieldMappingsOnWrite(field_mapping_kind::id3v2, base);
    }
    meta_data::SMetaData_v2 copy;
    copy.Copy(record);
    // The list beside the ID3v2 chunk holds the values in that tag's forms.
    FitFieldsForTag(copy, written_tag::id3v2);
    ApplyFieldMappingsOnWrite(field_mapping_kind::id3v2, copy);

    std::vector<uint8_t> bytes;
    stream_io::stream_writer_vector_append_ref_t<std::vector<uint8_t>> writer(bytes);
    velora_io::abort_callback_impl abort;
    WriteRiffInfoList(MergeRiffInfo(old_list, base, copy), writer, abort);
    return bytes;
}

// Removes every INFO list but the last one (the one just appended).
void RemoveOlderInfoLists(SRiffChunkFile& file) {
    bool newest_seen = false;
    for (uint32_t i = file.GetChunkCount(); i-- > 0;) {
        if (!IsRiffInfoListChunk(file, i))
            continue;
        if (newest_seen) {
            file.RemoveChunk(i);
        } else {
            newest_seen = true;
        }
    }
}

// The room a chunk of that data length takes, with header, pad byte and one pad byte that the
// append may have to insert before it.
uint64_t ChunkRoom(size_t length) {
    return 8 + length + 2;
}

void LogFailure(const char* format, const char* path, const std::exception& e) {
    velora_log::error(format, path, e.what());
}

}  // namespace

namespace {

// The tag part of a read on a file that may already be open (opened here when not); the file
// stays open after success and is closed and dropped after a failure.
VLAudioFileResult ReadTagWith(std::unique_ptr<SRiffChunkFile>& file, const char* path,
                              meta_data::IMetaData_v2& meta, meta_data::IMetaDataStore& store,
                              velora_io::abort_callback& abort) {
    try {
        if (!file)
            file = std::make_unique<SRiffChunkFile>(path, SRiffChunkFile::open_read,
                                                    riff_little_endian, abort);
        for (uint32_t i = 0; i < file->GetChunkCount(); ++i) {
            if (IsID3v2ChunkName(file->GetChunkName(i))) {
                ReadID3v2Chunk(*file, i, meta, store);
            } else if (IsRiffInfoListChunk(*file, i)) {
                if (!meta.InfoExists("tag_read")) {
                    RiffInfoToFields(*ReadInfoLists(*file), meta);
                    meta.InfoSet("tag_read", "RIFF");
                    ApplyFieldMappingsOnRead(field_mapping_kind::id3v2, meta);
                }
                meta.InfoAppend("tag", "RIFF", " ");
                meta.InfoSetInt("tag_size_prepended", static_cast<int64_t>(file->GetChunkSize(i)));
            }
        }
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        LogFailure("Exception at reading WAV metadata from '%s': %s.", path, e);
        if (file)
            file->Close();
        file.reset();
        return kAudioFileFailed;
    }
}

// The stream-information part of a read, on a file that may already be open; closes it.
VLAudioFileResult ReadHeaderWith(std::unique_ptr<SRiffChunkFile>& file, const char* path,
                                 meta_data::IMetaData_v2& meta, velora_io::abort_callback& abort) {
    try {
        if (!file)
            file = std::make_unique<SRiffChunkFile>(path, SRiffChunkFile::open_read,
                                                    riff_little_endian, abort);
        std::vector<uint8_t> format;
        uint64_t data_size = 0;
        uint32_t sample_count = 0;
        for (uint32_t i = 0; i < file->GetChunkCount(); ++i) {
            const std::string name = file->GetChunkName(i);
            if (name == "fmt " && format.empty()) {
                format = file->ReadChunkData(i);
            } else if (name == "data" && data_size == 0) {
                data_size = file->GetChunkSize(i) + file->GetChunkPadFlag(i);
            } else if (name == "fact" && sample_count == 0) {
                if (file->GetChunkSize(i) < 4)
                    throw stream_io::exception_io_data_truncation();
                sample_count = U32(file->ReadChunkPrefix(i, 4), 0);
            }
        }
        if (format.size() < 16 || data_size == 0) {
            file->Close();
            return kAudioFileBadStream;
        }
        const uint16_t format_tag = EffectiveFormatTag(format);
        const bool pcm_or_float =
            format_tag == wave_format_pcm || format_tag == wave_format_ieee_float;
        if (!pcm_or_float && sample_count == 0) {
            file->Close();
            return kAudioFileBadStream;
        }
        const unsigned channels = U16(format, 2);
        const uint32_t sample_rate = U32(format, 4);
        const uint32_t bytes_per_second = U32(format, 8);
        const unsigned bits = U16(format, 14);

        uint64_t samples = sample_count;
        if (pcm_or_float) {
            samples = channels != 0 && bits != 0 ? data_size / (((bits + 7) / 8) * channels) : 0;
        }
        int64_t length_ms = 0;
        int64_t bitrate = 0;
        if (samples != 0 && sample_rate != 0) {
            const double duration = double(samples) * 1000.0 / sample_rate;
            length_ms = static_cast<int64_t>(duration + 0.5);
            bitrate = static_cast<int64_t>(double(data_size) * 8.0 / duration + 0.5);
        } else if (bytes_per_second != 0) {
            length_ms = static_cast<int64_t>(double(data_size) * 1000.0 / bytes_per_second + 0.5);
            bitrate = static_cast<int64_t>(double(bytes_per_second) * 8.0 / 1000.0 + 0.5);
        }
        file->Close();

        std::string scratch;
        meta.InfoSet("mode", ModeName(channels, scratch));
        meta.InfoSet("codec", CodecName(format_tag));
        meta.InfoSet("vbr", "CBR");
        meta.InfoSetInt("bitrate", bitrate);
        meta.InfoSetLength(length_ms / 1000);
        meta.InfoSetInt("bitspersample", bits);
        meta.InfoSetInt("samplerate", sample_rate);
        meta.InfoSet("subsong", "0");
        meta.InfoSet("subsong_count", "1");
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        LogFailure("Exception at reading WAV header from '%s': %s.", path, e);
        if (dynamic_cast<const stream_io::exception_io_data*>(&e)) {
            meta.InfoAppend("tag_read", (std::string("ERROR: ") + e.what()).c_str(), " ");
        }
        if (file)
            file->Close();
        return kAudioFileFailed;
    }
}

}  // namespace

SWavFile::SWavFile() = default;
SWavFile::~SWavFile() = default;

VLAudioFileResult SWavFile::ReadData(const char* path, std::uint32_t subsong,
                                     meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                     meta_data::IMetaDataStore& store,
                                     velora_io::abort_callback& abort) {
    ReadTag(path, subsong, meta, tag_types, store, abort);
    return ReadHeader(path, subsong, meta, abort);
}

// The open file and its chunk walk serve the header read that follows.
VLAudioFileResult SWavFile::ReadTag(const char* path, std::uint32_t, meta_data::IMetaData_v2& meta,
                                    std::int64_t, meta_data::IMetaDataStore& store,
                                    velora_io::abort_callback& abort) {
    kept_.drop();
    std::unique_ptr<SRiffChunkFile> file;
    const VLAudioFileResult result = ReadTagWith(file, path, meta, store, abort);
    if (file)
        kept_.keep(path, std::move(file));
    return result;
}

VLAudioFileResult SWavFile::ReadHeader(const char* path, std::uint32_t,
                                       meta_data::IMetaData_v2& meta,
                                       velora_io::abort_callback& abort) {
    std::unique_ptr<SRiffChunkFile> file = kept_.take(path);
    return ReadHeaderWith(file, path, meta, abort);
}

VLAudioFileResult SWavFile::RemoveTag(const char* path, std::uint32_t, std::int64_t,
                                      velora_io::abort_callback& abort) {
    kept_.drop();
    try {
        riff_chunk_file::EditChunkFile(
            path, riff_little_endian, abort, IsTagChunk, [](SRiffChunkFile&) {},
            [](SRiffChunkFile& file) {
                RemoveID3v2Chunks(file);
                RemoveRiffInfoLists(file);
            });
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        LogFailure("Exception at removing WAV metadata from '%s': %s.", path, e);
        return kAudioFileFailed;
    }
}

VLAudioFileResult SWavFile::WriteTag(const char* path, std::uint32_t,
                                     const meta_data::IMetaData_v2& meta, std::int64_t,
                                     meta_data::IMetaDataStore& store,
                                     velora_io::abort_callback& abort) {
    kept_.drop();
    try {
        // Both tags are rendered before the file changes, so that a damaged old tag or a record
        // that cannot be written fails the call with the file untouched. The new chunks are
        // appended before the old ones go: the file never lacks its tags half-way.
        std::vector<uint8_t> info;
        TID3v2ChunkUpdate id3;
        const auto prepare = [&](SRiffChunkFile& file) {
            TOldID3v2Chunk old_id3 = ReadOldID3v2Chunk(file);
            info = RenderInfoList(file, old_id3.tag, meta);
            id3 = RenderID3v2Chunk(std::move(old_id3), meta, store, default_id3_chunk_name);
        };
        const auto edit = [&](SRiffChunkFile& file) {
            file.ReserveGrowth(ChunkRoom(info.size()) + ChunkRoom(id3.bytes.size()));
            file.SetChunk("LIST", info, SRiffChunkFile::set_chunk_append_list);
            PlaceID3v2Chunk(file, id3);
            RemoveOlderInfoLists(file);
        };
        riff_chunk_file::EditChunkFile(path, riff_little_endian, abort, IsTagChunk, prepare, edit);
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        LogFailure("Exception at writing WAV metadata to '%s': %s.", path, e);
        return kAudioFileFailed;
    }
}
