// Vorbis comments and the tag record: comment entries (NAME=value) to record fields and back,
// picture blocks (the FLAC PICTURE body, also carried base64-encoded in "METADATA_BLOCK_PICTURE"
// entries of Ogg streams) to covers and back, and the comment header packet of Ogg streams.
//
// Plain functions over entry lists and byte buffers: the FLAC handler feeds them what libFLAC
// parsed, the Ogg handlers what they took from the stream. Nothing here touches a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/metadata.h"
#include "core/payload_store.h"

namespace vorbis_comment {

// Where the comments live decides how covers travel: FLAC files carry them in PICTURE blocks
// (a "METADATA_BLOCK_PICTURE" entry is an ordinary field there), Ogg streams as such entries.
enum class container { flac, ogg };

inline constexpr char kPictureEntryName[] = "METADATA_BLOCK_PICTURE";
// Pictures with less image data than this are ignored on reading.
inline constexpr std::size_t kMinPictureDataSize = 11;
// Magic of the comment header packets.
inline constexpr std::string_view kVorbisMagic{"\x03vorbis", 7};
inline constexpr std::string_view kOpusMagic{"OpusTags", 8};

// The body of a picture block. All integers are 32-bit unsigned big-endian on the wire.
struct TPictureBlock {
    std::uint32_t type = 3;  // ID3v2 picture type
    std::string mime_type;
    std::string description;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    std::uint32_t colors = 0;
    std::vector<std::uint8_t> data;
};

// A cover that the record names but whose payload the store does not hold. Thrown before
// anything is written.
class exception_cover_payload_missing : public std::exception {
public:
    const char* what() const noexcept override {
        return "Cover data is missing from the payload store";
    }
};

// ---- Reading ----

// Parses a picture block. Every integer must be present in full and every declared length must
// fit in what remains; otherwise stream_io::exception_io_data_truncation is thrown (nothing is
// allocated from a declared length before it has been checked).
TPictureBlock ParsePictureBlock(const void* bytes, std::size_t size);
// The same, reusing the block's buffer for the picture data.
TPictureBlock ParsePictureBlock(std::vector<std::uint8_t>&& block);

// Adds the picture to the record as a cover, its payload pooled in the store, when it holds at
// least kMinPictureDataSize bytes of image data. The MIME type and description are set when not
// empty. True when a cover was added.
bool AddPictureCover(const TPictureBlock& picture, meta_data::IMetaData_v2& record,
                     meta_data::IMetaDataCoverStore& store);
// The same, taking over the picture's data instead of copying it.
bool AddPictureCover(TPictureBlock&& picture, meta_data::IMetaData_v2& record,
                     meta_data::IMetaDataCoverStore& store);

enum class entry_result { field, cover, skipped };

// Reads one comment entry (its bytes exactly as stored, zero bytes allowed) into the record.
// Entries without "=" are skipped; so are entries whose name or value (each up to its first zero
// byte) is not valid UTF-8. In Ogg streams a "METADATA_BLOCK_PICTURE" entry (name without regard
// to case, up to its first zero byte) is base64-decoded into a cover when a store is given
// (skipped without one; a picture with less data than kMinPictureDataSize is skipped too). One
// that does not decode into a whole picture block is logged and kept as a field of the name it
// has in the file, which the writers write back unchanged. Every other entry adds its value to
// the field of its name (MetaAdd).
entry_result ReadEntry(std::string_view entry, container kind, meta_data::IMetaData_v2& record,
                       meta_data::IMetaDataCoverStore* store);

// ---- Writing ----

// Whether a field name can stand before the "=" of an entry: bytes 0x20 to 0x7D other than "="
// (the rule of the Vorbis comment format, which libFLAC enforces). A name holding "=" would be
// read back as a different field.
bool IsValidFieldName(std::string_view name);
// The first field name of the record, as its write mappings make it, that IsValidFieldName
// refuses; none when every name can stand in an entry.
std::optional<std::string> FirstInvalidFieldName(const meta_data::IMetaData_v2& record);

// One "NAME=value" entry per field value, in record order, the name as stored. Information
// fields, covers and binary items are not included.
std::vector<std::string> FieldEntries(const meta_data::IMetaData_v2& record);

// The entries for the record (its write mappings applied) over the entries the tag holds now:
// the old entries that ReadEntry takes as fields are merged with the record's fields by
// field_merge::Merge (an untouched entry stays as it is, in its place; a changed field takes its
// first entry's place and spelling), one "NAME=value" entry per new value. Old entries that
// ReadEntry skips or reads as covers are left out. Covers and binary items are not included.
std::vector<std::string> MergedFieldEntries(const std::vector<std::string_view>& old_entries,
                                            container kind, const meta_data::IMetaData_v2& record);

// The picture block for a cover: its type, MIME type and description, the width, height and
// colour depth that the picture's header gives (zeros when it cannot be measured), colour count
// zero, and the payload that the store holds for its MD5. Throws exception_cover_payload_missing
// when the store holds none.
TPictureBlock CoverPicture(const meta_data::IMetaDataCover& cover,
                           const meta_data::IMetaDataCoverStore& store);

// The picture block's bytes.
std::vector<std::uint8_t> RenderPictureBlock(const TPictureBlock& picture);

// "METADATA_BLOCK_PICTURE=" and the base64 text (with "=" padding) of the rendered block.
std::string PictureEntry(const TPictureBlock& picture);

// The entries of an Ogg comment packet that holds old_entries now: MergedFieldEntries and the
// covers. When the record's covers are, in order, the pictures of the old picture entries (same
// type, MIME type, description and data), those entries stay as they are in their places;
// otherwise they go and one picture entry per cover follows the fields, in cover order. Throws
// exception_cover_payload_missing for a cover whose payload is not in the store.
std::vector<std::string> OggEntries(const std::vector<std::string_view>& old_entries,
                                    const meta_data::IMetaData_v2& record,
                                    const meta_data::IMetaDataCoverStore& store);

// ---- Comment header packets (Ogg) ----

struct TCommentPacket {
    std::string vendor;
    std::vector<std::string> entries;
};

// Parses a comment header packet after its magic (magic_length bytes, not compared): vendor,
// entry count and entries. Trailing bytes (framing, padding) are ignored. A length or count that
// runs past the end throws stream_io::exception_io_data_truncation.
TCommentPacket ParseCommentPacket(const void* packet, std::size_t size, std::size_t magic_length);

// Builds a comment header packet: the magic, vendor, entry count, entries and, with framing
// (Vorbis), the byte 1. No padding. A length or count beyond 32 bits throws
// pfc::exception_overflow.
std::vector<std::uint8_t> BuildCommentPacket(std::string_view magic, std::string_view vendor,
                                             const std::vector<std::string>& entries, bool framing);

}  // namespace vorbis_comment
