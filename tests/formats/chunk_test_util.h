// Helpers shared by the tests of the chunk files, RIFF INFO lists and the WAV, AIFF and DSF
// handlers: scratch folders, whole-file reads and writes, chunk layouts built byte by byte, and a
// log catcher.
#pragma once

#include "core/log.h"
#include "core/metadata.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace chunk_test {

using bytes = std::vector<uint8_t>;

inline std::string Fixture(const std::string& name) {
    return std::string(VELORA_FIXTURES_DIR) + "/" + name;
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

// A private folder under the system's temporary directory, removed with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/velora-chunks-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Copies a fixture into the folder and answers its new path.
    std::string Copy(const std::string& fixture, const std::string& as = "") const {
        const std::string target = File(as.empty() ? fixture : as);
        WriteAll(target, ReadAll(Fixture(fixture)));
        return target;
    }

private:
    std::string path_;
};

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

// Collects the engine's log lines while it lives.
class LogCatcher {
public:
    LogCatcher() {
        velora_log::set_sink([this](velora_log::level lvl, std::string_view message) {
            if (lvl == velora_log::level::error)
                errors.emplace_back(message);
        });
    }
    ~LogCatcher() { velora_log::set_sink({}); }
    std::vector<std::string> errors;
};

}  // namespace chunk_test

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace chunk_test {

// A tiny tmpfs mounted on a private folder, for full-disk tests. Mounting needs root (or the
// right capability); without it the test skips itself.
class SmallDisk {
public:
    explicit SmallDisk(size_t bytes) {
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_)
            umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    std::string File(const std::string& name) const { return dir_.File(name); }

    // Fills the remaining space with a file of its own.
    void Fill() const {
        std::FILE* filler = std::fopen(File(".filler").c_str(), "wb");
        if (filler == nullptr)
            return;
        const std::vector<char> block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        // Whatever a smaller write still fits.
        while (std::fwrite(block.data(), 1, 1, filler) == 1) {
        }
        std::fclose(filler);
    }
    // The folder's entries other than the filler.
    std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (entry.path().filename() != ".filler")
                out.push_back(entry.path().filename());
        }
        return out;
    }

private:
    ScratchDir dir_;
    bool mounted_ = false;
};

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
