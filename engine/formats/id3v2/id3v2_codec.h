// The ID3v2 tag codec: bytes of an ID3v2.2, 2.3 or 2.4 tag to a list of raw frames, and a frame
// list back to an ID3v2.3 or 2.4 tag. Frame payloads are not interpreted here.
#pragma once

#include "core/stream_io.h"
#include "formats/id3v2/id3v2_tag.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace stream_io {
class file_fs;
}

// The ID3v2.2 identifiers the reader keeps, with the identifier each becomes. Searched in this
// order; every other ID3v2.2 frame is dropped. The payload is not converted (a PIC frame keeps
// its ID3v2.2 layout).
struct V22FrameIdPair {
    std::string_view v22;
    std::string_view v23;
};

inline constexpr std::array<V22FrameIdPair, 49> V22FrameIdTable = {{
    {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TP1", "TPE1"}, {"TP2", "TPE2"},
    {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TCM", "TCOM"}, {"TXT", "TEXT"}, {"TLA", "TLAN"},
    {"TCO", "TCON"}, {"TAL", "TALB"}, {"TRK", "TRCK"}, {"TRC", "TSRC"}, {"TYE", "TYER"},
    {"TBP", "TBPM"}, {"TCR", "TCOP"}, {"TPB", "TPUB"}, {"TEN", "TENC"}, {"TSS", "TSSE"},
    {"TOA", "TOPE"}, {"TXX", "TXXX"}, {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"},
    {"WCP", "WCOP"}, {"WCM", "WCOM"}, {"WPB", "WPUB"}, {"WXX", "WXXX"}, {"COM", "COMM"},
    {"PCS", "PCST"}, {"ULT", "USLT"}, {"TPA", "TPOS"}, {"TCP", "TCMP"}, {"PIC", "APIC"},
    {"TST", "TSOT"}, {"TSA", "TSOA"}, {"TSP", "TSOP"}, {"TS2", "TSO2"}, {"TSC", "TSOC"},
    {"TID", "TGID"}, {"WFE", "WFED"}, {"TDS", "TDES"}, {"WFD", "WFED"}, {"TDR", "TDRL"},
    {"TCT", "TCAT"}, {"GP1", "GRP1"}, {"MVN", "MVNM"}, {"MVI", "MVIN"},
}};
static_assert(V22FrameIdTable.back().v22 == "MVI", "every entry is filled in");

// Sizes of the fixed parts.
inline constexpr size_t kID3v2HeaderSize = 10;
inline constexpr size_t kID3v2FooterSize = 10;
// A 2.3 or 2.4 frame of this size or more is refused as damaged.
inline constexpr uint32_t kID3v2MaxFrameSize = 1u << 26;
// Syncsafe numbers hold 28 bits.
inline constexpr uint64_t kID3v2SyncsafeLimit = 1u << 28;
// A tag that grows gets at most this much padding, whatever the caller asked for.
inline constexpr uint64_t kID3v2GrowthPadding = 2048;

// Parses a memory block that starts with the tag header. Empties the tag's frames first.
// Grouped frames lose their group byte and compressed ones are inflated; encrypted frames and
// compressed ones that do not inflate are kept as found (TID3v2Frame::stored). In an ID3v2.4
// tag whose header announces unsynchronisation every frame's data is decoded, as if the frame's
// own flag were set. ID3v2.4 frame sizes written as plain 32-bit numbers are recognised as
// TagLib and mutagen recognise them.
// Throws exception_id3v2 for malformed data and stream_io::exception_io_data_truncation when a
// field or frame runs past the end; frames read before the failure stay in the tag.
void ParseID3v2Tag(TID3v2Tag& tag, const void* data, size_t size, velora_io::abort_callback& abort);

// Measures the leading tag (LeadingId3v2Size) and, when there is one, reads and parses it:
// answers 1 and sets size to the tag's bytes (header and footer included). Answers 0 and leaves
// size untouched when the file has none.
int ReadID3v2Tag(TID3v2Tag& tag, stream_io::t_filesize& size, stream_io::file& file,
                 velora_io::abort_callback& abort);

// ReadID3v2Tag over a memory block that holds the start of the data (an ID3 chunk's content).
int ReadID3v2TagInMemory(TID3v2Tag& tag, stream_io::t_filesize& size, const uint8_t* data,
                         size_t length, velora_io::abort_callback& abort);

// The total size of a leading tag at offset 0 (header, body, footer), or 0 when the file does
// not start with a plausible tag header.
void LeadingId3v2Size(stream_io::file& file, stream_io::t_filesize& size,
                      velora_io::abort_callback& abort);

// Padding written after the frames: total is the new tag without padding (header included),
// old_size what the file's current tag occupies (0 when none).
uint64_t ID3v2Padding(uint64_t total, uint64_t old_size, uint64_t requested_padding);

// Renders the tag with the process-wide ID3v2 version setting: 3 writes ID3v2.4, any other
// value ID3v2.3. Only kept frames carry frame flags: as found in their own version, in the
// other version's header form otherwise; a kept frame with a flag that has no form in the
// version written is left out and named in the engine's log. Throws pfc::exception_overflow for
// sizes the format cannot hold.
void WriteID3v2Tag(const TID3v2Tag& tag, stream_io::stream_writer& writer,
                   stream_io::t_filesize old_size, stream_io::t_filesize requested_padding,
                   velora_io::abort_callback& abort);

// The same with the version given: 4 renders ID3v2.4, anything else ID3v2.3.
void WriteID3v2TagVersion(const TID3v2Tag& tag, int major_version, stream_io::stream_writer& writer,
                          stream_io::t_filesize old_size, stream_io::t_filesize requested_padding,
                          velora_io::abort_callback& abort);

// Puts `tag_bytes` (possibly none) in place of the file's leading tag (or in front of the file
// when it has none). The new file is built beside the original in a stream_io::filetemp and
// swapped in with CommitTemporaryFile, so a failure at any point leaves the original intact and
// the file is never held in memory. The file must be open for writing; it is closed for the
// swap and opened again (read-write, locked) on the new content. Throws stream_io::exception_io
// when the swap fails (the original then stays, and is opened again).
void ReplaceLeadingId3v2Tag(stream_io::file_fs& file, const void* tag_bytes, size_t tag_size,
                            velora_io::abort_callback& abort);

// Removes the leading tag. A file that is nothing but the tag is emptied in place; a tag that
// claims more bytes than the file holds changes nothing; otherwise ReplaceLeadingId3v2Tag with
// no bytes. Throws stream_io::exception_io_object_not_seekable for a file that cannot seek and
// stream_io::exception_io_no_length for a file whose size is reported as 0.
void RemoveLeadingId3v2Tag(stream_io::file_fs& file, velora_io::abort_callback& abort);

// Lets tests put fault-injecting wrappers around the files ReplaceLeadingId3v2Tag reads from
// (is_temporary false) and writes to (true). An empty wrapper restores the plain files; the
// previous wrapper is returned.
namespace id3v2_codec_testing {
using file_wrapper = std::function<std::shared_ptr<stream_io::file>(
    std::shared_ptr<stream_io::file> file, bool is_temporary)>;
file_wrapper set_file_wrapper(file_wrapper wrapper);
}  // namespace id3v2_codec_testing
