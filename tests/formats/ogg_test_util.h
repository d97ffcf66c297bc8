// Helpers for the Ogg Vorbis and Opus tests: fixtures and scratch copies, an Ogg page walker that
// checks what libogg checks (capture patterns, checksums, page sequence, packet continuity),
// byte surgery on pages, full decodes through vorbisfile and opusfile, and record helpers.
#pragma once

#include <ogg/ogg.h>
#include <opus/opusfile.h>
#ifndef OV_EXCLUDE_STATIC_CALLBACKS
#define OV_EXCLUDE_STATIC_CALLBACKS
#endif
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/metadata.h"
#include "core/metadata_cover.h"
#include "core/payload_store.h"
#include "support/fault_sweep.h"
#include "support/record_helpers.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace ogg_test {

// Byte equality that reports sizes and the first difference instead of both contents.
inline ::testing::AssertionResult SameBytes(const std::string& actual,
                                            const std::string& expected) {
    return velora_test::same_bytes(actual, expected);
}

inline std::string FixturePath(const std::string& name) {
    return velora_test::fixture_path(name);
}

inline std::string FixtureBytes(const std::string& name) {
    return velora_test::fixture_bytes(name);
}

// Writes content into the folder under a name and answers the path.
inline std::string Place(const velora_test::temp_folder& folder, const std::string& name,
                         const std::string& content) {
    return folder.place(name, content);
}

struct page {
    std::size_t offset = 0;
    std::string header;
    std::string body;
    std::uint32_t serial() const { return Le32(18 - 4); }
    std::uint32_t sequence() const { return Le32(18); }
    std::int64_t granule() const {
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | static_cast<std::uint8_t>(header[6 + i]);
        return static_cast<std::int64_t>(value);
    }
    bool continued() const { return (header[5] & 1) != 0; }
    bool bos() const { return (header[5] & 2) != 0; }
    bool eos() const { return (header[5] & 4) != 0; }
    std::size_t size() const { return header.size() + body.size(); }

    std::uint32_t Le32(std::size_t at) const {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<std::uint8_t>(header[at + i]);
        return value;
    }
};

// Splits a file into its pages with libogg, which accepts only pages with correct checksums.
// Bytes that form no page make it throw: every file the engine writes must be pages only.
inline std::vector<page> Pages(const std::string& file) {
    std::vector<page> pages;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    std::size_t offset = 0;
    for (;;) {
        ogg_page og;
        const long result = ogg_sync_pageseek(&sync, &og);
        if (result == 0)
            break;
        if (result < 0) {
            ogg_sync_clear(&sync);
            throw std::runtime_error("bytes that form no page at " + std::to_string(offset));
        }
        page p;
        p.offset = offset;
        p.header.assign(reinterpret_cast<const char*>(og.header), og.header_len);
        p.body.assign(reinterpret_cast<const char*>(og.body), og.body_len);
        pages.push_back(std::move(p));
        offset += static_cast<std::size_t>(result);
    }
    ogg_sync_clear(&sync);
    if (offset != file.size())
        throw std::runtime_error("incomplete page at the end");
    return pages;
}

inline std::string Join(const std::vector<page>& pages) {
    std::string out;
    for (const page& p : pages) out += p.header + p.body;
    return out;
}

// Sets the checksum of a page whose header or body was changed.
inline void FixChecksum(page& p) {
    ogg_page og{reinterpret_cast<unsigned char*>(p.header.data()),
                static_cast<long>(p.header.size()), reinterpret_cast<unsigned char*>(p.body.data()),
                static_cast<long>(p.body.size())};
    ogg_page_checksum_set(&og);
}

// The packets of one logical stream, in order. Throws when the stream has a gap (a missing or
// misnumbered page) or a packet left unfinished at its end.
inline std::vector<std::string> Packets(const std::string& file, std::uint32_t serial) {
    std::vector<std::string> packets;
    ogg_stream_state stream;
    ogg_stream_init(&stream, static_cast<int>(serial));
    std::string error;
    for (const page& p : Pages(file)) {
        if (p.serial() != serial)
            continue;
        page copy = p;
        ogg_page og{reinterpret_cast<unsigned char*>(copy.header.data()),
                    static_cast<long>(copy.header.size()),
                    reinterpret_cast<unsigned char*>(copy.body.data()),
                    static_cast<long>(copy.body.size())};
        if (ogg_stream_pagein(&stream, &og) != 0)
            error = "page refused";
        ogg_packet op;
        int result;
        while ((result = ogg_stream_packetout(&stream, &op)) != 0) {
            if (result < 0) {
                error = "gap in the packet sequence";
                continue;
            }
            packets.emplace_back(reinterpret_cast<const char*>(op.packet), op.bytes);
        }
    }
    ogg_packet op;
    if (ogg_stream_packetpeek(&stream, &op) != 0)
        error = "unfinished packet";
    ogg_stream_clear(&stream);
    if (!error.empty())
        throw std::runtime_error(error);
    return packets;
}

