// Building MP4 boxes and whole small files in memory for the MP4 tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "mp4/lib4pm/readers.h"

namespace mp4test {

using bytes = std::vector<uint8_t>;

// Appends big-endian fields: b.u32(1).str("abc").raw(other).
class writer {
public:
    // Each width emits only the low bytes of v, most significant first: u24(0x123456) appends 12
    // 34 56, and bits above the width are dropped.
    writer& u8(uint64_t v) { return be(v, 1); }
    writer& u16(uint64_t v) { return be(v, 2); }
    writer& u24(uint64_t v) { return be(v, 3); }
    writer& u32(uint64_t v) { return be(v, 4); }
    writer& u64(uint64_t v) { return be(v, 8); }
    writer& str(std::string_view s) {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    writer& raw(const bytes& b) {
        data.insert(data.end(), b.begin(), b.end());
        return *this;
    }
    writer& zeros(size_t n) {
        data.insert(data.end(), n, 0);
        return *this;
    }
    // Copies out the accumulated bytes, so a chain like writer().u32(0).str("x") can be passed
    // wherever bytes is taken.
    operator bytes() const { return data; }
    bytes data;

private:
    writer& be(uint64_t v, int width) {
        for (int i = width - 1; i >= 0; --i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
};

// The size field counts the 8-byte header plus the payload, so a 10-byte payload gives 18; the
// type is cut to four characters.
inline bytes box(std::string_view type, const bytes& payload) {
    writer w;
    w.u32(payload.size() + 8).str(type.substr(0, 4)).raw(payload);
    return w;
}

// Children are concatenated in list order as the payload, so nested calls build a box tree.
inline bytes box(std::string_view type, std::initializer_list<bytes> children) {
    bytes payload;
    for (const auto& c : children) payload.insert(payload.end(), c.begin(), c.end());
    return box(type, payload);
}

inline bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A full box: version, flags and the payload.
inline bytes full_box(std::string_view type, uint8_t version, const bytes& payload) {
    // The version byte and 24 zero flag bits precede the payload, so the caller's bytes start 12
    // bytes into the box.
    return box(type, writer().u8(version).u24(0).raw(payload));
}

inline bytes mvhd(uint32_t timescale, uint32_t duration) {
    // Creation and modification times are zero, and the 80 zero bytes fill the version-0 fields
    // after the duration.
    return full_box("mvhd", 0, writer().u32(0).u32(0).u32(timescale).u32(duration).zeros(80));
}

inline bytes mdhd(uint32_t timescale, uint32_t duration) {
    return full_box("mdhd", 0, writer().u32(0).u32(0).u32(timescale).u32(duration).u16(0).u16(0));
}

// An "mp4a" sample entry with the given rate and channels, and an esds holding `config`.
inline bytes esds(uint8_t object_type, const bytes& config, uint32_t avg_bitrate = 128000) {
    // Three descriptors are nested from the inside out, each a tag byte and a one-byte length
    // before its content, with config innermost; a one-byte length only holds contents under 128
    // bytes, since a set high bit would read as a continued length.
    writer dsi;
    dsi.u8(5).u8(config.size()).raw(config);
    writer dcd;
    dcd.u8(object_type).u8(0x15).u24(0).u32(avg_bitrate).u32(avg_bitrate).raw(dsi);
    writer es;
    es.u16(1).u8(0).u8(4).u8(dcd.data.size()).raw(dcd).u8(6).u8(1).u8(2);
    writer payload;
    payload.u8(3).u8(es.data.size()).raw(es);
    return full_box("esds", 0, payload);
}

// Writes the fixed fields in order (six reserved bytes, data reference index 1, version, reserved
// words, channels, sample size 16, two more zero words), then the rate as the integer half of a
// 16.16 value, so it cannot exceed 65535; extra sits between those fields and the children.
inline bytes audio_entry(std::string_view type, uint16_t channels, uint16_t rate,
                         const bytes& children, uint16_t version = 0, const bytes& extra = {}) {
    writer w;
    w.zeros(6)
        .u16(1)
        .u16(version)
        .u16(0)
        .u32(0)
        .u16(channels)
        .u16(16)
        .u16(0)
        .u16(0)
        .u16(rate)
        .u16(0)
        .raw(extra)
        .raw(children);
    return box(type, w);
}

inline bytes stsd(std::initializer_list<bytes> entries, uint8_t version = 0) {
    writer w;
    w.u8(version).u24(0).u32(entries.size());
    for (const auto& e : entries) w.raw(e);
    return box("stsd", w);
}

inline bytes stts(std::initializer_list<std::pair<uint32_t, uint32_t>> runs) {
    writer w;
    w.u32(0).u32(runs.size());
    for (auto [count, duration] : runs) w.u32(count).u32(duration);
    return box("stts", w);
}

// A nonzero constant means every sample has that size: count is written as the sample count and
// sizes is ignored. With constant 0 the count is sizes.size() and each size is listed.
inline bytes stsz(uint32_t constant, std::initializer_list<uint32_t> sizes, uint32_t count = 0) {
    writer w;
    w.u32(0).u32(constant).u32(constant ? count : sizes.size());
    if (!constant)
        for (uint32_t s : sizes) w.u32(s);
    return box("stsz", w);
}

inline bytes stsc(std::initializer_list<std::array<uint32_t, 3>> runs) {
    writer w;
    w.u32(0).u32(runs.size());
    for (const auto& r : runs) w.u32(r[0]).u32(r[1]).u32(r[2]);
    return box("stsc", w);
}

inline bytes stco(std::initializer_list<uint32_t> offsets) {
    writer w;
    w.u32(0).u32(offsets.size());
    for (uint32_t o : offsets) w.u32(o);
    return box("stco", w);
}

// extra goes inside trak ahead of mdia; the sample-table children are wrapped as mdia, minf, stbl.
inline bytes trak(const bytes& mdhd_box, const bytes& stbl_children, const bytes& extra = {}) {
    return box("trak",
               cat({extra, box("mdia", {mdhd_box, box("minf", {box("stbl", stbl_children)})})}));
}

// A data box of an item: type code, locale 0, value.
inline bytes data_box(uint32_t type_code, const bytes& value) {
    return box("data", writer().u32(type_code).u32(0).raw(value));
}

inline bytes text_item(std::string_view type, std::string_view text) {
    return box(type, data_box(1, writer().str(text)));
}

inline bytes freeform(std::string_view mean, std::string_view name, std::string_view value) {
    return box("----", {box("mean", writer().u32(0).str(mean)),
                        box("name", writer().u32(0).str(name)), data_box(1, writer().str(value))});
}

inline bytes meta_ilst(const bytes& items) {
    writer hdlr;
    // A zero word, the handler type mdir, twelve bytes beginning with appl, and one zero byte for
    // the empty name.
    hdlr.u32(0).u32(0).str("mdir").str("appl").u32(0).u32(0).u8(0);
    return box("meta", writer().u32(0).raw(box("hdlr", hdlr)).raw(box("ilst", items)));
}

// ftyp, moov (mvhd, the given tracks and udta children), mdat of `mdat_size` zero bytes.
inline bytes movie(const bytes& moov_children, size_t mdat_size = 16, bool moov_first = true) {
    // With moov_first false, mdat precedes moov; no chunk offset is adjusted for either order.
    const bytes ftyp = box("ftyp", writer().str("M4A ").u32(0).str("isomM4A "));
    const bytes moov = box("moov", moov_children);
    const bytes mdat = box("mdat", bytes(mdat_size, 0));
    return moov_first ? cat({ftyp, moov, mdat}) : cat({ftyp, mdat, moov});
}

// A simple AAC track: 44.1 kHz stereo, `samples` samples of 1024 at 100 bytes each, one chunk.
inline bytes aac_track(uint32_t samples = 10, uint32_t chunk_offset = 40) {
    // With the default 10 samples the media duration is 10240 at 44100, stsz declares ten samples
    // of constant size 100, and one stsc run puts all of them in chunk 1 at chunk_offset.
    return trak(mdhd(44100, samples * 1024),
                cat({stsd({audio_entry("mp4a", 2, 44100, esds(0x40, {0x12, 0x10}))}),
                     stts({{samples, 1024}}), stsz(100, {}, samples), stsc({{{1, samples, 1}}}),
                     stco({chunk_offset})}));
}

// A lib4pm::file_reader over bytes in memory.
class memory_file : public lib4pm::file_reader {
public:
    explicit memory_file(bytes data) : data_(std::move(data)) {}
    size_t read(void* buffer, size_t n) override {
        // Clamps to what is left after position_, so a read at the end returns 0 and skips memcpy.
        const size_t count = std::min<uint64_t>(n, data_.size() - position_);
        if (count)
            std::memcpy(buffer, data_.data() + position_, count);
        position_ += count;
        return count;
    }
    void ensure_available(uint64_t n) override {
        if (data_.size() - position_ < n)
            throw lib4pm::exception_truncation();
    }
    uint64_t get_position() override { return position_; }
    // Seeking exactly to the end is allowed; only a position past it throws.
    void seek(uint64_t position) override {
        if (position > data_.size())
            throw lib4pm::exception_truncation();
        position_ = position;
    }
    uint64_t get_size() override { return data_.size(); }

private:
    bytes data_;
    uint64_t position_ = 0;
};

}  // namespace mp4test
