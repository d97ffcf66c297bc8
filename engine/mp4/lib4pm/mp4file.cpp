/*
 * Builds the in-memory model of an MP4 file from a reader. scan_top_level walks the top-level
 * boxes and hands the movie box to parser_moov, which sends the movie header, tracks, "mvex" and
 * "udta" to their readers; parser_udta then sends the item list, chapter list, Nero block and
 * index map on. Mp4FileOpen afterwards applies fragment runs, settles durations, optionally reads
 * chapter tracks and merges the tag sources into `tags`, `covers` and `chapters`. The parsers
 * share the model by reference and consult its open_flags, so the flags must be stored before the
 * scan starts. The remaining methods are bounds-checked accessors that forward to the track and
 * sample-cursor functions.
 */
#include "mp4/lib4pm/mp4file.h"

#include <cmath>

#include "mp4/lib4pm/box.h"
#include "mp4/lib4pm/chapters.h"
#include "mp4/lib4pm/nero.h"

namespace lib4pm {

namespace {

class parser_udta : public parser {
public:
    explicit parser_udta(mp4file& model) : model_(model) {}
    // Only these four children are read; any other box inside "udta" is passed over.
    void run(stream_reader& reader, uint32_t type, uint64_t size) override {
        if (type == fourcc("meta"))
            model_.read_meta(reader, size);
        else if (type == fourcc("chpl"))
            read_chpl(model_, reader);
        else if (type == fourcc("tags"))
            read_nero_tags(model_, reader, size);
        else if (type == fourcc("indx"))
            read_index_map(model_, reader, size);
    }

private:
    mp4file& model_;
};

class parser_moov : public parser {
public:
    explicit parser_moov(mp4file& model) : model_(model) {}
    void run(stream_reader& reader, uint32_t type, uint64_t size) override {
        if (type == fourcc("mvhd")) {
            read_mvhd(reader);
        } else if (type == fourcc("trak")) {
            try {
                // Each track is read under the model's open flags, which decide which of its
                // tables are kept.
                model_.tracks.push_back(read_track(reader, size, model_.open_flags));
            } catch (const exception&) {
                // A track that cannot be read is left out; the others still count.
            }
        } else if (type == fourcc("mvex")) {
            parse_children(
                [this](stream_reader& r, uint32_t t, uint64_t) {
                    // Only the "trex" children of "mvex" are read; the rest of it is ignored.
                    if (t == fourcc("trex"))
                        read_trex(model_, r);
                },
                reader, size);
        } else if (type == fourcc("udta")) {
            // A new parser is made for each "udta", so a second one feeds the same model;
            // read_nero_tags itself deals with a repeated Nero block.
            parser_udta udta(model_);
            parse_children(udta, reader, size);
        }
    }

private:
    void read_mvhd(stream_reader& reader) {
        const uint8_t version = read_u8(reader);
        read_u24(reader);  // flags
        // Version 1 stores the two times and the duration as 64-bit values, version 0 as 32-bit;
        // the timescale is 32-bit in both. Any other version aborts the open.
        if (version == 1) {
            model_.creation_time = read_u64(reader);
            model_.modification_time = read_u64(reader);
            model_.timescale = read_u32(reader);
            model_.duration = read_u64(reader);
        } else if (version == 0) {
            model_.creation_time = read_u32(reader);
            model_.modification_time = read_u32(reader);
            model_.timescale = read_u32(reader);
            model_.duration = read_u32(reader);
        } else {
            throw exception("unknown mvhd version");
        }
    }

