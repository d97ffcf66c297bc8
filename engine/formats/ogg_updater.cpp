#include "formats/ogg_updater.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "core/exceptions.h"
#include "core/file_memory.h"
#include "core/file_range.h"
#include "core/file_replace.h"
#include "core/filetemp.h"
#include "formats/ape_tagged_file.h"
#include "formats/ogg_page_seek.h"
#include "formats/vorbis_comment.h"

namespace ogg_file_testing {
namespace {
file_wrapper& current_wrapper() {
    static file_wrapper wrapper;
    return wrapper;
}
}  // namespace

file_wrapper set_file_wrapper(file_wrapper wrapper) {
    return std::exchange(current_wrapper(), std::move(wrapper));
}

std::shared_ptr<stream_io::file> wrap(std::shared_ptr<stream_io::file> opened, file_role role) {
    const file_wrapper& wrapper = current_wrapper();
    return wrapper ? wrapper(std::move(opened), role) : opened;
}
}  // namespace ogg_file_testing

namespace ogg_updater {

void CheckFieldNames(const meta_data::IMetaData_v2& record) {
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        if (!vorbis_comment::IsValidFieldName(record.MetaEnumName(i))) {
            throw exception_invalid_field_name();
        }
    }
}

TCommentMagic VorbisCommentMagic() {
    return TCommentMagic{vorbis_comment::kVorbisMagic, true};
}

TCommentMagic OpusCommentMagic() {
    return TCommentMagic{vorbis_comment::kOpusMagic, false};
}

std::uint64_t ReadCommentEntries(const std::vector<std::string_view>& entries,
                                 meta_data::IMetaData_v2& record,
                                 meta_data::IMetaDataCoverStore& store) {
    std::uint64_t sum = 0;
    for (const std::string_view entry : entries) {
        sum += entry.size();
        vorbis_comment::ReadEntry(entry, vorbis_comment::container::ogg, record, &store);
    }
    return sum;
}

std::vector<std::string> RecordEntries(const std::vector<std::string_view>& old_entries,
                                       const meta_data::IMetaData_v2& record,
                                       const meta_data::IMetaDataCoverStore& store) {
    CheckFieldNames(record);
    return vorbis_comment::OggEntries(old_entries, record, store);
}

std::vector<std::uint8_t> BuildCommentPacket(const TCommentMagic& magic, std::string_view vendor,
                                             const std::vector<std::string>& entries) {
    return vorbis_comment::BuildCommentPacket(magic.magic, vendor, entries, magic.framing);
}

std::optional<TCommentHeader> ParseVorbisCommentHeader(const std::uint8_t* packet,
                                                       std::size_t size) {
    const TCommentMagic magic = VorbisCommentMagic();
    if (size < magic.magic.size() ||
        std::memcmp(packet, magic.magic.data(), magic.magic.size()) != 0)
        return std::nullopt;
    try {
        vorbis_comment::TCommentPacket parsed =
            vorbis_comment::ParseCommentPacket(packet, size, magic.magic.size());
        std::size_t end = magic.magic.size() + 4 + parsed.vendor.size() + 4;
        for (const std::string& entry : parsed.entries) end += 4 + entry.size();
        if (end >= size || (packet[end] & 1) == 0)
            return std::nullopt;
        return TCommentHeader{std::move(parsed.vendor), std::move(parsed.entries)};
    } catch (const stream_io::exception_io&) {
        return std::nullopt;
    }
}

}  // namespace ogg_updater

namespace {

using stream_io::t_filesize;
using stream_io::t_size;

// libogg states that clear themselves.
class sync_state {
public:
    sync_state() { ogg_sync_init(&state_); }
    ~sync_state() { ogg_sync_clear(&state_); }
    sync_state(const sync_state&) = delete;
    sync_state& operator=(const sync_state&) = delete;

