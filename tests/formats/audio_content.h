// What a tag write must never change, for every format the bridge serves: the audio of a file,
// taken out with readers of our own or the codec libraries, independent of the handler that
// wrote it. Used by the tests that break writes half-way (fault sweeps, full disks) to tell "as
// it was" and "complete new file" from a damaged one.
#pragma once

#include "chunk_test_util.h"
#include "flac_test_util.h"
#include "mp4/mp4_write_test_util.h"
#include "ogg_test_util.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace audio_content {

inline std::string Extension(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

inline std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
    return value;
}

inline std::uint64_t Le64(const std::string& bytes, std::size_t at) {
    return Le32(bytes, at) | std::uint64_t{Le32(bytes, at + 4)} << 32;
}

// The size of a leading ID3v2 tag (header, body and footer), 0 without one.
inline std::size_t LeadingId3v2Size(const std::string& file) {
    if (file.size() < 10 || file.compare(0, 3, "ID3") != 0)
        return 0;
    std::size_t size = 0;
    for (int i = 6; i < 10; ++i) size = (size << 7) | (static_cast<std::uint8_t>(file[i]) & 0x7F);
    return 10 + size + ((file[5] & 0x10) ? 10 : 0);
}

// The file without its trailing tags: an ID3v1 tag, then an APE tag (with its header when the
// footer announces one).
inline std::string WithoutTrailingTags(std::string file) {
    if (file.size() >= 128 && file.compare(file.size() - 128, 3, "TAG") == 0)
        file.resize(file.size() - 128);
    if (file.size() >= 32 && file.compare(file.size() - 32, 8, "APETAGEX") == 0) {
        const std::size_t footer = file.size() - 32;
        const std::uint32_t size = Le32(file, footer + 12);
        const bool has_header = (Le32(file, footer + 20) & 0x80000000u) != 0;
        const std::size_t whole = size + (has_header ? 32 : 0);
        if (whole > file.size())
            throw std::runtime_error("APE tag larger than the file");
        file.resize(file.size() - whole);
    }
    return file;
}

// The samples of a DSF file: the data chunk's blocks.
inline std::string DsfAudio(const std::string& file) {
    const std::uint64_t fmt_size = Le64(file, 28 + 4);
    const std::uint64_t data_at = 28 + fmt_size;
    if (file.compare(data_at, 4, "data") != 0)
        throw std::runtime_error("no DSF data chunk");
    const std::uint64_t data_size = Le64(file, data_at + 4);
    if (data_at + data_size > file.size())
        throw std::runtime_error("DSF data chunk cut short");
    return file.substr(data_at + 12, data_size - 12);
}

inline std::string RiffChunk(const std::string& file, const char* name, bool little_endian) {
    const chunk_test::bytes data =
        chunk_test::FindChunk(chunk_test::bytes(file.begin(), file.end()), name, little_endian);
    if (data.empty())
        throw std::runtime_error(std::string("no ") + name + " chunk");
    return std::string(data.begin(), data.end());
}

// The audio of the file at path, chosen by its extension; throws std::runtime_error when the
// file does not hold sound audio of its format.
inline std::string Of(const std::string& path) {
    const std::string ext = Extension(path);
    const std::string file = velora_test::read_whole_file(path);
    if (ext == "mp3" || ext == "wv" || ext == "mpc")
        return WithoutTrailingTags(file.substr(LeadingId3v2Size(file)));
    if (ext == "flac") {
        if (!flac_test::DecodeAll(path).ok)
            throw std::runtime_error("the FLAC stream does not decode");
        return WithoutTrailingTags(flac_test::Parse(file).audio);
    }
    if (ext == "ogg" || ext == "opus") {
        const std::string problem = ogg_test::CheckStructure(file);
        if (!problem.empty())
            throw std::runtime_error(problem);
        const ogg_test::pcm decoded =
            ext == "opus" ? ogg_test::DecodeOpus(path) : ogg_test::DecodeVorbis(path);
        if (!decoded.ok)
            throw std::runtime_error("the Ogg stream does not decode");
        return decoded.samples;
    }
    if (ext == "wav")
        return RiffChunk(file, "data", true);
    if (ext == "aiff" || ext == "aif" || ext == "aifc")
        return RiffChunk(file, "SSND", false);
    if (ext == "dsf")
        return DsfAudio(file);
    if (ext == "m4a" || ext == "m4b" || ext == "mp4") {
        std::string joined;
        for (const std::string& track : mp4test::track_samples(path)) joined += track + '|';
        return joined;
    }
    throw std::runtime_error("no audio reader for ." + ext);
}

// The audio, or the reason there is none.
inline std::string OrProblem(const std::string& path) {
    try {
        return Of(path);
    } catch (const std::exception& e) {
        return std::string("<unreadable: ") + e.what() + ">";
    }
}

}  // namespace audio_content
