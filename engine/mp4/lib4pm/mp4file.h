// The in-memory model of one MP4 file: where its movie box lies, the movie header, the tracks,
// the tags (item list and Nero block), the covers and the chapter list.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mp4/lib4pm/box.h"
#include "mp4/lib4pm/readers.h"
#include "mp4/lib4pm/sample_table.h"
#include "mp4/lib4pm/tag_map.h"
#include "mp4/lib4pm/track.h"

namespace lib4pm {

// What Mp4FileOpen reads (bits of mp4file::open_flags).
namespace open_flag {
// Sample locations: "stsc", "stco", "co64", "stss", and "ctts" of video tracks.
inline constexpr uint32_t sample_locations = 1;
// Item-list items, Nero fields and "indx".
inline constexpr uint32_t tags = 2;
// Covers of the item list and the Nero block.
inline constexpr uint32_t covers = 8;
// Audio sample descriptions and the sample tables of audio tracks.
inline constexpr uint32_t audio = 16;
// Video sample descriptions and the sample tables of video tracks.
inline constexpr uint32_t video = 32;
// Item-list items the reader does not recognise are kept raw.
inline constexpr uint32_t raw_items = 64;
// Without 16 or 32: the sample descriptions and the time-to-sample tables of audio and video
// tracks are still read, so that durations and gapless times are known to a tag-only open.
inline constexpr uint32_t timing = 128;
// Every item box of the item list is kept whole, in file order, with the fields it gives
// (mp4file::ilst.layout), so that a write can copy the items it does not change.
inline constexpr uint32_t item_layout = 256;
// Everything a reader needs: all but the item layout, which only a writer asks for.
inline constexpr uint32_t all = 0xFFFFFFFFu & ~item_layout;
}  // namespace open_flag

// The most entries a "chpl" box may hold: the reader refuses more, so the writer never makes
// more (the chapters of a longer chapter track stay in that track).
inline constexpr uint32_t max_chpl_chapters = 1024;

// 100-nanosecond units per second.
inline constexpr uint64_t units_per_second = 10000000;
// A chapter-list total that is not known.
inline constexpr uint64_t unknown_total = ~uint64_t{0};

struct chapter {
    tag_map tags;
    uint64_t start = 0;  // 100-nanosecond units
};

struct chapter_list {
    std::vector<chapter> items;
    uint64_t total = unknown_total;  // 100-nanosecond units
    void clear() {
        items.clear();
        total = unknown_total;
    }
};

// One item box of the file's item list.
struct ilst_item {
    uint32_t type = 0;
    std::vector<uint8_t> box;  // header and payload as the file holds them
    // Whether the reader took fields from it; an unknown item is always written as it is.
    bool recognised = false;
    // The fields it gives, under the names the item-list writer takes (a caller that renames
    // fields between reading and writing puts its own names here).
    tag_map fields;
    // A freeform item's name as the file spells it when it is not UTF-8 (its field is named by
    // the Latin-1 reading); empty otherwise. The item rebuilt for a new value keeps these bytes
    // while its field keeps the name read.
    std::string name_bytes;
};

// The item list ("moov"/"udta"/"meta"/"ilst").
struct ilst_block {
    bool present = false;
    tag_map tags;
    std::vector<cover_entry> covers;
    std::vector<raw_item> raw_items;
    // The file's items in file order (read with open_flag::item_layout). When there are any,
    // the writer keeps each item whose fields `tags` still holds unchanged, byte for byte and in
    // its place, and the unknown items among them stand for `raw_items`.
    std::vector<ilst_item> layout;
    void reset() {
        present = false;
        tags.clear();
        covers.clear();
        raw_items.clear();
        layout.clear();
    }
};

// The Nero tag block ("moov"/"udta"/"tags").
struct nero_block {
    tag_map fields;
    std::vector<cover_entry> covers;
    std::map<uint32_t, tag_map> chapters;  // by chapter index, counting from 0
    bool present = false;
};

struct index_entry {
    uint64_t key = 0;
    std::vector<uint64_t> values;
};

class mp4file {
public:
    mp4file() = default;

    // Fills the model from the reader; raises a lib4pm::exception on failure.
    void Mp4FileOpen(file_reader& reader, bool seekable, uint32_t flags);
    void clear();

    size_t get_track_count() const { return tracks.size(); }
    uint32_t get_track_kind(size_t index) const { return track_at(index).kind; }
    track_info get_track_info(size_t index) const;
    uint32_t get_track_object_type(size_t index) const { return track_at(index).object_type; }
    const std::string& get_track_compressor_name(size_t index) const {
        return track_at(index).compressor_name;
    }
    const mp4track& track_at(size_t index) const;

    size_t get_chapter_count() const { return chapters.items.size(); }
    double get_chapter_start(size_t index) const;
    double get_chapter_end(size_t index) const;
    const tag_map& get_chapter_tags(size_t index) const;
    void set_chapter_tags(size_t index, const tag_map& map);
    const tag_map& get_tags() const { return tags; }
    void set_tags(const tag_map& map);
    bool has_nero_tags() const { return nero.present; }
    // 1 (item list) when the file has one chapter, else 3 (item list and Nero block).
    uint32_t default_write_mask() const { return chapters.items.size() == 1 ? 1 : 3; }

    void init_sample_cursor(sample_cursor& cursor, size_t track_index) const;
    uint64_t seek_sample_cursor(sample_cursor& cursor, uint64_t sample) const;
    bool advance_sample_cursor(sample_cursor& cursor) const;
    sample_info get_sample_info(const sample_cursor& cursor) const;

    // Readers of the "udta" children (item list, Part of the tag state).
    void read_meta(stream_reader& reader, uint64_t size);
    void read_ilst(stream_reader& reader, uint64_t size);
    // Replaces the cover list with the pictures of one "covr" item.
    static void read_covr(stream_reader& reader, uint64_t size, std::vector<cover_entry>& covers);

    // Merges the item list and the Nero block into `tags` and `covers` and builds `chapters`.
    // Mp4FileOpen ends with it; the tag writer runs it again after a write.
    void merge_tags_and_chapters();

    uint32_t open_flags = 0;
    uint64_t moov_offset = 0;
    uint64_t moov_size = 0;
    uint64_t scanned_size = 0;
    uint64_t modification_time = 0;
    uint64_t creation_time = 0;
    uint32_t timescale = 0;
    uint64_t duration = 0;
    std::vector<std::shared_ptr<mp4track>> tracks;
    std::vector<trex_record> trex_list;
    std::map<uint32_t, std::vector<fragment_run>> fragment_runs;
    // Samples in fragment_runs, all tracks together.
    uint64_t fragment_samples = 0;
    chapter_list chapters;
    tag_map tags;
    std::vector<cover_entry> covers;
    ilst_block ilst;
    chapter_list chapters_from_track;
    chapter_list chapters_from_chpl;
    std::vector<index_entry> index_map;
    nero_block nero;
    uint8_t write_options[2] = {0, 0};
    // Size of the file being opened; bounds what damaged counts may make the model allocate.
    uint64_t file_size = 0;

private:
    void read_ilst_item(stream_reader_memcache& cache, uint32_t type, uint64_t size);
    // With open_flag::item_layout: the item is read as above and kept whole in the layout.
    void read_ilst_item_kept(stream_reader_atom& item, const box_header& header);
    void scan_top_level(file_reader& reader, bool seekable);
    void compute_durations();
};

// A value in units of a time scale, in 100-nanosecond units, rounded to the nearest unit.
uint64_t to_100ns(uint64_t value, uint32_t timescale);

}  // namespace lib4pm
