#include "formats/vorbis_header_editor.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "core/exceptions.h"
#include "formats/ape_tagged_file.h"
#include "formats/ogg_page_seek.h"
#include "formats/ogg_updater.h"

namespace {

using stream_io::t_filesize;
using stream_io::t_size;

stream_io::t_filesize PageSize(const ogg_page& page) {
    return static_cast<t_filesize>(page.header_len) + static_cast<t_filesize>(page.body_len);
}

void WritePage(stream_io::stream_writer& output, const ogg_page& page,
               velora_io::abort_callback& abort) {
    output.write(page.header, static_cast<t_size>(page.header_len), abort);
    output.write(page.body, static_cast<t_size>(page.body_len), abort);
}

// An output stream state that clears itself.
class output_stream {
public:
    explicit output_stream(int serial) {
        if (ogg_stream_init(&state_, serial) != 0)
            throw std::bad_alloc();
    }
    ~output_stream() { ogg_stream_clear(&state_); }
    output_stream(const output_stream&) = delete;
    output_stream& operator=(const output_stream&) = delete;
    ogg_stream_state& get() { return state_; }

private:
    ogg_stream_state state_;
};

void PacketIn(ogg_stream_state& stream, ogg_packet& packet) {
    if (ogg_stream_packetin(&stream, &packet) != 0)
        throw std::bad_alloc();
}

}  // namespace

// The library state of one edit. The flags say which library structures are initialised.
namespace {

// Hands libvorbis a comment header with the vendor text and no comments, so that it accepts the
// codebook header that follows.
void SubmitVendorOnlyCommentHeader(vorbis_info& info, vorbis_comment& comments,
                                   const std::string& vendor) {
    std::vector<std::uint8_t> bytes =
        ogg_updater::BuildCommentPacket(ogg_updater::VorbisCommentMagic(), vendor, {});
    ogg_packet packet{};
    packet.packet = bytes.data();
    packet.bytes = static_cast<long>(bytes.size());
    packet.packetno = 1;
    vorbis_synthesis_headerin(&info, &comments, &packet);
}

}  // namespace

struct VorbisCommentEditor::state {
    state() = default;
    state(const state&) = delete;
    state& operator=(const state&) = delete;
    ~state() {
        if (sync_ready)
            ogg_sync_clear(&sync);
        if (stream_ready)
            ogg_stream_clear(&stream);
        if (vorbis_ready)
            vorbis_info_clear(&info);
        vorbis_comment_clear(&comments);  // also safe on the zeroed structure
    }

    t_size ReadChunk(stream_io::file& input, velora_io::abort_callback& abort,
                     t_size size = vorbis_editor::kChunkSize);
    // Header pages holding pictures run to tens or hundreds of kilobytes: past the first page,
    // the chunks double (up to kMaxHeaderChunk), so that the sync buffer grows a few times
    // rather than once per chunk, each growth copying what it holds.
    t_size NextHeaderChunkSize() const {
        return static_cast<t_size>(
            std::clamp<t_filesize>(fed, vorbis_editor::kChunkSize, kMaxHeaderChunk));
    }
    static constexpr t_filesize kMaxHeaderChunk = 0x40000;
    // Accounts for a page taken while reading the headers and feeds it to the input stream.
    void TakeHeaderPage(ogg_page& page);
    // Submits the three header packets, the given comment packet between the others.
    void SubmitHeaders(ogg_stream_state& output, std::vector<std::uint8_t>& comment_packet);
    // The next page for the writer, reading chunks as needed; false at the end of the input. At
    // the end, a capture pattern whose page would run past it is no page: the search goes on one
    // byte further, so that the pages behind it are not lost.
    bool NextPage(ogg_page& page, stream_io::file& input, velora_io::abort_callback& abort);
    // The next audio packet of the first stream (see WriteStream); false at its end.
    bool FetchPacket(ogg_packet& packet, ogg_page& page, stream_io::file& input,
                     velora_io::abort_callback& abort);
    // Hands the codebook header to libvorbis (once).
    void DecodeCodebookHeader();
    // The samples that a packet adds to the granule position.
    long PacketDuration(ogg_packet& packet);

    ogg_sync_state sync{};
    ogg_stream_state stream{};
    vorbis_info info{};
    vorbis_comment comments{};
    bool sync_ready = false;
    bool stream_ready = false;
    bool vorbis_ready = false;
    bool opened = false;
    // Opened for reading the comments: the writing steps refuse to run.
    bool comments_only = false;
    bool codebooks_decoded = false;
    // The comment list as Open read it, until SetComments replaces it.
    std::optional<ogg_updater::TCommentHeader> read_comments;