    mp4file& model_;
};

}  // namespace

// Adding half the timescale before the division rounds to the nearest unit: 1 at timescale 3 gives
// (10000000 + 1) / 3 = 3333333, and 44100 at 44100 gives exactly 10000000.
uint64_t to_100ns(uint64_t value, uint32_t timescale) {
    if (timescale == 0)
        throw exception_invalid_timescale();
    // 128-bit intermediate: value times 10^7 overflows 64 bits for long durations.
    const unsigned __int128 result =
        (static_cast<unsigned __int128>(value) * units_per_second + timescale / 2) / timescale;
    // A result that reaches unknown_total is clamped to one below it, so a real time never equals
    // the unknown marker.
    return result >= unknown_total ? unknown_total - 1 : static_cast<uint64_t>(result);
}

// scanned_size sums the header and payload sizes of every box whose header was read, up to the box
// where the scan stops.
void mp4file::scan_top_level(file_reader& reader, bool seekable) {
    scanned_size = 0;
    bool moov_seen = false;
    bool mdat_seen = false;
    bool stopped_at_mdat = false;
    box_header header;
    if (!BoxHeaderTryRead(reader, header_flag::trailing_tag_guard, header))
        throw exception("moov box not found");
    do {
        scanned_size += header.header_size + header.payload_size;
        // The box start, taken before its payload is consumed; for "moov" it becomes moov_offset.
        const uint64_t position = reader.get_position() - header.header_size;
        if (header.type == fourcc("mdat")) {
            mdat_seen = true;
            // Without seeking, the media data cannot be skipped, so the scan ends at the first
            // "mdat"; the open only succeeds if "moov" came before it.
            if (!seekable) {
                stopped_at_mdat = true;
                break;
            }
        }
        if (header.type == fourcc("moov")) {
            if (moov_seen)
                throw exception("duplicate moov box");
            moov_seen = true;
            moov_offset = position;
            moov_size = header.header_size + header.payload_size;
            // The whole payload is made available before parsing, and skip_rest consumes whatever
            // the parser left, so the next header is read exactly at the box end.
            reader.ensure_available(header.payload_size);
            stream_reader_atom moov(reader, header.payload_size);
            parser_moov p(*this);
            parse_children(p, moov, header.payload_size);
            skip_rest(moov);
        } else if (header.type == fourcc("moof")) {
            reader.ensure_available(header.payload_size);
            stream_reader_atom moof(reader, header.payload_size);
            read_moof(*this, moof, header.payload_size, position);
            skip_rest(moof);
        } else {
            // A box cut short behind the media data ends the scan quietly; before any "mdat" the
            // truncation propagates as an error.
            try {
                reader.skip_object(header.payload_size);
            } catch (const exception_truncation&) {
                if (!mdat_seen)
                    throw;
                break;  // the file ends inside a box behind the media data
            }
        }
    } while (BoxHeaderTryRead(reader, header_flag::trailing_tag_guard, header));

    if (moov_seen)
        return;
    // A non-seekable scan that stopped at "mdat" without having seen a movie box reports that the
    // movie box has to come first.
    if (stopped_at_mdat)
        throw exception("attempting to stream a non-optimized file");
    throw exception("moov box not found");
}

void mp4file::compute_durations() {
    if (timescale == 0)
        throw exception("invalid or missing mvhd data");
    for (const auto& track : tracks) finish_track(*track);
    // When the movie header gives no duration, the first track with a known, non-zero media
    // duration and timescale supplies it, converted to the movie timescale and rounded: 441000 at
    // 44100 becomes 6000 at timescale 600.
    if (duration == 0) {
        for (const auto& track : tracks) {
            if (track->media_duration == 0 || track->media_duration == unknown_duration ||
                track->media_timescale == 0)
                continue;
            duration = static_cast<uint64_t>(std::floor(static_cast<double>(track->media_duration) *
                                                            timescale / track->media_timescale +
                                                        0.5));
            break;
        }
    }
    if (duration == 0)
        throw exception("could not determine file duration");
}

void mp4file::Mp4FileOpen(file_reader& reader, bool seekable, uint32_t flags) {
    // file_size is stored before the scan because the readers bound their allocations by it; the
    // steps after the scan need the full track list and fragment runs.
    if (seekable)
        reader.seek(0);
    write_options[0] = write_options[1] = 0;
    open_flags = flags;
    file_size = reader.get_size();
    scan_top_level(reader, seekable);
    apply_fragment_runs(*this);
    compute_durations();
    // Chapter samples can only be located with the chunk tables.
    if (seekable && (flags & open_flag::sample_locations))
        read_chapter_tracks(*this, reader);
    merge_tags_and_chapters();
}

// The Nero fields are assigned after the item list's. For covers, a non-empty Nero list is taken
// in preference to the item list's.
void mp4file::merge_tags_and_chapters() {
    tags.clear();
    if (ilst.present)
        tag_map_assign(tags, ilst.tags);
    if (nero.present)
        tag_map_assign(tags, nero.fields);
    covers.clear();
    if (nero.present && !nero.covers.empty())
        covers = nero.covers;
    else if (ilst.present && !ilst.covers.empty())
        covers = ilst.covers;
    build_chapter_list(*this);
}

void mp4file::clear() {
    covers.clear();
    tracks.clear();
    chapters.clear();
    chapters_from_track.clear();
    chapters_from_chpl.clear();
    ilst.reset();
    nero.fields.clear();
    nero.chapters.clear();
    moov_offset = moov_size = scanned_size = 0;
    timescale = 0;
    duration = 0;
}

const mp4track& mp4file::track_at(size_t index) const {
    if (index >= tracks.size())
        throw exception_out_of_range();
    return *tracks[index];
}

track_info mp4file::get_track_info(size_t index) const {
    return lib4pm::get_track_info(track_at(index));
}

double mp4file::get_chapter_start(size_t index) const {
    if (index >= chapters.items.size())
        throw exception_out_of_range();
    return static_cast<double>(chapters.items[index].start) / units_per_second;
}

double mp4file::get_chapter_end(size_t index) const {
    // A chapter ends where the next one starts; the last one ends at the list total, which must be
    // known.
    if (index + 1 < chapters.items.size())
        return static_cast<double>(chapters.items[index + 1].start) / units_per_second;
    if (chapters.total == unknown_total)
        throw exception("Incomplete chapter information");
    return static_cast<double>(chapters.total) / units_per_second;
}

const tag_map& mp4file::get_chapter_tags(size_t index) const {
    if (index >= chapters.items.size())
        throw exception_out_of_range();
    return chapters.items[index].tags;
}

void mp4file::set_chapter_tags(size_t index, const tag_map& map) {
    if (index >= chapters.items.size())
        throw exception_out_of_range();
    // Assigning a map to itself is skipped, as in set_tags.
    if (&chapters.items[index].tags != &map)
        chapters.items[index].tags = map;
}

void mp4file::set_tags(const tag_map& map) {
    if (&tags != &map)
        tags = map;
}

void mp4file::init_sample_cursor(sample_cursor& cursor, size_t track_index) const {
    lib4pm::init_sample_cursor(cursor, track_at(track_index), track_index);
}

uint64_t mp4file::seek_sample_cursor(sample_cursor& cursor, uint64_t sample) const {
    return lib4pm::seek_sample_cursor(track_at(cursor.track), cursor, sample);
}

bool mp4file::advance_sample_cursor(sample_cursor& cursor) const {
    return lib4pm::advance_sample_cursor(track_at(cursor.track), cursor);
}

sample_info mp4file::get_sample_info(const sample_cursor& cursor) const {
    return lib4pm::get_sample_info(track_at(cursor.track), cursor);
}

}  // namespace lib4pm
