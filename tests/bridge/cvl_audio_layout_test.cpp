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

// A file's layout, together with the file's bytes split by it.
struct Located {
    CVLAudioLayout layout;
    // The audio data of each stream, and the bytes outside it.
    std::vector<std::string> streams;
    // All bytes outside every audio range, joined in file order.
    std::string tagBytes;
};

// Finds the audio of the file at path and splits its bytes by the layout. Returns nullopt when the
// file cannot be opened or stat'ed, or no layout is found. For a 100-byte file with one range at
// offset 10 of length 80, streams[0] is bytes 10 to 89, and tagBytes is bytes 0 to 9 followed by
// 90 to 99.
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
        // Ranges must come in file order, without overlap, and be non-empty, so the gap before
        // each range is tag bytes.
        EXPECT_GE(range.offset, end);
        EXPECT_GT(range.length, 0u);
        // The stream list grows to the highest stream index seen, so a stream without ranges stays
        // empty.
        if (range.stream >= located.streams.size())
            located.streams.resize(range.stream + 1);
        located.tagBytes += bytes.substr(end, range.offset - end);
        located.streams[range.stream] += bytes.substr(range.offset, range.length);
        end = range.offset + range.length;
    }
    EXPECT_LE(end, bytes.size());
    // The layout's size must be the whole file, and whatever follows the last range is tag bytes
    // too.
    EXPECT_EQ(layout->size, bytes.size());
    located.tagBytes += bytes.substr(end);
    return located;
}

// A cover far larger than any padding, so that the tags must grow and the audio data move.
CVLMetaDataCoverData largeCover() {
    // The fixture JPEG followed by 300 KiB of pattern bytes.
    std::string bytes = velora_test::fixture_bytes("cover.jpg");
    bytes += velora_test::pattern_bytes(300 * 1024);
    CVLMetaDataCoverData data;
    data.SetData(bytes.data(), bytes.size());
    return data;
}

// Compares only the signature and each stream's bytes, not the offsets, so audio moved by grown
// tags still matches.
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
        // Each fixture is written three ways: a small field change, a write that must grow the
        // tags, and a removal of the tags. After each, the audio must match what locate found at
        // the start.
        SCOPED_TRACE(fixture);
        const std::string path = folder.copy_fixture(fixture);
        const std::optional<Located> before = locate(path);
        ASSERT_TRUE(before);
        ASSERT_FALSE(before->streams.empty());
        EXPECT_FALSE(before->streams[0].empty());

        CVLMetaData meta;
        CVLMetaDataStore store;
        // The existing tags are read first, so the write keeps them and changes only ALBUM.
        ASSERT_EQ(CVLAudioFile::ReadTag(path, 0, -1, meta, store), kAudioFileDone);
        meta.metaSet("ALBUM", "A new album");
        ASSERT_EQ(CVLAudioFile::WriteTag(path, 0, -1, meta, store), kAudioFileDone);
        expectSameAudio(*before, path, "small write");

        CVLMetaDataCover cover;
        cover.SetMimetype("image/jpeg");
        cover.SetType(3);
        // Adds the oversized cover to the record already holding the new album, so this write
        // carries both.
        meta.metaAddCover(cover, largeCover(), store);
        ASSERT_EQ(CVLAudioFile::WriteTag(path, 0, -1, meta, store), kAudioFileDone);
        expectSameAudio(*before, path, "grown tags");

        ASSERT_EQ(CVLAudioFile::RemoveTag(path, 0, -1), kAudioFileDone);
        expectSameAudio(*before, path, "removal");
    }
}

TEST(CVLAudioLayout, OggHeaderPacketsAreTagBytesAndEveryOtherPacketAudio) {
    velora_test::temp_folder folder;
    // For each format, the comment packet's marker and the setup or head packet's marker must lie
    // in the tag bytes, and the comment marker must not appear in the audio.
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
    // The chained file has two links and so two streams. The first link's comment header is tag
    // bytes, while the second's lies inside stream 1.
    ASSERT_EQ(chained->streams.size(), 2u);
    EXPECT_EQ(chained->streams[0].find("\x03vorbis"), std::string::npos);
    EXPECT_NE(chained->streams[1].find("\x03vorbis"), std::string::npos);
}

