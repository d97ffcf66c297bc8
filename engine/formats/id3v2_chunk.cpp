/*
 * Moves ID3v2 tags between a chunk file and a record. Reading parses one chunk's data into fields
 * and records the tag's name and size in the record's information. Writing is done in three steps:
 * ReadOldID3v2Chunk reads the old tag, RenderID3v2Chunk turns the record and the old frames into
 * bytes, and PlaceID3v2Chunk makes those bytes the last chunk and drops every other ID3v2 chunk.
 */
#include "formats/id3v2_chunk.h"

#include "core/field_mapping.h"
#include "core/stream_memory.h"
#include "formats/fields_for_tag.h"
#include "formats/id3v2/fields_to_id3v2.h"
#include "formats/id3v2/id3v2_codec.h"
#include "formats/id3v2/id3v2_to_fields.h"
#include "formats/riff_chunk_file.h"

#include <memory>
#include <string>

namespace {

constexpr char upper_chunk_name[] = "ID3 ";
constexpr char lower_chunk_name[] = "id3 ";

// Parses the tag at the start of a chunk's data; answers whether one was found.
bool ParseChunkTag(SRiffChunkFile& file, uint32_t index, TID3v2Tag& tag,
                   stream_io::t_filesize& size) {
    velora_io::abort_callback_impl abort;
    const std::vector<uint8_t> data = file.ReadChunkData(index);
    // Only an answer of 1 from the reader counts as found; any other answer means no tag.
    return ReadID3v2TagInMemory(tag, size, data.data(), data.size(), abort) == 1;
}

}  // namespace

bool IsID3v2ChunkName(const std::string& name) {
    return name == upper_chunk_name || name == lower_chunk_name;
}

void ReadID3v2Chunk(SRiffChunkFile& file, uint32_t index, meta_data::IMetaData_v2& record,
                    meta_data::IMetaDataStore& store) {
    TID3v2Tag tag;
    stream_io::t_filesize size = 0;
    const bool found = ParseChunkTag(file, index, tag, size);
    // Without a tag the "tag" information still gains a plain "ID3v2" and the appended size is 0.
    // With a tag of major version 3, the name becomes "ID3v2.3".
    std::string name = "ID3v2";
    if (found) {
        ID3v2FramesToFields(tag, record, store);
        name += "." + std::to_string(tag.major_version);
        record.InfoSet("tag_read", name.c_str());
        // The mappings run after the frames are in the record, so they see the fields just added.
        ApplyFieldMappingsOnRead(field_mapping_kind::id3v2, record);
    }
    record.InfoAppend("tag", name.c_str(), " ");
    record.InfoSetInt("tag_size_appended", found ? static_cast<int64_t>(size) : 0);
}

TOldID3v2Chunk ReadOldID3v2Chunk(SRiffChunkFile& file) {
    TOldID3v2Chunk old;
    // Later chunks overwrite earlier ones, so the last chunk's name wins. A chunk that does not
    // parse still supplies the name but leaves the previous tag and size in place.
    for (uint32_t i = 0; i < file.GetChunkCount(); ++i) {
        const std::string name = file.GetChunkName(i);
        if (!IsID3v2ChunkName(name))
            continue;
        TID3v2Tag parsed;
        stream_io::t_filesize size = 0;
        if (ParseChunkTag(file, i, parsed, size)) {
            old.tag = std::move(parsed);
            old.size = size;
        }
        old.name = name;
    }
    return old;
}

TID3v2ChunkUpdate RenderID3v2Chunk(TOldID3v2Chunk old, const meta_data::IMetaData_v2& record,
                                   meta_data::IMetaDataStore& store, const char* default_name) {
    TID3v2ChunkUpdate update{old.name.empty() ? default_name : old.name, {}};
    // The kept frames follow the frames built from the fields, in their old order.
    TID3v2Tag tag;
    // Fitting and mapping work on a copy, so the caller's record stays unchanged.
    meta_data::SMetaData_v2 copy;
    copy.Copy(record);
    FitFieldsForTag(copy, written_tag::id3v2);
    ApplyFieldMappingsOnWrite(field_mapping_kind::id3v2, copy);
    RebuildID3v2Frames(tag, std::move(old.tag), copy, store);

    velora_io::abort_callback_impl abort;
    stream_io::stream_writer_vector_append_ref_t<std::vector<uint8_t>> writer(update.bytes);
    WriteID3v2Tag(tag, writer, old.size, 0, abort);
    return update;
}

TID3v2ChunkUpdate RenderID3v2Chunk(SRiffChunkFile& file, const meta_data::IMetaData_v2& record,
                                   meta_data::IMetaDataStore& store, const char* default_name) {
    return RenderID3v2Chunk(ReadOldID3v2Chunk(file), record, store, default_name);
}

void PlaceID3v2Chunk(SRiffChunkFile& file, const TID3v2ChunkUpdate& update) {
    const uint32_t count = file.GetChunkCount();
    // A file without chunks gets no ID3v2 chunk at all.
    if (count == 0)
        return;
    uint32_t placed = count - 1;
    // Only the last chunk is rewritten in place. An ID3v2 chunk anywhere else leads to an append
    // here and is then removed below.
    if (IsID3v2ChunkName(file.GetChunkName(placed))) {
        file.ReplaceChunkData(placed, update.bytes);
    } else {
        file.AppendChunk(update.name, update.bytes);
        placed = file.GetChunkCount() - 1;
    }
    // Every ID3v2 chunk lies before the placed one, so removing them leaves it last.
    for (uint32_t i = placed; i-- > 0;) {
        if (IsID3v2ChunkName(file.GetChunkName(i)))
            file.RemoveChunk(i);
    }
}

void WriteID3v2Chunk(SRiffChunkFile& file, const meta_data::IMetaData_v2& record,
                     meta_data::IMetaDataStore& store, const char* default_name) {
    PlaceID3v2Chunk(file, RenderID3v2Chunk(file, record, store, default_name));
}

void RemoveID3v2Chunks(SRiffChunkFile& file) {
    file.RemoveChunks(upper_chunk_name);
    file.RemoveChunks(lower_chunk_name);
}
