#include "formats/riff_info.h"

#include "core/cp1252.h"
#include "core/exceptions.h"
#include "core/utf8.h"
#include "formats/id3v2/id3v2_exceptions.h"
#include "formats/riff_chunk_file.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace {

// Sub-chunk data is read in pieces of this size, so that a size field larger than the list
// cannot make a large allocation.
constexpr size_t read_piece = 65536;

bool IsRiffInfoIdByte(uint8_t byte) {
    return byte == ' ' || (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= 'a' && byte <= 'z');
}

// Reads up to count bytes, fewer only at the end of the reader.
size_t ReadUpTo(stream_io::stream_reader& reader, uint8_t* out, size_t count,
                velora_io::abort_callback& abort) {
    size_t done = 0;
    while (done < count) {
        const size_t got = reader.read(out + done, count - done, abort);
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

std::vector<uint8_t> ReadExactly(stream_io::stream_reader& reader, uint64_t count,
                                 velora_io::abort_callback& abort) {
    std::vector<uint8_t> data;
    while (data.size() < count) {
        const size_t piece =
            static_cast<size_t>(std::min<uint64_t>(read_piece, count - data.size()));
        const size_t old_size = data.size();
        data.resize(old_size + piece);
        reader.read_object(data.data() + old_size, piece, abort);
    }
    return data;
}

uint32_t PackId(const uint8_t bytes[4]) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           uint32_t(bytes[3]);
}

const TRiffInfoField* FindRow(uint32_t identifier) {
    for (const TRiffInfoField& row : riff_info_fields) {
        if (RiffInfoId(row.identifier) == identifier)
            return &row;
    }
    return nullptr;
}

// The length of a text: its bytes up to the first zero byte.
size_t TextLength(const uint8_t* bytes, size_t size) {
    return std::find(bytes, bytes + size, 0) - bytes;
}

// Stored text as the reader takes it: valid UTF-8 as it is, anything else as Windows-1252.
std::string DecodeText(const char* bytes, size_t length) {
    if (pfc::is_valid_utf8(bytes, length))
        return std::string(bytes, length);
    return pfc::stringcvt::utf8_from_cp1252(bytes, length).to_std();
}

// The text of a sub-chunk: its data up to the first zero byte, as UTF-8.
std::string SubchunkText(const TRiffInfoSubchunk& subchunk) {
    return DecodeText(reinterpret_cast<const char*>(subchunk.data.data()),
                      TextLength(subchunk.data.data(), subchunk.data.size()));
}

// True when one of the list's texts is UTF-8 beyond ASCII: the list is then written in UTF-8
// (ffmpeg and TagLib write so), lest it mix two encodings of the same characters.
bool ListUsesUtf8(const TRiffInfoList& list) {
    for (const auto& subchunk : list) {
        if (FindRow(subchunk->identifier) == nullptr)
            continue;
        const auto* bytes = reinterpret_cast<const char*>(subchunk->data.data());
        const size_t length = TextLength(subchunk->data.data(), subchunk->data.size());
        const bool beyond_ascii =
            std::any_of(bytes, bytes + length, [](char c) { return (c & 0x80) != 0; });
        if (beyond_ascii && pfc::is_valid_utf8(bytes, length))
            return true;
    }
    return false;
}

// Whether Windows-1252 cannot hold the value, or would store it as bytes that read as UTF-8.
bool NeedsUtf8(std::string_view value) {
    const std::string narrow = pfc::stringcvt::cp1252_from_utf8(value.data(), value.size());
    return DecodeText(narrow.data(), narrow.size()) != value;
}

// The encoding of the texts a write puts into the list. A list that holds texts keeps theirs (see
// ListUsesUtf8); one that holds none yet is written in one encoding: UTF-8 when one of the
// record's values needs it, so that no reader meets two encodings in one list.
bool WritesUtf8(const TRiffInfoList& list, const meta_data::IMetaData_v2& record) {
    const bool holds_texts = std::any_of(list.begin(), list.end(), [](const auto& subchunk) {
        return FindRow(subchunk->identifier) != nullptr;
    });
    if (holds_texts)
        return ListUsesUtf8(list);
    for (const TRiffInfoField& row : riff_info_fields) {
        if (!row.written)
            continue;
        const size_t index = record.MetaFind(row.field);
        if (index == meta_data::npos)
            continue;
        for (size_t j = 0; j < record.MetaEnumValueCount(index); ++j)
            if (NeedsUtf8(record.MetaEnumValue(index, j)))
                return true;
    }
    return false;
}

// A sub-chunk holding one value and its terminating zero. Without utf8, the value goes as
// Windows-1252 when it reads back as the same text (no character lost to "?", and no byte
// sequence that would read as UTF-8), else as UTF-8.
std::shared_ptr<TRiffInfoSubchunk> TextSubchunk(uint32_t identifier, std::string_view value,
                                                bool utf8) {
    auto subchunk = std::make_shared<TRiffInfoSubchunk>();
    subchunk->identifier = identifier;
    std::string text(value);
    if (!utf8) {
        std::string narrow = pfc::stringcvt::cp1252_from_utf8(value.data(), value.size());
        if (DecodeText(narrow.data(), narrow.size()) == value)
            text = std::move(narrow);
    }
    subchunk->data.assign(text.begin(), text.end());
    subchunk->data.push_back(0);
    return subchunk;
}

// The values of that field in the record, in order.
std::vector<std::string_view> FieldValues(const meta_data::IMetaData_v2& record,
                                          const char* field) {
    std::vector<std::string_view> values;
    const size_t index = record.MetaFind(field);
    if (index == meta_data::npos)
        return values;
    for (size_t j = 0; j < record.MetaEnumValueCount(index); ++j)
        values.emplace_back(record.MetaEnumValue(index, j));
    return values;
}

// Appends one sub-chunk per value; empty values are left out.
void AppendValues(TRiffInfoList& list, const TRiffInfoField& row,
                  const std::vector<std::string_view>& values, bool utf8) {
    for (const std::string_view value : values) {
        if (!value.empty())
            list.push_back(TextSubchunk(RiffInfoId(row.identifier), value, utf8));
    }
}

// The written row of a field name (ITRK for a track read from IPRT).
const TRiffInfoField* WrittenRow(const char* field) {
    for (const TRiffInfoField& row : riff_info_fields) {
        if (row.written && std::strcmp(row.field, field) == 0)
            return &row;
    }
    return nullptr;
}

// What a write does to the sub-chunks of one written field.
enum class info_fate { keep, replace, drop };

}  // namespace

