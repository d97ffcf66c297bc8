// Placing a new movie box: in place when it fits the room in front of the media data, else a
// rewrite with the movie box first, 4096 bytes of padding and every chunk offset moved along.
// The media samples read through the new tables are the same bytes as before in every case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mp4/lib4pm/relayout.h"
#include "mp4/lib4pm/writers.h"
#include "mp4_write_test_util.h"

namespace {

using namespace mp4test;

constexpr uint32_t kSamples = 10;
constexpr uint32_t kSampleSize = 100;

bytes ftyp() {
    return box("ftyp", writer().str("M4A ").u32(0).str("isomM4A "));
}  // 24 bytes

// 10 samples of 100 bytes, each its own pattern.
bytes mdat() {
    bytes samples;
    for (uint32_t s = 0; s < kSamples; ++s)
        for (uint32_t i = 0; i < kSampleSize; ++i)
            samples.push_back(static_cast<uint8_t>(s * 7 + i));
    return box("mdat", samples);
}

// An AAC track whose one chunk starts at `chunk`, listed in "stco" or (wide) "co64".
bytes track(uint64_t chunk, bool wide) {
    const bytes offsets = wide ? box("co64", writer().u32(0).u32(1).u64(chunk))
                               : box("stco", writer().u32(0).u32(1).u32(chunk));
    return trak(mdhd(44100, kSamples * 1024),
                cat({stsd({audio_entry("mp4a", 2, 44100, esds(0x40, {0x12, 0x10}))}),
                     stts({{kSamples, 1024}}), stsz(kSampleSize, {}, kSamples),
                     stsc({{{1, kSamples, 1}}}), offsets}));
}

// A movie payload with the track, filled up so that the movie box is `box_size` bytes.
bytes moov_payload(uint64_t chunk, size_t box_size, bool wide = false) {
    bytes payload = cat({mvhd(44100, kSamples * 1024), track(chunk, wide)});
    if (box_size > 0) {
        const size_t fill = box_size - 8 - payload.size();
        payload = cat({payload, box("fill", bytes(fill - 8, 0))});
    }
    return payload;
}

bytes moov(uint64_t chunk, size_t box_size, bool wide = false) {
    return box("moov", moov_payload(chunk, box_size, wide));
}

bytes free_box(size_t size) {
    return box("free", bytes(size - 8, 0));
}

// The chunk offset stored in the first "stco" or "co64" of a file.
uint64_t stored_chunk_offset(const bytes& data) {
    bytes table = box_payload(data, "moov/trak/mdia/minf/stbl/stco");
    if (!table.empty())
        return lib4pm::load_be32(table.data() + 8);
    table = box_payload(data, "moov/trak/mdia/minf/stbl/co64");
    return (uint64_t{lib4pm::load_be32(table.data() + 8)} << 32) |
           lib4pm::load_be32(table.data() + 12);
}

std::vector<std::string> top_level(const bytes& data) {
    std::vector<std::string> out;
    for (const auto& row : box_rows(data)) {
        if (row.path.find('/') == std::string::npos)
            out.push_back(row.path + " " + std::to_string(row.size));
    }
    return out;
}

struct update_result {
    bool in_place;
    bytes file;  // the changed source, or the output of a rewrite
    lib4pm::mp4file model;
    int asked;
};

update_result Update(const bytes& source, const bytes& payload) {
    memory_rw_file file(source);
    memory_server server;
    update_result result;
    result.model.Mp4FileOpen(file, true, lib4pm::open_flag::all);
    lib4pm::file_reader_writer* output =
        lib4pm::Mp4MoovUpdate(&result.model, file, server, payload.data(), payload.size());
    result.in_place = output == nullptr;
    result.file = output ? server.file.data : file.data;
    result.asked = server.asked;
    return result;
}

// ftyp, moov (1000), free (5000), mdat: 3000 bytes go in place where the old box was.
TEST(Lib4pmRelayout, NewBoxFitsTheRoomInPlace) {
    const uint64_t chunk = 24 + 1000 + 5000 + 8;
    const bytes source = cat({ftyp(), moov(chunk, 1000), free_box(5000), mdat()});
    const auto result = Update(source, moov_payload(chunk, 3000));
    EXPECT_TRUE(result.in_place);
    EXPECT_EQ(result.asked, 0);
    EXPECT_EQ(top_level(result.file),
              (std::vector<std::string>{"ftyp 24", "moov 3000", "free 3000", "mdat 1008"}));
    EXPECT_EQ(stored_chunk_offset(result.file), chunk);
    EXPECT_EQ(result.model.moov_offset, 24u);
    EXPECT_EQ(result.model.moov_size, 3000u);
    EXPECT_EQ(result.model.scanned_size, source.size());
    EXPECT_EQ(track_samples(result.file), track_samples(source));
}

// The same room with 4 bytes to spare cannot hold a "free" box: the file is rewritten, and the
// chunk offsets follow the media data.
TEST(Lib4pmRelayout, RoomWithFourBytesToSpareIsRewritten) {
    const uint64_t chunk = 24 + 1000 + 5000 + 8;
    const bytes source = cat({ftyp(), moov(chunk, 1000), free_box(5000), mdat()});
    const auto result = Update(source, moov_payload(chunk, 5996));
    EXPECT_FALSE(result.in_place);
    EXPECT_EQ(result.asked, 1);
    EXPECT_EQ(top_level(result.file),
              (std::vector<std::string>{"ftyp 24", "moov 5996", "free 4096", "mdat 1008"}));
    const uint64_t moved = 24 + 5996 + 4096 + 8;
    EXPECT_EQ(stored_chunk_offset(result.file), moved);
    EXPECT_EQ(result.model.tracks[0]->chunk_offsets, std::vector<uint64_t>{moved});
    EXPECT_EQ(result.model.moov_offset, 24u);
    EXPECT_EQ(result.model.scanned_size, result.file.size());
    EXPECT_EQ(track_samples(result.file), track_samples(source));
}

// ftyp, mdat, moov: no room in front of the media data; co64 tables move as stco tables do.
TEST(Lib4pmRelayout, MovieBoxBehindTheMediaMovesToTheFront) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "co64" : "stco");
        const uint64_t chunk = 24 + 8;
        const bytes source = cat({ftyp(), mdat(), moov(chunk, 0, wide)});
        const bytes payload = moov_payload(chunk, 0, wide);
        const auto result = Update(source, payload);
        EXPECT_FALSE(result.in_place);
        const uint64_t size = payload.size() + 8;
        EXPECT_EQ(top_level(result.file),
                  (std::vector<std::string>{"ftyp 24", "moov " + std::to_string(size), "free 4096",
                                            "mdat 1008"}));
        EXPECT_EQ(stored_chunk_offset(result.file), chunk + size + 4096);
        EXPECT_EQ(track_samples(result.file), track_samples(source));
    }
}

