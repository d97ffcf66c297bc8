/*
 * Finds where the audio lies in files of several formats and gives each file a layout: its size,
 * the audio ranges, and an MD5 signature of the audio's shape. The signature never uses a range's
 * offset, so tags that grow, shrink or move around the audio leave it unchanged. Formats with one
 * audio block use PlainLayout, which hashes the count, stream index and length of each range. Ogg
 * instead walks every page, tracks streams by serial, skips the first stream's header packets and
 * hashes each stream's audio packet lengths.
 */
#include "formats/audio_layout.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/file_cached.h"
#include "core/md5.h"
#include "formats/dsf_file.h"
#include "formats/flac_file.h"
#include "formats/id3v2/id3v2_codec.h"
#include "formats/riff_chunk_file.h"
#include "formats/trailing_tags.h"

namespace audio_layout {
namespace {

using stream_io::t_filesize;

// Feeds the value as eight little-endian bytes so the digest does not depend on host byte order;
// 0x0102 goes in as 02 01 00 00 00 00 00 00.
void AddNumber(md5_context& context, std::uint64_t value) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = std::uint8_t(value >> (8 * i));
    md5_update(context, bytes, sizeof bytes);
}

std::array<std::uint8_t, 16> DigestOf(const md5_context& context) {
    std::array<std::uint8_t, 16> digest{};
    md5_digest(context, digest.data());
    return digest;
}

// The audio between `leading` bytes of tags and the trailing tags.
layout BetweenTags(stream_io::file& file, t_filesize leading, velora_io::abort_callback& abort) {
    const t_filesize size = file.get_size_ex(abort);
    if (leading > size)
        throw stream_io::exception_io_data();
    // Every tag that ends the file, in whatever order the taggers appended them.
    const t_filesize trailing = trailing_tags::SizeOf(trailing_tags::Find(file, leading, abort));
    std::vector<range> audio;
    // When tags fill everything after `leading`, no range is added and the layout has no audio.
    if (size - leading - trailing > 0)
        audio.push_back({leading, size - leading - trailing, 0});
    return PlainLayout(size, std::move(audio));
}

// ---- Ogg --------------------------------------------------------------------------------------

constexpr std::size_t kPageHeaderSize = 27;
// The cache block for the page walk, which reads each page header but seldom the bodies.
constexpr stream_io::t_size kOggReadCache = 64 * 1024;
constexpr char kCapture[] = "OggS";

// header_size is the 27 fixed bytes plus one lacing byte per segment; body_size is the sum of the
// lacing values.
struct ogg_page {
    std::uint32_t serial = 0;
    std::uint8_t lacing[255] = {};
    std::size_t segments = 0;
    t_filesize header_size = 0;
    t_filesize body_size = 0;
};

std::uint32_t GetLE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The page at `position` when one lies there whole.
bool ReadPage(stream_io::file& file, t_filesize position, t_filesize size, ogg_page& page,
              velora_io::abort_callback& abort) {
    // Refuses a page unless its fixed header, its lacing table and its body all fit before `size`,
    // and its capture pattern and version byte 0 are present. For example, lacing 255, 255, 10
    // gives header_size 30 and body_size 520.
    if (size - position < kPageHeaderSize)
        return false;
    std::uint8_t header[kPageHeaderSize];
    file.seek(position, abort);
    file.read_object(header, sizeof header, abort);
    if (std::memcmp(header, kCapture, 4) != 0 || header[4] != 0)
        return false;
    page.serial = GetLE32(header + 14);
    page.segments = header[26];
    page.header_size = kPageHeaderSize + page.segments;
    if (size - position < page.header_size)
        return false;
    file.read_object(page.lacing, page.segments, abort);
    page.body_size = 0;
    for (std::size_t i = 0; i < page.segments; ++i) page.body_size += page.lacing[i];
    return page.body_size <= size - position - page.header_size;
}

// The next capture pattern after `position`, or the end of the file.
t_filesize NextCapture(stream_io::file& file, t_filesize position, t_filesize size,
                       velora_io::abort_callback& abort) {
    std::vector<char> block(64 * 1024);
    // Starts one byte past `position` so the rejected bytes there are not found again.
    for (t_filesize from = position + 1; from < size;) {
        const auto count = std::size_t(std::min<t_filesize>(block.size(), size - from));
        file.seek(from, abort);
        file.read_object(block.data(), count, abort);
        const auto found = std::search(block.begin(), block.begin() + std::ptrdiff_t(count),
                                       kCapture, kCapture + 4);
        if (found != block.begin() + std::ptrdiff_t(count))
            return from + t_filesize(found - block.begin());
        if (count < 4)
            break;
        from += count - 3;  // a pattern may straddle two blocks
    }
    return size;
}

// One logical stream as the walk meets it.
struct ogg_stream {
    // Serial numbers identify streams; a stream's index in the walk's list becomes the stream
    // field of its audio ranges.
    std::uint32_t serial = 0;
    // Header packets still to come before the audio packets.
    int headers_left = 0;
    t_filesize packet_length = 0;  // of the packet not yet ended
    md5_context packets;           // the lengths of the audio packets
};

// The header packets of the first stream, from the start of its first packet.
int HeaderPacketCount(stream_io::file& file, t_filesize body, t_filesize body_size,
                      velora_io::abort_callback& abort) {
    char magic[8] = {};
    if (body_size < sizeof magic)
        throw stream_io::exception_io_data();
    file.seek(body, abort);
    file.read_object(magic, sizeof magic, abort);
    // A Vorbis stream has three header packets and an Opus stream two; any other first stream
    // makes the file unreadable as a layout.
    if (std::memcmp(magic, "\x01vorbis", 7) == 0)
        return 3;
    if (std::memcmp(magic, "OpusHead", 8) == 0)
        return 2;
    throw stream_io::exception_io_data();
}

}  // namespace

