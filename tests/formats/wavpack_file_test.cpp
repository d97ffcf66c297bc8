/*
 * Tests the WavPack handler's read, write and remove calls on fixtures copied into a temporary
 * folder. The fixture holds one handler, an abort callback and a cover store, and makes a fresh
 * metadata record on every Read, so a test can change a file and read it again. Helpers build
 * trailing ID3v1 and Lyrics3v2 bytes to append, and Audio cuts a file down to the bytes before its
 * appended tags so later checks can compare byte for byte. Faults come from a held lock, a
 * fault-point sweep and a file-wrapper seam, and the last test checks which handler the factory
 * picks for each extension.
 */
#include "formats/wavpack_file.h"

#include "bridge/format_factory.h"
#include "formats/mp3_file.h"
#include "formats/mpc_file.h"

#include "formats/ape_family_test_util.h"
#include "formats/id3v1.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace ape_family_test;

class WavPackFileTest : public ::testing::Test {
protected:
    int Read(const std::string& path) {
        // A new record on each call keeps fields from an earlier read from carrying over into the
        // next one.
        meta = std::make_unique<meta_data::SMetaData_v2>();
        return handler.ReadData(path.c_str(), 0, *meta, -1, store, abort);
    }
    std::string Info(const char* name) const { return meta->InfoGet(name); }
    // The file up to its trailing tags.
    Bytes Audio(const std::string& path) {
        meta_data::SMetaData_v2 record;
        handler.ReadTag(path.c_str(), 0, record, -1, store, abort);
        const Bytes file = ReadAll(path);
        // tag_size_appended is the byte count of all trailing tags, so the slice keeps only the
        // bytes before them.
        return Slice(file, 0, file.size() - record.InfoGetInt("tag_size_appended"));
    }
    void AppendTail(const std::string& path, const Bytes& tail) {
        WriteAll(path, Concat(ReadAll(path), tail));
    }

    velora_test::log_capture log;
    velora_test::temp_folder dir;
    SWavPackFile handler;
    velora_io::abort_callback_impl abort;
    meta_data::SMetaDataInMemoryStore store;
    std::unique_ptr<meta_data::SMetaData_v2> meta;
};

// Builds 128 bytes: "TAG" at offset 0, the title from offset 3, a genre byte at 127, and zeros
// everywhere else.
Bytes Id3v1Tag(const char* title) {
    Bytes tag(128, 0);
    std::memcpy(tag.data(), "TAG", 3);
    std::memcpy(tag.data() + 3, title, std::strlen(title));
    tag[127] = 8;  // Jazz
    return tag;
}

Bytes Lyrics3v2Block() {
    // The size field "000031" counts the 11 bytes of LYRICSBEGIN plus the 20 filler bytes, which
    // come to 31.
    const std::string block = "LYRICSBEGIN" + std::string(20, 'x') + "000031LYRICS200";
    return Bytes(block.begin(), block.end());
}

TEST_F(WavPackFileTest, StreamInformation) {
    ASSERT_EQ(Read(Fixture("wavpack-lossless.wv")), 1);
    EXPECT_EQ(Info("codec"), "WavPack 5");
    EXPECT_EQ(Info("vbr"), "Lossless");
    EXPECT_EQ(Info("mode"), "1");
    EXPECT_EQ(Info("samplerate"), "22050");
    EXPECT_EQ(Info("bitspersample"), "16");
    // The length is given in whole seconds, so a 0.30 s stream reads as "0".
    EXPECT_EQ(Info("length_seconds"), "0");                                 // 0.30 s
    EXPECT_NEAR(static_cast<double>(meta->InfoGetInt("bitrate")), 152, 1);  // as wvunpack says
    EXPECT_EQ(Info("md5audio"), "B698365D3497986466DF226C6F614076");
    EXPECT_EQ(Info("subsong_count"), "1");

    // The DSD fixture reports 1 bit per sample at 2822400 Hz and mode "2", where PCM gives "1".
    ASSERT_EQ(Read(Fixture("wavpack-dsd.wv")), 1);
    EXPECT_EQ(Info("bitspersample"), "1");
    EXPECT_EQ(Info("samplerate"), "2822400");
    EXPECT_EQ(Info("mode"), "2");
    EXPECT_EQ(Info("vbr"), "Lossless");
}

