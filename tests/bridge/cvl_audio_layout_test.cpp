// The audio layouts: what the engine calls a file's audio data is what its tag writes and
// removals leave alone, whether they write in place, grow the tags or rebuild the file.
#include "bridge/cvl_audio_layout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bridge/cvl_audio_file.h"
#include "support/temp_folder.h"

namespace {

struct Located {
    CVLAudioLayout layout;
    // The audio data of each stream, and the bytes outside it.
    std::vector<std::string> streams;
    std::string tagBytes;
};

std::optional<Located> locate(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0)
        return std::nullopt;
    const std::optional<CVLAudioLayout> layout =
        CVLLocateAudio(path, descriptor, std::uint64_t(status.st_size));
    ::close(descriptor);
    if (!layout)
        return std::nullopt;
    const std::string bytes = velora_test::read_whole_file(path);
    Located located{*layout, {}, {}};
    std::uint64_t end = 0;
    for (const CVLAudioRange& range : layout->audio) {
        EXPECT_GE(range.offset, end);
        EXPECT_GT(range.length, 0u);
        if (range.stream >= located.streams.size())
            located.streams.resize(range.stream + 1);
        located.tagBytes += bytes.substr(end, range.offset - end);
        located.streams[range.stream] += bytes.substr(range.offset, range.length);
        end = range.offset + range.length;
    }
    EXPECT_LE(end, bytes.size());
    EXPECT_EQ(layout->size, bytes.size());
    located.tagBytes += bytes.substr(end);
    return located;
}

// A cover far larger than any padding, so that the tags must grow and the audio data move.
CVLMetaDataCoverData largeCover() {
    std::string bytes = velora_test::fixture_bytes("cover.jpg");
    bytes += velora_test::pattern_bytes(300 * 1024);
    CVLMetaDataCoverData data;
    data.SetData(bytes.data(), bytes.size());
    return data;
}

void expectSameAudio(const Located& before, const std::string& path, const char* step) {
    SCOPED_TRACE(step);
    const std::optional<Located> after = locate(path);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->layout.signature, before.layout.signature);
    EXPECT_TRUE(after->streams == before.streams);
}

TEST(CVLAudioLayout, TagWritesAndRemovalsLeaveTheAudioDataAsItWas) {
    velora_test::temp_folder folder;
    for (const char* fixture : {"mp3-id3v24.mp3",
                                "mp3-apev2-id3v1.mp3",
                                "flac-tagged.flac",
                                "flac-nopadding.flac",
                                "flac-id3v2-id3v1.flac",
                                "vorbis.ogg",
                                "vorbis-multipage-comment.ogg",
                                "vorbis-chained.ogg",
                                "opus.opus",
                                "opus-in-ogg.ogg",
                                "m4a-aac-tagged.m4a",
                                "m4a-moov-end.m4a",
                                "m4a-moov-first.m4a",
                                "wav-info.wav",
                                "wav-id3.wav",
                                "aiff-id3.aiff",
                                "aiff-plain.aiff",
                                "dsf-tagged.dsf",
                                "wavpack-lossless.wv",
                                "musepack-sv8.mpc"}) {
        SCOPED_TRACE(fixture);
        const std::string path = folder.copy_fixture(fixture);
        const std::optional<Located> before = locate(path);
        ASSERT_TRUE(before);
        ASSERT_FALSE(before->streams.empty());
        EXPECT_FALSE(before->streams[0].empty());

        CVLMetaData meta;
        CVLMetaDataStore store;
        ASSERT_EQ(CVLAudioFile::ReadTag(path, 0, -1, meta, store), kAudioFileDone);
        meta.metaSet("ALBUM", "A new album");
        ASSERT_EQ(CVLAudioFile::WriteTag(path, 0, -1, meta, store), kAudioFileDone);
        expectSameAudio(*before, path, "small write");

        CVLMetaDataCover cover;
        cover.SetMimetype("image/jpeg");
        cover.SetType(3);
        meta.metaAddCover(cover, largeCover(), store);
        ASSERT_EQ(CVLAudioFile::WriteTag(path, 0, -1, meta, store), kAudioFileDone);
        expectSameAudio(*before, path, "grown tags");

        ASSERT_EQ(CVLAudioFile::RemoveTag(path, 0, -1), kAudioFileDone);
        expectSameAudio(*before, path, "removal");
    }
}

TEST(CVLAudioLayout, OggHeaderPacketsAreTagBytesAndEveryOtherPacketAudio) {
    velora_test::temp_folder folder;
    for (const auto& [fixture, comment, setup] :
         {std::tuple{"vorbis.ogg", "\x03vorbis", "\x05vorbis"},
          std::tuple{"opus.opus", "OpusTags", "OpusHead"}}) {
        SCOPED_TRACE(fixture);
        const std::optional<Located> located = locate(folder.copy_fixture(fixture));
        ASSERT_TRUE(located);
        EXPECT_NE(located->tagBytes.find(comment), std::string::npos);
        EXPECT_NE(located->tagBytes.find(setup), std::string::npos);
        EXPECT_EQ(located->streams[0].find(comment), std::string::npos);
        // Every page header is a tag byte.
        EXPECT_EQ(located->streams[0].find("OggS"), std::string::npos);
    }
    // Each link of a chained file is a stream of its own, its header packets audio data.
    const std::optional<Located> chained = locate(folder.copy_fixture("vorbis-chained.ogg"));
    ASSERT_TRUE(chained);
    ASSERT_EQ(chained->streams.size(), 2u);
    EXPECT_EQ(chained->streams[0].find("\x03vorbis"), std::string::npos);
    EXPECT_NE(chained->streams[1].find("\x03vorbis"), std::string::npos);
}

TEST(CVLAudioLayout, NoLayoutForUnknownOrBrokenFiles) {
    velora_test::temp_folder folder;
    for (const char* name :
         {"text.xyz", "text.ogg", "text.flac", "text.m4a", "text.wav", "text.dsf"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(locate(folder.place(name, "no audio at all, only text")));
    }
    // A Vorbis file cut inside its header pages.
    const std::string cut = velora_test::fixture_bytes("vorbis.ogg").substr(0, 200);
    EXPECT_FALSE(locate(folder.place("cut.ogg", cut)));
}

}  // namespace
