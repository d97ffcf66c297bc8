/*
 * Gathers chapters from a Nero "chpl" list and from chapter tracks, then combines them with the
 * file's tags and playing range into model.chapters, which the handler reports as subsongs.
 * read_chpl and read_chapter_tracks fill the two source lists while the file is parsed.
 * build_chapter_list copies model.tags, the item list and the Nero fields into every chapter, so
 * it has to run after both sources and the tags are in the model. The range comes from the iTunes
 * gapless tag when it reads, else from the audio tracks, else from the movie duration.
 */
#include "mp4/lib4pm/chapters.h"

#include <limits>
#include <string>
#include <vector>

#include "mp4/lib4pm/mp4file.h"
#include "mp4/lib4pm/text.h"

namespace lib4pm {

namespace {

// Added to the gapless delay and end when the first audio track counts as SBR.
constexpr uint32_t kSbrDelay = 481;
// Every chapter of the list carries a copy of the file's tags; the copies for the chapters of a
// chapter track may take this many bytes together.
constexpr uint64_t kMaxChapterTagCopies = uint64_t{256} << 20;

// The bytes of the names and values of a map.
uint64_t tag_bytes(const tag_map& map) {
    // Counts only the text of names and values, with no per-entry overhead.
    uint64_t bytes = 0;
    for (const auto& [name, entry] : map) {
        bytes += name.size();
        for (const std::string& value : entry.values) bytes += value.size();
    }
    return bytes;
}

// Reads one text sample of a chapter track: a 16-bit length and UTF-8 or UTF-16 text.
std::string chapter_title(const std::vector<uint8_t>& sample) {
    stream_reader_mem reader(sample.data(), sample.size());
    const uint16_t length = read_u16(reader);
    // The 2-byte length has been read; this checks that the text fits in the sample, so the
    // indexes below stay inside it.
    reader.ensure_available(length);
    const uint8_t* text = sample.data() + 2;
    // A leading FE FF marks big-endian UTF-16 and FF FE little-endian, and the mark is left out of
    // the title. There are length / 2 - 1 units, so an odd last byte is dropped: length 7 gives 2
    // units from text bytes 2 to 5.
    if (length >= 2 && (text[0] == 0xFE && text[1] == 0xFF)) {
        std::vector<uint16_t> units(length / 2 - 1);
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<uint16_t>((text[2 + 2 * i] << 8) | text[3 + 2 * i]);
        return utf16_to_utf8(units.data(), units.size());
    }
    if (length >= 2 && (text[0] == 0xFF && text[1] == 0xFE)) {
        std::vector<uint16_t> units(length / 2 - 1);
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<uint16_t>(text[2 + 2 * i] | (text[3 + 2 * i] << 8));
        return utf16_to_utf8(units.data(), units.size());
    }
    // Any other text is taken byte for byte, with no check that it is UTF-8.
    return std::string(reinterpret_cast<const char*>(text), length);
}

// Reads every sample of one chapter track; raises a lib4pm::exception when one fails.
std::vector<chapter> read_chapter_track(const mp4file& model, file_reader& reader,
                                        size_t track_index) {
    std::vector<chapter> list;
    sample_cursor cursor;
    model.init_sample_cursor(cursor, track_index);
    std::vector<uint8_t> bytes;
    uint64_t total_size = 0;
    // Every chapter will carry a copy of both tag maps; the 1 makes even empty tags count. With 1
    // MiB of tag text, copy_size is 1048577, and the check below lets 255 chapters through and
    // refuses the 256th, whose copies would pass 256 MiB.
    const uint64_t copy_size = 1 + tag_bytes(model.ilst.tags) + tag_bytes(model.nero.fields);
    do {
        const sample_info info = model.get_sample_info(cursor);
        if (info.size == 0)
            throw exception("empty chapter sample");
        if (info.size > max_chapter_sample_size)
            throw exception("chapter sample too big");
        // The samples lie apart in the file, so together they are no larger than it. Tables that
        // name the same bytes again and again would otherwise make every chapter a copy of them.
        total_size += info.size;
        if (total_size > model.file_size)
            throw exception("chapter samples larger than the file");
        if (list.size() >= max_track_chapters)
            throw exception("too many chapters");
        // A small file can claim tens of thousands of chapters next to large tags.
        if ((list.size() + 1) * copy_size > kMaxChapterTagCopies)
            throw exception("too many chapters for the size of the tags");
        reader.seek(info.offset);
        // A sample running past the file raises here, and the whole track then fails in
        // read_chapter_tracks.
        reader.ensure_available(info.size);
        bytes.resize(info.size);
        reader.read_object(bytes.data(), bytes.size());
        chapter item;
        // The start comes from the sample's presentation time in its own time scale. Only the
        // title is read from the sample, and an empty one leaves the chapter untitled.
        item.start = to_100ns(info.presentation_time, info.timescale);
        const std::string title = chapter_title(bytes);
        if (!title.empty())
            item.tags.set_single("title", title, kind_tag);
        list.push_back(std::move(item));
    } while (model.advance_sample_cursor(cursor));
    return list;
}

uint64_t hex_word(const std::string& word) {
    uint64_t value = 0;
    // A character that is not a hex digit counts as digit 0 instead of ending the word, and more
    // than 16 digits wrap around modulo 2^64: "00000840" gives 2112.
    for (char c : word) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        value = value * 16 + digit;
    }
    return value;
}

std::vector<std::string> blank_separated_words(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    // Splits on spaces only: leading spaces and runs of spaces yield no empty words, and tabs stay
    // inside words.
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        const size_t begin = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > begin)
            words.push_back(text.substr(begin, i - begin));
    }
    return words;
}

