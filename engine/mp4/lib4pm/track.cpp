/*
 * Builds an mp4track from one "trak" box by nesting parsers: parser_trak handles "mdia", "edts"
 * and "tref", parser_mdia reads "mdhd" and descends through "minf" into "stbl", and parser_stbl
 * reads "stsd" and then the sample tables. The open flags decide which sample entries are decoded
 * and whether the tables after "stsd" are read at all; that decision uses the kind "stsd" stored,
 * so "stsd" must come before the other tables. read_track runs the parsers and checks the time
 * scale; finish_track and get_track_info later derive the duration, PCM channel count and bitrate
 * from the filled fields.
 */
#include "mp4/lib4pm/track.h"

#include <algorithm>
#include <cstring>

#include "mp4/lib4pm/box.h"
#include "mp4/lib4pm/mp4file.h"
#include "mp4/lib4pm/sample_table.h"

namespace lib4pm {

namespace {

struct kind_row {
    uint32_t type;
    uint32_t kind;
};

// Sample-entry types and their kinds. Uncompressed PCM has several QuickTime and ISO names;
// all of them are kind 10 ("twos" keeps kind 9 of its own).
constexpr kind_row kKinds[] = {
    {fourcc("mp4a"), sample_kind::mp4a},   {fourcc("ac-3"), sample_kind::ac3},
    {fourcc("ec-3"), sample_kind::ec3},    {fourcc("alac"), sample_kind::alac},
    {fourcc("samr"), sample_kind::amr},    {fourcc("damr"), sample_kind::amr},
    {fourcc("sawp"), sample_kind::amr_wb}, {fourcc("twos"), sample_kind::twos},
    {fourcc("sowt"), sample_kind::pcm},    {fourcc("lpcm"), sample_kind::pcm},
    {fourcc("ipcm"), sample_kind::pcm},    {fourcc("fpcm"), sample_kind::pcm},
    {fourcc("in24"), sample_kind::pcm},    {fourcc("in32"), sample_kind::pcm},
    {fourcc("fl32"), sample_kind::pcm},    {fourcc("fl64"), sample_kind::pcm},
    {fourcc("raw "), sample_kind::pcm},    {fourcc("fLaC"), sample_kind::flac},
    {fourcc("mp4v"), sample_kind::mp4v},   {fourcc("avc1"), sample_kind::avc1},
    {fourcc("hev1"), sample_kind::hev1},   {fourcc("hvc1"), sample_kind::hvc1},
    {fourcc("text"), sample_kind::text},
};

// Full-bandwidth channels of the AC-3 audio coding modes 0 to 7.
constexpr uint32_t kAc3Channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

// Sampling frequencies of the MPEG-4 audio frequency indices 0 to 12.
constexpr uint32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

// Upper bound, 1 MiB, on the payloads copied whole into memory: "esds", "dfLa" and "alac"
// configurations.
constexpr uint64_t kMaxConfigSize = 0x100000;

// Reads the children of "stbl" for one track, sharing that track with the other parsers by
// reference.
class parser_stbl : public parser {
public:
    parser_stbl(mp4track& track, uint32_t flags) : track_(track), flags_(flags) {}
    void run(stream_reader& reader, uint32_t type, uint64_t size) override;

private:
    bool handles_children() const;
    mp4track& track_;
    uint32_t flags_;
};

// Reads "mdhd" and finds "stbl" inside "minf".
class parser_mdia : public parser {
public:
    parser_mdia(mp4track& track, uint32_t flags) : track_(track), flags_(flags) {}
    void run(stream_reader& reader, uint32_t type, uint64_t size) override;

private:
    void read_mdhd(stream_reader& reader);
    mp4track& track_;
    uint32_t flags_;
};

// Handles the direct children of one "trak" box.
class parser_trak : public parser {
public:
    parser_trak(mp4track& track, uint32_t flags) : track_(track), flags_(flags) {}
    void run(stream_reader& reader, uint32_t type, uint64_t size) override;

private:
    mp4track& track_;
    uint32_t flags_;
};

// MSB-first bit reader over the decoder configuration.
class bit_reader {
public:
    // Holds a reference, so the vector must outlive the reader and must not be resized while it is
    // read.
    explicit bit_reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    // Example: over 0x12, read(5) returns 0b00010 = 2 and leaves bit_ at 5. Reading past the last
    // bit throws instead of returning a partial value; `count` must be at most 32.
    uint32_t read(unsigned count) {
        uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i, ++bit_) {
            if (bit_ >= bytes_.size() * 8)
                throw exception("Malformed file");
            value = (value << 1) | ((bytes_[bit_ >> 3] >> (7 - (bit_ & 7))) & 1);
        }
        return value;
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t bit_ = 0;
};

// The whole payload is copied into memory first, so every descriptor read below is bounded by that
// copy rather than by the file.
void read_esds(mp4track& track, stream_reader& reader, uint64_t size) {
    if (size < 5 || size > kMaxConfigSize)
        throw exception("invalid esds atom (4)");
    read_u32(reader);  // version and flags
    std::vector<uint8_t> bytes(static_cast<size_t>(size - 4));
    reader.read_object(bytes.data(), bytes.size());
    stream_reader_mem esds(bytes.data(), bytes.size());
    // Tag 3 opens the outer descriptor; any other first byte is skipped along with the two bytes
    // after it.
    if (read_u8(esds) == 3) {
        if (read_descriptor_length(esds) <= 19)
            throw exception("invalid esds atom (1)");
        read_u16(esds);  // ES_ID
        read_u8(esds);   // flags
    } else {
        esds.skip_object(2);
    }
    // Tag 4 must follow; its object type and the two bitrates are always stored.
    if (read_u8(esds) != 4)
        throw exception("invalid esds atom (2)");
    if (read_descriptor_length(esds) <= 12)
        throw exception("invalid esds atom (3)");
    track.object_type = read_u8(esds);
    esds.skip_object(4);  // stream type, buffer size
    track.max_bitrate = read_u32(esds);
    track.avg_bitrate = read_u32(esds);
    // Tag 5 is optional; without it decoder_config is left as it was.
    if (esds.remaining() == 0 || read_u8(esds) != 5)
        return;
    const uint32_t length = read_descriptor_length(esds);
    // Checking before resize keeps a large declared length from allocating more than the copy
    // holds.
    esds.ensure_available(length);
    track.decoder_config.resize(length);
    esds.read_object(track.decoder_config.data(), length);
}

// Reads the child boxes behind a sample entry's fixed fields.
template <class Handler>
void read_entry_children(stream_reader_atom& entry, Handler handle) {
    // Each child's payload is clamped to what the entry still holds, and skip_rest moves past
    // whatever the handler left unread, so the next header is read at the right place.
    box_header header;
    while (BoxHeaderTryRead(entry, 0, header)) {
        const uint64_t payload = std::min(header.payload_size, entry.remaining());
        stream_reader_atom child(entry, payload);
        handle(child, header.type, payload);
        skip_rest(child);
    }
}

// QuickTime sound descriptions of version 1 and 2 carry more fields behind the standard ones;
// version 2 moves the true rate, channel count and sample size there.
void read_quicktime_sound_fields(mp4track& track, stream_reader_atom& entry, uint16_t version) {
    // Version 1 adds 16 bytes that are skipped; the 36-byte check keeps a short version 2 entry
    // from being read.
    if (version == 1 && entry.remaining() >= 16) {
        entry.skip_object(16);
    } else if (version == 2 && entry.remaining() >= 36) {
        read_u32(entry);  // size of the structure
        const uint64_t rate_bits = read_u64(entry);
        double rate;
        // The rate is stored as the bits of a 64-bit float; the range check below keeps the
        // conversion to uint32_t defined.
        std::memcpy(&rate, &rate_bits, sizeof rate);
        const uint32_t channels = read_u32(entry);
        read_u32(entry);  // always 0x7F000000
        const uint32_t bits = read_u32(entry);
        entry.skip_object(12);  // format flags, bytes per packet, frames per packet
        // Fields are overwritten only with usable values, so a zero leaves the standard fields'
        // values in place.
        if (rate >= 1 && rate < 4294967296.0)
            track.sample_rate = static_cast<uint32_t>(rate);
        if (channels != 0)
            track.channels = channels;
        if (bits != 0)
            track.bits_per_sample = bits;
    }
}

void read_audio_entry(mp4track& track, stream_reader_atom& entry, uint32_t entry_type,
                      uint8_t stsd_version) {
    entry.skip_object(6);
    read_u16(entry);  // data reference index
    const uint16_t version = read_u16(entry);
    entry.skip_object(6);  // revision, vendor
    track.channels = read_u16(entry);
    track.bits_per_sample = read_u16(entry);
    entry.skip_object(4);  // compression id, packet size
    // Only the whole-number half of the rate is read; the next two bytes are skipped.
    track.sample_rate = read_u16(entry);
    entry.skip_object(2);
    // The QuickTime fields are read only under a version 0 "stsd".
    if (stsd_version == 0 && version > 0)
        read_quicktime_sound_fields(track, entry, version);

    read_entry_children(entry, [&](stream_reader_atom& child, uint32_t type, uint64_t size) {
        if (type == fourcc("dac3")) {
            const uint32_t v = read_u24(child);
            // Example: a mode of 7 with the low-frequency bit set gives 5 + 1 = 6 channels.
            track.channels = kAc3Channels[(v >> 11) & 7] + ((v >> 10) & 1);
        } else if (type == fourcc("dfLa")) {
            if (entry_type != fourcc("fLaC"))
                throw exception("dfLa not expected here");
            if (size < 4 || size > kMaxConfigSize)
                throw exception("Malformed FLAC decoder setup");
            track.decoder_config.resize(static_cast<size_t>(size));
            child.read_object(track.decoder_config.data(), track.decoder_config.size());
            // The first four payload bytes are replaced with "fLaC", so the stored configuration
            // starts with that marker.
            std::memcpy(track.decoder_config.data(), "fLaC", 4);
        } else if (type == fourcc("alac")) {
            if (entry_type != fourcc("alac"))
                throw exception("alac atom not expected here");
            if (size > kMaxConfigSize)
                throw exception("Malformed ALAC decoder setup");
            track.decoder_config.resize(static_cast<size_t>(size));
            child.read_object(track.decoder_config.data(), track.decoder_config.size());
            // The rate at byte 24 of the configuration is used only when the header gave 0.
            if (track.sample_rate == 0 && size >= 28)
                track.sample_rate = load_be32(track.decoder_config.data() + 24);
        } else if (type == fourcc("esds")) {
            if (entry_type != fourcc("mp4a"))
                throw exception("esds not expected here");
            read_esds(track, child, size);
        }
    });
    // For "mp4a" the configuration's rate and channels take precedence over the header's.
    if (track.kind == sample_kind::mp4a && !track.decoder_config.empty())
        apply_audio_specific_config(track);
}

void read_amr_entry(mp4track& track, stream_reader_atom& entry) {
    entry.skip_object(6);
    read_u16(entry);  // data reference index
    entry.skip_object(16);
    // A zero in this field rejects the whole entry as an invalid time scale.
    if (read_u16(entry) == 0)
        throw exception_invalid_timescale();
    entry.skip_object(2);
    const uint32_t size = read_u32(entry);
    // The entry must continue with a "damr" box; its size counts its own 8-byte header, hence size
    // - 8.
    if (size < 8 || read_u32(entry) != load_be32("damr"))
        throw exception("expected damr header");
    entry.ensure_available(size - 8);
    stream_reader_atom damr(entry, size - 8);
    read_u32(damr);  // vendor
    read_u8(damr);   // decoder version
    read_u16(damr);  // mode set
    read_u8(damr);   // mode change period
    read_u8(damr);   // frames per sample
    skip_rest(damr);
    // AMR is always stored as 8000 Hz mono, whatever the "damr" fields hold.
    track.sample_rate = 8000;
    track.channels = 1;
}

void read_video_entry(mp4track& track, stream_reader_atom& entry, uint32_t entry_type) {
    entry.skip_object(24);
    track.width = read_u16(entry);
    track.height = read_u16(entry);
    entry.skip_object(12);  // resolutions, reserved
    read_u16(entry);        // frame count
    uint8_t name[32];
    entry.read_object(name, sizeof name);
    // The name is a length byte and up to 31 characters, cut further at the first NUL.
    const size_t length = std::min<size_t>(name[0], 31);
    const auto* begin = reinterpret_cast<const char*>(name + 1);
    track.compressor_name.assign(begin, strnlen(begin, length));
    read_u16(entry);  // depth
    read_u16(entry);  // pre-defined
    read_entry_children(entry, [&](stream_reader_atom& child, uint32_t type, uint64_t size) {
        if (type != fourcc("esds"))
            return;
        if (entry_type != fourcc("mp4v"))
            throw exception("esds not expected here");
        read_esds(track, child, size);
    });
}

// Timing-only opens still decode the entry so that rate and time values are known.
bool reads_audio(uint32_t flags) {
    return flags & (open_flag::audio | open_flag::timing);
}
bool reads_video(uint32_t flags) {
    return flags & (open_flag::video | open_flag::timing);
}

void read_stsd(mp4track& track, stream_reader& reader, uint64_t size, uint32_t flags) {
    // Reset first so that an "stsd" with no recognised entry leaves the kind unknown, which makes
    // parser_stbl skip the remaining tables.
    track.kind = sample_kind::unknown;
    if (size < 4)
        throw exception("invalid stsd atom");
    const uint8_t version = read_u8(reader);
    read_u24(reader);  // flags
    const uint32_t count = read_u32(reader);
    // Counts the version, flags and entry count bytes already read, so each header is limited to
    // the room left in the box.
    uint64_t consumed = 8;
    for (uint32_t i = 0; i < count; ++i) {
        const box_header header = BoxHeaderRead(reader, size - consumed, header_flag::any_type);
        reader.ensure_available(header.payload_size);
        stream_reader_atom entry(reader, header.payload_size);
        const uint32_t kind = sample_kind_of(header.type);
        if (kind != sample_kind::unknown) {
            // With several entries, the last recognised one decides the kind and the stored
            // values.
            track.kind = kind;
            if (kind_is_audio(kind) && reads_audio(flags)) {
                // The AMR-WB entry is not read; its rate and channels are fixed.
                if (kind == sample_kind::amr_wb) {
                    track.sample_rate = 16000;
                    track.channels = 1;
                } else if (kind == sample_kind::amr) {
                    read_amr_entry(track, entry);
                } else {
                    read_audio_entry(track, entry, header.type, version);
                }
            } else if (kind_is_video(kind) && reads_video(flags)) {
                read_video_entry(track, entry, header.type);
            }
        }
        // Moves to the next entry even when the decoder above read only part of it.
        skip_rest(entry);
        consumed += header.header_size + header.payload_size;
    }
}

// Before "stsd" is read the kind is still none, so "stsd" itself is always handled; after it, the
// flags decide whether the tables for this kind are read.
bool parser_stbl::handles_children() const {
    const uint32_t kind = track_.kind;
    if (kind == sample_kind::none || kind == sample_kind::text)
        return true;
    if (kind_is_audio(kind))
        return flags_ & open_flag::audio;
    if (kind_is_video(kind))
        return flags_ & open_flag::video;
    return false;
}

void parser_stbl::run(stream_reader& reader, uint32_t type, uint64_t size) {
    // Unknown kinds, and kinds the flags do not ask for, skip every table here.
    if (!handles_children()) {
        // Without the full tables, a tag-only open still reads the durations.
        const bool timing = (flags_ & open_flag::timing) &&
                            (kind_is_audio(track_.kind) || kind_is_video(track_.kind));
        if (timing && type == fourcc("stts"))
            read_sample_table_box(track_, reader, type, size, flags_);
        return;
    }
    if (type == fourcc("stsd"))
        read_stsd(track_, reader, size, flags_);
    else
        read_sample_table_box(track_, reader, type, size, flags_);
}

void parser_mdia::read_mdhd(stream_reader& reader) {
    const uint8_t version = read_u8(reader);
    read_u24(reader);  // flags
    // Version 1 has 64-bit creation and modification times before the time scale; version 0 has
    // 32-bit ones.
    if (version == 1) {
        read_u64(reader);
        read_u64(reader);
        track_.media_timescale = read_u32(reader);
        track_.media_duration = read_u64(reader);
    } else if (version == 0) {
        read_u32(reader);
        read_u32(reader);
        track_.media_timescale = read_u32(reader);
        const uint32_t duration = read_u32(reader);
        // All ones in version 0 maps to unknown_duration rather than a real length.
        track_.media_duration = duration == 0xFFFFFFFFu ? unknown_duration : duration;
    } else {
        throw exception("unknown mdhd version");
    }
    // A zero scale would later be a divisor, so the track is rejected here.
    if (track_.media_timescale == 0)
        throw exception_invalid_timescale();
    read_u16(reader);  // language
    read_u16(reader);  // pre-defined
}

void parser_mdia::run(stream_reader& reader, uint32_t type, uint64_t size) {
    if (type == fourcc("mdhd")) {
        read_mdhd(reader);
    } else if (type == fourcc("minf")) {
        // Only "stbl" inside "minf" is read; other "minf" children are skipped.
        parse_children(
            [this](stream_reader& r, uint32_t t, uint64_t s) {
                if (t != fourcc("stbl"))
                    return;
                parser_stbl stbl(track_, flags_);
                parse_children(stbl, r, s);
            },
            reader, size);
    }
}

void parser_trak::run(stream_reader& reader, uint32_t type, uint64_t size) {
    if (type == fourcc("mdia")) {
        parser_mdia mdia(track_, flags_);
        parse_children(mdia, reader, size);
    } else if (type == fourcc("edts")) {
        parse_children(
            [this](stream_reader& r, uint32_t t, uint64_t s) {
                // Only a payload of exactly 20 bytes, version and flags, count and one entry of
                // two 32-bit values, is read; other edit lists leave the fields at 0.
                if (t != fourcc("elst") || s != 20)
                    return;
                r.skip_object(8);  // version, flags, entry count
                track_.edit_duration = read_u32(r);
                track_.edit_media_time = read_u32(r);
            },
            reader, size);
    } else if (type == fourcc("tref")) {
        parse_children(
            [this](stream_reader& r, uint32_t t, uint64_t s) {
                // An empty reference names no track; it is not a reason to drop this one.
                if (t == fourcc("chap") && s >= 4)
                    track_.chapter_track_ref = read_u32(r);
            },
            reader, size);
    }
}

}  // namespace

// Linear search of the table; the first matching row wins.
uint32_t sample_kind_of(uint32_t type) {
    for (const auto& row : kKinds) {
        if (row.type == type)
            return row.kind;
    }
    return sample_kind::unknown;
}

std::shared_ptr<mp4track> read_track(stream_reader& reader, uint64_t size, uint32_t open_flags) {
    auto track = std::make_shared<mp4track>();
    parser_trak trak(*track, open_flags);
    parse_children(trak, reader, size);
    // Also catches a track with no "mdhd", whose time scale stays 0.
    if (track->media_timescale == 0)
        throw exception("Invalid track time scale");
    return track;
}

// Example: 0x12 0x10 reads object type 2, frequency index 4 giving 44100, and configuration 2
// giving 2 channels.
void apply_audio_specific_config(mp4track& track) {
    bit_reader bits(track.decoder_config);
    // Type 31 is followed by a 6-bit extension, which is read and dropped.
    if (bits.read(5) == 31)
        bits.read(6);
    const uint32_t index = bits.read(4);
    uint32_t rate = 0;
    if (index < 13)
        rate = kAacRates[index];
    else if (index == 15)
        rate = bits.read(24);
    const uint32_t configuration = bits.read(4);
    uint32_t channels = 0;
    // Configuration 7 means 8 channels; 0 and values above 7 leave channels unchanged.
    if (configuration >= 1 && configuration <= 6)
        channels = configuration;
    else if (configuration == 7)
        channels = 8;
    if (rate != 0)
        track.sample_rate = rate;
    if (channels != 0)
        track.channels = channels;
}

void finish_track(mp4track& track) {
    if (track.media_timescale == 0)
        throw exception("Invalid track time scale");
    // Only a zero duration is replaced; unknown_duration stays as it is. The sum runs over the
    // (count, duration) pairs, so (100, 1024) contributes 102400.
    if (track.media_duration == 0) {
        uint64_t sum = 0;
        for (size_t i = 0; i + 1 < track.time_to_sample.size(); i += 2)
            sum += uint64_t{track.time_to_sample[i]} * track.time_to_sample[i + 1];
        track.media_duration = sum;
    }
    // Example: a constant size of 4 bytes at 16 bits gives 4 / 2 = 2 channels; results outside 1
    // to 8 are ignored.
    if (track.kind == sample_kind::pcm && track.constant_sample_size >= 1 &&
        track.bits_per_sample >= 1 && track.bits_per_sample % 8 == 0) {
        const uint32_t c = track.constant_sample_size / (track.bits_per_sample / 8);
        if (c >= 1 && c <= 8)
            track.channels = c;
    }
}

track_info get_track_info(const mp4track& track) {
    track_info info;
    info.sample_rate = track.sample_rate;
    info.channels = track.channels;
    info.bits_per_sample = track.bits_per_sample;
    info.media_timescale = track.media_timescale;
    info.sample_count = track.sample_count;
    info.max_bitrate = track.max_bitrate;
    info.width = track.width;
    info.height = track.height;
    info.media_duration = track.media_duration;
    // Example: 1,000,000 bytes over 441000 units at time scale 44100 (10 seconds) gives 8,000,000
    // * 44100 / 441000 = 800,000 bits per second, capped at 32 bits. When there are no bytes the
    // bitrate stays 0.
    if (track.media_duration != 0 && track.media_duration != unknown_duration) {
        const uint64_t bytes = track_total_bytes(track);
        if (bytes != 0) {
            // Wide arithmetic: bytes times the time scale times 8 overflows 64 bits on long files.
            const unsigned __int128 bits = static_cast<unsigned __int128>(bytes) *
                                           track.media_timescale * 8 / track.media_duration;
            info.bitrate = bits > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bits);
        }
    } else {
        // With no known duration the "esds" average bitrate is used instead.
        info.bitrate = track.avg_bitrate;
    }
    return info;
}

// The edit counts only when the track's sample rate equals the movie's time scale and the edit has
// a length.
bool track_has_usable_edit(const mp4track& track, uint32_t movie_timescale) {
    return track.sample_rate == movie_timescale && track.edit_duration != 0;
}

uint64_t track_total_bytes(const mp4track& track) {
    // The constant size applies to every sample; otherwise the per-sample table is summed, which
    // is empty, and so 0, when no table was read.
    if (track.constant_sample_size != 0)
        return uint64_t{track.constant_sample_size} * track.sample_count;
    uint64_t sum = 0;
    for (uint32_t size : track.sample_sizes) sum += size;
    return sum;
}

}  // namespace lib4pm
