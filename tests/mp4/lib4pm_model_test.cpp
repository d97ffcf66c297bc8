/*
 * Tests how Mp4FileOpen builds its model of a movie. It covers the top-level layout checks and
 * their error messages, audio and video sample entries, the sample tables behind the sample
 * cursor, and the tables built from movie fragments. Files are assembled in memory with the box
 * builder and read through memory_file. open_error turns a thrown exception into its message, so
 * layout failures are compared as strings. Damaged tracks are expected to be dropped alone while
 * the rest of the file still opens.
 */
#include <gtest/gtest.h>

#include <string>

#include "mp4/box_builder.h"
#include "mp4/lib4pm/mp4file.h"

using namespace lib4pm;
using namespace mp4test;

namespace {

// Returns an empty string on success and the exception's message on failure, so one comparison
// checks either outcome.
std::string open_error(const bytes& file, bool seekable = true) {
    memory_file reader(file);
    mp4file model;
    try {
        model.Mp4FileOpen(reader, seekable, open_flag::all);
    } catch (const exception& e) {
        return e.what();
    }
    return "";
}

// Unlike open_error, this lets exceptions escape, so an unexpected failure fails the test.
void open(mp4file& model, const bytes& file, uint32_t flags = open_flag::all) {
    memory_file reader(file);
    model.Mp4FileOpen(reader, true, flags);
}

TEST(Lib4pmModel, TopLevelLayouts) {
    const bytes moov = cat({mvhd(1000, 5000), aac_track()});
    EXPECT_EQ(open_error(movie(moov)), "");
    // The same layout that opens when seekable is refused for streaming when the reader cannot
    // seek.
    EXPECT_EQ(open_error(movie(moov, 16, false)), "");
    EXPECT_EQ(open_error(movie(moov, 16, false), false),
              "attempting to stream a non-optimized file");
    // The default layout opens even without seeking.
    EXPECT_EQ(open_error(movie(moov), false), "");
    // A second moov after the first is refused.
    EXPECT_EQ(open_error(cat({movie(moov), box("moov", moov)})), "duplicate moov box");
    // A file without moov, even an empty one, gives the same error.
    EXPECT_EQ(open_error(box("ftyp", bytes(8, 'a'))), "moov box not found");
    EXPECT_EQ(open_error({}), "moov box not found");
    // An mvhd with version 2 is refused by version, before its 96 zero bytes are used.
    EXPECT_EQ(open_error(movie(cat({full_box("mvhd", 2, bytes(96, 0)), aac_track()}))),
              "unknown mvhd version");
    // A moov holding a track but no mvhd fails.
    EXPECT_EQ(open_error(movie(aac_track())), "invalid or missing mvhd data");
    // An mvhd duration of 0 with no track to take a duration from leaves the duration
    // undetermined.
    EXPECT_EQ(open_error(movie(mvhd(1000, 0))), "could not determine file duration");

    // A box that runs past the end: fine behind "mdat", truncation in front of it.
    const bytes cut = writer().u32(1000).str("free").zeros(10);
    // At the end of the file, after the movie, the cut box is accepted; before moov, the open
    // fails as incomplete data.
    EXPECT_EQ(open_error(cat({movie(moov), cut})), "");
    EXPECT_EQ(open_error(cat({box("ftyp", bytes(8, 'a')), cut, box("moov", moov)})),
              "invalid or incomplete data");
}

TEST(Lib4pmModel, TrailingId3v1TagIsNotCounted) {
    const bytes file = movie(cat({mvhd(1000, 5000), aac_track()}));
    mp4file model;
    // The 128 trailing bytes, "TAG" plus 125 zeros, are left out of scanned_size.
    open(model, cat({file, writer().str("TAG").zeros(125)}));
    EXPECT_EQ(model.scanned_size, file.size());
    EXPECT_EQ(model.moov_offset, 24u);
}

// With mvhd duration 0, the first track gives the duration: 441000 units at 44100 per second is 10
// s, which at the movie timescale of 600 is 6000.
TEST(Lib4pmModel, DurationFromTheFirstTrack) {
    const bytes track =
        trak(mdhd(44100, 441000), cat({stsd({audio_entry("mp4a", 2, 44100, {})}), stts({{1, 1}})}));
    mp4file model;
    open(model, movie(cat({mvhd(600, 0), track})));
    EXPECT_EQ(model.duration, 6000u);
}

TEST(Lib4pmTracks, AudioSpecificConfigAndInfo) {
    struct config_case {
        bytes config;
        uint32_t rate;
        uint32_t channels;
    };
    const config_case cases[] = {
        {{0x12, 0x10}, 44100, 2},
        {{0x13, 0x90}, 22050, 2},
        {{0x17, 0x80, 0x5D, 0xC0, 0x10}, 48000, 2},  // index 15: explicit 24-bit rate
        {{0x11, 0xB8}, 48000, 8},                    // configuration 7
        {{0x12, 0x00}, 44100, 6},                    // configuration 0 keeps the entry's count
    };
    // Each config sits in an esds inside an entry that itself claims 6 channels at 44100.
    for (const auto& c : cases) {
        const bytes track = trak(mdhd(44100, 10240),
                                 cat({stsd({audio_entry("mp4a", 6, 44100, esds(0x40, c.config))}),
                                      stts({{10, 1024}}), stsz(100, {}, 10)}));
        mp4file model;
        open(model, movie(cat({mvhd(1000, 5000), track})));
        ASSERT_EQ(model.get_track_count(), 1u);
        const track_info info = model.get_track_info(0);
        EXPECT_EQ(info.sample_rate, c.rate);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(model.get_track_object_type(0), 0x40u);
        // 1000 bytes over 10240/44100 s.
        EXPECT_EQ(info.bitrate, 34453u);
    }
}

TEST(Lib4pmTracks, SampleEntryKinds) {
    // Bits 11-13 hold 7 and bit 10 is the LFE flag, so five channels plus LFE give the expected 6.
    const uint32_t dac3 = (7u << 11) | (1u << 10);  // 3/2 with LFE
    const bytes ac3 = audio_entry("ac-3", 2, 48000, box("dac3", writer().u24(dac3)));
    writer cookie;
    cookie.u32(0).u32(4096).u8(0).u8(16).u8(40).u8(10).u8(14).u8(2).u16(255).u32(0).u32(0).u32(
        96000);
    // The entry's rate is 0 here, so the rate comes from the last word of the cookie, 96000.
    const bytes alac = audio_entry("alac", 2, 0, box("alac", cookie));
    // With 44100 in the entry, the entry's rate is used, not the cookie's 96000.
    const bytes alac_rate = audio_entry("alac", 2, 44100, box("alac", cookie));
    struct kind_case {
        bytes entry;
        uint32_t kind, rate, channels;
    } cases[] = {
        {ac3, sample_kind::ac3, 48000, 6},
        {alac, sample_kind::alac, 96000, 2},
        {alac_rate, sample_kind::alac, 44100, 2},
        {audio_entry("sawp", 1, 16000, {}), sample_kind::amr_wb, 16000, 1},
        {audio_entry("twos", 2, 44100, {}), sample_kind::twos, 44100, 2},
    };
    for (const auto& c : cases) {
        const bytes track = trak(mdhd(48000, 48000), cat({stsd({c.entry}), stts({{1, 48000}})}));
        mp4file model;
        open(model, movie(cat({mvhd(1000, 1000), track})));
        ASSERT_EQ(model.get_track_count(), 1u);
        EXPECT_EQ(model.get_track_kind(0), c.kind);
        EXPECT_EQ(model.get_track_info(0).sample_rate, c.rate);
        EXPECT_EQ(model.get_track_info(0).channels, c.channels);
    }
    // Two entries, "mp4a" and an unknown type: the known one decides.
    const bytes two =
        trak(mdhd(44100, 1024),
             stsd({audio_entry("mp4a", 2, 44100, {}), audio_entry("xxxx", 2, 8000, {})}));
    mp4file model;
    open(model, movie(cat({mvhd(1000, 1000), two})));
    EXPECT_EQ(model.get_track_kind(0), sample_kind::mp4a);
}

TEST(Lib4pmTracks, QuickTimeSoundDescriptionsKeepTheirChildren) {
    // Version 1 carries 16 more bytes before "esds"; version 2 carries 36 with the real rate.
    const bytes v1 = audio_entry("mp4a", 2, 44100, esds(0x40, {0x12, 0x10}), 1, bytes(16, 0));
    // The version 2 rate is a double stored as its 64-bit pattern, so 88200.0 is copied bit for
    // bit.
    double rate = 88200.0;
    uint64_t rate_bits;
    std::memcpy(&rate_bits, &rate, 8);
    const bytes v2_extra =
        writer().u32(72).u64(rate_bits).u32(2).u32(0x7F000000).u32(24).u32(0).u32(0).u32(1);
    // The entry claims 3 channels and rate 1, but the expected 2 channels, 24 bits and 88200 Hz
    // all come from the version 2 fields.
    const bytes v2 = audio_entry("alac", 3, 1, {}, 2, v2_extra);
    mp4file model;
    open(model, movie(cat({mvhd(1000, 1000), trak(mdhd(44100, 1024), stsd({v1})),
                           trak(mdhd(88200, 1024), stsd({v2}))})));
    ASSERT_EQ(model.get_track_count(), 2u);
    EXPECT_EQ(model.get_track_object_type(0), 0x40u);
    EXPECT_EQ(model.get_track_info(0).sample_rate, 44100u);
    EXPECT_EQ(model.get_track_info(1).sample_rate, 88200u);
    EXPECT_EQ(model.get_track_info(1).channels, 2u);
    EXPECT_EQ(model.get_track_info(1).bits_per_sample, 24u);
}

// Four tracks, each damaged in a different way; only one survives, with an edit duration of 0.
TEST(Lib4pmTracks, DamagedTracksAreDroppedAlone) {
    const bytes bad_esds =
        trak(mdhd(44100, 1024), stsd({audio_entry("mp4a", 2, 44100, full_box("esds", 0, {}))}));
    const bytes esds_in_ac3 =
        trak(mdhd(44100, 1024), stsd({audio_entry("ac-3", 2, 44100, esds(0x40, {0x12, 0x10}))}));
    const bytes zero_timescale = trak(mdhd(0, 1024), stsd({audio_entry("mp4a", 2, 44100, {})}));
    const bytes two_entry_elst = trak(mdhd(44100, 1024), stsd({audio_entry("mp4a", 2, 44100, {})}),
                                      box("edts", box("elst", writer().u32(0).u32(2).zeros(24))));
    mp4file model;
    open(model,
         movie(cat({mvhd(1000, 1000), bad_esds, esds_in_ac3, zero_timescale, two_entry_elst})));
    ASSERT_EQ(model.get_track_count(), 1u);
    EXPECT_EQ(model.tracks[0]->edit_duration, 0u);
    // The single surviving track leaves index 1 out of range.
    EXPECT_THROW(model.get_track_info(1), exception_out_of_range);
}

// An mdhd duration of 0xFFFFFFFF marks the media duration unknown, so the bitrate is the esds
// average, 96000, instead of bytes over time.
TEST(Lib4pmTracks, UnknownMediaDurationUsesAverageBitrate) {
    const bytes track =
        trak(mdhd(44100, 0xFFFFFFFFu),
             cat({stsd({audio_entry("mp4a", 2, 44100, esds(0x40, {0x12, 0x10}, 96000))}),
                  stsz(100, {}, 10), stts({{10, 1024}})}));
    mp4file model;
    open(model, movie(cat({mvhd(1000, 1000), track})));
    EXPECT_EQ(model.get_track_info(0).media_duration, unknown_duration);
    EXPECT_EQ(model.get_track_info(0).bitrate, 96000u);
}

// The entry has 24 bytes before width and height, 12 more bytes, a frame count, then a 32-byte
// compressor name whose first byte is its length (1 + 10 + 21 zeros), then depth 24 and -1.
TEST(Lib4pmTracks, VideoEntry) {
    writer entry;
    entry.zeros(24)
        .u16(320)
        .u16(240)
        .zeros(12)
        .u16(1)
        .u8(10)
        .str("Lavc h264x")
        .zeros(21)
        .u16(24)
        .u16(0xFFFF);
    const bytes video = trak(mdhd(25, 25), cat({stsd({box("avc1", entry)}), stts({{1, 25}})}));
    writer blank;
    // All 32 name bytes are zero, so the compressor name is empty.
    blank.zeros(24).u16(16).u16(16).zeros(12).u16(1).zeros(32).u16(24).u16(0xFFFF);
    const bytes unnamed = trak(mdhd(25, 25), stsd({box("hvc1", blank)}));
    mp4file model;
    open(model, movie(cat({mvhd(1000, 1000), video, unnamed})));
    ASSERT_EQ(model.get_track_count(), 2u);
    EXPECT_EQ(model.get_track_kind(0), sample_kind::avc1);
    EXPECT_EQ(model.get_track_compressor_name(0), "Lavc h264x");
    EXPECT_EQ(model.get_track_info(0).width, 320u);
    EXPECT_EQ(model.get_track_info(0).height, 240u);
    EXPECT_EQ(model.get_track_compressor_name(1), "");
}

// The tables of one track: the cursor's view of them.
struct cursor_fixture {
    mp4file model;
    // Opens a movie of one track, with timescale 1000 and duration 0, built around the given
    // sample tables.
    explicit cursor_fixture(const bytes& stbl) {
        open(model, movie(cat({mvhd(1000, 1000), trak(mdhd(1000, 0), stbl)})));
    }
};

TEST(Lib4pmSampleTables, CursorTimesAndChunks) {
    cursor_fixture f(
        cat({stsd({audio_entry("mp4a", 2, 44100, {})}), stts({{3, 1024}, {1, 512}}),
             stsz(10, {}, 6), stsc({{{1, 2, 1}}, {{3, 1, 1}}}), stco({100, 200, 300, 400})}));
    const mp4file& m = f.model;
    // The count is 4, the total of the time table, not the 6 that stsz claims.
    EXPECT_EQ(m.tracks[0]->sample_count, 4u);
    sample_cursor cursor;
    m.init_sample_cursor(cursor, 0);
    // Samples 0-1 are in chunk 1 at 100 and samples 2-3 in chunk 2 at 200. Sample 3 therefore
    // starts at 200 + 10 = 210, and its time is 3 × 1024 = 3072.
    m.seek_sample_cursor(cursor, 3);
    sample_info info = m.get_sample_info(cursor);
    EXPECT_EQ(info.presentation_time, 3072u);
    EXPECT_EQ(info.duration, 512u);
    EXPECT_EQ(info.offset, 210u);
    m.seek_sample_cursor(cursor, 1);
    EXPECT_EQ(m.get_sample_info(cursor).offset, 110u);

    // Walking sample by sample gives the same places as seeking.
    std::vector<uint64_t> offsets;
    m.init_sample_cursor(cursor, 0);
    do {
        offsets.push_back(m.get_sample_info(cursor).offset);
    } while (m.advance_sample_cursor(cursor));
    EXPECT_EQ(offsets, (std::vector<uint64_t>{100, 110, 200, 210}));
    EXPECT_EQ(cursor.sample, 3u);
    EXPECT_FALSE(m.advance_sample_cursor(cursor));
    EXPECT_EQ(cursor.sample, 3u);
}

// Chunks 1 and 2 hold two samples each (0-3), then one per chunk. Sample 4 is alone in chunk 3 at
// 300, and sample 5 in chunk 4 at 400.
TEST(Lib4pmSampleTables, ChunkMapFromTheSpecExample) {
    cursor_fixture f(
        cat({stsd({audio_entry("mp4a", 2, 44100, {})}), stts({{6, 1}}), stsz(10, {}, 6),
             stsc({{{1, 2, 1}}, {{3, 1, 1}}}), stco({100, 200, 300, 400})}));
    sample_cursor cursor;
    f.model.init_sample_cursor(cursor, 0);
    f.model.seek_sample_cursor(cursor, 4);
    EXPECT_EQ(cursor.chunk, 3u);
    EXPECT_EQ(f.model.get_sample_info(cursor).offset, 300u);
    f.model.seek_sample_cursor(cursor, 5);
    EXPECT_EQ(f.model.get_sample_info(cursor).offset, 400u);
}

// Without the sample_locations flag, stco's 500 is not used. All samples count as chunk 1, and
// sample 2 lies 20 bytes, two samples of 10, past that chunk's start.
TEST(Lib4pmSampleTables, WithoutLocationsEverythingIsInChunkOne) {
    mp4file model;
    open(model,
         movie(cat({mvhd(1000, 1000),
                    trak(mdhd(1000, 0), cat({stsd({audio_entry("mp4a", 2, 44100, {})}),
                                             stts({{4, 1}}), stsz(10, {}, 4), stco({500})}))})),
         open_flag::all & ~open_flag::sample_locations);
    sample_cursor cursor;
    model.init_sample_cursor(cursor, 0);
    model.seek_sample_cursor(cursor, 2);
    EXPECT_EQ(cursor.chunk, 1u);
    EXPECT_EQ(model.get_sample_info(cursor).offset, 28u);
}

TEST(Lib4pmSampleTables, SyncAndCompositionTables) {
    auto stss = [](std::initializer_list<uint32_t> numbers) {
        writer w;
        w.u32(0).u32(numbers.size());
        for (auto n : numbers) w.u32(n);
        return box("stss", w);
    };
    const bytes entry = audio_entry("mp4a", 2, 44100, {});
    const bytes ctts = box("ctts", writer().u32(0).u32(2).u32(2).u32(100).u32(1).u32(0));
    cursor_fixture f(cat({stsd({entry}), stts({{3, 10}}), stsz(1, {}, 3), stss({1, 5, 9}), ctts}));
    // stss sample numbers start at 1 and are stored as 0-based indices.
    EXPECT_EQ(f.model.tracks[0]->sync_samples, (std::vector<uint32_t>{0, 4, 8}));
    sample_cursor cursor;
    f.model.init_sample_cursor(cursor, 0);
    // ctts gives the first two samples an offset of 100 and the third 0: sample 1 is 10 + 100 =
    // 110, sample 2 is 20 + 0 = 20.
    f.model.advance_sample_cursor(cursor);
    EXPECT_EQ(f.model.get_sample_info(cursor).presentation_time, 110u);
    f.model.advance_sample_cursor(cursor);
    EXPECT_EQ(f.model.get_sample_info(cursor).presentation_time, 20u);

    // A repeated sync number or a sync number of 0 drops the track.
    for (auto bad : {stss({5, 5}), stss({0})}) {
        mp4file model;
        open(model,
             movie(cat({mvhd(1000, 1000), trak(mdhd(1000, 10), cat({stsd({entry}), bad}))})));
        EXPECT_EQ(model.get_track_count(), 0u) << "the track with bad stss is dropped";
    }
}

TEST(Lib4pmSampleTables, PackedSizesAndHugeCounts) {
    // Field size 4 packs two sizes per byte, high nibble first: 0x12 and 0x30 give 1, 2, 3.
    const bytes stz2 = box("stz2", writer().u32(0).u24(0).u8(4).u32(3).u8(0x12).u8(0x30));
    cursor_fixture f(cat({stsd({audio_entry("mp4a", 2, 44100, {})}), stts({{3, 1}}), stz2}));
    EXPECT_EQ(f.model.tracks[0]->sample_sizes, (std::vector<uint32_t>{1, 2, 3}));
    // A count the box cannot hold drops the track before anything is allocated.
    const bytes huge = box("stsz", writer().u32(0).u32(0).u32(0x40000000).u32(7));
    mp4file model;
    open(
        model,
        movie(cat({mvhd(1000, 1000),
                   trak(mdhd(1000, 10), cat({stsd({audio_entry("mp4a", 2, 44100, {})}), huge}))})));
    EXPECT_EQ(model.get_track_count(), 0u);
}

bytes mvex(uint32_t track) {
    // The trex fields are track ID, description index 1, default duration 1024, default size 300
    // and flags 0. Fragment samples inherit these defaults.
    return box("mvex", full_box("trex", 0, writer().u32(track).u32(1).u32(1024).u32(300).u32(0)));
}

bytes moof(int32_t data_offset, uint32_t samples, uint32_t track = 1) {
    const bytes tfhd = full_box("tfhd", 0, writer().u32(track));
    // trun flag 0x001 means a data offset is present; the run has only the sample count and that
    // offset.
    const bytes trun = box("trun", writer().u8(0).u24(0x001).u32(samples).u32(data_offset));
    return box("moof", box("traf", {tfhd, trun}));
}

TEST(Lib4pmFragments, RunsBecomeTables) {
    const bytes track = trak(mdhd(44100, 0), stsd({audio_entry("mp4a", 2, 44100, {})}));
    const bytes head = movie(cat({mvhd(1000, 0), track, mvex(1)}), 0);
    const bytes first = moof(8, 3);
    const bytes second = moof(8, 2);
    const bytes file =
        cat({head, first, box("mdat", bytes(900, 0)), second, box("mdat", bytes(600, 0))});
    mp4file model;
    open(model, file);
    const mp4track& t = *model.tracks[0];
    // Five samples from the two runs share the trex size of 300 and merge into one time entry of 5
    // × 1024.
    EXPECT_EQ(t.sample_count, 5u);
    EXPECT_EQ(t.constant_sample_size, 300u);
    EXPECT_EQ(t.time_to_sample, (std::vector<uint32_t>{5, 1024}));
    ASSERT_EQ(t.chunk_offsets.size(), 2u);
    // Each run's offset counts from the start of its own moof: head.size() for the first, and
    // after the first moof plus a 908-byte mdat for the second.
    EXPECT_EQ(t.chunk_offsets[0], head.size() + 8);
    EXPECT_EQ(t.chunk_offsets[1], head.size() + first.size() + 908 + 8);
    EXPECT_EQ(t.media_duration, 5u * 1024);
    // 5120 units at 44100 per second is about 116.1 ms, and adding 0.5 before truncating gives
    // 116.
    EXPECT_EQ(model.duration, static_cast<uint64_t>(5 * 1024 * 1000.0 / 44100 + 0.5));

    // A negative data offset counts back from the base.
    const bytes negative = cat({head, moof(-8, 1)});
    mp4file m2;
    open(m2, cat({negative, box("mdat", bytes(400, 0))}));
    // An offset of -8 from the moof start lands 8 bytes before it.
    EXPECT_EQ(m2.tracks[0]->chunk_offsets[0], head.size() - 8);
}

TEST(Lib4pmFragments, Failures) {
    const bytes track = trak(mdhd(44100, 0), stsd({audio_entry("mp4a", 2, 44100, {})}));
    const bytes head = movie(cat({mvhd(1000, 0), track, mvex(1)}), 0);
    // The fragment names track 2, but the movie has only track 1.
    EXPECT_EQ(open_error(cat({head, moof(8, 1, 2), box("mdat", bytes(300, 0))})),
              "Invalid track ID");
    const bytes trun_first = box("moof", box("traf", box("trun", writer().u32(0).u32(1))));
    // A traf whose first child is trun, with no tfhd before it, is refused.
    EXPECT_EQ(open_error(cat({head, trun_first})), "Got trun, expected tfhd first");
    // A run of four billion default-sized samples in a tiny file is refused, not allocated.
    EXPECT_EQ(open_error(cat({head, moof(8, 0xFFFFFFF0u), box("mdat", bytes(300, 0))})),
              "invalid or incomplete data");
}

}  // namespace
