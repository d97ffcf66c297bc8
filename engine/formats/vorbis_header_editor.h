// VorbisCommentEditor: reads the three header packets of an Ogg Vorbis stream, lets the caller
// replace the comment list, and writes the stream back with the new comment header: over the old
// header pages when the new pages come out exactly as long, otherwise as a complete new stream
// into another file (the audio packets repaged with consistent granule positions, the pages of
// any later chained stream copied as they are).
//
// Works on engine files, never on paths; the Ogg framing and the Vorbis header parsing come from
// libogg and libvorbis. Exceptions of the file operations pass through to the caller. The
// library state stays inside the source file: libvorbis names its comment structure like the
// engine's vorbis_comment namespace, so the two cannot meet in one translation unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/abort_callback.h"
#include "core/stream_io.h"

namespace vorbis_editor {

// Input is read in chunks of this size; the first page must turn up within kMaxLeadingChunks.
inline constexpr stream_io::t_size kChunkSize = 4096;
inline constexpr int kMaxLeadingChunks = 11;
// Room policy: a new comment packet shorter than the old one by at most kPaddingRoom bytes is
// padded back to the old length and written in place (when the pages come out as long); a full
// rewrite gives the packet kAddedPadding zero bytes, so the next moderate edit fits in place.
inline constexpr std::size_t kPaddingRoom = 16384;
inline constexpr std::size_t kAddedPadding = 2048;

// The header pages of a Vorbis stream rebuilt around a comment header that holds the vendor text
// alone, for a reader that needs the three header packets but not the comments, and where the
// original header pages end: the rebuilt pages followed by the file from that offset are the
// same stream without its comment list.
struct TVendorOnlyHeaders {
    std::vector<std::uint8_t> pages;
    stream_io::t_filesize original_end = 0;
    // The stream's serial number, its identification and codebook header packets and its
    // vendor text, for working the stream figures out without vorbisfile
    // (vorbis_quick_info.h).
    int serial = 0;
    std::vector<std::uint8_t> id_header;
    std::vector<std::uint8_t> codebook_header;
    std::string vendor;
};

}  // namespace vorbis_editor

class VorbisCommentEditor {
public:
    // A zeroed state (the Create step).
    VorbisCommentEditor();
    // Clears and frees the state (the Destroy step).
    ~VorbisCommentEditor();
    VorbisCommentEditor(const VorbisCommentEditor&) = delete;
    VorbisCommentEditor& operator=(const VorbisCommentEditor&) = delete;

    // Reads the headers from the start of the input: 0, or -1 with the state cleared and
    // LastError() naming why (empty when the comment header carries no vendor text).
    int Open(stream_io::file& input, velora_io::abort_callback& abort);
    // Open for a reader of the comments only: the codebook header is kept but not decoded, and
    // nothing past the headers is read. Such an editor cannot write.
    int OpenForReading(stream_io::file& input, velora_io::abort_callback& abort);

    // The comment entries (NAME=value, bytes as stored) of the list read by Open or set since;
    // valid until the list changes.
    std::vector<std::string_view> Comments() const;
    // Replaces the comment list by these entries.
    void SetComments(const std::vector<std::string>& entries);

    // Writes the headers with the new comment list over the old header pages of the file that
    // Open read (opened for writing): true when done, false when the new pages would not come
    // out exactly as long and as many (nothing is written then). A write failing half-way puts
    // the old bytes back.
    bool RewriteHeadersInPlace(stream_io::file& file, velora_io::abort_callback& abort);

    // Writes the whole stream with the new comment list to output, continuing to read the input
    // where Open stopped; then copies the rest of the input (later chained streams) page by page.
    // Returns 0. A link whose headers are interleaved with pages of another logical stream
    // (multiplexed) throws stream_io::exception_io_data: its other streams would be lost.
    int WriteStream(stream_io::file& input, stream_io::stream_writer& output,
                    velora_io::abort_callback& abort);

    // The comment header packet for a comment list: magic, vendor, entries, framing byte.
    static std::vector<std::uint8_t> BuildCommentPacket(
        const std::vector<std::string_view>& entries, std::string_view vendor);

    // The headers read, with a vendor-only comment header (see TVendorOnlyHeaders); nothing when
    // the original pages do not lend themselves to the swap: bytes before the first page, pages
    // of another stream or a stream end among them, or packet data after the codebook header on
    // the last header page.
    std::optional<vorbis_editor::TVendorOnlyHeaders> VendorOnlyHeaders() const;

    const std::string& LastError() const { return last_error_; }
    // The vendor text of the comment header read, kept for every rewrite.
    const std::string& Vendor() const;
    // The byte length of the comment header packet read.
    std::size_t OldCommentPacketLength() const;
    // The bytes (headers and bodies) of every page taken while the headers were read.
    stream_io::t_filesize HeaderPagesLength() const;

private:
    struct state;
    // Releases every library structure and buffer and zeroes the state; the last error stays.
    void Clear();
    int OpenHeaders(stream_io::file& input, velora_io::abort_callback& abort, bool comments_only);
    // The comment header packet of the current list (no padding).
    std::vector<std::uint8_t> CurrentCommentPacket() const;
    int Fail(const char* text);

    std::unique_ptr<state> state_;
    std::string last_error_;
};