// The playing range from the iTunes gapless information; false when there is none.
bool gapless_range(const mp4file& model, uint64_t& start, uint64_t& end) {
    if (!model.ilst.present)
        return false;
    const tag_entry* entry = tag_map_find(model.ilst.tags, "ITUNSMPB");
    if (!entry || entry->values.empty())
        return false;
    // Words are read by position, the second giving the delay and the fourth the sample count,
    // both in hex; a missing word counts as 0.
    const std::vector<std::string> words = blank_separated_words(entry->values.front());
    const uint64_t delay = words.size() > 1 ? hex_word(words[1]) : 0;
    const uint64_t samples = words.size() > 3 ? hex_word(words[3]) : 0;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // The bounds keep delay + samples + kSbrDelay within 64 bits. For example, delay 2112, 44100
    // samples, time scale 44100 and no SBR give start = to_100ns(2112, 44100) and end =
    // to_100ns(46212, 44100).
    if (samples == 0 || samples > kMax - kSbrDelay || delay > kMax - kSbrDelay - samples)
        return false;
    const audio_timescale audio = first_audio_timescale(model);
    if (audio.timescale == 0)
        return false;
    const uint64_t extra = audio.sbr ? kSbrDelay : 0;
    start = to_100ns(delay + extra, audio.timescale);
    end = to_100ns(delay + samples + extra, audio.timescale);
    return true;
}

// The playing range from the edit lists or the durations of the audio tracks.
void track_range(const mp4file& model, uint64_t& start, uint64_t& end) {
    // Each audio track overwrites end, so the last one decides it. Start is set only by a track
    // with a usable edit and otherwise keeps what an earlier track set. An end of 0 sends
    // build_chapter_list to the movie duration.
    for (const auto& track : model.tracks) {
        if (!kind_is_audio(track->kind))
            continue;
        if (track_has_usable_edit(*track, model.timescale)) {
            start = to_100ns(track->edit_media_time, model.timescale);
            end = start + to_100ns(track->edit_duration, model.timescale);
        } else if (track->media_duration != unknown_duration) {
            end = to_100ns(track->media_duration, track->media_timescale);
        } else {
            end = 0;
        }
    }
}

void set_decimal_if_missing(tag_map& map, const char* name, uint64_t value) {
    // An existing entry, from the file's tags or the chapter's own, is left as it is.
    if (!tag_map_find(map, name))
        map.set_single(name, int_to_decimal(static_cast<int64_t>(value)), kind_tag);
}

}  // namespace