TEST_F(WavPackFileTest, HybridStreamWithAndWithoutItsCorrectionFile) {
    const std::string alone = dir.copy_fixture("wavpack-hybrid.wv");
    ASSERT_EQ(Read(alone), 1);
    EXPECT_EQ(Info("vbr"), "Hybrid Lossy");
    EXPECT_NEAR(static_cast<double>(meta->InfoGetInt("bitrate")), 58, 1);
    EXPECT_FALSE(meta->InfoExists("md5audio"));

    // The correction file is copied next to the .wv under the same name, and then the same read
    // finds it: the mode becomes lossless and the bitrate goes from about 58 to about 160.
    dir.copy_fixture("wavpack-hybrid.wvc");
    ASSERT_EQ(Read(alone), 1);
    EXPECT_EQ(Info("vbr"), "Hybrid Lossless");
    EXPECT_NEAR(static_cast<double>(meta->InfoGetInt("bitrate")), 160, 1);
}

TEST_F(WavPackFileTest, TagsAreTheApeTag) {
    ASSERT_EQ(Read(Fixture("wavpack-lossless.wv")), 1);
    EXPECT_EQ(Values(*meta, "Title"), "WavPack Café");
    EXPECT_EQ(Values(*meta, "Artist"), "Björk|Sigur Rós");
    EXPECT_EQ(Values(*meta, "Lyrics"), "一行目の歌詞\nSecond line – Ærø");
    ASSERT_EQ(meta->CoverGetCount(), 1u);
    std::shared_ptr<meta_data::IMetaDataCover> cover;
    meta->CoverGet(0, cover);
    EXPECT_EQ(cover->GetType(), 3u);
    EXPECT_STREQ(cover->GetMimeType(), "image/jpeg");
    EXPECT_STREQ(cover->GetDescription(), "cover.jpg");
    EXPECT_EQ(Info("tag"), "APEv2");
    EXPECT_EQ(Info("tag_read"), "APEv2");
    EXPECT_EQ(Info("tag_size_prepended"), "0");
}

// The caller's mask does not matter: the APE tag is written, an ID3v1 tag is left alone.
TEST_F(WavPackFileTest, WritingAlwaysWritesTheApeTag) {
    const std::string path = dir.copy_fixture("wavpack-lossless.wv");
    // The ID3v1 tag is appended before Audio runs, so the audio slice leaves out both it and the
    // APE tag.
    AppendTail(path, Id3v1Tag("v1"));
    const Bytes audio = Audio(path);
    auto record = Record({{"Title", "New"}, {"Album Artist", "Someone"}});
    ASSERT_EQ(handler.WriteTag(path.c_str(), 0, *record, 1, store, abort), 1);
    const Bytes after = ReadAll(path);
    // The bytes before the tags and the last 128 bytes must come out unchanged: only the APE tag
    // between them is rewritten.
    EXPECT_EQ(Slice(after, 0, audio.size()), audio);
    EXPECT_EQ(Slice(after, after.size() - 128, 128), Id3v1Tag("v1"));
    ASSERT_EQ(Read(path), 1);
    EXPECT_EQ(Values(*meta, "Title"), "New");
    EXPECT_EQ(Values(*meta, "Album Artist"), "Someone");
    // The new record held no cover, and the cover the old tag had does not survive the write.
    EXPECT_EQ(meta->CoverGetCount(), 0u);
    EXPECT_EQ(Info("codec"), "WavPack 5");  // the stream is still readable
    EXPECT_EQ(Info("md5audio"), "B698365D3497986466DF226C6F614076");
}

TEST_F(WavPackFileTest, RemovalLeavesOnlyTheAudio) {
    const std::string path = dir.copy_fixture("wavpack-lossless.wv");
    // Audio is taken before the Lyrics3v2 and ID3v1 blocks are appended, so the expected result
    // holds none of the three tags.
    const Bytes audio = Audio(path);
    AppendTail(path, Concat(Lyrics3v2Block(), Id3v1Tag("gone")));
    ASSERT_EQ(Read(path), 1);
    EXPECT_EQ(Info("tag"), "ID3v1 Lyrics3v2 APEv2");  // the Lyrics3v2 block hides nothing
    EXPECT_EQ(Values(*meta, "Title"), "WavPack Café");
    // After removal with mask 8, the file must equal the bare audio, so the APE, Lyrics3v2 and
    // ID3v1 blocks all go.
    ASSERT_EQ(handler.RemoveTag(path.c_str(), 0, 8, abort), 1);
    EXPECT_EQ(ReadAll(path), audio);
}

TEST_F(WavPackFileTest, LockedFilesAreNotWritten) {
    const std::string path = dir.copy_fixture("wavpack-lossless.wv");
    const Bytes before = ReadAll(path);
    // The lock lasts for the rest of the test; both calls must answer 0 and leave the bytes as
    // they were.
    velora_test::lock_holder lock(path);
    ASSERT_TRUE(lock.holds());
    EXPECT_EQ(handler.WriteTag(path.c_str(), 0, *Record({{"Title", "x"}}), -1, store, abort), 0);
    EXPECT_EQ(handler.RemoveTag(path.c_str(), 0, -1, abort), 0);
    EXPECT_EQ(ReadAll(path), before);
}