    int serial = 0;
    std::vector<std::uint8_t> id_header;
    std::vector<std::uint8_t> codebook_header;
    std::string vendor;
    long previous_block_size = 0;
    bool extra_page = false;
    bool end_of_input = false;
    std::size_t old_comment_length = 0;

    t_filesize header_pages_length = 0;
    std::uint64_t header_page_count = 0;
    // Where the first page starts and the last header page ends, and how far the sync state has
    // looked into the input (skipped bytes included).
    t_filesize first_page_offset = 0;
    t_filesize header_end = 0;
    t_filesize examined = 0;
    t_filesize fed = 0;  // how far the input has been read into the sync state
    // A page of another logical stream turned up among the header pages.
    bool foreign_pages = false;
    // A header page ended the stream, or packet data followed the codebook header.
    bool header_pages_hold_more = false;
    // The sequence number of the last page taken while reading the headers.
    std::uint64_t last_header_page_number = 0;
};

t_size VorbisCommentEditor::state::ReadChunk(stream_io::file& input,
                                             velora_io::abort_callback& abort, t_size size) {
    char* room = ogg_sync_buffer(&sync, static_cast<long>(size));
    if (room == nullptr)
        throw std::bad_alloc();
    const t_size got = input.read(room, size, abort);
    ogg_sync_wrote(&sync, static_cast<long>(got));
    fed += got;
    return got;
}

void VorbisCommentEditor::state::TakeHeaderPage(ogg_page& page) {
    examined += PageSize(page);
    header_pages_length += PageSize(page);
    ++header_page_count;
    if (ogg_page_serialno(&page) != serial)
        foreign_pages = true;  // the stream refuses it
    if (ogg_page_eos(&page))
        header_pages_hold_more = true;
    last_header_page_number = static_cast<std::uint64_t>(ogg_page_pageno(&page));
    ogg_stream_pagein(&stream, &page);
}

void VorbisCommentEditor::state::SubmitHeaders(ogg_stream_state& output,
                                               std::vector<std::uint8_t>& comment_packet) {
    ogg_packet packet{};
    packet.packet = id_header.data();
    packet.bytes = static_cast<long>(id_header.size());
    packet.b_o_s = 1;
    packet.granulepos = 0;
    packet.packetno = 0;
    PacketIn(output, packet);

    packet.packet = comment_packet.data();
    packet.bytes = static_cast<long>(comment_packet.size());
    packet.b_o_s = 0;
    packet.packetno = 1;
    PacketIn(output, packet);

    packet.packet = codebook_header.data();
    packet.bytes = static_cast<long>(codebook_header.size());
    packet.packetno = 2;
    PacketIn(output, packet);
}

void VorbisCommentEditor::state::DecodeCodebookHeader() {
    if (codebooks_decoded)
        return;
    codebooks_decoded = true;
    // libvorbis takes the codebooks only after a comment header with a vendor; the editor's own
    // comment structure may have been emptied by SetComments since, so it gets one of its own.
    vorbis_comment vendor_only;
    vorbis_comment_init(&vendor_only);
    SubmitVendorOnlyCommentHeader(info, vendor_only, vendor);
    ogg_packet packet{};
    packet.packet = codebook_header.data();
    packet.bytes = static_cast<long>(codebook_header.size());
    packet.packetno = 2;
    vorbis_synthesis_headerin(&info, &vendor_only, &packet);
    vorbis_comment_clear(&vendor_only);
}

long VorbisCommentEditor::state::PacketDuration(ogg_packet& packet) {
    const long block_size = vorbis_packet_blocksize(&info, &packet);
    if (previous_block_size == 0) {
        previous_block_size = block_size;
        return 0;
    }
    const long duration = (block_size + previous_block_size) / 4;
    previous_block_size = block_size;
    return duration;
}

bool VorbisCommentEditor::state::NextPage(ogg_page& page, stream_io::file& input,
                                          velora_io::abort_callback& abort) {
    for (;;) {
        const long result = ogg_pages::PageSeek(&sync, &page);
        if (result > 0) {
            examined += static_cast<t_filesize>(result);
            return true;
        }
        if (result < 0) {
            examined += static_cast<t_filesize>(-result);
            continue;
        }
        if (ReadChunk(input, abort) != 0)
            continue;
        if (fed == examined)
            return false;
        ++examined;
        ogg_sync_reset(&sync);
        input.seek(examined, abort);
        fed = examined;
    }
}

