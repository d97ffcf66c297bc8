#include "formats/vorbis_quick_info.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "formats/ogg_page_seek.h"
#include "formats/ogg_updater.h"

namespace vorbis_editor {

namespace {

using ogg_pages::packet_stream;
using stream_io::t_filesize;

// vorbisfile looks for the last page in the last 64 KiB first.
constexpr t_filesize kEndChunk = 65536;
// Decoded codebook headers kept at a time.
constexpr std::size_t kKeptSetups = 8;

// libvorbis's view of a stream's three headers (the comment header with the vendor alone), kept
// for the block sizes of the stream's packets. Only read once made, so threads share it.
class decoded_setup {
public:
    explicit decoded_setup(const TVendorOnlyHeaders& headers) {
        vorbis_info_init(&info_);
        vorbis_comment comments;
        vorbis_comment_init(&comments);
        std::vector<std::uint8_t> id = headers.id_header;
        std::vector<std::uint8_t> comment =
            ogg_updater::BuildCommentPacket(ogg_updater::VorbisCommentMagic(), headers.vendor, {});
        std::vector<std::uint8_t> setup = headers.codebook_header;
        ogg_packet packet{};
        packet.b_o_s = 1;
        valid_ = Submit(packet, id, 0, comments) && Submit(packet, comment, 1, comments) &&
                 Submit(packet, setup, 2, comments);
        vorbis_comment_clear(&comments);
    }
    ~decoded_setup() { vorbis_info_clear(&info_); }
    decoded_setup(const decoded_setup&) = delete;
    decoded_setup& operator=(const decoded_setup&) = delete;

    bool valid() const { return valid_; }
    const vorbis_info& info() const { return info_; }
    // The block size of an audio packet, negative for one that is not.
    long BlockSize(ogg_packet& packet) const {
        return vorbis_packet_blocksize(const_cast<vorbis_info*>(&info_), &packet);
    }

private:
    bool Submit(ogg_packet& packet, std::vector<std::uint8_t>& bytes, long number,
                vorbis_comment& comments) {
        packet.packet = bytes.data();
        packet.bytes = static_cast<long>(bytes.size());
        packet.packetno = number;
        const bool taken = vorbis_synthesis_headerin(&info_, &comments, &packet) == 0;
        packet.b_o_s = 0;
        return taken;
    }

    vorbis_info info_;
    bool valid_ = false;
};

// The decoded headers of a stream, from the ones kept by their bytes when the same headers were
// seen before; nullptr when libvorbis refuses them.
std::shared_ptr<const decoded_setup> SetupFor(const TVendorOnlyHeaders& headers) {
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const decoded_setup>> kept;
    std::string key(headers.id_header.begin(), headers.id_header.end());
    key.append(headers.codebook_header.begin(), headers.codebook_header.end());
    key += headers.vendor;
    key += std::to_string(headers.id_header.size()) + "/" +
           std::to_string(headers.codebook_header.size());
    {
        std::lock_guard guard(lock);
        if (auto found = kept.find(key); found != kept.end())
            return found->second;
    }
    auto setup = std::make_shared<const decoded_setup>(headers);
    if (!setup->valid())
        return nullptr;
    std::lock_guard guard(lock);
    if (kept.size() >= kKeptSetups)
        kept.erase(kept.begin());
    kept.emplace(std::move(key), setup);
    return setup;
}

// vorbisfile's starting offset: the granule position of the first audio page with one, less
// the samples of the packets before it on that page. False when anything calls for
// vorbisfile's own handling.
bool FindStartOffset(stream_io::file& file, const TVendorOnlyHeaders& headers,
                     const decoded_setup& setup, velora_io::abort_callback& abort,
                     std::int64_t& offset) {
    ogg_pages::range_reader reader(file, abort, headers.original_end, stream_io::filesize_invalid);
    packet_stream stream(headers.serial);
    std::int64_t accumulated = 0;
    long last_block = -1;
    ogg_page page;
    t_filesize page_offset = 0;
    while (reader.next(page, page_offset)) {
        if (reader.skipped() || ogg_page_bos(&page) || ogg_page_serialno(&page) != headers.serial ||
            ogg_stream_pagein(stream.get(), &page) != 0) {
            return false;
        }
        ogg_packet packet;
        for (int result; (result = ogg_stream_packetout(stream.get(), &packet)) != 0;) {
            if (result < 0)
                continue;  // vorbisfile steps over holes
            const long block = setup.BlockSize(packet);
            if (block < 0)
                continue;
            if (last_block != -1)
                accumulated += (last_block + block) >> 2;
            last_block = block;
        }
        if (ogg_page_granulepos(&page) != -1) {
            offset = std::max<std::int64_t>(ogg_page_granulepos(&page) - accumulated, 0);
            return true;
        }
    }
    return false;
}

// The last page of the file: where it starts and its granule position. False unless every page
// of the last stretch belongs to the stream.
bool FindLastPage(stream_io::file& file, const TVendorOnlyHeaders& headers,
                  velora_io::abort_callback& abort, t_filesize& last_offset,
                  std::int64_t& last_granule) {
    const t_filesize size = file.get_size(abort);
    if (size == stream_io::filesize_invalid)
        return false;
    ogg_pages::range_reader reader(file, abort, size > kEndChunk ? size - kEndChunk : 0, size);
    ogg_page page;
    t_filesize offset = 0;
    bool found = false;
    while (reader.next(page, offset)) {
        if (ogg_page_serialno(&page) != headers.serial)
            return false;
        found = true;
        last_offset = offset;
        last_granule = ogg_page_granulepos(&page);
    }
    return found;
}

}  // namespace

std::optional<TVorbisStreamFigures> QuickStreamFigures(stream_io::file& file,
                                                       const TVendorOnlyHeaders& headers,
                                                       velora_io::abort_callback& abort) {
    if (!file.can_seek() || headers.id_header.empty() || headers.codebook_header.empty())
        return std::nullopt;
    const std::shared_ptr<const decoded_setup> setup = SetupFor(headers);
    if (setup == nullptr || setup->info().rate <= 0)
        return std::nullopt;
    std::int64_t start = 0;
    t_filesize last_offset = 0;
    std::int64_t last_granule = -1;
    if (!FindStartOffset(file, headers, *setup, abort, start) ||
        !FindLastPage(file, headers, abort, last_offset, last_granule) ||
        last_offset < headers.original_end || last_granule < 0) {
        return std::nullopt;
    }
    const std::int64_t samples = last_granule - start;
    if (samples <= 0)
        return std::nullopt;
    TVorbisStreamFigures figures;
    figures.rate = setup->info().rate;
    figures.channels = setup->info().channels;
    figures.seconds = static_cast<double>(samples) / static_cast<double>(figures.rate);
    // As ov_bitrate: the audio bytes up to the start of the last page, over the time, through
    // a float.
    const auto bits = static_cast<std::int64_t>(last_offset - headers.original_end) * 8;
    const float bitrate = static_cast<float>(static_cast<double>(bits) / figures.seconds);
    figures.bitrate = static_cast<long>(std::rint(bitrate));
    figures.vendor = headers.vendor;
    return figures;
}

}  // namespace vorbis_editor