// Only the count, stream index and length of each range are hashed, never the offset, so moving
// the audio within the file keeps the signature.
layout PlainLayout(std::uint64_t size, std::vector<range> audio) {
    layout result;
    result.size = size;
    result.audio = std::move(audio);
    md5_context context;
    md5_init(context);
    AddNumber(context, result.audio.size());
    for (const range& r : result.audio) {
        AddNumber(context, r.stream);
        AddNumber(context, r.length);
    }
    result.signature = DigestOf(context);
    return result;
}

layout LocateBetweenTags(stream_io::file& file, velora_io::abort_callback& abort) {
    t_filesize leading = 0;
    // `leading` starts at 0, the offset used when the call leaves it unchanged.
    LeadingId3v2Size(file, leading, abort);
    return BetweenTags(file, leading, abort);
}

layout LocateFlac(stream_io::file& file, velora_io::abort_callback& abort) {
    // FLAC audio starts where the declared metadata blocks end; without that offset the file is
    // rejected.
    const std::optional<t_filesize> end = flac_file::DeclaredMetadataEnd(file, abort);
    if (!end)
        throw stream_io::exception_io_data();
    return BetweenTags(file, *end, abort);
}

layout LocateOgg(stream_io::file& whole, velora_io::abort_callback& abort) {
    // The walk reads every page header, a few kilobytes apart.
    const auto cached = stream_io::file_cached::g_create(
        std::shared_ptr<stream_io::file>(std::shared_ptr<void>(), &whole), abort, kOggReadCache);
    stream_io::file& file = *cached;
    const t_filesize size = file.get_size_ex(abort);
    std::vector<ogg_stream> streams;
    std::vector<range> audio;
    ogg_page page;
    for (t_filesize position = 0; position < size;) {
        if (!ReadPage(file, position, size, page, abort)) {
            // Bytes that form no page stay where they are, as tag bytes.
            position = NextCapture(file, position, size, abort);
            continue;
        }
        const t_filesize body = position + page.header_size;
        auto stream = std::find_if(streams.begin(), streams.end(),
                                   [&](const ogg_stream& s) { return s.serial == page.serial; });
        if (stream == streams.end()) {
            ogg_stream added;
            added.serial = page.serial;
            // Only the first stream gets a header count; later streams keep 0, so all of their
            // pages count as audio.
            if (streams.empty())
                added.headers_left = HeaderPacketCount(file, body, page.body_size, abort);
            md5_init(added.packets);
            streams.push_back(added);
            stream = streams.end() - 1;
        }
        // While headers are still due, no byte of the page is audio unless the last header packet
        // ends in it. For example, with one header left and lacing 30, 200, audio starts at offset
        // 30 and a 200-byte range is added.
        t_filesize audio_start = stream->headers_left > 0 ? page.body_size : 0;
        t_filesize offset = 0;
        for (std::size_t i = 0; i < page.segments; ++i) {
            stream->packet_length += page.lacing[i];
            offset += page.lacing[i];
            // A lacing value of 255 means the packet goes on in the next segment, or on a later
            // page of the same stream, so its length keeps adding up.
            if (page.lacing[i] == 255)
                continue;
            if (stream->headers_left > 0) {
                if (--stream->headers_left == 0)
                    audio_start = offset;
            } else {
                AddNumber(stream->packets, stream->packet_length);
            }
            stream->packet_length = 0;
        }
        if (audio_start < page.body_size)
            audio.push_back({body + audio_start, page.body_size - audio_start,
                             std::uint32_t(stream - streams.begin())});
        position = body + page.body_size;
    }
    // Fails when no page was found or the first stream's headers never ended.
    if (streams.empty() || streams.front().headers_left > 0)
        throw stream_io::exception_io_data();

    layout result;
    result.size = size;
    result.audio = std::move(audio);
    md5_context context;
    md5_init(context);
    // Streams are hashed in the order the walk first met them, each as its serial followed by the
    // digest of its packet lengths.
    for (ogg_stream& stream : streams) {
        // A packet that the file ends in the middle of counts with what it holds.
        AddNumber(stream.packets, stream.packet_length);
        AddNumber(context, stream.serial);
        const auto packets = DigestOf(stream.packets);
        md5_update(context, packets.data(), packets.size());
    }
    result.signature = DigestOf(context);
    return result;
}

