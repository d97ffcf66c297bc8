#include "formats/riff_info.h"

#include "core/cp1252.h"
#include "core/utf8.h"
#include "formats/id3v2/id3v2_exceptions.h"
#include "formats/riff_chunk_file.h"

#include <algorithm>
#include <cstring>
#include <string>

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

// The text of a sub-chunk: its data up to the first zero byte, as UTF-8.
std::string SubchunkText(const TRiffInfoSubchunk& subchunk) {
    const auto* bytes = reinterpret_cast<const char*>(subchunk.data.data());
    const size_t length =
        std::find(subchunk.data.begin(), subchunk.data.end(), 0) - subchunk.data.begin();
    if (pfc::is_valid_utf8(bytes, length))
        return std::string(bytes, length);
    return pfc::stringcvt::utf8_from_cp1252(bytes, length).to_std();
}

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

void DropKnownRiffInfoIds(TRiffInfoList& list) {
    std::erase_if(list, [](const auto& subchunk) { return FindRow(subchunk->identifier); });
}

void FieldsToRiffInfo(TRiffInfoList& list, const meta_data::IMetaData_v2& record) {
    for (const TRiffInfoField& row : riff_info_fields) {
        if (!row.written)
            continue;
        const size_t field = record.MetaFind(row.field);
        if (field == meta_data::npos)
            continue;
        for (size_t j = 0; j < record.MetaEnumValueCount(field); ++j) {
            const std::string text =
                pfc::stringcvt::cp1252_from_utf8(record.MetaEnumValue(field, j));
            auto subchunk = std::make_shared<TRiffInfoSubchunk>();
            subchunk->identifier = RiffInfoId(row.identifier);
            subchunk->data.assign(text.begin(), std::find(text.begin(), text.end(), '\0'));
            list.push_back(std::move(subchunk));
        }
    }
}

void WriteRiffInfoList(const TRiffInfoList& list, stream_io::stream_writer& writer,
                       velora_io::abort_callback& abort) {
    writer.write("INFO", 4, abort);
    for (const auto& subchunk : list) {
        // Kept sub-chunks carry their terminator from the file: without trimming it, each
        // rewrite would add one more zero byte.
        size_t length = subchunk->data.size();
        while (length > 0 && subchunk->data[length - 1] == 0) --length;
        if (length == 0)
            continue;
        const uint32_t size = static_cast<uint32_t>(length + 1);
        const uint32_t id = subchunk->identifier;
        const uint8_t header[8] = {uint8_t(id >> 24),   uint8_t(id >> 16),  uint8_t(id >> 8),
                                   uint8_t(id),         uint8_t(size),      uint8_t(size >> 8),
                                   uint8_t(size >> 16), uint8_t(size >> 24)};
        writer.write(header, sizeof(header), abort);
        writer.write(subchunk->data.data(), length, abort);
        const uint8_t zeros[2] = {0, 0};
        writer.write(zeros, size % 2 == 0 ? 1 : 2, abort);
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
