// The Ogg comment-packet updater: replaces the comment header packet of the first logical stream
// (link) of an Ogg file by one built from a tag record, and leaves every other byte as it was
// wherever the page layout allows.
//
// A small strategy object names the packet to rebuild and its magic. When the rebuilt header
// pages have exactly the length and page count of the old ones they are written over them (a
// staged edit that puts the old bytes back should the write fail half-way). Otherwise a complete
// new file is built beside the original (the new first link in memory up to a limit, else
// straight in the temporary file; the pages after the headers renumbered when their count
// changed) and put in the original's place by CommitTemporaryFile. A failure at any point leaves
// the original as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/abort_callback.h"
#include "core/metadata.h"
#include "core/payload_store.h"
#include "core/stream_io.h"

namespace ogg_updater {

// Bits of a packet action.
inline constexpr unsigned kActionDone = 1;     // no further packet is offered
inline constexpr unsigned kActionFlush = 2;    // force the output pages out after this packet
inline constexpr unsigned kActionRebuild = 4;  // replace the packet by one built from the record

// Room policy of a rebuilt comment packet: a new packet that is shorter than the old one by at
// most kPaddingRoom bytes is padded back to the old length (so the page layout repeats and the
// write stays in place); any other gets kAddedPadding zero bytes for later edits.
inline constexpr std::size_t kPaddingRoom = 16384;
inline constexpr std::size_t kAddedPadding = 2048;
// A rebuilt first link up to this size is assembled in memory.
inline constexpr stream_io::t_filesize kInMemoryLinkLimit = 0x1000000;

// A record field whose name cannot stand before the "=" of a comment entry (it holds "=" or a
// byte outside 0x20 to 0x7D) would read back as another field: such a record is not written.
class exception_invalid_field_name : public std::exception {
public:
    const char* what() const noexcept override {
        return "Field name cannot be written as a Vorbis comment";
    }
};

// Throws exception_invalid_field_name when a field name of the record is not a valid Vorbis
// comment name.
void CheckFieldNames(const meta_data::IMetaData_v2& record);

}  // namespace ogg_updater

// The magic of a comment packet and whether the framing byte 1 follows the entries.
struct TCommentMagic {
    std::string_view magic;
    bool framing = false;
};

// The comment list of the Ogg handlers, both ways. (The Vorbis writer's translation units use
// libvorbis, whose comment structure is named like the engine's vorbis_comment namespace, so
// they reach the comment rules through these functions.)
namespace ogg_updater {

TCommentMagic VorbisCommentMagic();  // the byte 3, "vorbis", framing byte
TCommentMagic OpusCommentMagic();    // "OpusTags", no framing byte

// Reads comment entries into the record: fields, and "METADATA_BLOCK_PICTURE" entries as covers
// into the store (one that does not decode stays a field). Returns the sum of the entry lengths.
std::uint64_t ReadCommentEntries(const std::vector<std::string_view>& entries,
                                 meta_data::IMetaData_v2& record,
                                 meta_data::IMetaDataCoverStore& store);

// The entries for a record over the packet's old entries: the fields merged into them and the
// covers (see vorbis_comment::OggEntries). Throws exception_invalid_field_name (checked
// first), and vorbis_comment::exception_cover_payload_missing for a cover whose payload the
// store does not hold.
std::vector<std::string> RecordEntries(const std::vector<std::string_view>& old_entries,
                                       const meta_data::IMetaData_v2& record,
                                       const meta_data::IMetaDataCoverStore& store);

// A comment header packet without padding: magic, vendor, entry count, entries and, when the
// magic asks for it, the framing byte.
std::vector<std::uint8_t> BuildCommentPacket(const TCommentMagic& magic, std::string_view vendor,
                                             const std::vector<std::string>& entries);

struct TCommentHeader {
    std::string vendor;
    std::vector<std::string> entries;
};

// A Vorbis comment header packet as libvorbis accepts it (packet type 3, "vorbis", vendor and
// entries, then a set framing bit); nothing when it is not acceptable.
std::optional<TCommentHeader> ParseVorbisCommentHeader(const std::uint8_t* packet,
                                                       std::size_t size);

}  // namespace ogg_updater