// More than 64 KiB of room beyond the new box is given back by a rewrite.
TEST(Lib4pmRelayout, TooMuchRoomIsRemovedByARewrite) {
    const uint64_t chunk = 24 + 1000 + 70000 + 8;
    const bytes source = cat({ftyp(), moov(chunk, 1000), free_box(70000), mdat()});
    const auto result = Update(source, moov_payload(chunk, 1000));
    EXPECT_FALSE(result.in_place);
    EXPECT_EQ(top_level(result.file),
              (std::vector<std::string>{"ftyp 24", "moov 1000", "free 4096", "mdat 1008"}));
    EXPECT_EQ(track_samples(result.file), track_samples(source));
}

// The new box goes into the room in front of the media data; the old one at the end is gone.
TEST(Lib4pmRelayout, OldMovieBoxAtTheEndIsCutOff) {
    const uint64_t chunk = 24 + 5000 + 8;
    const bytes source = cat({ftyp(), free_box(5000), mdat(), moov(chunk, 1000)});
    const auto result = Update(source, moov_payload(chunk, 1000));
    EXPECT_TRUE(result.in_place);
    EXPECT_EQ(top_level(result.file),
              (std::vector<std::string>{"ftyp 24", "moov 1000", "free 4000", "mdat 1008"}));
    EXPECT_EQ(result.file.size(), source.size() - 1000);
    EXPECT_EQ(track_samples(result.file), track_samples(source));
}

// A chunk that lies in no kept box cannot be moved: the rewrite fails before it asks for the
// output file, and the source is untouched.
TEST(Lib4pmRelayout, ChunkInsideAFreeBoxCannotBeRemapped) {
    const bytes source = cat({ftyp(), free_box(100), mdat(), moov(30, 0)});
    memory_rw_file file(source);
    memory_server server;
    const bytes payload = moov_payload(30, 0);
    try {
        lib4pm::Mp4MoovUpdate(nullptr, file, server, payload.data(), payload.size());
        FAIL() << "no exception";
    } catch (const lib4pm::exception& e) {
        EXPECT_STREQ(e.what(), "could not remap stco entry");
    }
    EXPECT_EQ(server.asked, 0);
    EXPECT_EQ(file.data, source);
}

TEST(Lib4pmRelayout, ChunkTableShorterThanItsCount) {
    bytes payload = cat(
        {mvhd(44100, 1),
         box("trak",
             {box("mdia",
                  {box("minf", {box("stbl", {box("stco", writer().u32(0).u32(3).u32(40))})})})})});
    const bytes source = cat({ftyp(), mdat(), box("moov", payload)});
    memory_rw_file file(source);
    memory_server server;
    EXPECT_THROW(lib4pm::Mp4MoovUpdate(nullptr, file, server, payload.data(), payload.size()),
                 lib4pm::exception);
    EXPECT_EQ(file.data, source);
}