TEST(CVLAudioLayout, NoLayoutForUnknownOrBrokenFiles) {
    velora_test::temp_folder folder;
    // Files named with audio extensions but holding only text yield no layout.
    for (const char* name :
         {"text.xyz", "text.ogg", "text.flac", "text.m4a", "text.wav", "text.dsf"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(locate(folder.place(name, "no audio at all, only text")));
    }
    // A Vorbis file cut inside its header pages.
    const std::string cut = velora_test::fixture_bytes("vorbis.ogg").substr(0, 200);
    EXPECT_FALSE(locate(folder.place("cut.ogg", cut)));
}

// ---- Tag units ------------------------------------------------------------------------------

std::string le32(std::uint32_t value) {
    // Little-endian order, so 2000 becomes the bytes D0 07 00 00.
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[std::size_t(i)] = char(value >> (8 * i));
    return bytes;
}

// Builds an APEv2 tag with one Title item, framed by a header block and a footer block that differ
// only in flags. Each block is 32 bytes, and the size field counts the item plus the footer. For
// "Ape" the item is 4 + 4 + 5 + 1 + 3 = 17 bytes, so the size is 49 and the whole tag 81 bytes.
std::string apeTag(const std::string& title) {
    const std::string item = le32(std::uint32_t(title.size())) + le32(0) + "Title" + '\0' + title;
    const auto block = [&](std::uint32_t flags) {
        return "APETAGEX" + le32(2000) + le32(std::uint32_t(item.size() + 32)) + le32(1) +
               le32(flags) + std::string(8, '\0');
    };
    return block(0xA0000000u) + item + block(0x80000000u);
}

std::string id3v1Tag(const std::string& title) {
    // A 128-byte ID3v1 tag: "TAG", then the title from byte 3, with every other byte zero.
    std::string tag(128, '\0');
    tag.replace(0, 3 + title.size(), "TAG" + title);
    return tag;
}

std::string lyrics3v2Block() {
    // The body is 24 bytes, written as the six-digit size "000024". The fixed "0000" prefix fits
    // only a two-digit size.
    const std::string body = "LYRICSBEGINLYR00005la la";
    return body + "0000" + std::to_string(body.size()) + "LYRICS200";
}

// An INFO list chunk of these sub-chunks ("IDxx" + text, zero-terminated and padded).
std::string infoList(const std::vector<std::string>& items) {
    // Each item's first four characters are its identifier and the rest its text. "IXYZkept" gives
    // "kept" plus its zero, 5 bytes, so a pad byte follows. The list size counts "INFO" and the
    // sub-chunks, but not the 8-byte LIST header.
    std::string payload = "INFO";
    for (const std::string& item : items) {
        const std::string text = item.substr(4) + '\0';
        payload += item.substr(0, 4) + le32(std::uint32_t(text.size())) + text;
        if (text.size() % 2)
            payload += '\0';
    }
    return "LIST" + le32(std::uint32_t(payload.size())) + payload;
}

// Unit names in split order, for comparing with the expected lists.
std::vector<std::string> namesOf(const std::vector<CVLTagUnit>& units) {
    std::vector<std::string> names;
    for (const CVLTagUnit& unit : units) names.push_back(unit.name);
    return names;
}

// Each tag kind of a file is a unit of its own, in file order, and the units joined again give
// back the file's tag bytes and layout.
TEST(CVLTagUnits, SplitNamesEachKindAndJoinGivesBackTheFile) {
    velora_test::temp_folder folder;
    const std::string mp3 = velora_test::fixture_bytes("mp3-id3v24.mp3");
    const std::string notag = velora_test::fixture_bytes("mp3-notag.mp3");
    std::string wav = velora_test::fixture_bytes("wav-plain.wav");
    // An INFO list and a 10-byte "id3 " chunk are appended. The RIFF size at byte 4 is then set to
    // the file size less 8, so it covers them.
    wav += infoList({"INAMTitle", "IPRDOdd"}) + "id3 " + le32(10) + "ID3" + std::string(7, '\0');
    wav.replace(4, 4, le32(std::uint32_t(wav.size() - 8)));
    // Each expected list names the units in file order. The audio is a unit of its own between the
    // tag units, and a second ID3v1 tag is named "ID3v1#2".
    const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> cases{
        {"a.mp3",
         mp3 + lyrics3v2Block() + id3v1Tag("One") + apeTag("Ape"),
         {"ID3v2", "audio", "Lyrics3v2", "ID3v1", "APE"}},
        {"b.mp3",
         notag + apeTag("Ape") + id3v1Tag("One") + id3v1Tag("Two"),
         {"audio", "APE", "ID3v1", "ID3v1#2"}},
        {"c.flac",
         velora_test::fixture_bytes("flac-tagged.flac") + id3v1Tag("One"),
         {"FLAC", "audio", "ID3v1"}},
        {"d.wav", wav, {"RIFF", "chunk:fmt ", "chunk:data", "LIST:INFO", "chunk:id3"}},
    };
    for (const auto& [name, content, names] : cases) {
        SCOPED_TRACE(name);
        const std::string path = folder.place(name, content);
        const std::optional<Located> located = locate(path);
        ASSERT_TRUE(located);
        const std::optional<CVLTagUnitFamily> family = CVLTagUnitFamilyOf(path);
        ASSERT_TRUE(family);
        const auto units = tag_units::Split(*family, located->layout, located->tagBytes);
        ASSERT_TRUE(units);
        EXPECT_EQ(namesOf(*units), names);
        // Joining the unchanged units must give back the same tag bytes and layout that locate
        // found.
        const tag_units::joined joined = tag_units::Join(*family, *units);
        EXPECT_EQ(joined.tag_bytes, located->tagBytes);
        EXPECT_EQ(joined.layout, located->layout);
    }
    // The formats whose tags are one whole are not cut.
    EXPECT_FALSE(CVLTagUnitFamilyOf(folder.copy_fixture("opus.opus")));
    EXPECT_FALSE(CVLTagUnitFamilyOf(folder.copy_fixture("m4a-aac-tagged.m4a")));
}

// A WAV unit joined without a chunk gets the RIFF size of what is left.
TEST(CVLTagUnits, JoinSetsTheRiffSizeOfTheChunksItJoins) {
    velora_test::temp_folder folder;
    std::string wav = velora_test::fixture_bytes("wav-plain.wav");
    const std::string plain = wav;
    wav += infoList({"INAMTitle"});
    wav.replace(4, 4, le32(std::uint32_t(wav.size() - 8)));
    const std::string path = folder.place("e.wav", wav);
    const std::optional<Located> located = locate(path);
    ASSERT_TRUE(located);
    // The last unit is the INFO list. Dropping it and joining must give exactly the plain file,
    // whose RIFF size is smaller by the list's bytes.
    auto units = tag_units::Split(tag_units::family::riff, located->layout, located->tagBytes);
    ASSERT_TRUE(units);
    units->pop_back();
    const tag_units::joined joined = tag_units::Join(tag_units::family::riff, *units);
    const std::optional<Located> original = locate(folder.place("plain.wav", plain));
    ASSERT_TRUE(original);
    EXPECT_EQ(joined.tag_bytes, original->tagBytes);
    EXPECT_EQ(joined.layout, original->layout);
}

// Another program's changes to an INFO list, from one list to another, done to a third: the
// sub-chunks of each changed identifier, the others as the third has them.
TEST(CVLTagUnits, ReplayRiffInfoDoesTheOtherProgramsChangesToTheBase) {
    const std::string base = infoList({"INAMOld title", "IPRDWav album", "IXYZkept"});
    const std::vector<std::tuple<const char*, std::string, std::string, std::string>> cases{
        {"an added item", infoList({"INAMSaved", "IPRDSaved"}),
         infoList({"INAMSaved", "IPRDSaved", "ISFTTheirs"}),
         infoList({"INAMOld title", "IPRDWav album", "IXYZkept", "ISFTTheirs"})},
        {"a changed item in place", infoList({"INAMSaved"}), infoList({"INAMTheirs"}),
         infoList({"INAMTheirs", "IPRDWav album", "IXYZkept"})},
        {"a removed item", infoList({"INAMSaved", "IPRDWav album"}), infoList({"INAMSaved"}),
         infoList({"INAMOld title", "IXYZkept"})},
        {"a new list", "", infoList({"ISFTTheirs"}),
         infoList({"INAMOld title", "IPRDWav album", "IXYZkept", "ISFTTheirs"})},
        {"nothing changed", infoList({"INAMSaved"}), infoList({"INAMSaved"}), base},
    };
    // In "a removed item", INAM is the same in from and to, so base's "Old title" stays. IPRD is
    // in from but not in to, so base's IPRD goes, and IXYZ, in neither, stays. A changed INAM
    // takes base's position, while an added ISFT goes at the end.
    for (const auto& [name, from, to, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(tag_units::ReplayRiffInfo(base, from, to), expected);
    }
    // An empty base, with a change that leaves no list, gives an empty text.
    EXPECT_EQ(tag_units::ReplayRiffInfo("", infoList({"INAMSaved"}), ""), "");
    // A list of size 4 holding "JUNK" instead of "INFO" gives no result. The explicit length of 12
    // keeps the embedded zero bytes in the string.
    EXPECT_FALSE(
        tag_units::ReplayRiffInfo(std::string("LIST\x04\0\0\0JUNK", 12), "", infoList({"INAMx"})));
}

}  // namespace