TEST_F(WavPackFileTest, FailuresLeaveTheFileAsItWas) {
    const std::string path = dir.file("f.wv");
    const Bytes original = Concat(ReadAll(Fixture("wavpack-lossless.wv")), Id3v1Tag("v1"));
    // prepare writes the original again before every fault point, so each attempt starts from the
    // same bytes.
    const auto prepare = [&] { WriteAll(path, original); };
    auto bigger = Record({{"Title", "Longer title than before"}, {"Artist", "A"}});
    auto smaller = Record({{"Title", "T"}});
    // One record grows the tag and the other shrinks it, which sends the write down different
    // paths.
    for (auto* record : {bigger.get(), smaller.get()}) {
        const int fired = ForEachFaultPoint(
            prepare, [&] { return handler.WriteTag(path.c_str(), 0, *record, -1, store, abort); },
            [&](const velora_test::fault_point& point, int result) {
                SCOPED_TRACE(point.describe());
                EXPECT_EQ(result, 0);
                EXPECT_EQ(ReadAll(path), original);
                // After a failure, the folder must hold no temporary file beside the target.
                EXPECT_EQ(dir.entries(), std::vector<std::string>{"f.wv"});
            });
        // The count of fault points that actually fired; more than 5 shows the sweep reached deep
        // into the write.
        EXPECT_GT(fired, 5);
    }
    const int fired = ForEachFaultPoint(
        prepare, [&] { return handler.RemoveTag(path.c_str(), 0, -1, abort); },
        [&](const velora_test::fault_point& point, int result) {
            SCOPED_TRACE(point.describe());
            EXPECT_EQ(result, 0);
            EXPECT_EQ(ReadAll(path), original);
        });
    EXPECT_GT(fired, 3);
}

// A failing stream inside libwavpack's callbacks: the library is told of the failure, the
// exception comes out after the library call, and the header read answers -1.
TEST_F(WavPackFileTest, StreamFailuresInsideTheLibrary) {
    const std::string path = dir.copy_fixture("wavpack-hybrid.wv");
    dir.copy_fixture("wavpack-hybrid.wvc");
    int failures = 0;
    // file_index picks which opened file gets the fault: 0 is the first file the read opens, 1 the
    // second.
    for (int file_index : {0, 1}) {
        for (const char* kind : {"read", "seek"}) {
            // n goes up until a plan's fault no longer trips, which means the read finished before
            // call n; that run must succeed and ends the loop.
            for (uint64_t n = 1;; ++n) {
                velora_test::fault_plan plan;
                (kind[0] == 'r' ? plan.fail_read_at : plan.fail_seek_at) = n;
                std::shared_ptr<velora_test::faulty_file> faulty;
                meta_data::SMetaData_v2 record;
                int result;
                {
                    // Counts the files opened inside this scope so that only the file_index-th one
                    // is wrapped.
                    int index = 0;
                    FileWrapperScope scope([&](std::shared_ptr<stream_io::file> file)
                                               -> std::shared_ptr<stream_io::file> {
                        if (index++ != file_index)
                            return file;
                        faulty = velora_test::faulty_file::wrap(std::move(file), plan);
                        return faulty;
                    });
                    result = handler.ReadHeader(path.c_str(), 0, record, abort);
                }
                // The wrapper must have been reached, which shows the chosen file was opened at
                // all.
                ASSERT_TRUE(faulty);
                if (!faulty->tripped()) {
                    EXPECT_EQ(result, 1);
                    break;
                }
                EXPECT_EQ(result, -1) << kind << " fault at call " << n;
                ++failures;
            }
        }
    }
    EXPECT_GT(failures, 2);
}

TEST_F(WavPackFileTest, SubsongCountAndFactoryRows) {
    uint32_t count = 0;
    // A file that does not exist still answers success with a count of 1.
    EXPECT_EQ(handler.GetSubsongCount(dir.file("missing.wv").c_str(), count, abort), 1);
    EXPECT_EQ(count, 1u);
    // Extensions match without regard to case, so ".WV" gets the WavPack handler.
    EXPECT_NE(dynamic_cast<SWavPackFile*>(FormatFactory("/m/a.WV").get()), nullptr);
    EXPECT_NE(dynamic_cast<SMpcFile*>(FormatFactory("/m/a.mpc").get()), nullptr);
    EXPECT_NE(dynamic_cast<SMpcFile*>(FormatFactory("/m/a.mp+").get()), nullptr);
    for (const char* path : {"/m/a.mp3", "/m/a.MP2", "/m/a.mp1"})
        EXPECT_NE(dynamic_cast<SMp3File2*>(FormatFactory(path).get()), nullptr) << path;
}

}  // namespace
