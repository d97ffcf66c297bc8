// Every handler's write and removal, broken at every point: each read, write, resize and seek of
// each file the operation opens fails in turn, the disk runs full after 0, 1, 2, 4, ... more
// bytes, and the exchange or rename that puts a new file in place fails. After every attempt the
// file is byte for byte as it was (and the operation said so) or a complete new file (with the tag
// asked for and the same audio, and the operation said it was done), and the folder holds no
// temporary file.
#include "audio_content.h"
#include "bridge/audio_file.h"
#include "core/payload_store.h"
#include "formats/ape_tagged_file.h"
#include "formats/flac_file.h"
#include "formats/id3v2/id3v2_codec.h"
#include "formats/ogg_updater.h"
#include "formats/riff_chunk_file.h"
#include "mp4/mp4_file_write.h"
#include "support/fault_sweep.h"
#include "support/log_capture.h"
#include "support/read_only_folder.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using velora_test::fault_kind;
using velora_test::fault_point;
using velora_test::file_wrapper;

// The engine's test seams that the files of a handler pass through.
enum class seam { ape_family, flac, ogg, riff, mp4 };

void SetSeam(seam which, const file_wrapper& wrap) {
    switch (which) {
        case seam::ape_family:
            ape_tagged_testing::set_file_wrapper(wrap);
            break;
        case seam::flac:
            // A removal first takes the ID3 tags away through the APE family's code and the
            // leading-tag replacement, then writes the empty comments.
            ape_tagged_testing::set_file_wrapper(wrap);
            id3v2_codec_testing::set_file_wrapper(
                wrap ? id3v2_codec_testing::file_wrapper(
                           [wrap](std::shared_ptr<stream_io::file> file, bool) {
                               return wrap(std::move(file));
                           })
                     : id3v2_codec_testing::file_wrapper());
            flac_file_testing::set_file_wrapper(
                wrap ? flac_file_testing::file_wrapper(
                           [wrap](std::shared_ptr<stream_io::file> file,
                                  flac_file_testing::file_role) { return wrap(std::move(file)); })
                     : flac_file_testing::file_wrapper());
            break;
        case seam::ogg:
            ogg_file_testing::set_file_wrapper(
                wrap ? ogg_file_testing::file_wrapper(
                           [wrap](std::shared_ptr<stream_io::file> file,
                                  ogg_file_testing::file_role) { return wrap(std::move(file)); })
                     : ogg_file_testing::file_wrapper());
            break;
        case seam::riff:
            riff_chunk_file_testing::set_file_wrapper(wrap);
            break;
        case seam::mp4:
            mp4_file_testing::set_file_wrapper(
                wrap ? mp4_file_testing::file_wrapper(
                           [wrap](std::shared_ptr<stream_io::file> file,
                                  mp4_file_testing::file_role) { return wrap(std::move(file)); })
                     : mp4_file_testing::file_wrapper());
            break;
    }
}

// How the operation changes the file.
enum class route {
    in_place,
    // Through a new file that takes the original's place; when the swap fails, the original is
    // whole and the new file is deleted.
    new_file,
};

// One write path of one handler.
struct sweep_case {
    const char* name;
    const char* fixture;
    // The name in the folder; its extension picks the handler.
    const char* file_name;
    seam files;
    bool remove;
    std::int64_t mask;
    // Bytes of comment the write adds (a large one forces a rewrite).
    std::size_t comment;
    route path;
    // The removal takes the ID3 tags away in steps of their own before the comments (the
    // leading tag through a new file, the trailing one in place), each leaving a complete file:
    // a failure in a later step leaves what the earlier ones made.
    bool removal_in_steps = false;
    // Makes the file from the fixture when the fixtures hold none of this layout.
    std::string (*make)(const std::string& fixture) = nullptr;
};

// The AIFF fixture with its tag chunk moved in front of the sound: edits then run on a copy.
std::string TagInFrontOfTheSound(const std::string& fixture) {
    const chunk_test::bytes file = chunk_test::ReadAll(chunk_test::Fixture(fixture));
    std::vector<chunk_test::ChunkSpec> chunks;
    for (const chunk_test::WalkedChunk& chunk : chunk_test::Walk(file, false))
        chunks.push_back({chunk.name, chunk_test::ChunkBytes(file, chunk)});
    std::rotate(chunks.begin() + 1, chunks.end() - 1, chunks.end());
    const chunk_test::bytes moved = chunk_test::BuildForm(chunks, false);
    return std::string(moved.begin(), moved.end());
}