layout LocateChunks(stream_io::file& file, bool little_endian, const char* audio_chunk,
                    velora_io::abort_callback& abort) {
    const t_filesize size = file.get_size_ex(abort);
    file.seek(0, abort);
    // The chunk list reader closes the file when it is done or fails.
    SRiffChunkFile chunks(std::shared_ptr<stream_io::file>(std::shared_ptr<void>(), &file),
                          little_endian);
    std::vector<range> audio;
    // Only chunks named audio_chunk with a nonzero length that lies wholly inside the file become
    // ranges, all with stream 0. Other chunks, such as tag chunks, are left out of the signature.
    for (std::uint32_t i = 0; i < chunks.GetChunkCount(); ++i) {
        const t_filesize offset = chunks.GetChunkDataOffset(i);
        const t_filesize length = chunks.GetChunkSize(i);
        if (chunks.GetChunkName(i) == audio_chunk && length > 0 && offset <= size &&
            length <= size - offset)
            audio.push_back({offset, length, 0});
    }
    if (audio.empty())
        throw stream_io::exception_io_data();
    return PlainLayout(size, std::move(audio));
}

layout LocateDsf(stream_io::file& file, velora_io::abort_callback& abort) {
    const std::optional<dsf_file::audio_data> data = dsf_file::AudioData(file, abort);
    if (!data)
        throw stream_io::exception_io_data();
    std::vector<range> audio;
    // An empty audio chunk gives a layout without ranges rather than a failure, unlike the chunk
    // formats.
    if (data->length > 0)
        audio.push_back({data->offset, data->length, 0});
    return PlainLayout(file.get_size_ex(abort), std::move(audio));
}

}  // namespace audio_layout
