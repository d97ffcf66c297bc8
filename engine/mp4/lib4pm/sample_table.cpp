/*
 * Parses the children of a track's "stbl" box into flat tables (time-to-sample pairs, composition
 * pairs, sync samples, sizes, sample-to-chunk triples, chunk offsets) and walks them with a sample
 * cursor that turns a sample number into its file offset, size and times. The cursor keeps a run
 * position in each run-length table and the current chunk-map entry, so seek_sample_cursor
 * searches from the start while advance_sample_cursor only steps forward. For fragmented files,
 * read_trex must run before read_moof, which looks each "tfhd" track up in the trex list;
 * read_moof collects per-track runs in model.fragment_runs, and apply_fragment_runs then rebuilds
 * the tables from them and clears that state.
 */
#include "mp4/lib4pm/sample_table.h"

#include <algorithm>

#include "mp4/lib4pm/box.h"
#include "mp4/lib4pm/mp4file.h"
#include "mp4/lib4pm/writers.h"

namespace lib4pm {

namespace {

// Stores the (sample count, duration) pairs flat and sets sample_count to the sum of the counts;
// pairs (3,1024),(2,512) give 5 samples.
void read_stts(mp4track& track, stream_reader& reader) {
    if (!track.time_to_sample.empty())
        throw exception("duplicate stts data");
    read_u32(reader);  // version, flags
    const uint32_t count = read_u32(reader);
    // Checks that 8 bytes per entry remain before reading, so a huge count fails before any memory
    // is taken.
    reader.ensure_available(uint64_t{count} * 8);
    read_u32_pairs(reader, track.time_to_sample, count);
    uint32_t samples = 0;
    for (size_t i = 0; i < track.time_to_sample.size(); i += 2) samples += track.time_to_sample[i];
    track.sample_count = samples;
}

// A second ctts is refused only once at least one pair has been stored.
void read_ctts(mp4track& track, stream_reader& reader) {
    if (track.composition_offsets.size() >= 2)
        throw exception("duplicate ctts data");
    read_u32(reader);
    const uint32_t count = read_u32(reader);
    read_u32_pairs(reader, track.composition_offsets, count);
}

// Entries must rise strictly from 1 and are stored zero-based: 1,5,9 become 0,4,8, while a 0 or a
// repeated number raises, since previous starts at 0.
void read_stss(mp4track& track, stream_reader& reader) {
    read_u32(reader);
    const uint32_t count = read_u32(reader);
    std::vector<uint32_t> numbers;
    read_u32_array(reader, numbers, count);
    uint32_t previous = 0;
    for (uint32_t& number : numbers) {
        if (number <= previous)
            throw exception("invalid stss data");
        previous = number;
        number -= 1;
    }
    track.sync_samples = std::move(numbers);
}

// A nonzero constant size stands for every sample, and then no per-sample table is read.
void read_stsz(mp4track& track, stream_reader& reader) {
    read_u32(reader);
    track.constant_sample_size = read_u32(reader);
    const uint32_t count = read_u32(reader);
    if (track.constant_sample_size == 0)
        read_u32_array(reader, track.sample_sizes, count);
}

// Skips the bytes before the field size; stz2 always lists per-sample sizes, so the constant size
// is cleared.
void read_stz2(mp4track& track, stream_reader& reader) {
    reader.skip_object(7);
    const uint8_t field_size = read_u8(reader);
    const uint32_t count = read_u32(reader);
    track.constant_sample_size = 0;
    read_packed_array(reader, track.sample_sizes, count, field_size);
}

// The (count, value) run that holds sample n, as (run index, index inside the run).
bool find_run(const std::vector<uint32_t>& pairs, uint64_t n, uint64_t& run, uint64_t& index,
              uint64_t* decode_time) {
    // Sums counts run by run, with time growing by count times value. For pairs (3,10),(2,20) and
    // n=4: run 0 ends at 3, time 30; run 1 holds it at index 1, decode time 30+1*20=50. Returns
    // false, leaving the outputs untouched, when n lies past all runs.
    uint64_t before = 0;
    uint64_t time = 0;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        const uint64_t count = pairs[i];
        if (n < before + count) {
            run = i / 2;
            index = n - before;
            if (decode_time)
                *decode_time = time + index * pairs[i + 1];
            return true;
        }
        before += count;
        time += count * pairs[i + 1];
    }
    return false;
}

// Field 0 is a run's count, field 1 its value.
uint32_t pair_at(const std::vector<uint32_t>& pairs, uint64_t run, int field) {
    const uint64_t at = run * 2 + field;
    if (at >= pairs.size())
        throw exception_out_of_range();
    return pairs[static_cast<size_t>(at)];
}

// Bounded by both the entry count and the stored values.
uint32_t chunk_map_at(const triple_table& table, uint64_t entry, int field) {
    const uint64_t at = entry * 3 + field;
    if (entry >= table.count || at >= table.values.size())
        throw exception_out_of_range();
    return table.values[static_cast<size_t>(at)];
}

// Finds the chunk of `sample`, continuing from the cursor's chunk-map run.
void find_chunk(const mp4track& track, sample_cursor& cursor, uint64_t sample) {
    // Entry i starts at chunk `first`; the entry before it covered chunks previous_first..first-1
    // at previous_per_chunk samples each, so entry i starts at sample s plus that product. Example
    // entries (1,4),(3,2) and sample 9: entry 1 starts at 0+2*4=8, so k=(9-8)/2=0, chunk 3, first
    // sample 8; sample 10 gives chunk 4. The search resumes from the cursor's run, so it only
    // moves forward.
    const triple_table& map = track.sample_to_chunk;
    uint64_t i = cursor.chunk_run;
    uint64_t s = cursor.chunk_run_first_sample;
    uint32_t previous_first = 1;
    uint32_t previous_per_chunk = 0;
    if (i > 0) {
        previous_first = chunk_map_at(map, i - 1, 0);
        previous_per_chunk = chunk_map_at(map, i - 1, 1);
    }
    while (i < map.count) {
        const uint32_t first = chunk_map_at(map, i, 0);
        const uint64_t next =
            s + static_cast<uint32_t>((first - previous_first) * previous_per_chunk);
        if (next > sample)
            break;
        previous_per_chunk = chunk_map_at(map, i, 1);
        s = next;
        previous_first = first;
        ++i;
    }
    cursor.chunk_run = i;
    cursor.chunk_run_first_sample = s;
    // No entry was passed, so the sample is put in chunk 1 starting at s.
    if (previous_per_chunk == 0) {
        cursor.chunk = 1;
        cursor.chunk_first_sample = s;
    } else {
        const uint64_t k = (sample - s) / previous_per_chunk;
        cursor.chunk = previous_first + k;
        cursor.chunk_first_sample = s + k * previous_per_chunk;
    }
}

// Steps a (run, index) pair to the next sample; past the last run both become none.
void step_run(const std::vector<uint32_t>& pairs, uint64_t& run, uint64_t& index) {
    // A finished cursor stays at none.
    if (run == cursor_none)
        return;
    if (++index >= pair_at(pairs, run, 0)) {
        ++run;
        index = 0;
        if (run * 2 >= pairs.size())
            run = index = cursor_none;
    }
}

// The reading state of one "traf".
struct traf_state {
    uint64_t moof_offset = 0;
    // Starts at the moof offset and, after each trun, becomes the end of its last sample; it is
    // the base when tfhd names neither an explicit base nor the moof.
    uint64_t previous_end = 0;
    uint32_t track = 0;
    uint64_t base_offset = 0;
    uint32_t description_index = 0;
    uint32_t duration = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
    bool have_tfhd = false;
};

// Each set flag bit means its field is present, read in this order; an absent field takes the trex
// default. The base offset comes from the box, else the moof start, else the previous run's end.
void read_tfhd(mp4file& model, traf_state& state, stream_reader& reader) {
    read_u8(reader);
    const uint32_t flags = read_u24(reader);
    state.track = read_u32(reader);
    const auto trex = std::find_if(model.trex_list.begin(), model.trex_list.end(),
                                   [&](const trex_record& r) { return r.track == state.track; });
    if (trex == model.trex_list.end())
        throw exception("Invalid track ID");
    if (flags & 0x000001)
        state.base_offset = read_u64(reader);
    else if (flags & 0x020000)
        state.base_offset = state.moof_offset;
    else
        state.base_offset = state.previous_end;
    state.description_index = (flags & 0x000002) ? read_u32(reader) : trex->description_index;
    state.duration = (flags & 0x000008) ? read_u32(reader) : trex->duration;
    state.size = (flags & 0x000010) ? read_u32(reader) : trex->size;
    state.flags = (flags & 0x000020) ? read_u32(reader) : trex->flags;
    state.have_tfhd = true;
}

// Flags 0x100, 0x200, 0x400 and 0x800 each add one 32-bit field per sample; only duration and size
// are kept.
void read_trun(mp4file& model, traf_state& state, stream_reader& reader) {
    if (!state.have_tfhd)
        throw exception("Got trun, expected tfhd first");
    read_u8(reader);
    const uint32_t flags = read_u24(reader);
    const uint32_t count = read_u32(reader);
    const int32_t data_offset = (flags & 0x001) ? static_cast<int32_t>(read_u32(reader)) : 0;
    if (flags & 0x004)
        read_u32(reader);  // first sample flags
    // Check the count against what the box and the file can hold before sizing the run.
    const uint64_t per_sample = 4 * (((flags & 0x100) != 0) + ((flags & 0x200) != 0) +
                                     ((flags & 0x400) != 0) + ((flags & 0x800) != 0));
    // With flags 0x300 each sample takes 8 bytes, so a count of 1000 needs 8000 bytes left in the
    // box.
    if (per_sample > 0)
        reader.ensure_available(per_sample * count);
    else if (count > model.file_size / std::max<uint64_t>(state.size, 1))
        throw exception_truncation();
    // Every sample takes at least one byte of the file, so the runs of all fragments together
    // cannot hold more samples than the file has bytes; many runs that each claim the most one
    // run may claim would otherwise take memory without bound.
    if (count > model.file_size - std::min(model.fragment_samples, model.file_size))
        throw exception_truncation();
    model.fragment_samples += count;
    // The signed data offset is widened through int64_t, so a negative offset moves the start
    // below the base; each sample then begins where the one before it ended.
    uint64_t position = state.base_offset + static_cast<uint64_t>(int64_t{data_offset});
    fragment_run run(count);
    for (auto& sample : run) {
        sample.duration = (flags & 0x100) ? read_u32(reader) : state.duration;
        sample.size = (flags & 0x200) ? read_u32(reader) : state.size;
        if (flags & 0x400)
            read_u32(reader);
        if (flags & 0x800)
            read_u32(reader);
        sample.position = position;
        position += sample.size;
    }
    model.fragment_runs[state.track].push_back(std::move(run));
    state.previous_end = position;
}

// Turns the runs of one track into ordinary tables: one chunk per run, with sizes, durations and
// the media duration summed over all samples.
void rebuild_from_runs(mp4track& track, const std::vector<fragment_run>& runs) {
    uint64_t samples = 0;
    for (const auto& run : runs) samples += run.size();
    track.sample_count = static_cast<uint32_t>(samples);

    uint32_t common = 0;
    bool all_equal = true;
    for (const auto& run : runs) {
        for (const auto& sample : run) {
            // Leading zero-size samples are passed over; the first nonzero size is the candidate
            // constant. Sizes 0,0,400,400 give constant 400, while 400,0,400 or all zeros give a
            // per-sample table.
            if (common == 0 && sample.size == 0)
                continue;  // leading empty samples
            if (common == 0)
                common = sample.size;
            else if (sample.size != common)
                all_equal = false;
        }
    }
    track.sample_sizes.clear();
    if (all_equal && common >= 1) {
        track.constant_sample_size = common;
    } else {
        track.constant_sample_size = 0;
        track.sample_sizes.reserve(static_cast<size_t>(samples));
        for (const auto& run : runs)
            for (const auto& sample : run) track.sample_sizes.push_back(sample.size);
    }

    track.time_to_sample.clear();
    uint64_t total_duration = 0;
    for (const auto& run : runs) {
        for (const auto& sample : run) {
            auto& tts = track.time_to_sample;
            // Extends the last run when its duration repeats: durations 10,10,20 give
            // (2,10),(1,20).
            if (!tts.empty() && tts.back() == sample.duration)
                ++tts[tts.size() - 2];
            else
                tts.insert(tts.end(), {1u, sample.duration});
            total_duration += sample.duration;
        }
    }

    track.chunk_offsets.clear();
    track.sample_to_chunk.values.clear();
    uint32_t number = 0;
    for (const auto& run : runs) {
        // A run with no samples has no position to serve as its chunk offset.
        if (run.empty())
            throw exception_out_of_range();
        // Each run becomes one chunk at its first sample's position, with one map entry (chunk
        // number, run size, description 1).
        track.chunk_offsets.push_back(run.front().position);
        ++number;
        track.sample_to_chunk.values.insert(track.sample_to_chunk.values.end(),
                                            {number, check_u32(run.size()), 1u});
    }
    track.sample_to_chunk.count = runs.size();
    track.media_duration = total_duration;
}

}  // namespace