bool IsRiffInfoId(const uint8_t bytes[4]) {
    return std::all_of(bytes, bytes + 4, IsRiffInfoIdByte);
}

void ReadRiffInfoSubchunks(stream_io::stream_reader& reader, TRiffInfoList& list,
                           velora_io::abort_callback& abort) {
    list.clear();
    uint8_t id[4];
    bool pending = false;
    for (;;) {
        if (!pending) {
            if (ReadUpTo(reader, id, 4, abort) < 4)
                return;
            if (!IsRiffInfoId(id))
                throw exception_id3v2();
        }
        pending = false;
        uint8_t size_bytes[4];
        reader.read_object(size_bytes, 4, abort);
        const uint32_t size = uint32_t(size_bytes[0]) | uint32_t(size_bytes[1]) << 8 |
                              uint32_t(size_bytes[2]) << 16 | uint32_t(size_bytes[3]) << 24;
        auto subchunk = std::make_shared<TRiffInfoSubchunk>();
        subchunk->identifier = PackId(id);
        subchunk->data = ReadExactly(reader, size, abort);
        list.push_back(std::move(subchunk));

        if (size % 2 == 0)
            continue;
        uint8_t next = 0;
        if (ReadUpTo(reader, &next, 1, abort) == 0)
            return;
        if (!IsRiffInfoIdByte(next))
            continue;  // the pad byte
        // The writer left the pad byte out: this byte starts the next identifier.
        id[0] = next;
        if (ReadUpTo(reader, id + 1, 3, abort) < 3)
            return;
        pending = IsRiffInfoId(id);
    }
}

void RiffInfoToFields(const TRiffInfoList& list, meta_data::IMetaData_v2& record) {
    record.MetaRemoveAll();
    for (const auto& subchunk : list) {
        const TRiffInfoField* row = FindRow(subchunk->identifier);
        if (row == nullptr)
            continue;
        const std::string value = SubchunkText(*subchunk);
        if (!value.empty())
            record.MetaAdd(row->field, value.c_str());
    }
}