bool VorbisCommentEditor::state::FetchPacket(ogg_packet& packet, ogg_page& page,
                                             stream_io::file& input,
                                             velora_io::abort_callback& abort) {
    for (;;) {
        const int taken = ogg_stream_packetout(&stream, &packet);
        if (taken > 0)
            return true;
        if (taken < 0)
            continue;  // a gap in the page sequence: the packets after it follow
        if (end_of_input)
            return false;
        if (!NextPage(page, input, abort))
            return false;
        if (ogg_page_serialno(&page) != serial) {
            // The next chained stream begins: this page is written after the first stream.
            end_of_input = true;
            extra_page = true;
            return false;
        }
        if (ogg_page_eos(&page))
            end_of_input = true;
        ogg_stream_pagein(&stream, &page);
    }
}

VorbisCommentEditor::VorbisCommentEditor() : state_(std::make_unique<state>()) {}

VorbisCommentEditor::~VorbisCommentEditor() = default;

void VorbisCommentEditor::Clear() {
    state_ = std::make_unique<state>();
}

int VorbisCommentEditor::Fail(const char* text) {
    last_error_ = text;
    Clear();
    return -1;
}

const std::string& VorbisCommentEditor::Vendor() const {
    return state_->vendor;
}

std::size_t VorbisCommentEditor::OldCommentPacketLength() const {
    return state_->old_comment_length;
}

t_filesize VorbisCommentEditor::HeaderPagesLength() const {
    return state_->header_pages_length;
}

int VorbisCommentEditor::Open(stream_io::file& input, velora_io::abort_callback& abort) {
    return OpenHeaders(input, abort, false);
}

int VorbisCommentEditor::OpenForReading(stream_io::file& input, velora_io::abort_callback& abort) {
    return OpenHeaders(input, abort, true);
}

int VorbisCommentEditor::OpenHeaders(stream_io::file& input, velora_io::abort_callback& abort,
                                     bool comments_only) {
    Clear();
    state& s = *state_;
    input.seek(0, abort);
    ogg_sync_init(&s.sync);
    s.sync_ready = true;

    // The first page, within the first kMaxLeadingChunks chunks.
    ogg_page page;
    int chunks = 0;
    t_size last_read = 0;
    for (;;) {
        const long result = ogg_pages::PageSeek(&s.sync, &page);
        if (result > 0)
            break;
        if (result < 0) {
            s.examined += static_cast<t_filesize>(-result);
            continue;
        }
        if (chunks == vorbis_editor::kMaxLeadingChunks) {
            return Fail(last_read == vorbis_editor::kChunkSize ? "Input is not an Ogg bitstream."
                                                               : "Input truncated or empty.");
        }
        last_read = s.ReadChunk(input, abort);
        ++chunks;
    }
    s.first_page_offset = s.examined;
    s.serial = ogg_page_serialno(&page);
    if (ogg_stream_init(&s.stream, s.serial) != 0)
        throw std::bad_alloc();
    s.stream_ready = true;
    vorbis_info_init(&s.info);
    vorbis_comment_init(&s.comments);
    s.vorbis_ready = true;

    s.examined += PageSize(page);
    s.header_pages_length += PageSize(page);
    ++s.header_page_count;
    s.last_header_page_number = static_cast<std::uint64_t>(ogg_page_pageno(&page));
    if (ogg_stream_pagein(&s.stream, &page) < 0) {
        return Fail("Error reading first page of Ogg bitstream.");
    }
    ogg_packet packet;
    if (ogg_stream_packetout(&s.stream, &packet) != 1) {
        return Fail("Error reading initial header packet.");
    }
    if (vorbis_synthesis_headerin(&s.info, &s.comments, &packet) < 0) {
        return Fail("Ogg bitstream does not contain vorbis data.");
    }
    s.id_header.assign(packet.packet, packet.packet + packet.bytes);

    // The comment and codebook headers, reading pages and chunks as needed.
    for (int taken = 0; taken < 2;) {
        const int result = ogg_stream_packetout(&s.stream, &packet);
        if (result < 0)
            return Fail("Corrupt secondary header.");
        if (result == 1) {
            if (taken == 0) {
                // The comment list is parsed here (libvorbis takes it apart one bit-read per
                // byte, pictures included). A writer still needs libvorbis to decode the
                // codebooks, which it does only after a comment header: it gets one that holds
                // the vendor text alone.
                s.read_comments = ogg_updater::ParseVorbisCommentHeader(
                    packet.packet, static_cast<std::size_t>(packet.bytes));
                if (!comments_only && s.read_comments)
                    SubmitVendorOnlyCommentHeader(s.info, s.comments, s.read_comments->vendor);
            }
            // The codebooks are decoded only when a whole stream is rewritten (see WriteStream):
            // it is most of the work of opening, and a write over the old header pages copies
            // the codebook header as it is.
            if (taken == 0) {
                s.old_comment_length = static_cast<std::size_t>(packet.bytes);
            } else {
                s.codebook_header.assign(packet.packet, packet.packet + packet.bytes);
            }
            ++taken;
            continue;
        }
        const long found = ogg_pages::PageSeek(&s.sync, &page);
        if (found > 0) {
            s.TakeHeaderPage(page);
        } else if (found < 0) {
            s.examined += static_cast<t_filesize>(-found);
        } else if (s.ReadChunk(input, abort, s.NextHeaderChunkSize()) == 0) {
            return Fail("EOF before end of vorbis headers.");
        }
    }
    s.header_end = s.examined;
    if (s.stream.lacing_returned < s.stream.lacing_fill)
        s.header_pages_hold_more = true;
    if (!comments_only)
        s.ReadChunk(input, abort);  // the stream writer continues from here

    if (!s.read_comments || (!comments_only && s.comments.vendor == nullptr))
        return Fail("");
    s.vendor = s.read_comments->vendor;
    s.opened = true;
    s.comments_only = comments_only;
    return 0;
}

