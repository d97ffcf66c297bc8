// Helpers for the FLAC handler's tests: a small parser and builder of FLAC metadata layouts (for
// assertions and byte surgery), STREAMINFO patching, a full libFLAC decode with MD5 checking, and
// scratch copies of fixtures.
#pragma once

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/metadata.h"
#include "core/payload_store.h"
#include "formats/flac_file.h"
#include "support/record_helpers.h"
#include "support/temp_folder.h"

namespace flac_test {

inline std::string FixturePath(const std::string& name) {
    return velora_test::fixture_path(name);
}

inline std::string FixtureBytes(const std::string& name) {
    return velora_test::fixture_bytes(name);
}

// Writes a fixture (or given content) into the folder under a name and answers the path.
inline std::string Place(const velora_test::temp_folder& folder, const std::string& name,
                         const std::string& content) {
    return folder.place(name, content);
}

inline std::uint32_t BigEndian(const std::string& bytes, std::size_t offset, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes.at(offset + i));
    }
    return value;
}

struct block {
    int type = 0;
    std::string body;
};

// A FLAC file taken apart: what precedes "fLaC" (an ID3v2 tag), the metadata blocks, and the
// audio frames with whatever follows them.
struct layout {
    std::string prefix;
    std::vector<block> blocks;
    std::string audio;

    std::vector<int> types() const {
        std::vector<int> out;
        for (const block& b : blocks) out.push_back(b.type);
        return out;
    }
    const block* first(int type) const {
        for (const block& b : blocks) {
            if (b.type == type)
                return &b;
        }
        return nullptr;
    }
};

inline layout Parse(const std::string& file) {
    layout out;
    std::size_t pos = 0;
    if (file.compare(0, 3, "ID3") == 0) {
        const std::size_t size = (BigEndian(file, 6, 1) << 21) | (BigEndian(file, 7, 1) << 14) |
                                 (BigEndian(file, 8, 1) << 7) | BigEndian(file, 9, 1);
        pos = 10 + size + ((file.at(5) & 0x10) ? 10 : 0);
    }
    out.prefix = file.substr(0, pos);
    if (file.compare(pos, 4, "fLaC") != 0)
        throw std::runtime_error("no fLaC marker");
    pos += 4;
    bool last = false;
    while (!last) {
        const std::uint8_t header = static_cast<std::uint8_t>(file.at(pos));
        last = (header & 0x80) != 0;
        const std::uint32_t length = BigEndian(file, pos + 1, 3);
        if (pos + 4 + length > file.size())
            throw std::runtime_error("block beyond the end");
        out.blocks.push_back({header & 0x7F, file.substr(pos + 4, length)});
        pos += 4 + length;
    }
    out.audio = file.substr(pos);
    return out;
}

inline std::string Build(const layout& l) {
    std::string out = l.prefix + "fLaC";
    for (std::size_t i = 0; i < l.blocks.size(); ++i) {
        const block& b = l.blocks[i];
        const std::uint32_t length = static_cast<std::uint32_t>(b.body.size());
        out += static_cast<char>(b.type | (i + 1 == l.blocks.size() ? 0x80 : 0));
        out += static_cast<char>(length >> 16);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length);
        out += b.body;
    }
    return out + l.audio;
}

// STREAMINFO fields that the header read uses; the body is 34 bytes.
struct stream_fields {
    std::uint32_t sample_rate;
    std::uint32_t channels;
    std::uint32_t bits_per_sample;
    std::uint64_t total_samples;
};

inline void PatchStreamInfo(std::string& body, const stream_fields& f) {
    std::uint64_t packed =
        (std::uint64_t(f.sample_rate) << 44) | (std::uint64_t(f.channels - 1) << 41) |
        (std::uint64_t(f.bits_per_sample - 1) << 36) | (f.total_samples & 0xFFFFFFFFFULL);
    for (int i = 7; i >= 0; --i) {
        body.at(10 + i) = static_cast<char>(packed & 0xFF);
        packed >>= 8;
    }
}

inline std::string StreamInfoMd5(const std::string& file) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const layout parsed = Parse(file);
    const block* info = parsed.first(0);
    std::string hex;
    for (int i = 18; i < 34; ++i) {
        const auto byte = static_cast<std::uint8_t>(info->body.at(i));
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

struct decode_result {
    bool ok = false;             // decoded to the end, MD5 checked and equal
    std::uint64_t samples = 0;   // samples per channel decoded
    bool stream_errors = false;  // libFLAC reported lost sync or bad frames
};

// Decodes the whole file with libFLAC, checking the decoded audio against the STREAMINFO MD5.
inline decode_result DecodeAll(const std::string& path) {
    decode_result result;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                    const FLAC__int32* const[], void* data) {
        static_cast<decode_result*>(data)->samples += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
        static_cast<decode_result*>(data)->stream_errors = true;
    };
    const bool initialised =
        FLAC__stream_decoder_init_file(decoder, path.c_str(), write, nullptr, error, &result) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK;
    const bool decoded = initialised && FLAC__stream_decoder_process_until_end_of_stream(decoder);
    // finish() answers false when the MD5 of the decoded audio differs from STREAMINFO's.
    const bool md5_ok = FLAC__stream_decoder_finish(decoder);
    FLAC__stream_decoder_delete(decoder);
    result.ok = decoded && md5_ok;
    return result;
}

using velora_test::AddCover;
using velora_test::Cover;
using velora_test::Payload;
using velora_test::Values;

}  // namespace flac_test