void PrintTo(const sweep_case& c, std::ostream* out) {
    *out << c.name;
}

std::string PrintName(const ::testing::TestParamInfo<sweep_case>& info) {
    std::string name;
    for (const char c : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

const sweep_case kCases[] = {
    // MPEG audio: trailing tags in place, a leading tag that changes size through a new file.
    {"mp3 ape and id3v1 in place", "mp3-apev2-id3v1.mp3", "song.mp3", seam::ape_family, false, 9,
     300, route::in_place},
    {"mp3 id3v2 through a new file", "mp3-id3v2-id3v1.mp3", "song.mp3", seam::ape_family, false, 11,
     2000, route::new_file},
    {"mp3 removal in place", "mp3-apev2-id3v1.mp3", "song.mp3", seam::ape_family, true, 9, 0,
     route::in_place},
    {"mp3 removal through a new file", "mp3-id3v2-id3v1.mp3", "song.mp3", seam::ape_family, true,
     11, 0, route::new_file},
    // A tag at the end that grows is replaced in place; one that shrinks goes through a copy
    // (its cut cannot come in the same write as its bytes).
    {"wavpack write", "wavpack-lossless.wv", "song.wv", seam::ape_family, false, -1, 5000,
     route::in_place},
    {"wavpack write that shrinks the tag", "wavpack-lossless.wv", "song.wv", seam::ape_family,
     false, -1, 10, route::new_file},
    {"wavpack removal", "wavpack-lossless.wv", "song.wv", seam::ape_family, true, -1, 0,
     route::in_place},
    {"musepack write", "musepack-sv8.mpc", "song.mpc", seam::ape_family, false, -1, 300,
     route::in_place},
    {"musepack removal", "musepack-sv8.mpc", "song.mpc", seam::ape_family, true, -1, 0,
     route::in_place},
    // FLAC: into the padding in place, or a rewrite through a temporary file.
    {"flac in place", "flac-padding-large.flac", "song.flac", seam::flac, false, 0, 10,
     route::in_place},
    {"flac rewrite", "flac-nopadding.flac", "song.flac", seam::flac, false, 0, 2000,
     route::new_file},
    {"flac removal", "flac-tagged.flac", "song.flac", seam::flac, true, 0, 0, route::in_place},
    {"flac removal with id3 tags", "flac-id3v2-id3v1.flac", "song.flac", seam::flac, true, 0, 0,
     route::new_file, /*removal_in_steps=*/true},
    // Ogg Vorbis and Opus: header pages in place, or the stream rebuilt.
    {"vorbis in place", "vorbis.ogg", "song.ogg", seam::ogg, false, 0, 1, route::in_place},
    {"vorbis rewrite", "vorbis.ogg", "song.ogg", seam::ogg, false, 0, 20000, route::new_file},
    {"vorbis chain rewrite", "vorbis-chained.ogg", "song.ogg", seam::ogg, false, 0, 20000,
     route::new_file},
    {"vorbis removal", "vorbis-multipage-comment.ogg", "song.ogg", seam::ogg, true, 0, 0,
     route::new_file},
    {"opus in place", "opus.opus", "song.opus", seam::ogg, false, 0, 1, route::in_place},
    {"opus rebuild", "opus.opus", "song.opus", seam::ogg, false, 0, 20000, route::new_file},
    {"opus removal", "opus.opus", "song.opus", seam::ogg, true, 0, 0, route::in_place},
    // WAV and AIFF: tags behind the audio in place, tags in front of it through a copy.
    {"wav tags behind the audio", "wav-id3.wav", "song.wav", seam::riff, false, -1, 300,
     route::in_place},
    {"wav tags in front of the audio", "wav-info.wav", "song.wav", seam::riff, false, -1, 300,
     route::new_file},
    {"wav removal behind the audio", "wav-id3.wav", "song.wav", seam::riff, true, -1, 0,
     route::in_place},
    {"wav removal in front of the audio", "wav-info.wav", "song.wav", seam::riff, true, -1, 0,
     route::new_file},
    {"aiff write", "aiff-id3.aiff", "song.aiff", seam::riff, false, -1, 5000, route::in_place},
    {"aiff write that shrinks the tag", "aiff-id3.aiff", "song.aiff", seam::riff, false, -1, 10,
     route::new_file},
    {"aiff removal", "aiff-id3.aiff", "song.aiff", seam::riff, true, -1, 0, route::in_place},
    {"aiff tag in front of the sound", "aiff-id3.aiff", "song.aiff", seam::riff, false, -1, 300,
     route::new_file, false, TagInFrontOfTheSound},
    {"aiff removal in front of the sound", "aiff-id3.aiff", "song.aiff", seam::riff, true, -1, 0,
     route::new_file, false, TagInFrontOfTheSound},
    // DSF: the tag at the end, replaced or appended.
    {"dsf replaced tag", "dsf-tagged.dsf", "song.dsf", seam::riff, false, -1, 300, route::in_place},
    {"dsf appended tag", "dsf-untagged.dsf", "song.dsf", seam::riff, false, -1, 300,
     route::in_place},
    {"dsf removal", "dsf-tagged.dsf", "song.dsf", seam::riff, true, -1, 0, route::in_place},
    // MP4: the movie box in place, or the file rewritten.
    {"m4a in place", "m4a-free-after-moov.m4a", "song.m4a", seam::mp4, false, 0, 10,
     route::in_place},
    {"m4a rewrite", "m4a-moov-end.m4a", "song.m4a", seam::mp4, false, 0, 2000, route::new_file},
    {"m4a removal", "m4a-aac-tagged.m4a", "song.m4a", seam::mp4, true, 0, 0, route::in_place},
};

constexpr char kTitle[] = "Changed title";

class WriteFaultSweep : public ::testing::TestWithParam<sweep_case> {
protected:
    int Run(const std::string& path) {
        const sweep_case& c = GetParam();
        velora_io::abort_callback_impl abort;
        if (c.remove)
            return bridge.RemoveTag(path.c_str(), 0, c.mask, abort);
        meta_data::SMetaData_v2 record;
        record.MetaSet("TITLE", kTitle);
        record.MetaSet("COMMENT", std::string(c.comment, 'c').c_str());
        return bridge.WriteTag(path.c_str(), 0, record, c.mask, store, abort);
    }

    // Whether the file at path is what the operation was to make: the audio of the original,
    // and the title asked for (or, after a removal, none). Describes what is wrong otherwise.
    ::testing::AssertionResult IsComplete(const std::string& path, bool check_tag = true) {
        const std::string audio = audio_content::OrProblem(path);
        if (audio != original_audio)
            return ::testing::AssertionFailure() << "the audio changed: " << audio.substr(0, 80);
        if (!check_tag)
            return ::testing::AssertionSuccess();
        meta_data::SMetaData_v2 record;
        meta_data::SMetaDataInMemoryStore covers;
        velora_io::abort_callback_impl abort;
        if (bridge.ReadTag(path.c_str(), 0, record, -1, covers, abort) != kAudioFileDone)
            return ::testing::AssertionFailure() << "the tag does not read back";
        const std::string title = record.MetaGet("TITLE", 0);
        const std::string wanted = GetParam().remove ? "" : kTitle;
        if (title != wanted)
            return ::testing::AssertionFailure()
                   << "the title reads \"" << title << "\" where \"" << wanted << "\" is due";
        return ::testing::AssertionSuccess();
    }

    void Check(const fault_point& point, int result) {
        const sweep_case& c = GetParam();
        SCOPED_TRACE(point.describe());
        const std::string now = velora_test::read_whole_file(path);
        if (!point.fired) {
            EXPECT_EQ(result, kAudioFileDone) << "the operation fails without a fault";
        }
        if (now == original) {
            EXPECT_NE(result, kAudioFileDone) << "success reported, but the file is unchanged";
        } else if (std::find(after_steps.begin(), after_steps.end(), now) != after_steps.end() &&
                   result != kAudioFileDone) {
            EXPECT_TRUE(IsComplete(path, false));
        } else {
            EXPECT_EQ(result, kAudioFileDone) << "failure reported, but the file was changed";
            EXPECT_TRUE(IsComplete(path));
        }
        // A failed swap leaves no copy either: the original is whole in its place.
        EXPECT_TRUE(velora_test::folder_holds_exactly(folder.path(), {c.file_name}));
    }

    void SetUp() override {
        const sweep_case& c = GetParam();
        path = folder.file(c.file_name);
        original = c.make ? c.make(c.fixture) : velora_test::fixture_bytes(c.fixture);
        folder.place(c.file_name, original);
        original_audio = audio_content::Of(path);
        if (c.removal_in_steps) {
            // The leading ID3v2 tag alone, then with the trailing ID3v1 tag.
            for (const std::int64_t mask : {std::int64_t{64}, flac_file::kRemoveMask}) {
                velora_io::abort_callback_impl abort;
                SFlacFile flac;
                folder.place(c.file_name, original);
                ASSERT_EQ(flac.SApeTaggedFile::RemoveTag(path.c_str(), 0, mask, abort),
                          kAudioFileDone);
                after_steps.push_back(velora_test::read_whole_file(path));
            }
        }
    }

    velora_test::temp_folder folder;
    std::string path;
    std::string original;
    std::string original_audio;
    std::vector<std::string> after_steps;
    SAudioFile bridge;
    meta_data::SMetaDataInMemoryStore store;
};

TEST_P(WriteFaultSweep, EveryFaultLeavesTheOriginalOrACompleteNewFile) {
    const sweep_case& c = GetParam();
    velora_test::log_capture quiet;
    velora_test::fault_sweep sweep;
    sweep.seam = [&](const file_wrapper& wrap) { SetSeam(c.files, wrap); };
    sweep.prepare = [&] { folder.place(c.file_name, original); };
    sweep.operation = [&] { return Run(path); };
    sweep.check = [&](const fault_point& point, int result) { Check(point, result); };
    velora_test::sweep_report report = velora_test::run_fault_sweep(sweep);
    // The operation takes the path it is listed for: only a new file is swapped in.
    EXPECT_EQ(report.fired_by_kind[fault_kind::replace] > 0, c.path != route::in_place);
    // Every operation reads, and writes or cuts.
    EXPECT_GT(report.fired_by_kind[fault_kind::read], 0u);
    EXPECT_GT(report.fired_by_kind[fault_kind::write] + report.fired_by_kind[fault_kind::resize],
              0u);
}

INSTANTIATE_TEST_SUITE_P(Handlers, WriteFaultSweep, ::testing::ValuesIn(kCases), PrintName);

std::vector<sweep_case> RebuildCases() {
    std::vector<sweep_case> cases;
    for (const sweep_case& c : kCases) {
        if (c.path == route::new_file)
            cases.push_back(c);
    }
    return cases;
}

using RefusedRebuild = WriteFaultSweep;

// A folder that cannot be changed refuses the new file's private folder and its swap: the new
// file is made in the system's temporary directory and must not stay there.
TEST_P(RefusedRebuild, AFolderThatCannotBeChangedKeepsTheFileAndNoCopy) {
    const sweep_case& c = GetParam();
    folder.place(c.file_name, original);
    const velora_test::temp_folder system_temp;
    const velora_test::scoped_env tmpdir("TMPDIR", system_temp.path());
    const velora_test::read_only_folder locked(folder.path());
    if (!locked.ok())
        GTEST_SKIP() << "the file system cannot make a folder read-only";
    velora_test::log_capture log;
    EXPECT_NE(Run(path), kAudioFileDone);
    EXPECT_EQ(velora_test::read_whole_file(path), original);
    EXPECT_TRUE(velora_test::folder_holds_exactly(folder.path(), {c.file_name}));
    EXPECT_EQ(system_temp.entries(), std::vector<std::string>());
    bool refused = false;
    for (const std::string& line : log.errors)
        refused |= line.find("the write was refused") != std::string::npos;
    EXPECT_TRUE(refused) << ::testing::PrintToString(log.errors);
}

INSTANTIATE_TEST_SUITE_P(Handlers, RefusedRebuild, ::testing::ValuesIn(RebuildCases()), PrintName);

}  // namespace