void read_chpl(mp4file& model, stream_reader& reader) {
    const uint8_t version = read_u8(reader);
    // Versions above 1 are left unread, and a count of 0 returns before clearing, so either way
    // any earlier list stays.
    if (version > 1)
        return;
    read_u32(reader);  // flags and a reserved byte
    const uint32_t count = read_u32(reader);
    if (count > max_chpl_chapters)
        throw exception("invalid chapter count");
    if (count == 0)
        return;
    auto& list = model.chapters_from_chpl;
    list.items.clear();
    list.items.resize(count);
    for (chapter& item : list.items) {
        // Version 1 stores 64-bit starts and version 0 32-bit ones. Starts are kept as read, with
        // no time-scale conversion, unlike chapter-track starts. Each title is a length byte
        // followed by that many bytes.
        item.start = version == 1 ? read_u64(reader) : read_u32(reader);
        const std::string title = read_string(reader, read_u8(reader));
        if (!title.empty())
            item.tags.set_single("title", title, kind_tag);
    }
}

void read_chapter_tracks(mp4file& model, file_reader& reader) {
    const size_t count = model.tracks.size();
    for (size_t t = 0; t < count; ++t) {
        const uint32_t ref = model.tracks[t]->chapter_track_ref;
        // chapter_track_ref is a 1-based index into tracks. A value of 0 means none, and the ref
        // == 0 test comes first, so ref - 1 never wraps and never indexes outside tracks.
        if (ref == 0 || ref - 1 >= count)
            continue;
        try {
            // The first track that reads completely wins; a failing one leaves chapters_from_track
            // as it was.
            std::vector<chapter> list = read_chapter_track(model, reader, ref - 1);
            model.chapters_from_track.items = std::move(list);
            return;
        } catch (const exception&) {
            // This chapter track gives nothing; the next reference is tried.
        }
    }
}

audio_timescale first_audio_timescale(const mp4file& model) {
    for (const auto& track : model.tracks) {
        if (!kind_is_audio(track->kind) || track->media_timescale == 0)
            continue;
        audio_timescale result;
        result.timescale = track->media_timescale;
        // Widening to 64 bits keeps 2 * media_timescale from overflowing.
        result.sbr = track->kind == sample_kind::mp4a &&
                     uint64_t{track->sample_rate} >= 2 * uint64_t{track->media_timescale};
        return result;
    }
    return {};
}

void build_chapter_list(mp4file& model) {
    uint64_t start = 0, end = 0;
    // The gapless range takes precedence; the track range is used only when that one is absent or
    // unusable.
    const bool gapless = gapless_range(model, start, end);
    if (!gapless)
        track_range(model, start, end);
    if (end == 0)
        end = to_100ns(model.duration, model.timescale);

    const chapter_list* source = nullptr;
    // The Nero list wins when both sources have chapters.
    if (!model.chapters_from_chpl.items.empty())
        source = &model.chapters_from_chpl;
    else if (!model.chapters_from_track.items.empty())
        source = &model.chapters_from_track;

    chapter_list result;
    result.total = end;
    // Without chapters, or with one chapter under gapless information, the file becomes a single
    // subsong starting at the range start with the file's tags only, so a lone chapter's title is
    // not used.
    if (!source || (gapless && source->items.size() == 1)) {
        chapter only;
        only.tags = model.tags;
        only.start = start;
        result.items.push_back(std::move(only));
    } else {
        const size_t count = source->items.size();
        for (size_t i = 0; i < count; ++i) {
            chapter item;
            item.tags = model.tags;
            // Order matters: file tags first, the chapter's own tags over them, then track and
            // totaltracks only where neither set them, and last the Nero fields for this index,
            // which override all of these.
            tag_map_assign(item.tags, source->items[i].tags);
            // Chapter starts stay as the source gave them and are not shifted by the range start.
            item.start = source->items[i].start;
            if (count >= 2) {
                // With 3 chapters and no track in the tags, they get track 1, 2 and 3 and
                // totaltracks 3; a file-wide track stays the same in every chapter.
                set_decimal_if_missing(item.tags, "track", i + 1);
                set_decimal_if_missing(item.tags, "totaltracks", count);
            }
            if (model.nero.present) {
                const auto nero = model.nero.chapters.find(static_cast<uint32_t>(i));
                if (nero != model.nero.chapters.end())
                    tag_map_assign(item.tags, nero->second);
            }
            result.items.push_back(std::move(item));
        }
    }
    model.chapters = std::move(result);
}

}  // namespace lib4pm
