#include "formats/mpc_file.h"

#include "formats/ape_family_test_util.h"
#include "formats/id3v1.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace ape_family_test;

class MpcFileTest : public ::testing::Test {
protected:
    int Read(const std::string& path) {
        meta = std::make_unique<meta_data::SMetaData_v2>();
        return handler.ReadData(path.c_str(), 0, *meta, -1, store, abort);
    }
    std::string Info(const char* name) const { return meta->InfoGet(name); }

    velora_test::log_capture log;
    velora_test::temp_folder dir;
    SMpcFile handler;
    velora_io::abort_callback_impl abort;
    meta_data::SMetaDataInMemoryStore store;
    std::unique_ptr<meta_data::SMetaData_v2> meta;
};

// The ReplayGain packet of the fixture, found by its key.
size_t ReplayGainPacket(const Bytes& file) {
    for (size_t i = 4; i + 2 < file.size(); ++i) {
        if (file[i] == 'R' && file[i + 1] == 'G')
            return i;
    }
    return 0;
}

void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = v >> 8;
    b[at + 1] = v & 0xFF;
}

TEST_F(MpcFileTest, Sv8StreamInformationAndTags) {
    ASSERT_EQ(Read(Fixture("musepack-sv8.mpc")), 1);
    EXPECT_EQ(Info("codec"), "Musepack SV8");
    EXPECT_EQ(Info("mode"), "1");
    EXPECT_EQ(Info("samplerate"), "44100");
    EXPECT_FALSE(Info("vbr").empty());
    EXPECT_GT(meta->InfoGetInt("bitrate"), 0);
    EXPECT_EQ(Info("length_seconds"), "1");  // 22050 samples: half a second, rounded up
    EXPECT_EQ(Info("subsong"), "0");
    EXPECT_EQ(Info("subsong_count"), "1");
    // mpcenc wrote no ReplayGain values.
    EXPECT_FALSE(meta->InfoExists("replaygain_track_gain"));
    EXPECT_FALSE(meta->InfoExists("replaygain_album_peak"));

    EXPECT_EQ(Values(*meta, "Title"), "Musepack Café");
    EXPECT_EQ(Values(*meta, "Artist"), "Björk");
    EXPECT_EQ(Info("tag"), "APEv2");
    EXPECT_EQ(Info("tag_size_prepended"), "0");
}

TEST_F(MpcFileTest, Sv8ReplayGainValues) {
    Bytes file = ReadAll(Fixture("musepack-sv8.mpc"));
    const size_t rg = ReplayGainPacket(file);
    ASSERT_GT(rg, 0u);
    ASSERT_EQ(file[rg + 3], 1);  // gain version 1
    Put16(file, rg + 4, 4096);   // title gain: 64.82 - 16
    Put16(file, rg + 6, 8192);   // title peak: 32
    Put16(file, rg + 8, 0);      // album gain: absent
    Put16(file, rg + 10, 384);   // album peak: 1.5
    const std::string path = dir.file("rg.mpc");
    WriteAll(path, file);
    ASSERT_EQ(Read(path), 1);
    EXPECT_EQ(Info("replaygain_track_gain"), "48.82");
    EXPECT_EQ(Info("replaygain_track_peak"), "32.000000");
    EXPECT_FALSE(meta->InfoExists("replaygain_album_gain"));
    EXPECT_EQ(Info("replaygain_album_peak"), "1.500000");
}