    ogg_sync_state* get() { return &state_; }
    // Room for count more bytes.
    char* buffer(long count) {
        char* room = ogg_sync_buffer(&state_, count);
        if (room == nullptr)
            throw std::bad_alloc();
        return room;
    }
    void wrote(long count) {
        if (ogg_sync_wrote(&state_, count) != 0)
            throw std::bad_alloc();
    }

private:
    ogg_sync_state state_;
};

using stream_state = ogg_pages::packet_stream;

t_filesize PageSize(const ogg_page& page) {
    return static_cast<t_filesize>(page.header_len) + static_cast<t_filesize>(page.body_len);
}

std::uint32_t GetLE32(const unsigned char* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

void PutLE32(unsigned char* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// ---------------------------------------------------------------------------------------------
// The link table: pages found by scanning, links found by bisection.

constexpr t_size kSearchStep = 1024;

struct page_location {
    t_filesize offset = 0;
    t_filesize size = 0;
    std::uint32_t serial = 0;
};

// The first complete page that starts at or after `from` and before `before`, reading forward
// in steps of kSearchStep bytes.
std::optional<page_location> FindPage(stream_io::file& file, t_filesize from, t_filesize before,
                                      velora_io::abort_callback& abort) {
    sync_state sync;
    file.seek(from, abort);
    t_filesize offset = from;
    while (offset < before) {
        ogg_page page;
        const long result = ogg_pages::PageSeek(sync.get(), &page);
        if (result > 0) {
            return page_location{offset, static_cast<t_filesize>(result),
                                 static_cast<std::uint32_t>(ogg_page_serialno(&page))};
        }
        if (result < 0) {
            offset += static_cast<t_filesize>(-result);
            continue;
        }
        char* room = sync.buffer(kSearchStep);
        const t_size got = file.read(room, kSearchStep, abort);
        if (got == 0)
            break;
        sync.wrote(static_cast<long>(got));
    }
    return std::nullopt;
}

// The last complete page of the file: searched from kSearchStep bytes before the end, doubling
// the distance until a page turns up (never before `floor`).
std::optional<page_location> FindLastPage(stream_io::file& file, t_filesize floor, t_filesize size,
                                          velora_io::abort_callback& abort) {
    for (t_filesize distance = kSearchStep;; distance *= 2) {
        const t_filesize start = size - floor > distance ? size - distance : floor;
        std::optional<page_location> last;
        for (t_filesize from = start;;) {
            const std::optional<page_location> page = FindPage(file, from, size, abort);
            if (!page)
                break;
            last = page;
            from = page->offset + page->size;
        }
        if (last || start == floor)
            return last;
    }
}

// Adds the starts of the links that begin after `low` (the end of a page of low_serial) and up
// to `high` (the start of a page of high_serial), in file order.
void BisectLinks(stream_io::file& file, t_filesize low, std::uint32_t low_serial, t_filesize high,
                 std::uint32_t high_serial, std::vector<t_filesize>& starts,
                 velora_io::abort_callback& abort) {
    if (low_serial == high_serial)
        return;
    std::optional<page_location> found;
    for (t_filesize probe = low + (high - low) / 2;; probe = low + (probe - low) / 2) {
        found = FindPage(file, probe, high, abort);
        if (found || probe == low)
            break;
    }
    if (!found) {
        starts.push_back(high);
        return;
    }
    BisectLinks(file, low, low_serial, found->offset, found->serial, starts, abort);
    BisectLinks(file, found->offset + found->size, found->serial, high, high_serial, starts, abort);
}

// ---------------------------------------------------------------------------------------------
// Reading the first link page by page and packet by packet.

// Feeds the file to the sync state in pieces and counts what the sync state takes: positions
// come from that count, never from the file position (the sync state holds bytes read ahead,
// and after a page that failed its checksum also bytes beyond the next page).
class page_reader {
public:
    static constexpr long kReadPiece = 4096;

    page_reader(stream_io::file& file, velora_io::abort_callback& abort)
        : file_(file), abort_(abort) {}

    // The next complete page; false at the end of the input. Bytes that form no page are
    // skipped.
    bool next(ogg_page& page) {
        for (;;) {
            const long result = ogg_pages::PageSeek(sync_.get(), &page);
            if (result > 0) {
                consumed_ += static_cast<t_filesize>(result);
                return true;
            }
            if (result < 0) {
                consumed_ += static_cast<t_filesize>(-result);
                continue;
            }
            char* room = sync_.buffer(kReadPiece);
            const t_size got = file_.read(room, kReadPiece, abort_);
            if (got == 0)
                return false;
            sync_.wrote(static_cast<long>(got));
        }
    }

    void restart() {
        file_.seek(0, abort_);
        ogg_sync_reset(sync_.get());
        consumed_ = 0;
    }

    // Where the last page returned ends.
    t_filesize position() const { return consumed_; }

private:
    stream_io::file& file_;
    velora_io::abort_callback& abort_;
    sync_state sync_;
    t_filesize consumed_ = 0;
};

// The packets of the link's first logical stream.
class packet_source {
public:
    packet_source(page_reader& reader, int serial)
        : reader_(reader), serial_(serial), stream_(serial) {}

    // Feeds a page to the stream. A page of another logical stream (a multiplexed link) is
    // refused with exception_io_data: the rebuilt header pages would lose it.
    void add(ogg_page& page) {
        if (ogg_page_serialno(&page) != serial_)
            throw stream_io::exception_io_data();
        if (ogg_stream_pagein(stream_.get(), &page) != 0)
            throw stream_io::exception_io_data();
    }

    // A packet that the pages fed so far complete; a gap in the sequence throws.
    bool take(ogg_packet& packet) {
        const int result = ogg_stream_packetout(stream_.get(), &packet);
        if (result < 0)
            throw stream_io::exception_io_data();
        return result == 1;
    }

    // The next packet, reading pages as needed; false when the input ends first.
    bool next(ogg_packet& packet) {
        while (!take(packet)) {
            ogg_page page;
            if (!reader_.next(page))
                return false;
            add(page);
        }
        return true;
    }

    void restart() {
        reader_.restart();
        ogg_stream_reset_serialno(stream_.get(), serial_);
    }

private:
    page_reader& reader_;
    int serial_;
    stream_state stream_;
};

// Packs packets into pages for the output and keeps every page produced.
class page_collector {
public:
    explicit page_collector(int serial) : stream_(serial) {}

    void submit(ogg_packet& packet) {
        if (ogg_stream_packetin(stream_.get(), &packet) != 0)
            throw std::bad_alloc();
        collect(false);
    }

    // Pages that are full; with force, everything submitted so far.
    void collect(bool force) {
        ogg_page page;
        while ((force ? ogg_stream_flush(stream_.get(), &page)
                      : ogg_stream_pageout(stream_.get(), &page)) != 0) {
            bytes.insert(bytes.end(), page.header, page.header + page.header_len);
            bytes.insert(bytes.end(), page.body, page.body + page.body_len);
            ++pages;
        }
    }

    std::vector<std::uint8_t> bytes;
    std::uint64_t pages = 0;

private:
    stream_state stream_;
};

// ---------------------------------------------------------------------------------------------
// Copying the pages after the headers with new page numbers.

constexpr std::size_t kPageHeaderSize = 27;
constexpr t_size kCopyChunk = 65536;

// Whether the complete page at p (header_size + body_size bytes) carries a correct checksum.
bool ChecksumMatches(const unsigned char* p, std::size_t header_size, std::size_t body_size) {
    std::vector<unsigned char> header(p, p + header_size);
    ogg_page page{header.data(), static_cast<long>(header_size),
                  const_cast<unsigned char*>(p + header_size), static_cast<long>(body_size)};
    ogg_page_checksum_set(&page);
    return std::memcmp(header.data() + 22, p + 22, 4) == 0;
}

// Copies count bytes from source to destination page by page. Every page of the given stream
// gets delta added to its page number and its checksum set again; pages of other streams and
// bytes that form no page are copied as they are, so nothing of the input is lost.
void CopyRenumbered(stream_io::stream_reader& source, stream_io::stream_writer& destination,
                    t_filesize count, std::int64_t delta, std::uint32_t serial,
                    velora_io::abort_callback& abort) {
    std::vector<unsigned char> buffer;
    std::size_t start = 0;
    t_filesize remaining = count;
    auto available = [&] { return buffer.size() - start; };
    // Makes `need` bytes available from `start`; false when the input has fewer.
    auto fill = [&](std::size_t need) {
        while (available() < need && remaining > 0) {
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(start));
            start = 0;
            const auto chunk =
                static_cast<std::size_t>(std::min<t_filesize>(kCopyChunk, remaining));
            const std::size_t old_size = buffer.size();
            buffer.resize(old_size + chunk);
            source.read_object(buffer.data() + old_size, chunk, abort);
            remaining -= chunk;
        }
        return available() >= need;
    };
    // The size of the valid page at `start`, or 0.
    auto page_here = [&]() -> std::size_t {
        if (std::memcmp(buffer.data() + start, "OggS", 4) != 0)
            return 0;
        const std::size_t header_size = kPageHeaderSize + buffer[start + 26];
        if (!fill(header_size))
            return 0;
        std::size_t body_size = 0;
        for (std::size_t i = kPageHeaderSize; i < header_size; ++i) body_size += buffer[start + i];
        if (!fill(header_size + body_size))
            return 0;
        const unsigned char* p = buffer.data() + start;
        return ChecksumMatches(p, header_size, body_size) ? header_size + body_size : 0;
    };

    while (fill(kPageHeaderSize)) {
        const std::size_t page_size = page_here();
        if (page_size == 0) {
            // Up to the next capture pattern (or all but a possible start of one) as it is.
            const unsigned char* from = buffer.data() + start;
            const unsigned char* end = buffer.data() + buffer.size();
            static constexpr unsigned char kCapture[] = {'O', 'g', 'g', 'S'};
            const unsigned char* next = std::search(from + 1, end, kCapture, kCapture + 4);
            std::size_t skip = static_cast<std::size_t>(next - from);
            if (next == end && remaining > 0)
                skip = available() - 3;
            destination.write(from, skip, abort);
            start += skip;
            continue;
        }
        unsigned char* p = buffer.data() + start;
        const std::size_t header_size = kPageHeaderSize + p[26];
        if (GetLE32(p + 14) == serial) {
            const std::int64_t renumbered = std::int64_t{GetLE32(p + 18)} + delta;
            if (renumbered < 0 || renumbered > std::numeric_limits<std::uint32_t>::max()) {
                throw stream_io::exception_io_data();
            }
            PutLE32(p + 18, static_cast<std::uint32_t>(renumbered));
            ogg_page page{p, static_cast<long>(header_size), p + header_size,
                          static_cast<long>(page_size - header_size)};
            ogg_page_checksum_set(&page);
        }
        destination.write(p, page_size, abort);
        start += page_size;
    }
    if (available() > 0)
        destination.write(buffer.data() + start, available(), abort);
}

// Reads the vendor text of an old comment packet: the magic is skipped (not compared), then the
// vendor length and bytes and the entry count must be present in full.
std::string OldVendor(const std::vector<std::uint8_t>& packet, std::size_t magic_length) {
    std::size_t position = magic_length;
    auto require = [&](std::size_t count) {
        if (position > packet.size() || packet.size() - position < count) {
            throw stream_io::exception_io_data_truncation();
        }
    };
    require(4);
    const std::uint32_t vendor_length = GetLE32(packet.data() + position);
    position += 4;
    require(vendor_length);
    std::string vendor(reinterpret_cast<const char*>(packet.data() + position), vendor_length);
    position += vendor_length;
    require(4);  // the entry count
    return vendor;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Strategies.

unsigned ogg_tag_updater_v2::process(const meta_data::IMetaData_v2& record,
                                     const meta_data::IMetaDataCoverStore& store,
                                     std::uint64_t packet_number, std::int64_t granule_position,
                                     std::vector<std::uint8_t>& packet) {
    using namespace ogg_updater;
    const unsigned action =
        packet_action(packet_number, granule_position, packet.data(), packet.size());
    const unsigned passed = action & (kActionDone | kActionFlush);
    if ((action & kActionRebuild) == 0)
        return passed;

    const TCommentMagic magic = comment_magic();
    std::string vendor;
    std::vector<std::string> old_entries;
    try {
        vendor = OldVendor(packet, magic.magic.size());
        old_entries =
            vorbis_comment::ParseCommentPacket(packet.data(), packet.size(), magic.magic.size())
                .entries;
    } catch (const stream_io::exception_io_data&) {
        // A damaged old packet: the new one starts from the vendor text and entries that could
        // be read, perhaps none.
    }
    const std::vector<std::string> entries =
        RecordEntries({old_entries.begin(), old_entries.end()}, record, store);
    std::vector<std::uint8_t> rebuilt = BuildCommentPacket(magic, vendor, entries);

    const std::size_t old_size = packet.size();
    if (old_size >= rebuilt.size() && old_size - rebuilt.size() <= kPaddingRoom) {
        rebuilt.resize(old_size, 0);
    } else {
        rebuilt.resize(rebuilt.size() + kAddedPadding, 0);
    }
    packet = std::move(rebuilt);
    return passed;
}

unsigned ogg_tag_updater_opus::packet_action(std::uint64_t packet_number, std::int64_t,
                                             const std::uint8_t* bytes, std::size_t size) {
    using namespace ogg_updater;
    // Only an Opus stream gets an OpusTags packet: the second header of any other codec (a
    // Vorbis file named ".opus") would be overwritten.
    static constexpr std::string_view kOpusHead = "OpusHead";
    if (packet_number == 0 &&
        (size < kOpusHead.size() || std::memcmp(bytes, kOpusHead.data(), kOpusHead.size()) != 0)) {
        throw stream_io::exception_io_data();
    }
    return packet_number == 1 ? (kActionRebuild | kActionDone) : 0;
}

TCommentMagic ogg_tag_updater_opus::comment_magic() {
    return ogg_updater::OpusCommentMagic();
}

// ---------------------------------------------------------------------------------------------
// The driver.

struct OggTagUpdaterCore::header_pass {
    std::shared_ptr<stream_io::file> window;  // link 0
    int serial = 0;
    std::vector<std::uint8_t> pages;  // the rebuilt header pages
    std::uint64_t page_count = 0;
    // Where the rest of the link starts (relative to the link), and that page's number (none
    // when the link ended before another page).
    t_filesize boundary = 0;
    std::optional<std::uint32_t> boundary_page_number;
};

void OggTagUpdaterCore::open(std::shared_ptr<stream_io::file> file, int mode,
                             velora_io::abort_callback& abort) {
    file_ = std::move(file);
    links_.clear();
    outcome_ = outcome::nothing;
    if (mode == open_mode_seekable)
        file_->ensure_seekable();
    if (!file_->can_seek()) {
        links_.push_back({0, stream_io::filesize_invalid});
        return;
    }
    const t_filesize size = file_->get_size_ex(abort);
    const std::optional<page_location> first = FindPage(*file_, 0, size, abort);
    if (!first)
        throw stream_io::exception_io_data();
    const std::optional<page_location> last = FindLastPage(*file_, first->offset, size, abort);
    if (!last)
        throw stream_io::exception_io_data();

    std::vector<t_filesize> starts{first->offset};
    if (last->offset > first->offset) {
        BisectLinks(*file_, first->offset + first->size, first->serial, last->offset, last->serial,
                    starts, abort);
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const t_filesize end = i + 1 < starts.size() ? starts[i + 1] : size;
        links_.push_back({starts[i], end - starts[i]});
    }
}

void OggTagUpdaterCore::run(const char* path, const meta_data::IMetaData_v2& record,
                            ogg_tag_updater& updater, const meta_data::IMetaDataCoverStore& store,
                            velora_io::abort_callback& abort) {
    using namespace ogg_updater;
    outcome_ = outcome::nothing;
    if (links_.empty())
        return;
    // The edit writes back over the file or reads it twice: both need seeking.
    file_->ensure_seekable();
    const TOggLink link = links_[0];

    header_pass pass;
    pass.window = stream_io::file_rangelimited::g_create(file_, link.offset, link.size, abort);
    page_reader reader(*pass.window, abort);
    ogg_page first;
    if (!reader.next(first))
        throw stream_io::exception_io_data();
    pass.serial = ogg_page_serialno(&first);
    packet_source source(reader, pass.serial);
    source.add(first);
    ogg_packet probe;
    if (!source.next(probe))
        throw stream_io::exception_io_data();
    source.restart();

    // Header packets up to the one the updater calls the last, through the output stream.
    page_collector output(pass.serial);
    std::vector<std::uint8_t> buffer;
    unsigned action = 0;
    for (std::uint64_t number = 0; (action & kActionDone) == 0; ++number) {
        ogg_packet packet;
        if (!source.next(packet))
            throw stream_io::exception_io_data();
        buffer.assign(packet.packet, packet.packet + packet.bytes);
        action = updater.process(record, store, number, packet.granulepos, buffer);
        packet.packet = buffer.data();
        packet.bytes = static_cast<long>(buffer.size());
        output.submit(packet);
        if (action & kActionFlush)
            output.collect(true);
    }

    // Then up to a clean boundary: no packet of the current page left, and the next page not
    // continuing one. Packets before it pass unchanged.
    for (;;) {
        ogg_packet packet;
        while (source.take(packet)) output.submit(packet);
        ogg_page page;
        if (!reader.next(page)) {
            // What follows the last page (bytes that form no page, or a page claimed past the
            // end that hides the ones after it) is kept as it is.
            pass.boundary = reader.position();
            break;
        }
        if (!ogg_page_continued(&page)) {
            pass.boundary = reader.position() - PageSize(page);
            pass.boundary_page_number = static_cast<std::uint32_t>(ogg_page_pageno(&page));
            break;
        }
        source.add(page);
    }
    output.collect(true);
    pass.pages = std::move(output.bytes);
    pass.page_count = output.pages;

    if (pass.boundary_page_number && pass.pages.size() == pass.boundary &&
        pass.page_count == *pass.boundary_page_number) {
        // Same layout: only the header pages change. Staged, so that a write failing half-way
        // puts the old bytes back.
        ape_tagged::EditInPlace(*file_, abort, [&](stream_io::file& staged) {
            staged.seek(link.offset, abort);
            staged.write(pass.pages.data(), pass.pages.size(), abort);
        });
        outcome_ = outcome::in_place;
        return;
    }
    rebuild(path, pass, abort);
}

void OggTagUpdaterCore::rebuild(const char* path, const header_pass& pass,
                                velora_io::abort_callback& abort) {
    const TOggLink link = links_[0];
    const t_filesize file_size = file_->get_size_ex(abort);

    // The new first link: the rebuilt header pages, then the rest of the old link, unchanged
    // when the page count is the same, else renumbered.
    auto write_link = [&](stream_io::file& out) {
        out.write(pass.pages.data(), pass.pages.size(), abort);
        pass.window->seek(pass.boundary, abort);
        const t_filesize rest = link.size - pass.boundary;
        // Without a page after the headers nothing says how to renumber: the rest goes as is.
        if (!pass.boundary_page_number || pass.page_count == *pass.boundary_page_number) {
            stream_io::file::g_transfer_object(*pass.window, out, rest, abort);
        } else {
            const std::int64_t delta = static_cast<std::int64_t>(pass.page_count) -
                                       std::int64_t{*pass.boundary_page_number};
            CopyRenumbered(*pass.window, out, rest, delta, static_cast<std::uint32_t>(pass.serial),
                           abort);
        }
    };

    // The complete new file goes into a temporary file beside the original: what precedes the
    // first link, the new first link, and every later link unchanged.
    std::shared_ptr<stream_io::filetemp> temporary;
    std::shared_ptr<stream_io::file> output;
    auto create_output = [&] {
        temporary = stream_io::filetemp::g_create(path, abort);
        output = ogg_file_testing::wrap(temporary, ogg_file_testing::file_role::temporary);
        if (link.offset > 0) {
            file_->seek(0, abort);
            stream_io::file::g_transfer_object(*file_, *output, link.offset, abort);
        }
    };
    t_filesize new_link_size = 0;
    if (link.size <= in_memory_limit_) {
        stream_io::filetempmem_v2 memory;
        write_link(memory);
        new_link_size = memory.size();
        create_output();
        memory.reopen(abort);
        stream_io::file::g_transfer_object(memory, *output, new_link_size, abort);
        outcome_ = outcome::rebuilt_in_memory;
    } else {
        create_output();
        write_link(*output);
        new_link_size = output->get_size(abort) - link.offset;
        outcome_ = outcome::rebuilt_in_file;
    }
    if (links_.size() > 1) {
        const t_filesize later = links_[1].offset;
        file_->seek(later, abort);
        stream_io::file::g_transfer_object(*file_, *output, file_size - later, abort);
    }

    // The original stays open (and locked) until the new file has taken its place.
    if (!CommitTemporaryFile(*temporary, path)) {
        outcome_ = outcome::nothing;
        throw stream_io::exception_io();
    }

    const std::int64_t shift =
        static_cast<std::int64_t>(new_link_size) - static_cast<std::int64_t>(link.size);
    links_[0].size = new_link_size;
    for (std::size_t i = 1; i < links_.size(); ++i) {
        links_[i].offset =
            static_cast<t_filesize>(static_cast<std::int64_t>(links_[i].offset) + shift);
    }
}