void read_sample_table_box(mp4track& track, stream_reader& reader, uint32_t type, uint64_t,
                           uint32_t open_flags) {
    // Without sample_locations, stss, stsc, stco and co64 are skipped and ctts is kept only for
    // non-video tracks; stts and the size tables are always read, and other types are ignored.
    const bool locations = open_flags & open_flag::sample_locations;
    if (type == fourcc("stts")) {
        read_stts(track, reader);
    } else if (type == fourcc("ctts")) {
        if (locations || !kind_is_video(track.kind))
            read_ctts(track, reader);
    } else if (type == fourcc("stss")) {
        if (locations)
            read_stss(track, reader);
    } else if (type == fourcc("stsc")) {
        if (!locations)
            return;
        read_u32(reader);
        const uint32_t count = read_u32(reader);
        read_u32_triples(reader, track.sample_to_chunk, count);
    } else if (type == fourcc("stsz")) {
        read_stsz(track, reader);
    } else if (type == fourcc("stz2")) {
        read_stz2(track, reader);
    } else if (type == fourcc("stco")) {
        if (!locations)
            return;
        read_u32(reader);
        const uint32_t count = read_u32(reader);
        // 32-bit offsets are widened into the same 64-bit table that co64 fills.
        read_u32_array_wide(reader, track.chunk_offsets, count);
    } else if (type == fourcc("co64")) {
        if (!locations)
            return;
        read_u32(reader);
        const uint32_t count = read_u32(reader);
        read_u64_array(reader, track.chunk_offsets, count);
    }
}