// What a sound Ogg file must be: pages only, with correct checksums, and per logical stream
// page numbers counting up from 0 without a gap, one BOS page first, one EOS page last.
// Returns an empty text when all holds, else what does not.
inline std::string CheckStructure(const std::string& file) {
    std::vector<page> pages;
    try {
        pages = Pages(file);
    } catch (const std::exception& e) {
        return e.what();
    }
    std::map<std::uint32_t, std::uint32_t> next;  // per serial: the next expected page number
    std::map<std::uint32_t, bool> ended;
    for (const page& p : pages) {
        const auto found = next.find(p.serial());
        if (found == next.end()) {
            if (!p.bos() || p.sequence() != 0)
                return "stream does not start with a BOS page 0";
            next[p.serial()] = 1;
        } else {
            if (p.bos())
                return "second BOS page";
            if (ended[p.serial()])
                return "page after EOS";
            if (p.sequence() != found->second) {
                return "page number " + std::to_string(p.sequence()) + " where " +
                       std::to_string(found->second) + " was due";
            }
            ++found->second;
        }
        if (p.eos())
            ended[p.serial()] = true;
    }
    for (const auto& [serial, count] : next) {
        if (!ended[serial])
            return "stream " + std::to_string(serial) + " has no EOS page";
        try {
            Packets(file, serial);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    return {};
}

// The comment packet of a Vorbis or Opus file (packet 1 of the first stream).
inline std::string CommentPacket(const std::string& file) {
    const std::vector<page> pages = Pages(file);
    return Packets(file, pages.at(0).serial()).at(1);
}

// The vendor and the entries of a comment packet (after a magic of magic_length bytes).
struct comment_list {
    std::string vendor;
    std::vector<std::string> entries;
};
inline comment_list ParseComments(const std::string& packet, std::size_t magic_length) {
    std::size_t at = magic_length;
    auto u32 = [&] {
        if (at + 4 > packet.size())
            throw std::runtime_error("comment packet cut short");
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<std::uint8_t>(packet[at + i]);
        at += 4;
        return value;
    };
    auto text = [&](std::uint32_t length) {
        if (at + length > packet.size())
            throw std::runtime_error("comment packet cut short");
        std::string out = packet.substr(at, length);
        at += length;
        return out;
    };
    comment_list list;
    list.vendor = text(u32());
    for (std::uint32_t count = u32(); count > 0; --count) list.entries.push_back(text(u32()));
    return list;
}

// Replaces packet 0 of the first stream, which stands alone on the first page.
inline std::string ReplaceFirstPacket(const std::string& file, const std::string& packet) {
    std::vector<page> pages = Pages(file);
    page& first = pages.at(0);
    if (packet.size() >= 255)
        throw std::logic_error("one segment only");
    first.header.resize(28);
    first.header[26] = 1;
    first.header[27] = static_cast<char>(packet.size());
    first.body = packet;
    FixChecksum(first);
    return Join(pages);
}

struct pcm {
    bool ok = false;
    std::string samples;  // 16-bit little-endian, every link in turn
};

// Decodes every link of an Ogg Vorbis file with vorbisfile.
inline pcm DecodeVorbis(const std::string& path) {
    pcm out;
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0)
        return out;
    char buffer[4096];
    int link = 0;
    for (;;) {
        const long got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &link);
        if (got < 0) {
            ov_clear(&vf);
            return out;
        }
        if (got == 0)
            break;
        out.samples.append(buffer, static_cast<std::size_t>(got));
    }
    ov_clear(&vf);
    out.ok = true;
    return out;
}

// Decodes an Ogg Opus file with opusfile.
inline pcm DecodeOpus(const std::string& path) {
    pcm out;
    int error = 0;
    OggOpusFile* of = op_open_file(path.c_str(), &error);
    if (of == nullptr)
        return out;
    opus_int16 buffer[5760 * 2];
    for (;;) {
        const int got = op_read(of, buffer, sizeof buffer / sizeof buffer[0], nullptr);
        if (got < 0) {
            op_free(of);
            return out;
        }
        if (got == 0)
            break;
        out.samples.append(reinterpret_cast<const char*>(buffer),
                           static_cast<std::size_t>(got) * op_channel_count(of, -1) * 2);
    }
    op_free(of);
    out.ok = true;
    return out;
}

using velora_test::AddCover;
using velora_test::Cover;
using velora_test::Payload;
using velora_test::Values;

// A cover of about size bytes: a PNG signature and pattern bytes.
inline std::string BigCover(std::size_t size = 100 * 1024) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + velora_test::pattern_bytes(size - 8, 7);
}

}  // namespace ogg_test
