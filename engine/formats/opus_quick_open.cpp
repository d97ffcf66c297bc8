#include "formats/opus_quick_open.h"

#include <ogg/ogg.h>
#include <opus/opus.h>

#include <algorithm>
#include <limits>
#include <new>

#include "formats/ogg_page_seek.h"

namespace opus_file {

namespace {

using ogg_pages::packet_stream;
using stream_io::t_filesize;
using stream_io::t_size;

// opusfile looks for the last page in the last 64 KiB first.
constexpr t_filesize kEndChunk = 65536;
// The longest packet opusfile accepts, in samples at 48 kHz (120 ms).
constexpr int kLongestPacket = 120 * 48;

// The samples of an audio packet at 48 kHz, or 0 for a packet opusfile would not count.
int PacketDuration(const ogg_packet& packet) {
    if (packet.bytes <= 0 || packet.bytes > std::numeric_limits<opus_int32>::max())
        return 0;
    const int frames =
        opus_packet_get_nb_frames(packet.packet, static_cast<opus_int32>(packet.bytes));
    if (frames < 0)
        return 0;
    const int samples = frames * opus_packet_get_samples_per_frame(packet.packet, 48000);
    return samples > kLongestPacket ? 0 : samples;
}

// The header packets: OpusHead alone on the first page, then OpusTags ending its last page.
// False for anything else; `data_offset` is where the audio pages begin.
bool ReadHeaders(ogg_pages::range_reader& reader, OpusHead& head, OpusTags& tags, int& serial,
                 t_filesize& data_offset, std::unique_ptr<packet_stream>& stream) {
    ogg_page page;
    t_filesize offset = 0;
    if (!reader.next(page, offset) || reader.skipped() || offset != 0 || !ogg_page_bos(&page))
        return false;
    serial = ogg_page_serialno(&page);
    stream = std::make_unique<packet_stream>(serial);
    ogg_packet packet;
    if (ogg_stream_pagein(stream->get(), &page) != 0 ||
        ogg_stream_packetout(stream->get(), &packet) != 1 ||
        opus_head_parse(&head, packet.packet, static_cast<size_t>(packet.bytes)) != 0 ||
        head.mapping_family != 0 || ogg_stream_packetout(stream->get(), &packet) != 0) {
        return false;
    }
    for (;;) {
        if (!reader.next(page, offset) || reader.skipped() || ogg_page_bos(&page) ||
            ogg_page_serialno(&page) != serial || ogg_stream_pagein(stream->get(), &page) != 0) {
            return false;
        }
        const int result = ogg_stream_packetout(stream->get(), &packet);
        if (result < 0)
            return false;
        if (result == 0)
            continue;
        if (opus_tags_parse(&tags, packet.packet, static_cast<size_t>(packet.bytes)) != 0)
            return false;
        // opusfile refuses a comment header page that holds more: the audio starts on a page
        // of its own.
        if (ogg_stream_packetout(stream->get(), &packet) != 0 ||
            page.header[page.header_len - 1] == 255) {
            return false;
        }
        data_offset = offset + static_cast<t_filesize>(page.header_len + page.body_len);
        return true;
    }
}

// The granule position where the audio starts: that of the first page with a completed
// packet, less the packets' samples. False when anything calls for opusfile's own handling.
bool FindStartPosition(ogg_pages::range_reader& reader, int serial, packet_stream& stream,
                       std::int64_t& pcm_start) {
    ogg_page page;
    t_filesize offset = 0;
    while (reader.next(page, offset)) {
        if (reader.skipped() || ogg_page_bos(&page) || ogg_page_serialno(&page) != serial ||
            ogg_stream_pagein(stream.get(), &page) != 0) {
            return false;
        }
        std::int64_t samples = 0;
        int packets = 0;
        ogg_packet packet{};
        ogg_packet last{};
        for (;;) {
            const int result = ogg_stream_packetout(stream.get(), &packet);
            if (result == 0)
                break;
            const int duration = result < 0 ? 0 : PacketDuration(packet);
            if (duration <= 0)
                return false;
            samples += duration;
            ++packets;
            last = packet;
        }
        if (packets == 0)
            continue;
        if (last.granulepos < 0 || last.e_o_s || last.granulepos < samples)
            return false;
        pcm_start = last.granulepos - samples;
        return true;
    }
    return false;
}

// The last page of the file: its granule position and where it ends. False unless it is a page
// of the stream with a granule position.
bool FindEnd(stream_io::file& file, velora_io::abort_callback& abort, int serial,
             t_filesize data_offset, std::int64_t& pcm_end, t_filesize& end) {
    const t_filesize size = file.get_size(abort);
    if (size == stream_io::filesize_invalid || size < data_offset)
        return false;
    const t_filesize begin = size > kEndChunk ? size - kEndChunk : 0;
    ogg_pages::range_reader reader(file, abort, begin, size);
    ogg_page page;
    t_filesize offset = 0;
    bool found = false;
    t_filesize last_offset = 0;
    while (reader.next(page, offset)) {
        // A page of another stream means chained or multiplexed streams: opusfile's business.
        if (ogg_page_serialno(&page) != serial)
            return false;
        found = true;
        last_offset = offset;
        end = offset + static_cast<t_filesize>(page.header_len + page.body_len);
        pcm_end = ogg_page_granulepos(&page);
    }
    return found && last_offset >= data_offset && pcm_end >= 0;
}

}  // namespace

std::int32_t OpusBitrate(std::int64_t bytes, std::int64_t samples) {
    constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kBitsPerSecond = 48000 * 8;
    if (samples <= 0)
        return kInt32Max;
    // Absurd rates, handled as opusfile handles them.
    if (bytes > (kInt64Max - (samples >> 1)) / kBitsPerSecond) {
        if (bytes / (kInt32Max / kBitsPerSecond) >= samples)
            return kInt32Max;
        const std::int64_t divisor = samples / kBitsPerSecond;
        return static_cast<std::int32_t>((bytes + (divisor >> 1)) / divisor);
    }
    return static_cast<std::int32_t>(
        std::min<std::int64_t>((bytes * kBitsPerSecond + (samples >> 1)) / samples, kInt32Max));
}

std::unique_ptr<TOpusRead> QuickOpen(stream_io::file& file, velora_io::abort_callback& abort) {
    if (!file.can_seek())
        return nullptr;
    auto read = std::make_unique<TOpusRead>();
    OpusHead head{};
    int serial = 0;
    t_filesize data_offset = 0;
    std::unique_ptr<packet_stream> stream;
    std::int64_t pcm_start = 0;
    {
        ogg_pages::range_reader reader(file, abort, 0, stream_io::filesize_invalid);
        if (!ReadHeaders(reader, head, *read->tags.get(), serial, data_offset, stream) ||
            !FindStartPosition(reader, serial, *stream, pcm_start)) {
            return nullptr;
        }
    }
    std::int64_t pcm_end = 0;
    t_filesize end = 0;
    if (!FindEnd(file, abort, serial, data_offset, pcm_end, end))
        return nullptr;
    // opusfile wants at least the pre-skip between the first and the last position.
    if (pcm_end < pcm_start || pcm_end - pcm_start < static_cast<std::int64_t>(head.pre_skip))
        return nullptr;
    read->figures.channels = head.channel_count;
    read->figures.pcm_total = pcm_end - pcm_start - head.pre_skip;
    read->figures.bitrate = OpusBitrate(static_cast<std::int64_t>(end), read->figures.pcm_total);
    return read;
}

}  // namespace opus_file