// No encoder for SV7 is packaged; a stream header made by hand is enough for the library's
// header reader. The header is a run of little-endian 32-bit words read most significant bit
// first.
Bytes Sv7Stream() {
    std::vector<uint32_t> words = {
        0,     // magic, below
        4000,  // frames
        // intensity stereo, mid/side, max band 31, profile 10 ("Standard"), link, 44.1 kHz,
        // estimated peak
        (0u << 31) | (1u << 30) | (31u << 24) | (10u << 20) | (0u << 18) | (0u << 16) | 0,
        (2560u << 16) | 16384u,     // title gain 25.60 dB, title peak 16384
        (0u << 16) | 0u,            // album gain and peak: none
        (1u << 31) | (500u << 20),  // true gapless, 500 samples in the last frame
        (116u << 24),               // encoder version 1.16
    };
    Bytes stream;
    for (uint32_t word : words) {
        for (int i = 0; i < 4; ++i) stream.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
    std::memcpy(stream.data(), "MP+\x17", 4);
    stream.resize(stream.size() + 40000, 0);
    return stream;
}

TEST_F(MpcFileTest, Sv7HeaderByByteSurgery) {
    const std::string path = dir.file("sv7.mpc");
    WriteAll(path, Sv7Stream());
    ASSERT_EQ(Read(path), 1);
    EXPECT_EQ(Info("codec"), "Musepack SV7");
    EXPECT_EQ(Info("mode"), "2");
    EXPECT_EQ(Info("samplerate"), "44100");
    EXPECT_EQ(Info("vbr"), "'Standard'");  // the library's own spelling
    // 3999 whole frames of 1152 samples and 500 in the last: 104.47 s.
    EXPECT_EQ(Info("length_seconds"), "104");
    // The library turns the SV7 values (gain in 1/100 dB, linear peak) into the SV8 form (1/256
    // dB below the old reference, peak in dB), which the fields then show: 25.60 and
    // 20 log10(16384) rounded to 1/256.
    EXPECT_EQ(Info("replaygain_track_gain"), "25.60");
    EXPECT_EQ(Info("replaygain_track_peak"), "84.289063");
    EXPECT_FALSE(meta->InfoExists("replaygain_album_gain"));
}

TEST_F(MpcFileTest, NotMusepack) {
    EXPECT_EQ(Read(Fixture("not-audio.mp3")), -1);
    EXPECT_FALSE(meta->InfoExists("codec"));
    EXPECT_EQ(Read(dir.file("missing.mpc")), -1);
}

TEST_F(MpcFileTest, WritingAnEmptyRecordKeepsTheId3v1Values) {
    const std::string path = dir.copy_fixture("musepack-sv8.mpc");
    const Bytes original = ReadAll(path);
    {
        stream_io::file_fs file;
        file.open(path.c_str(), 1, abort);
        file.seek(file.get_size(abort), abort);
        WriteID3v1(file, *Record({{"Title", "v1 title"}, {"Genre", "Jazz"}}), abort);
    }
    const Bytes tagged = ReadAll(path);
    ASSERT_EQ(Read(path), 1);
    EXPECT_EQ(Info("tag"), "ID3v1 APEv2");
    const int64_t audio_size =
        static_cast<int64_t>(tagged.size()) - meta->InfoGetInt("tag_size_appended");

    meta_data::SMetaData_v2 empty;
    ASSERT_EQ(handler.WriteTag(path.c_str(), 0, empty, -1, store, abort), 1);
    const Bytes after = ReadAll(path);
    ASSERT_EQ(after.size(), static_cast<size_t>(audio_size) + 128);
    EXPECT_EQ(Slice(after, 0, audio_size), Slice(original, 0, audio_size));
    ASSERT_EQ(Read(path), 1);
    EXPECT_EQ(Info("tag"), "ID3v1");
    EXPECT_EQ(Values(*meta, "Title"), "v1 title");
    EXPECT_EQ(Values(*meta, "Genre"), "Jazz");
}

// A failing stream inside the library's callbacks: the library is told of the failure, the
// exception comes out after the library call, and the header read answers -1.
TEST_F(MpcFileTest, StreamFailuresInsideTheLibrary) {
    const std::string path = dir.copy_fixture("musepack-sv8.mpc");
    int failures = 0;
    for (const char* kind : {"read", "seek"}) {
        for (uint64_t n = 1;; ++n) {
            velora_test::fault_plan plan;
            (kind[0] == 'r' ? plan.fail_read_at : plan.fail_seek_at) = n;
            std::shared_ptr<velora_test::faulty_file> faulty;
            meta_data::SMetaData_v2 record;
            int result;
            {
                FileWrapperScope scope(
                    [&](std::shared_ptr<stream_io::file> file) -> std::shared_ptr<stream_io::file> {
                        faulty = velora_test::faulty_file::wrap(std::move(file), plan);
                        return faulty;
                    });
                result = handler.ReadHeader(path.c_str(), 0, record, abort);
            }
            if (!faulty->tripped()) {
                EXPECT_EQ(result, 1);
                break;
            }
            EXPECT_EQ(result, -1) << kind << " fault at call " << n;
            EXPECT_FALSE(record.InfoExists("codec"));
            ++failures;
        }
    }
    EXPECT_GT(failures, 1);
}

}  // namespace
