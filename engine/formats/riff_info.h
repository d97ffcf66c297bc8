// RIFF INFO lists: the simple text tags of a WAV file, held in a "LIST" chunk of type "INFO" as
// sub-chunks of a four-character identifier and a zero-terminated text.
//
// Texts are Windows-1252 in the published format; many writers store UTF-8. A text that is valid
// UTF-8 is read as it is, any other is converted from Windows-1252. A written text takes the
// encoding the list already uses: UTF-8 when one of its texts is UTF-8 beyond ASCII, otherwise
// Windows-1252 when the text survives it, else UTF-8; never "?" for a character. A list that
// holds no text yet is written in one encoding: UTF-8 when one of the values needs it.
#pragma once

#include "core/abort_callback.h"
#include "core/metadata.h"
#include "core/stream_io.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class SRiffChunkFile;

struct TRiffInfoSubchunk {
    // The four identifier bytes, the first in the most significant byte ("INAM" is 0x494E414D).
    uint32_t identifier = 0;
    // The data as stored; a terminating zero byte is included when the file had one.
    std::vector<uint8_t> data;
};

using TRiffInfoList = std::vector<std::shared_ptr<TRiffInfoSubchunk>>;

// One row of the identifier table: reading maps every row, writing produces the rows marked
// written, in table order.
struct TRiffInfoField {
    char identifier[5];
    const char* field;
    bool written;
};

// The known identifiers. The written rows appear in write order.
inline constexpr TRiffInfoField riff_info_fields[] = {
    {"IPRD", "ALBUM", true},     {"IART", "ARTIST", true}, {"ICMT", "COMMENT", true},
    {"ICOP", "COPYRIGHT", true}, {"IGNR", "GENRE", true},  {"ILNG", "LANGUAGE", true},
    {"INAM", "TITLE", true},     {"ITRK", "TRACK", true},  {"ICRD", "YEAR", true},
    {"IPRT", "TRACK", false},
};

constexpr uint32_t RiffInfoId(std::string_view id) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value = (value << 8) | (i < id.size() ? static_cast<uint8_t>(id[i]) : 0u);
    }
    return value;
}

// True when each byte is a space, a digit or an ASCII letter.
bool IsRiffInfoId(const uint8_t bytes[4]);

// Reads the sub-chunks that follow "INFO" until the reader's end; the list is cleared first.
// A malformed identifier throws exception_id3v2, a size or data running past the end
// stream_io::exception_io_data_truncation.
void ReadRiffInfoSubchunks(stream_io::stream_reader& reader, TRiffInfoList& list,
                           velora_io::abort_callback& abort);

// Replaces the record's meta fields by the mapped sub-chunks.
void RiffInfoToFields(const TRiffInfoList& list, meta_data::IMetaData_v2& record);

// The sub-chunks of a file's INFO lists (in file order) as one list, the way a read takes them: a
// field that an earlier list holds keeps that list's values, and the later lists' sub-chunks of
// that field are left out; the other sub-chunks, unknown ones among them, follow in file order.
TRiffInfoList CombineRiffInfoLists(const std::vector<TRiffInfoList>& lists);

// Removes the sub-chunks with known identifiers; the rest keep their order.
void DropKnownRiffInfoIds(TRiffInfoList& list);

// Appends one sub-chunk per value of each written field: the zero-terminated text, in the encoding
// the list already uses.
void FieldsToRiffInfo(TRiffInfoList& list, const meta_data::IMetaData_v2& record);

// The file's list with the record merged in, so that a write changes what the record changes and
// nothing else. A written field whose values in `record` equal those in `base` (the fields the
// engine reads from the file) keeps its sub-chunks as they are, in their places, also when they
// hold other values than base; a changed field's values take the place of its first sub-chunk
// (a track as ITRK) and its other sub-chunks go; a field that `record` lacks loses them; a new
// field is appended, in table order. Unknown sub-chunks stay as they are. Names are compared as
// given: the caller applies field mappings to both records.
TRiffInfoList MergeRiffInfo(const TRiffInfoList& old_list, const meta_data::IMetaData_v2& base,
                            const meta_data::IMetaData_v2& record);

// Writes "INFO" and the sub-chunks, each with its data as it is and a pad byte after an odd size.
void WriteRiffInfoList(const TRiffInfoList& list, stream_io::stream_writer& writer,
                       velora_io::abort_callback& abort);

// True for a "LIST" chunk whose data begins with "INFO".
bool IsRiffInfoListChunk(SRiffChunkFile& file, uint32_t index);

// Removes every INFO list chunk; LIST chunks of other types stay.
void RemoveRiffInfoLists(SRiffChunkFile& file);