std::vector<std::string_view> VorbisCommentEditor::Comments() const {
    std::vector<std::string_view> entries;
    if (state_->read_comments) {
        for (const std::string& entry : state_->read_comments->entries) entries.emplace_back(entry);
        return entries;
    }
    const vorbis_comment& comments = state_->comments;
    for (int i = 0; i < comments.comments; ++i) {
        const char* entry = comments.user_comments ? comments.user_comments[i] : nullptr;
        const int length = comments.comment_lengths ? comments.comment_lengths[i] : 0;
        // A missing comment counts as an empty one.
        entries.emplace_back(entry != nullptr && length > 0
                                 ? std::string_view(entry, static_cast<std::size_t>(length))
                                 : std::string_view());
    }
    return entries;
}

void VorbisCommentEditor::SetComments(const std::vector<std::string>& entries) {
    // The list read by Open is replaced; the entries are kept as they are (libvorbis's own
    // comment structure would copy each one again and cut it at a zero byte).
    state_->read_comments = ogg_updater::TCommentHeader{state_->vendor, entries};
}

std::vector<std::uint8_t> VorbisCommentEditor::CurrentCommentPacket() const {
    const state& s = *state_;
    if (s.read_comments) {
        return ogg_updater::BuildCommentPacket(ogg_updater::VorbisCommentMagic(), s.vendor,
                                               s.read_comments->entries);
    }
    return BuildCommentPacket(Comments(), s.vendor);
}

std::vector<std::uint8_t> VorbisCommentEditor::BuildCommentPacket(
    const std::vector<std::string_view>& entries, std::string_view vendor) {
    const std::vector<std::string> copies(entries.begin(), entries.end());
    return ogg_updater::BuildCommentPacket(ogg_updater::VorbisCommentMagic(), vendor, copies);
}

std::optional<vorbis_editor::TVendorOnlyHeaders> VorbisCommentEditor::VendorOnlyHeaders() const {
    state& s = *state_;
    if (!s.opened || s.first_page_offset != 0 || s.foreign_pages || s.header_pages_hold_more)
        return std::nullopt;
    std::vector<std::uint8_t> packet =
        ogg_updater::BuildCommentPacket(ogg_updater::VorbisCommentMagic(), s.vendor, {});
    // The new pages are numbered to end where the old ones ended, so that the pages after them
    // follow on without a gap.
    const auto build = [&](long first_page_number, std::size_t& page_count) {
        output_stream output(s.serial);
        output.get().pageno = first_page_number;
        s.SubmitHeaders(output.get(), packet);
        std::vector<std::uint8_t> pages;
        page_count = 0;
        ogg_page page;
        while (ogg_stream_flush(&output.get(), &page) != 0) {
            pages.insert(pages.end(), page.header, page.header + page.header_len);
            pages.insert(pages.end(), page.body, page.body + page.body_len);
            ++page_count;
        }
        return pages;
    };
    std::size_t page_count = 0;
    build(0, page_count);
    if (s.last_header_page_number + 1 < page_count)
        return std::nullopt;
    vorbis_editor::TVendorOnlyHeaders lean;
    lean.pages = build(static_cast<long>(s.last_header_page_number + 1 - page_count), page_count);
    lean.original_end = s.header_end;
    lean.serial = s.serial;
    lean.id_header = s.id_header;
    lean.codebook_header = s.codebook_header;
    lean.vendor = s.vendor;
    return lean;
}