// A last box of size 0 runs to the end of the file: it is neither cut off in place nor lost in
// a rewrite, where it stays last and keeps its size 0.
TEST(Lib4pmRelayout, LastBoxToTheEndOfTheFileIsKept) {
    bytes open_mdat = mdat();
    open_mdat[0] = open_mdat[1] = open_mdat[2] = open_mdat[3] = 0;
    const uint64_t chunk = 24 + 1000 + 2000 + 8;
    const bytes source = cat({ftyp(), moov(chunk, 1000), free_box(2000), open_mdat});

    const auto in_place = Update(source, moov_payload(chunk, 1200));
    EXPECT_TRUE(in_place.in_place);
    EXPECT_EQ(in_place.file.size(), source.size());
    EXPECT_TRUE(
        std::equal(open_mdat.begin(), open_mdat.end(), in_place.file.end() - open_mdat.size()));
    EXPECT_EQ(track_samples(in_place.file), track_samples(source));

    const auto rewritten = Update(source, moov_payload(chunk, 4000));
    EXPECT_FALSE(rewritten.in_place);
    EXPECT_TRUE(
        std::equal(open_mdat.begin(), open_mdat.end(), rewritten.file.end() - open_mdat.size()));
    EXPECT_EQ(stored_chunk_offset(rewritten.file), 24 + 4000 + 4096 + 8u);
    EXPECT_EQ(track_samples(rewritten.file), track_samples(source));
}

// Bytes behind the last readable box are kept in place, even where the room search would cut
// a run of "free" and "moov" boxes in front of them.
TEST(Lib4pmRelayout, UnreadableBytesAtTheEndAreNeverCutAway) {
    const uint64_t chunk = 24 + 5000 + 8;
    const bytes garbage = {0xDE, 0xAD, 0x00};
    const bytes source = cat({ftyp(), free_box(5000), mdat(), moov(chunk, 1000), garbage});
    const auto result = Update(source, moov_payload(chunk, 1000));
    EXPECT_TRUE(result.in_place);
    EXPECT_EQ(result.file.size(), source.size());
    EXPECT_TRUE(std::equal(garbage.begin(), garbage.end(), result.file.end() - 3));
    // The old movie box is now padding.
    EXPECT_EQ(top_level(result.file), (std::vector<std::string>{"ftyp 24", "moov 1000", "free 4000",
                                                                "mdat 1008", "free 1000"}));
    EXPECT_EQ(track_samples(result.file), track_samples(source));
}

// Fragments hold offsets that stco and co64 do not list: a fragmented file is changed in place
// whenever the box fits (however much room is left), and never rewritten.
TEST(Lib4pmRelayout, FragmentedFilesAreOnlyChangedInPlace) {
    const bytes fragments = cat({box("moof", bytes(40, 1)), mdat(), box("mfra", bytes(16, 2))});
    const bytes roomy = cat({ftyp(), moov(0, 1000), free_box(100000), fragments});
    memory_rw_file file(roomy);
    memory_server server;
    const bytes small = moov_payload(0, 1000);
    EXPECT_EQ(lib4pm::Mp4MoovUpdate(nullptr, file, server, small.data(), small.size()), nullptr);
    EXPECT_TRUE(std::equal(fragments.begin(), fragments.end(), file.data.end() - fragments.size()));
    EXPECT_EQ(file.data.size(), roomy.size());

    const bytes tight = cat({ftyp(), moov(0, 1000), fragments});
    memory_rw_file tight_file(tight);
    const bytes large = moov_payload(0, 1200);
    try {
        lib4pm::Mp4MoovUpdate(nullptr, tight_file, server, large.data(), large.size());
        FAIL() << "no exception";
    } catch (const lib4pm::exception& e) {
        EXPECT_NE(std::string(e.what()).find("fragmented"), std::string::npos);
    }
    EXPECT_EQ(tight_file.data, tight);
    EXPECT_EQ(server.asked, 0);
}

TEST(Lib4pmRelayout, NoRoomBeforeTheMediaData) {
    for (const bytes& source :
         {bytes{}, cat({box("moov", mvhd(1, 1)), box("free", bytes(8, 0))})}) {
        memory_rw_file file(source);
        memory_server server;
        const bytes payload = mvhd(1, 1);
        try {
            lib4pm::Mp4MoovUpdate(nullptr, file, server, payload.data(), payload.size());
            FAIL() << "no exception";
        } catch (const lib4pm::exception& e) {
            EXPECT_STREQ(e.what(), "malformed file, cannot update tags");
        }
    }
}

TEST(Lib4pmRelayout, MovieBoxTakesTheLongHeaderFrom2GiB) {
    EXPECT_EQ(lib4pm::MovieBoxSize((uint64_t{1} << 31) - 9), (uint64_t{1} << 31) - 1);
    EXPECT_EQ(lib4pm::MovieBoxSize((uint64_t{1} << 31) - 8), (uint64_t{1} << 31) + 8);
    lib4pm::membuffer out;
    lib4pm::write_free_box(out, 16);
    EXPECT_EQ(bytes(out.data(), out.data() + out.size()), free_box(16));
}

}  // namespace