TRiffInfoList CombineRiffInfoLists(const std::vector<TRiffInfoList>& lists) {
    TRiffInfoList combined;
    // The fields that the earlier lists hold.
    std::vector<const char*> held;
    const auto is_held = [&](const char* field) {
        return std::any_of(held.begin(), held.end(),
                           [&](const char* name) { return std::strcmp(name, field) == 0; });
    };
    for (const TRiffInfoList& list : lists) {
        std::vector<const char*> held_here;
        for (const auto& subchunk : list) {
            const TRiffInfoField* row = FindRow(subchunk->identifier);
            if (row != nullptr && is_held(row->field))
                continue;
            combined.push_back(subchunk);
            if (row != nullptr && !SubchunkText(*subchunk).empty())
                held_here.push_back(row->field);
        }
        held.insert(held.end(), held_here.begin(), held_here.end());
    }
    return combined;
}

void DropKnownRiffInfoIds(TRiffInfoList& list) {
    std::erase_if(list, [](const auto& subchunk) { return FindRow(subchunk->identifier); });
}

void FieldsToRiffInfo(TRiffInfoList& list, const meta_data::IMetaData_v2& record) {
    const bool utf8 = WritesUtf8(list, record);
    for (const TRiffInfoField& row : riff_info_fields) {
        if (row.written)
            AppendValues(list, row, FieldValues(record, row.field), utf8);
    }
}

TRiffInfoList MergeRiffInfo(const TRiffInfoList& old_list, const meta_data::IMetaData_v2& base,
                            const meta_data::IMetaData_v2& record) {
    const bool utf8 = WritesUtf8(old_list, record);
    // Indexed like riff_info_fields; decided for the written rows.
    info_fate fates[std::size(riff_info_fields)] = {};
    bool placed[std::size(riff_info_fields)] = {};
    for (size_t i = 0; i < std::size(riff_info_fields); ++i) {
        const TRiffInfoField& row = riff_info_fields[i];
        if (!row.written)
            continue;
        const std::vector<std::string_view> values = FieldValues(record, row.field);
        fates[i] = values == FieldValues(base, row.field) ? info_fate::keep
                   : values.empty()                       ? info_fate::drop
                                                          : info_fate::replace;
    }
    TRiffInfoList merged;
    for (const auto& subchunk : old_list) {
        const TRiffInfoField* known = FindRow(subchunk->identifier);
        if (known == nullptr) {
            merged.push_back(subchunk);
            continue;
        }
        const TRiffInfoField& row = *WrittenRow(known->field);
        const size_t i = &row - riff_info_fields;
        if (fates[i] == info_fate::keep) {
            merged.push_back(subchunk);
        } else if (fates[i] == info_fate::replace && !placed[i]) {
            AppendValues(merged, row, FieldValues(record, row.field), utf8);
            placed[i] = true;
        }
    }
    for (size_t i = 0; i < std::size(riff_info_fields); ++i) {
        const TRiffInfoField& row = riff_info_fields[i];
        if (fates[i] == info_fate::replace && !placed[i])
            AppendValues(merged, row, FieldValues(record, row.field), utf8);
    }
    return merged;
}

void WriteRiffInfoList(const TRiffInfoList& list, stream_io::stream_writer& writer,
                       velora_io::abort_callback& abort) {
    writer.write("INFO", 4, abort);
    for (const auto& subchunk : list) {
        if (subchunk->data.size() > 0xFFFFFFFFu)
            throw pfc::exception_overflow();
        const auto size = static_cast<uint32_t>(subchunk->data.size());
        const uint32_t id = subchunk->identifier;
        const uint8_t header[8] = {uint8_t(id >> 24),   uint8_t(id >> 16),  uint8_t(id >> 8),
                                   uint8_t(id),         uint8_t(size),      uint8_t(size >> 8),
                                   uint8_t(size >> 16), uint8_t(size >> 24)};
        writer.write(header, sizeof(header), abort);
        writer.write(subchunk->data.data(), size, abort);
        // RIFF pads an odd size, also where the file left the pad byte out.
        if (size % 2 != 0) {
            const uint8_t pad = 0;
            writer.write(&pad, 1, abort);
        }
    }
}

bool IsRiffInfoListChunk(SRiffChunkFile& file, uint32_t index) {
    if (file.GetChunkName(index) != "LIST" || file.GetChunkSize(index) < 4)
        return false;
    const std::vector<uint8_t> type = file.ReadChunkPrefix(index, 4);
    return type.size() == 4 && std::memcmp(type.data(), "INFO", 4) == 0;
}

void RemoveRiffInfoLists(SRiffChunkFile& file) {
    for (uint32_t i = file.GetChunkCount(); i-- > 0;) {
        if (IsRiffInfoListChunk(file, i))
            file.RemoveChunk(i);
    }
}