bool VorbisCommentEditor::RewriteHeadersInPlace(stream_io::file& file,
                                                velora_io::abort_callback& abort) {
    state& s = *state_;
    pfc::dynamic_assert(s.opened && !s.comments_only);
    s.extra_page = s.end_of_input = false;
    output_stream output(s.serial);

    std::vector<std::uint8_t> packet = CurrentCommentPacket();
    if (packet.size() > s.old_comment_length ||
        s.old_comment_length - packet.size() > vorbis_editor::kPaddingRoom) {
        return false;
    }
    packet.resize(s.old_comment_length, 0);
    s.SubmitHeaders(output.get(), packet);

    std::vector<std::uint8_t> pages;
    pages.reserve(static_cast<std::size_t>(s.header_end - s.first_page_offset));
    std::uint64_t page_count = 0;
    ogg_page page;
    while (ogg_stream_flush(&output.get(), &page) != 0) {
        pages.insert(pages.end(), page.header, page.header + page.header_len);
        pages.insert(pages.end(), page.body, page.body + page.body_len);
        ++page_count;
    }
    // The same byte range and the same number of pages, or the audio pages after them would no
    // longer line up.
    if (pages.size() != s.header_end - s.first_page_offset || page_count != s.header_page_count) {
        return false;
    }
    ape_tagged::EditInPlace(file, abort, [&](stream_io::file& staged) {
        staged.seek(s.first_page_offset, abort);
        staged.write(pages.data(), pages.size(), abort);
    });
    return true;
}

int VorbisCommentEditor::WriteStream(stream_io::file& input, stream_io::stream_writer& output,
                                     velora_io::abort_callback& abort) {
    state& s = *state_;
    pfc::dynamic_assert(s.opened && !s.comments_only);
    if (s.foreign_pages)
        throw stream_io::exception_io_data();
    s.extra_page = s.end_of_input = false;
    output_stream out(s.serial);
    // Repaging the audio needs each packet's block size, which the codebook header's modes give.
    s.DecodeCodebookHeader();

    std::vector<std::uint8_t> comment_packet = CurrentCommentPacket();
    comment_packet.resize(comment_packet.size() + vorbis_editor::kAddedPadding, 0);
    s.SubmitHeaders(out.get(), comment_packet);
    ogg_page page;
    while (ogg_stream_flush(&out.get(), &page) != 0) WritePage(output, page, abort);

    // The audio packets, repaged; granule positions stay consistent: a packet without one gets
    // the running position, a packet with one keeps it (and ends its page when it is smaller
    // than the running position, as on the stream's last page).
    ogg_int64_t granule = 0;
    bool need_flush = false;
    bool need_out = false;
    ogg_packet packet;
    ogg_page kept{};
    while (s.FetchPacket(packet, kept, input, abort)) {
        granule += s.PacketDuration(packet);
        if (need_flush) {
            if (ogg_stream_flush(&out.get(), &page) != 0)
                WritePage(output, page, abort);
        } else if (need_out) {
            if (ogg_stream_pageout(&out.get(), &page) != 0)
                WritePage(output, page, abort);
        }
        need_flush = need_out = false;
        if (packet.granulepos == -1) {
            packet.granulepos = granule;
        } else if (granule > packet.granulepos) {
            granule = packet.granulepos;
            need_flush = true;
        } else {
            need_out = true;
        }
        PacketIn(out.get(), packet);
    }
    out.get().e_o_s = 1;
    while (ogg_stream_flush(&out.get(), &page) != 0) WritePage(output, page, abort);
    if (s.extra_page)
        WritePage(output, kept, abort);

    // The rest of the input (later chained streams) page by page.
    for (t_filesize before = s.examined; s.NextPage(page, input, abort); before = s.examined) {
        if (s.examined - before > PageSize(page))
            last_error_ = "Corrupt or missing data, continuing...";
        WritePage(output, page, abort);
    }
    s.id_header = {};
    s.codebook_header = {};
    return 0;
}