uint32_t sample_size(const mp4track& track, uint64_t sample) {
    if (track.constant_sample_size != 0)
        return track.constant_sample_size;
    if (sample >= track.sample_sizes.size())
        throw exception_out_of_range();
    return track.sample_sizes[static_cast<size_t>(sample)];
}

// Chunks are numbered from 1; a number past the table gives the last offset.
uint64_t chunk_offset(const mp4track& track, uint64_t chunk) {
    if (track.chunk_offsets.empty())
        return 8;
    if (chunk == 0)
        throw exception_out_of_range();
    if (chunk > track.chunk_offsets.size())
        return track.chunk_offsets.back();
    return track.chunk_offsets[static_cast<size_t>(chunk - 1)];
}

// Sums the sizes of samples first up to, not including, end, or multiplies with the constant size.
uint64_t bytes_between(const mp4track& track, uint64_t first, uint64_t end) {
    if (track.constant_sample_size != 0)
        return (end - first) * track.constant_sample_size;
    if (track.sample_sizes.empty())
        throw exception("Track contains no readable frames");
    if (end >= track.sample_sizes.size())
        throw exception_out_of_range();
    if (end <= first)
        return 0;
    uint64_t sum = 0;
    for (uint64_t i = first; i < end; ++i) sum += track.sample_sizes[static_cast<size_t>(i)];
    return sum;
}

