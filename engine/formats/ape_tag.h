// APE tags at the end of a file, in front of an optional Lyrics3v2 block and ID3v1 tag.
// APEv2 and APEv1 tags are read; APEv2 is written. Text items become meta fields; binary items
// become covers (when the key names a picture and the value holds an image) or binary items;
// external-reference items stay in the file only.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "core/abort_callback.h"
#include "core/metadata.h"
#include "core/payload_store.h"
#include "core/stream_io.h"

namespace ape_tag {

inline constexpr size_t kHeaderSize = 32;  // header and footer alike
inline constexpr uint32_t kVersion1 = 1000;
inline constexpr uint32_t kVersion2 = 2000;
inline constexpr uint32_t kFlagHasHeader = 0x80000000u;
inline constexpr uint32_t kFlagIsHeader = 0x20000000u;
// A larger value marks the tag as damaged on reading.
inline constexpr uint32_t kMaxValueSize = 0x1000000;
// Item types (bits 1 and 2 of the item flags). Types 2 (external reference) and 3 (reserved)
// are no fields: the writer keeps such items as they are.
inline constexpr uint32_t kItemText = 0;
inline constexpr uint32_t kItemBinary = 1;

// Picture keys and the ID3v2 picture type each stands for. Types 6 and 8 have two keys (both
// read, the first written); types 1 and 17 have none.
struct cover_key {
    std::string_view key;
    uint64_t type;
};
inline constexpr std::array<cover_key, 21> kCoverKeys = {{
    {"Cover Art (Front)", 3},
    {"Cover Art (Back)", 4},
    {"Cover Art (Other)", 0},
    {"Cover Art (Icon)", 2},
    {"Cover Art (Leaflet)", 5},
    {"Cover Art (Media)", 6},
    {"Cover Art (Disc)", 6},
    {"Cover Art (Lead Artist)", 7},
    {"Cover Art (Artist)", 8},
    {"Artist Picture", 8},
    {"Cover Art (Conductor)", 9},
    {"Cover Art (Band)", 10},
    {"Cover Art (Composer)", 11},
    {"Cover Art (Lyricist)", 12},
    {"Cover Art (Recording Location)", 13},
    {"Cover Art (During Recording)", 14},
    {"Cover Art (During Performance)", 15},
    {"Cover Art (Video Capture)", 16},
    {"Cover Art (Illustration)", 18},
    {"Cover Art (Band Logotype)", 19},
    {"Cover Art (Publisher Logotype)", 20},
}};

// An item as the tag stores it.
struct item {
    std::string key;
    uint32_t flags = 0;
    std::vector<uint8_t> value;
};

// The items of the file's APE tag (the one PlaceAPEv2 replaces) that a write merges the record
// into: its text and external-reference items in tag order (an APEv1 tag's items as APEv2 text
// items, each value up to its first NUL). None when the file has no APE tag or its item list is
// damaged.
std::vector<item> ReadKeptItems(stream_io::file& file, velora_io::abort_callback& abort);

// The bytes of the APE tag that ends at offset `end`: its items and footer, and the header in front
// of them when one is there (a header that the footer announces but that is missing is not
// counted, so that no byte in front of the tag is taken for it). 0 when no APEv1 or APEv2 footer
// with a size that fits the file ends there, or when an unannounced header of another version
// stands in front of the items.
uint64_t TagSizeEndingAt(stream_io::file& file, uint64_t end, velora_io::abort_callback& abort);

// Whether strict readers accept the key: 2 to 255 bytes of 0x20 to 0x7E, and none of "ID3",
// "TAG", "OggS", "MP+" (without regard to case).
bool IsValidKey(std::string_view key);

}  // namespace ape_tag

// A record that cannot be written as an APEv2 tag: a key that readers reject, or a binary item
// or cover whose payload is not in the store. Nothing has been written when it is thrown.
class exception_ape_item : public std::exception {
public:
    const char* what() const noexcept override { return "APE tag item cannot be written"; }
};

// Recognises an APE tag that ends `trailing` bytes before the end of the file. When the mask
// contains 8 or 32 the record's fields, covers and binary items are replaced by its items
// (covers and binary items only when a store is given). Updates "tag", "tag_read",
// "tag_size_appended" and `trailing`; a damaged item list sets "tag" to "!BAD APE2".
void ReadAPETag(stream_io::file& file, meta_data::IMetaData_v2& meta, uint64_t& trailing,
                int64_t mask, meta_data::IMetaDataStore* store, velora_io::abort_callback& abort);

// The complete APEv2 tag (header, items, footer) for the record, whose field mappings the caller
// has applied, over the tag's old items (ReadKeptItems): the record's fields merged into the old
// text items (an untouched item stays as it is, in its place; a changed field takes its first
// item's place and key), external-reference items kept unless the record writes a field of
// their key, then the binary items and covers. Throws exception_ape_item or
// pfc::exception_overflow before anything is written.
std::vector<uint8_t> RenderAPEv2(const meta_data::IMetaData_v2& meta,
                                 meta_data::IMetaDataStore& store,
                                 const std::vector<ape_tag::item>& old_items);

// Puts a rendered tag in place of the file's APE tag (or in front of its Lyrics3v2 block and
// ID3v1 tag when it has none), keeping those trailing bytes as they are.
void PlaceAPEv2(stream_io::file& file, const std::vector<uint8_t>& tag,
                velora_io::abort_callback& abort);

// RenderAPEv2 over the file's kept items, then PlaceAPEv2.
void WriteAPEv2(stream_io::file& file, const meta_data::IMetaData_v2& meta,
                meta_data::IMetaDataStore& store, velora_io::abort_callback& abort);

// Cuts the APE tag and everything behind it. With preserve_id3v1, an ID3v1 tag that was there is
// written again with the same values (a Lyrics3v2 block is not kept).
void RemoveAPETag(stream_io::file& file, bool preserve_id3v1, velora_io::abort_callback& abort);
