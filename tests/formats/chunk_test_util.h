// Helpers shared by the tests of the chunk files, RIFF INFO lists and the WAV, AIFF and DSF
// handlers: whole-file reads and writes as bytes, chunk layouts built byte by byte, and record
// fields. Temporary folders, the log catcher and the small disk come from tests/support.
#pragma once

#include "core/metadata.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace chunk_test {

using bytes = std::vector<uint8_t>;

inline std::string Fixture(const std::string& name) {
    return velora_test::fixture_path(name);
}

inline bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

inline bytes Text(std::string_view text) {
    return bytes(text.begin(), text.end());
}

inline void PutU32(bytes& out, uint32_t value, bool little_endian) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (little_endian ? 8 * i : 8 * (3 - i))));
    }
}

inline uint32_t GetU32(const bytes& in, size_t offset, bool little_endian) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= uint32_t(in.at(offset + i)) << (little_endian ? 8 * i : 8 * (3 - i));
    }
    return value;
}

inline uint64_t GetU64LE(const bytes& in, size_t offset) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= uint64_t(in.at(offset + i)) << (8 * i);
    return value;
}

// One chunk: its identifier, its data, and whether a pad byte follows odd data.
struct ChunkSpec {
    std::string name;
    bytes data;
    bool pad = true;
};

// A RIFF (little-endian) or IFF (big-endian) file: header, then the chunks as given, then any
// trailing bytes. The form size is the length minus 8 unless given.
inline bytes BuildForm(const std::vector<ChunkSpec>& chunks, bool little_endian = true,
                       const bytes& trailing = {}, int64_t form_size = -1) {
    bytes body;
    for (const ChunkSpec& chunk : chunks) {
        body.insert(body.end(), chunk.name.begin(), chunk.name.end());
        PutU32(body, static_cast<uint32_t>(chunk.data.size()), little_endian);
        body.insert(body.end(), chunk.data.begin(), chunk.data.end());
        if (chunk.pad && chunk.data.size() % 2 == 1)
            body.push_back(0);
    }
    body.insert(body.end(), trailing.begin(), trailing.end());
    bytes out = Text(little_endian ? "RIFF" : "FORM");
    PutU32(
        out,
        form_size >= 0 ? static_cast<uint32_t>(form_size) : static_cast<uint32_t>(body.size() + 4),
        little_endian);
    const bytes type = Text(little_endian ? "WAVE" : "AIFF");
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A top-level chunk as found by walking a whole file.
struct WalkedChunk {
    std::string name;
    uint64_t data_offset;
    uint32_t size;
};

// Walks a well-formed file independently of the engine (pad bytes always present).
inline std::vector<WalkedChunk> Walk(const bytes& file, bool little_endian = true) {
    std::vector<WalkedChunk> out;
    size_t offset = 12;
    while (offset + 8 <= file.size()) {
        const uint32_t size = GetU32(file, offset + 4, little_endian);
        out.push_back(
            {std::string(file.begin() + offset, file.begin() + offset + 4), offset + 8, size});
        offset += 8 + size + size % 2;
    }
    return out;
}

inline bytes ChunkBytes(const bytes& file, const WalkedChunk& chunk) {
    return bytes(file.begin() + chunk.data_offset, file.begin() + chunk.data_offset + chunk.size);
}

// The data of the first chunk of that name, or nothing.
inline bytes FindChunk(const bytes& file, const std::string& name, bool little_endian = true) {
    for (const WalkedChunk& chunk : Walk(file, little_endian)) {
        if (chunk.name == name)
            return ChunkBytes(file, chunk);
    }
    return {};
}

inline std::vector<std::string> ChunkNames(const bytes& file, bool little_endian = true) {
    std::vector<std::string> names;
    for (const WalkedChunk& chunk : Walk(file, little_endian)) names.push_back(chunk.name);
    return names;
}

// One sub-chunk of an INFO list: identifier, little-endian size, data, and a pad byte after odd
// data unless left out.
inline bytes Sub(const char* id, const bytes& data, bool pad = true) {
    bytes out = Text(id);
    PutU32(out, static_cast<uint32_t>(data.size()), true);
    out.insert(out.end(), data.begin(), data.end());
    if (pad && data.size() % 2)
        out.push_back(0);
    return out;
}

inline bytes Cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The values of a meta field joined by "; ", or "" when absent.
inline std::string Field(const meta_data::IMetaData_v2& record, const char* name) {
    const size_t i = record.MetaFind(name);
    if (i == meta_data::npos)
        return "";
    std::string out;
    for (size_t j = 0; j < record.MetaEnumValueCount(i); ++j) {
        if (j)
            out += "; ";
        out += record.MetaEnumValue(i, j);
    }
    return out;
}

inline std::string Info(const meta_data::IMetaData_v2& record, const char* name) {
    return record.InfoGet(name);
}

}  // namespace chunk_test