void init_sample_cursor(sample_cursor& cursor, const mp4track& track, uint64_t track_index) {
    cursor = sample_cursor{};
    cursor.track = track_index;
    // Seeking to 0 fills every run position from the freshly cleared state.
    seek_sample_cursor(track, cursor, 0);
}

// Every table is searched from its start, so any sample may be given; returns the sample's byte
// offset inside its chunk.
uint64_t seek_sample_cursor(const mp4track& track, sample_cursor& cursor, uint64_t sample) {
    cursor.sample = sample;
    cursor.composition_run = cursor.composition_index = cursor_none;
    if (track.composition_offsets.size() >= 2)
        find_run(track.composition_offsets, sample, cursor.composition_run,
                 cursor.composition_index, nullptr);
    cursor.time_run = cursor.time_index = cursor_none;
    cursor.decode_time = 0;
    find_run(track.time_to_sample, sample, cursor.time_run, cursor.time_index, &cursor.decode_time);
    cursor.chunk_run = cursor.chunk_run_first_sample = 0;
    cursor.chunk = cursor.chunk_first_sample = 0;
    find_chunk(track, cursor, sample);
    cursor.offset_in_chunk = bytes_between(track, cursor.chunk_first_sample, sample);
    return cursor.offset_in_chunk;
}