class ogg_tag_updater {
public:
    virtual ~ogg_tag_updater() = default;
    // Offered every packet of the first link until it answers done. May replace the packet's
    // bytes; returns the done and flush bits.
    virtual unsigned process(const meta_data::IMetaData_v2& record,
                             const meta_data::IMetaDataCoverStore& store,
                             std::uint64_t packet_number, std::int64_t granule_position,
                             std::vector<std::uint8_t>& packet) = 0;
};

// Rebuilds the packets that packet_action marks: the old vendor text is kept, the entries come
// from the record merged into the old packet's entries (RecordEntries), and the packet is padded
// by the room policy above.
class ogg_tag_updater_v2 : public ogg_tag_updater {
public:
    unsigned process(const meta_data::IMetaData_v2& record,
                     const meta_data::IMetaDataCoverStore& store, std::uint64_t packet_number,
                     std::int64_t granule_position, std::vector<std::uint8_t>& packet) override;
    virtual unsigned packet_action(std::uint64_t packet_number, std::int64_t granule_position,
                                   const std::uint8_t* bytes, std::size_t size) = 0;
    virtual TCommentMagic comment_magic() = 0;
};

// OpusTags: packet 1 is rebuilt and ends the header pass. A stream whose packet 0 is not an
// OpusHead identification header is refused (stream_io::exception_io_data).
class ogg_tag_updater_opus final : public ogg_tag_updater_v2 {
public:
    unsigned packet_action(std::uint64_t packet_number, std::int64_t granule_position,
                           const std::uint8_t* bytes, std::size_t size) override;
    TCommentMagic comment_magic() override;
};

// One logical stream of a chained Ogg file: a contiguous byte range.
struct TOggLink {
    stream_io::t_filesize offset = 0;
    stream_io::t_filesize size = 0;
};

class OggTagUpdaterCore {
public:
    static constexpr int open_mode_seekable = 1;

    // How the last run changed the file (for tests and diagnostics).
    enum class outcome { nothing, in_place, rebuilt_in_memory, rebuilt_in_file };

    OggTagUpdaterCore() = default;
    OggTagUpdaterCore(const OggTagUpdaterCore&) = delete;
    OggTagUpdaterCore& operator=(const OggTagUpdaterCore&) = delete;

    // Takes the file to edit and finds its links. Mode 1 demands a seekable file
    // (stream_io::exception_io_object_not_seekable). A file without any Ogg page, or whose last
    // page cannot be found, throws stream_io::exception_io_data.
    void open(std::shared_ptr<stream_io::file> file, int mode, velora_io::abort_callback& abort);

    // Rebuilds the comment packet of the first link from the record. path names the file and
    // is used only for the temporary file and the replacement. Every failure throws; the file
    // is then as it was (only when the final replacement fails does the complete new file stay
    // beside it, for the user).
    void run(const char* path, const meta_data::IMetaData_v2& record, ogg_tag_updater& updater,
             const meta_data::IMetaDataCoverStore& store, velora_io::abort_callback& abort);

    const std::vector<TOggLink>& links() const { return links_; }
    outcome last_outcome() const { return outcome_; }
    // Tests lower the in-memory limit to reach both rebuild paths with small files.
    void set_in_memory_link_limit(stream_io::t_filesize limit) { in_memory_limit_ = limit; }

private:
    struct header_pass;
    void rebuild(const char* path, const header_pass& pass, velora_io::abort_callback& abort);

    std::shared_ptr<stream_io::file> file_;
    std::vector<TOggLink> links_;
    stream_io::t_filesize in_memory_limit_ = ogg_updater::kInMemoryLinkLimit;
    outcome outcome_ = outcome::nothing;
};

// Tests wrap the files that the Ogg and Opus handlers and the updater open (to inject faults);
// the default uses them as they are. Returns the previous wrapper; an empty one restores the
// default.
namespace ogg_file_testing {
enum class file_role {
    read,       // a file opened by a reader
    target,     // the file being written (opened read-write and locked)
    temporary,  // the temporary file that receives a rebuilt file
};
using file_wrapper =
    std::function<std::shared_ptr<stream_io::file>(std::shared_ptr<stream_io::file>, file_role)>;
file_wrapper set_file_wrapper(file_wrapper wrapper);
// The file to use for I/O on `opened`: the wrapped one while a wrapper is set.
std::shared_ptr<stream_io::file> wrap(std::shared_ptr<stream_io::file> opened, file_role role);
}  // namespace ogg_file_testing
