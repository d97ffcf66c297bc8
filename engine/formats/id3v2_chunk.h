// ID3v2 tags kept as the data of a top-level chunk named "ID3 " or "id3 " in WAV and AIFF files:
// reading one such chunk into the record, writing the record back as one chunk at the end of the
// chunk list, and removing them all.
#pragma once

#include "core/metadata.h"
#include "core/payload_store.h"
#include "core/stream_io.h"
#include "formats/id3v2/id3v2_tag.h"

#include <cstdint>
#include <string>
#include <vector>

class SRiffChunkFile;

// A rendered ID3v2 chunk, ready to be placed.
struct TID3v2ChunkUpdate {
    std::string name;
    std::vector<uint8_t> bytes;
};

// True for exactly "ID3 " and "id3 ".
bool IsID3v2ChunkName(const std::string& name);

// Reads the tag held in that chunk into the record and sets "tag_read", "tag" and
// "tag_size_appended".
void ReadID3v2Chunk(SRiffChunkFile& file, uint32_t index, meta_data::IMetaData_v2& record,
                    meta_data::IMetaDataStore& store);

// The tag that a rewrite replaces: the last ID3v2 chunk's name and the last tag that parses.
struct TOldID3v2Chunk {
    std::string name;  // empty without ID3v2 chunks
    TID3v2Tag tag;     // major_version 0 when no chunk holds a tag
    stream_io::t_filesize size = 0;
};

// Reads the file only: a damaged old tag fails here, before any change.
TOldID3v2Chunk ReadOldID3v2Chunk(SRiffChunkFile& file);

// Renders the record (after the ID3v2 write mappings, on a copy) followed by the frames of the
// old tag that the fields do not produce. The chunk takes the old chunk's name, else
// default_name.
TID3v2ChunkUpdate RenderID3v2Chunk(TOldID3v2Chunk old, const meta_data::IMetaData_v2& record,
                                   meta_data::IMetaDataStore& store, const char* default_name);

// ReadOldID3v2Chunk, then RenderID3v2Chunk.
TID3v2ChunkUpdate RenderID3v2Chunk(SRiffChunkFile& file, const meta_data::IMetaData_v2& record,
                                   meta_data::IMetaDataStore& store, const char* default_name);

// Puts the rendered chunk into the file, then removes every other ID3v2 chunk. When the last
// chunk of the file is an ID3v2 chunk it is rewritten in place; otherwise the new chunk is
// appended first, so that the file never lacks a tag while the old one is removed.
void PlaceID3v2Chunk(SRiffChunkFile& file, const TID3v2ChunkUpdate& update);

// RenderID3v2Chunk, then PlaceID3v2Chunk.
void WriteID3v2Chunk(SRiffChunkFile& file, const meta_data::IMetaData_v2& record,
                     meta_data::IMetaDataStore& store, const char* default_name);

// Removes every "ID3 " chunk, then every "id3 " chunk.
void RemoveID3v2Chunks(SRiffChunkFile& file);