// Returns false at the last sample and leaves the cursor unchanged.
bool advance_sample_cursor(const mp4track& track, sample_cursor& cursor) {
    const uint64_t next = cursor.sample + 1;
    if (next >= track.sample_count)
        return false;
    step_run(track.composition_offsets, cursor.composition_run, cursor.composition_index);
    if (cursor.time_run != cursor_none) {
        // The current sample's duration is added before stepping, since it ends where the next one
        // decodes.
        cursor.decode_time += pair_at(track.time_to_sample, cursor.time_run, 1);
        step_run(track.time_to_sample, cursor.time_run, cursor.time_index);
    }
    const uint64_t previous_first = cursor.chunk_first_sample;
    find_chunk(track, cursor, next);
    // On a new chunk the offset is summed from its first sample; otherwise the previous sample's
    // size is added: with sizes 100 and 150 at samples 8 and 9 of one chunk, sample 9 sits at 100.
    if (cursor.chunk_first_sample != previous_first)
        cursor.offset_in_chunk = bytes_between(track, cursor.chunk_first_sample, next);
    else
        cursor.offset_in_chunk += sample_size(track, next - 1);
    cursor.sample = next;
    return true;
}

sample_info get_sample_info(const mp4track& track, const sample_cursor& cursor) {
    sample_info info;
    // Without composition data the offset stays 0, so presentation time equals decode time.
    if (cursor.composition_run != cursor_none)
        info.composition_offset = pair_at(track.composition_offsets, cursor.composition_run, 1);
    if (cursor.time_run != cursor_none) {
        info.duration = pair_at(track.time_to_sample, cursor.time_run, 1);
        info.presentation_time = cursor.decode_time + info.composition_offset;
    }
    info.timescale = track.media_timescale;
    info.offset = chunk_offset(track, cursor.chunk) + cursor.offset_in_chunk;
    info.size = sample_size(track, cursor.sample);
    return info;
}

// Skips version and flags, then appends one set of defaults per track.
void read_trex(mp4file& model, stream_reader& reader) {
    read_u32(reader);
    trex_record record;
    record.track = read_u32(reader);
    record.description_index = read_u32(reader);
    record.duration = read_u32(reader);
    record.size = read_u32(reader);
    record.flags = read_u32(reader);
    model.trex_list.push_back(record);
}

void read_moof(mp4file& model, stream_reader& reader, uint64_t size, uint64_t moof_offset) {
    // Only "traf" children are read; each gets fresh state whose bases start at the moof header.
    parse_children(
        [&](stream_reader& r, uint32_t type, uint64_t s) {
            if (type != fourcc("traf"))
                return;
            traf_state state;
            state.moof_offset = state.previous_end = moof_offset;
            parse_children(
                [&](stream_reader& child, uint32_t t, uint64_t) {
                    if (t == fourcc("tfhd"))
                        read_tfhd(model, state, child);
                    else if (t == fourcc("trun"))
                        read_trun(model, state, child);
                },
                r, s);
        },
        reader, size);
}

void apply_fragment_runs(mp4file& model) {
    if (!model.fragment_runs.empty()) {
        // Runs are matched to tracks by position: the track at index i takes the runs keyed i+1.
        for (size_t i = 0; i < model.tracks.size(); ++i) {
            const auto runs = model.fragment_runs.find(static_cast<uint32_t>(i + 1));
            if (runs != model.fragment_runs.end())
                rebuild_from_runs(*model.tracks[i], runs->second);
        }
        // Clearing the runs and the sample total lets a later pass start from zero; the trex list
        // is cleared either way.
        model.fragment_runs.clear();
        model.fragment_samples = 0;
    }
    model.trex_list.clear();
}

}  // namespace lib4pm
