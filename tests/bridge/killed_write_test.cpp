// Writes killed part-way. velora-tagtool writes a file in a child process into which a small
// preloaded library (support/kill_before_write.c) is loaded: it kills the process right before
// its Nth change to the disk (a write, resize, rename, removal or creation). For every format,
// in place and through a new file, with small and large covers, and for removals, the write is
// killed at points spread over it. After each kill the audio is as it was, the engine and TagLib
// read either all of the old tags or all of the new ones (no recovery step in between), and the
// next write leaves no temporary folder behind.
//
// A song with a second name (a hard link) is written into itself once its new version is whole:
// after a kill both names are one file, read with all of the old tags or all of the new, or
// the new version waits whole in the private folder, and the sweep of the next start (as a
// folder walk makes it) finishes the write.
//
// VELORA_KILL_EVERY_POINT=1 kills at every point instead of a spread, VELORA_KILL_LARGE_COVER
// sets the size of the large cover in bytes, and VELORA_KILL_MEDIA_DIR names a folder whose
// song.<ext> files replace the fixtures (bench/kill-sweep.sh uses all three).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bridge/audio_file.h"
#include "core/abort_callback.h"
#include "core/file_replace.h"
#include "core/metadata.h"
#include "core/payload_store.h"
#include "core/private_folder.h"
#include "formats/audio_content.h"
#include "support/fault_sweep.h"
#include "support/record_helpers.h"
#include "support/temp_folder.h"

#ifdef VELORA_HAVE_TAGLIB
#include <taglib/aifffile.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>
#endif

extern char** environ;

namespace {

using velora_test::temp_folder;

constexpr int kSpreadPoints = 12;
// Larger than any padding, so that it moves the audio where the tag sits in front of it.
constexpr size_t kLargeCover = 512 * 1024;

bool EnvironmentFlag(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// Runs velora-tagtool with the arguments; kill_at > 0 kills it before that change, and a
// count file receives the number of changes of a run that ends by itself; `settings` are more of
// the shim's ("VELORA_KILL_LINKED_ROOM=..."). Answers the wait status.
int RunTagtool(const std::vector<std::string>& args, uint64_t kill_at,
               const std::string& count_file, const std::string& stderr_file,
               const std::vector<std::string>& settings = {}) {
    const std::string program = std::string(VELORA_BIN_DIR) + "/velora-tagtool";
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LD_PRELOAD=", 0) != 0 && entry.rfind("ASAN_OPTIONS=", 0) != 0 &&
            entry.rfind("VELORA_KILL_", 0) != 0) {
            env_text.push_back(entry);
        }
    }
    env_text.push_back(std::string("LD_PRELOAD=") + VELORA_KILL_SHIM);
    // A killed process leaves no leak report; the shim is loaded ahead of the sanitizer.
    env_text.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
    env_text.push_back("VELORA_KILL_AT=" + std::to_string(kill_at));
    if (!count_file.empty())
        env_text.push_back("VELORA_KILL_COUNT_FILE=" + count_file);
    env_text.insert(env_text.end(), settings.begin(), settings.end());
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// What the engine reads: the result, every field and every cover (by its digest).
std::string EngineState(const std::string& path) {
    SAudioFile facade;
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    velora_io::abort_callback_impl abort;
    const int result = facade.ReadTag(path.c_str(), 0, record, -1, store, abort);
    std::string state = "result " + std::to_string(result) + "\n";
    std::vector<std::string> fields;
    for (size_t i = 0; i < record.MetaGetCount(); ++i) {
        std::string field = record.MetaEnumName(i);
        for (const std::string& value : velora_test::Values(record, record.MetaEnumName(i)))
            field += "|" + value;
        fields.push_back(field);
    }
    std::sort(fields.begin(), fields.end());
    for (const auto& field : fields) state += field + "\n";
    for (size_t i = 0; i < record.CoverGetCount(); ++i) {
        const auto cover = velora_test::Cover(record, i);
        state += "cover " + std::to_string(cover->GetType()) + " " + cover->GetMimeType() + " " +
                 cover->GetMD5() + "\n";
    }
    return state;
}

#ifdef VELORA_HAVE_TAGLIB
std::string Properties(TagLib::File& file) {
    if (!file.isValid())
        return "invalid";
    return file.properties().toString().to8Bit(true);
}

size_t ApePictures(TagLib::APE::Tag* tag) {
    size_t count = 0;
    if (tag) {
        for (const auto& item : tag->itemListMap())
            count += item.second.type() == TagLib::APE::Item::Binary;
    }
    return count;
}

size_t Id3v2Pictures(TagLib::ID3v2::Tag* tag) {
    return tag ? tag->frameListMap()["APIC"].size() : 0;
}

// DSF is not one of TagLib's formats: its ID3v2 reader reads the tag that the header points at.
std::string TagLibDsfState(const std::string& path, const std::string& scratch) {
    const std::string file = velora_test::read_whole_file(path);
    if (file.size() < 28)
        return "short";
    const uint64_t pointer = audio_content::Le64(file, 20);
    if (pointer == 0)
        return "no tag";
    if (pointer > file.size())
        return "pointer past the end";
    velora_test::write_whole_file(scratch, file.substr(pointer));
    TagLib::MPEG::File tag(scratch.c_str());
    return Properties(tag) + " pictures " + std::to_string(Id3v2Pictures(tag.ID3v2Tag()));
}

// What TagLib reads: the fields and the number of pictures.
std::string TagLibState(const std::string& path, const std::string& scratch) {
    const std::string ext = audio_content::Extension(path);
    std::string state;
    size_t pictures = 0;
    if (ext == "mp3") {
        TagLib::MPEG::File f(path.c_str());
        state = Properties(f);
        pictures = Id3v2Pictures(f.ID3v2Tag()) + ApePictures(f.APETag());
    } else if (ext == "flac") {
        TagLib::FLAC::File f(path.c_str());
        state = Properties(f);
        pictures = f.pictureList().size();
    } else if (ext == "m4a") {
        TagLib::MP4::File f(path.c_str());
        state = Properties(f);
        if (f.isValid() && f.tag()->contains("covr"))
            pictures = f.tag()->item("covr").toCoverArtList().size();
    } else if (ext == "ogg") {
        TagLib::Ogg::Vorbis::File f(path.c_str());
        state = Properties(f);
        pictures = f.isValid() ? f.tag()->pictureList().size() : 0;
    } else if (ext == "opus") {
        TagLib::Ogg::Opus::File f(path.c_str());
        state = Properties(f);
        pictures = f.isValid() ? f.tag()->pictureList().size() : 0;
    } else if (ext == "wav") {
        TagLib::RIFF::WAV::File f(path.c_str());
        state = Properties(f);
        pictures = f.isValid() ? Id3v2Pictures(f.ID3v2Tag()) : 0;
    } else if (ext == "aiff") {
        TagLib::RIFF::AIFF::File f(path.c_str());
        state = Properties(f);
        pictures = f.isValid() ? Id3v2Pictures(f.tag()) : 0;
    } else if (ext == "wv") {
        TagLib::WavPack::File f(path.c_str());
        state = Properties(f);
        pictures = ApePictures(f.APETag());
    } else if (ext == "mpc") {
        TagLib::MPC::File f(path.c_str());
        state = Properties(f);
        pictures = ApePictures(f.APETag());
    } else if (ext == "dsf") {
        return TagLibDsfState(path, scratch);
    } else {
        return "no reader";
    }
    return state + " pictures " + std::to_string(pictures);
}
#else
std::string TagLibState(const std::string&, const std::string&) {
    return {};
}
#endif

struct tag_state {
    std::string engine;
    std::string taglib;
};

// The next write, in this process and through the facade as the application makes it: reads
// the file and saves it with another title.
int NextWrite(const std::string& path, const std::string& title = "Next") {
    SAudioFile facade;
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    velora_io::abort_callback_impl abort;
    facade.ReadTag(path.c_str(), 0, record, -1, store, abort);
    record.MetaSet("title", title.c_str());
    return facade.WriteTag(path.c_str(), 0, record, -1, store, abort);
}

enum class cover { none, small, large };

struct kill_case {
    std::string name;
    const char* fixture;
    // The name in the folder; its extension picks the handler.
    const char* file_name;
    // The cover the file gets before the killed write, together with the title "Old".
    cover before;
    // What the killed write does: a new title and this cover added, or a removal.
    cover added;
    bool remove = false;
    // Makes the file from the fixture, which then holds the old tags as it is (no first write).
    std::string (*make)(const std::string& fixture) = nullptr;
};

// The fixture with its last chunk (the tag) moved in front of the sound: edits of the tags
// then go through a new file.
std::string TagInFrontOfTheSound(const std::string& fixture) {
    const bool little_endian = audio_content::Extension(fixture) == "wav";
    const chunk_test::bytes file = chunk_test::ReadAll(chunk_test::Fixture(fixture));
    std::vector<chunk_test::ChunkSpec> chunks;
    for (const chunk_test::WalkedChunk& chunk : chunk_test::Walk(file, little_endian))
        chunks.push_back({chunk.name, chunk_test::ChunkBytes(file, chunk)});
    std::rotate(chunks.begin() + 1, chunks.end() - 1, chunks.end());
    const chunk_test::bytes moved = chunk_test::BuildForm(chunks, little_endian);
    return std::string(moved.begin(), moved.end());
}

// Every format with each kind of write: the first cover of a file (small, and large enough to
// force a new file where the tag sits in front of the audio), a new title beside a cover that
// is already there (the in-place edits), and a removal.
std::vector<kill_case> Cases() {
    struct format {
        const char* name;
        const char* fixture;
        const char* file_name;
    };
    const format formats[] = {
        {"mp3", "mp3-id3v2-id3v1.mp3", "song.mp3"},   {"flac", "flac-tagged.flac", "song.flac"},
        {"m4a", "m4a-aac-tagged.m4a", "song.m4a"},    {"ogg", "vorbis.ogg", "song.ogg"},
        {"opus", "opus.opus", "song.opus"},           {"wav", "wav-stereo-1s.wav", "song.wav"},
        {"aiff", "aiff-stereo-1s.aiff", "song.aiff"}, {"wavpack", "wavpack-lossless.wv", "song.wv"},
        {"musepack", "musepack-sv8.mpc", "song.mpc"}, {"dsf", "dsf-untagged.dsf", "song.dsf"},
    };
    std::vector<kill_case> cases;
    for (const format& f : formats) {
        const auto add = [&](const char* what, cover before, cover added, bool remove) {
            cases.push_back(
                {std::string(f.name) + " " + what, f.fixture, f.file_name, before, added, remove});
        };
        add("adds a small cover", cover::none, cover::small, false);
        add("adds a large cover", cover::none, cover::large, false);
        add("retitles beside a small cover", cover::small, cover::none, false);
        add("retitles beside a large cover", cover::large, cover::none, false);
        add("removes a large cover", cover::large, cover::none, true);
    }
    cases.push_back({"wav tag in front of the sound", "wav-id3.wav", "song.wav", cover::none,
                     cover::large, false, TagInFrontOfTheSound});
    cases.push_back({"aiff tag in front of the sound", "aiff-id3.aiff", "song.aiff", cover::none,
                     cover::large, false, TagInFrontOfTheSound});
    return cases;
}

void PrintTo(const kill_case& c, std::ostream* out) {
    *out << c.name;
}

std::string PrintName(const ::testing::TestParamInfo<kill_case>& info) {
    std::string name;
    for (const char c : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// The kill points: every one, or the first two, the last four (where the switches are) and an
// even spread between them.
std::vector<uint64_t> KillPoints(uint64_t total) {
    std::vector<uint64_t> points;
    if (EnvironmentFlag("VELORA_KILL_EVERY_POINT") || total <= kSpreadPoints) {
        for (uint64_t n = 1; n <= total; ++n) points.push_back(n);
        return points;
    }
    for (uint64_t n : {uint64_t{1}, uint64_t{2}, total - 3, total - 2, total - 1, total})
        points.push_back(n);
    const uint64_t inner = kSpreadPoints - points.size();
    for (uint64_t i = 1; i <= inner; ++i) points.push_back(2 + (total - 5) * i / (inner + 1));
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

class KilledWrite : public ::testing::TestWithParam<kill_case> {
protected:
    temp_folder work;
    temp_folder media;
    std::string path = media.file(GetParam().file_name);

    void SetUp() override {
        const std::string small = velora_test::fixture_bytes("cover.jpg");
        small_cover_ = work.place("small.jpg", small);
        const char* size_text = std::getenv("VELORA_KILL_LARGE_COVER");
        const size_t large = std::max<size_t>(
            size_text ? std::strtoull(size_text, nullptr, 10) : kLargeCover, small.size());
        large_cover_ =
            work.place("large.jpg", small + velora_test::pattern_bytes(large - small.size()));
    }

    std::string CoverPath(cover which) const {
        return which == cover::small ? small_cover_ : large_cover_;
    }

    // The file as the killed write finds it.
    std::string Prepare() {
        const kill_case& c = GetParam();
        const char* media_dir = std::getenv("VELORA_KILL_MEDIA_DIR");
        const std::string own = media_dir ? std::string(media_dir) + "/" + c.file_name : "";
        if (c.make) {
            velora_test::write_whole_file(path, c.make(c.fixture));
            return velora_test::read_whole_file(path);
        }
        if (!own.empty() && std::filesystem::exists(own))
            velora_test::write_whole_file(path, velora_test::read_whole_file(own));
        else
            velora_test::write_whole_file(path, velora_test::fixture_bytes(c.fixture));
        std::vector<std::string> args{"write", "--set", "title=Old", "--set", "artist=Artist"};
        if (c.before != cover::none)
            args.insert(args.end(), {"--cover-add", "3:image/jpeg:" + CoverPath(c.before)});
        args.push_back(path);
        EXPECT_EQ(RunTagtool(args, 0, "", work.file("stderr.txt")), 0) << Log();
        return velora_test::read_whole_file(path);
    }

    std::vector<std::string> KilledWriteArgs() const {
        const kill_case& c = GetParam();
        if (c.remove)
            return {"remove", path};
        // A title of another length, so that what follows it in the tag moves.
        std::vector<std::string> args{"write", "--set", "title=A new title"};
        if (c.added != cover::none)
            args.insert(args.end(), {"--cover-add", "3:image/jpeg:" + CoverPath(c.added)});
        args.push_back(path);
        return args;
    }

    tag_state State() { return {EngineState(path), TagLibState(path, work.file("dsf-tag.mp3"))}; }

    std::string Log() {
        const std::string file = work.file("stderr.txt");
        return std::filesystem::exists(file) ? velora_test::read_whole_file(file) : "";
    }

private:
    std::string small_cover_;
    std::string large_cover_;
};

TEST_P(KilledWrite, LeavesOldOrNewTagsAndNoTemporaryFolder) {
    const std::string prepared = Prepare();
    const std::string audio = audio_content::OrProblem(path);
    ASSERT_EQ(audio.find("<unreadable"), std::string::npos) << audio;
    const tag_state old_state = State();
    ASSERT_NE(old_state.engine.find("result 1"), std::string::npos) << old_state.engine;

    // A run to the end: the new tags and the number of points.
    const std::string count_file = work.file("count.txt");
    ASSERT_EQ(RunTagtool(KilledWriteArgs(), 0, count_file, work.file("stderr.txt")), 0) << Log();
    const uint64_t total = std::stoull(velora_test::read_whole_file(count_file));
    ASSERT_GT(total, 0u);
    const tag_state new_state = State();
    ASSERT_NE(new_state.engine, old_state.engine);
    ASSERT_TRUE(velora_test::folder_holds_exactly(media.path(), {GetParam().file_name}));

    for (const uint64_t n : KillPoints(total)) {
        SCOPED_TRACE("killed before change " + std::to_string(n) + " of " + std::to_string(total));
        velora_test::write_whole_file(path, prepared);
        const int status = RunTagtool(KilledWriteArgs(), n, "", work.file("stderr.txt"));
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << Log();

        EXPECT_EQ(audio_content::OrProblem(path), audio);
        const tag_state state = State();
        const bool is_old = state.engine == old_state.engine;
        const bool is_new = state.engine == new_state.engine;
        EXPECT_TRUE(is_old || is_new) << "engine reads:\n"
                                      << state.engine << "old:\n"
                                      << old_state.engine << "new:\n"
                                      << new_state.engine;
        // TagLib too, though not always the same side: where a file carries several tags,
        // the two readers prefer different ones, and those are switched one after another.
        EXPECT_TRUE(state.taglib == old_state.taglib || state.taglib == new_state.taglib)
            << "TagLib reads:\n"
            << state.taglib << "\nold:\n"
            << old_state.taglib << "\nnew:\n"
            << new_state.taglib;

        EXPECT_EQ(NextWrite(path), 1);
        EXPECT_TRUE(velora_test::folder_holds_exactly(media.path(), {GetParam().file_name}));
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, KilledWrite, ::testing::ValuesIn(Cases()), PrintName);

// The writes that make a new version of a song: a large cover added to a file without room.
std::vector<kill_case> LinkedCases() {
    std::vector<kill_case> cases;
    for (const auto& [name, fixture, file_name] :
         {std::tuple{"flac", "flac-nopadding.flac", "song.flac"},
          std::tuple{"m4a", "m4a-moov-first.m4a", "song.m4a"},
          std::tuple{"ogg", "vorbis.ogg", "song.ogg"},
          std::tuple{"mp3", "mp3-id3v2-id3v1.mp3", "song.mp3"}}) {
        cases.push_back({std::string(name) + " adds a large cover", fixture, file_name, cover::none,
                         cover::large, false});
    }
    return cases;
}

class KilledWriteOfALinkedSong : public KilledWrite {
protected:
    // In another folder, under a name that picks the same handler.
    std::string second = work.file(std::string("second-") + GetParam().file_name);

    ::testing::AssertionResult OneFile() {
        struct stat a {
        }, b{};
        if (stat(path.c_str(), &a) != 0 || stat(second.c_str(), &b) != 0)
            return ::testing::AssertionFailure() << "a name is gone";
        if (a.st_ino != b.st_ino || a.st_nlink != 2)
            return ::testing::AssertionFailure() << "the names are two files";
        return ::testing::AssertionSuccess();
    }

    // The private folder of a write into the song, whose marker records that write, if there is
    // one.
    std::optional<std::string> FolderOfAWriteIntoTheSong() {
        for (const auto& entry : std::filesystem::directory_iterator(media.path())) {
            if (!IsPrivateFolder(entry.path().string()))
                continue;
            const std::string marker = velora_test::read_whole_file(entry.path().string() + ".txt");
            if (marker.find("\ninto ") != std::string::npos)
                return entry.path().string();
        }
        return std::nullopt;
    }

    // Whether the kill came before the write recorded in its marker that it writes into the song:
    // its private folder is there, without that record.
    bool KilledBeforeTheRecord() {
        for (const auto& entry : std::filesystem::directory_iterator(media.path())) {
            if (IsPrivateFolder(entry.path().string()) &&
                velora_test::read_whole_file(entry.path().string() + ".txt").find("\ninto ") ==
                    std::string::npos)
                return true;
        }
        return false;
    }

    // The new version that a write into the song keeps in its private folder, if there is one.
    std::optional<std::string> CopyInPrivateFolder() {
        if (const std::optional<std::string> folder = FolderOfAWriteIntoTheSong()) {
            for (const auto& file : std::filesystem::directory_iterator(*folder))
                return file.path().string();
        }
        return std::nullopt;
    }

    // What the next start does first: the sweep of the folder walk. Answers the new versions it
    // kept for the user to be told of.
    std::vector<swept_kept_version> NextStart() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(media.path()))
            names.push_back(entry.path().filename().string());
        std::vector<swept_kept_version> kept;
        for (const std::string& name : names) RemoveStalePrivateEntry(media.path(), name, &kept);
        return kept;
    }

    // The song prepared with its second name, its tag state, and the new version a write to the
    // end leaves (its bytes and tag state) with the number of points of that write.
    struct prepared_song {
        std::string bytes;
        tag_state state;
        std::string written;
        tag_state written_state;
        uint64_t total = 0;
    };

    prepared_song PrepareLinked() {
        prepared_song song;
        song.bytes = Prepare();
        EXPECT_EQ(link(path.c_str(), second.c_str()), 0);
        song.state = State();
        EXPECT_NE(song.state.engine.find("result 1"), std::string::npos) << song.state.engine;
        const std::string count_file = work.file("count.txt");
        EXPECT_EQ(RunTagtool(KilledWriteArgs(), 0, count_file, work.file("stderr.txt")), 0)
            << Log();
        song.total = std::stoull(velora_test::read_whole_file(count_file));
        song.written = velora_test::read_whole_file(path);
        song.written_state = State();
        EXPECT_NE(song.written_state.engine, song.state.engine);
        EXPECT_TRUE(OneFile());
        EXPECT_TRUE(velora_test::folder_holds_exactly(media.path(), {GetParam().file_name}));
        return song;
    }

    // Puts the prepared song back, alone in its folder, and kills the write before its change
    // `n`.
    void KillAt(const std::string& prepared, uint64_t n) {
        for (const auto& entry : std::filesystem::directory_iterator(media.path())) {
            if (entry.path() != path)
                std::filesystem::remove_all(entry.path());
        }
        velora_test::write_whole_file(path, prepared);
        const int status =
            RunTagtool(KilledWriteArgs(), n, "", work.file("stderr.txt"), shim_settings);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << Log();
    }

    std::vector<std::string> shim_settings;
};

// Every point of the write into the song (from the last point back to the one before its record
// in the marker), and a spread of the points before: after each kill both names are one file,
// and the song is exactly its old or its new version, or its new version waits whole; the next
// start leaves it exactly old (a song only grown is cut back) or exactly new.
TEST_P(KilledWriteOfALinkedSong, LeavesOneWholeFileOrItsWholeNewVersion) {
    const prepared_song song = PrepareLinked();
    ASSERT_FALSE(HasFailure());
    const std::string audio = audio_content::OrProblem(path);

    int copies_kept = 0, cut_back = 0;
    std::vector<uint64_t> spread = KillPoints(song.total);
    bool into_the_song = true;
    for (uint64_t n = song.total; n >= 1; --n) {
        // Before the write into the song, only the spread.
        if (!into_the_song && std::find(spread.begin(), spread.end(), n) == spread.end())
            continue;
        SCOPED_TRACE("killed before change " + std::to_string(n) + " of " +
                     std::to_string(song.total));
        KillAt(song.bytes, n);

        EXPECT_TRUE(OneFile());
        const std::string bytes = velora_test::read_whole_file(path);
        if (KilledBeforeTheRecord())
            into_the_song = false;
        if (bytes != song.bytes && bytes != song.written) {
            // Killed while the new version was written into the song: it waits whole.
            const std::optional<std::string> copy = CopyInPrivateFolder();
            ASSERT_TRUE(copy) << "the song is neither old nor new, and no new version is kept:\n"
                              << EngineState(path);
            EXPECT_EQ(velora_test::read_whole_file(*copy), song.written);
            ++copies_kept;
            cut_back += bytes.size() > song.bytes.size() &&
                        bytes.compare(0, song.bytes.size(), song.bytes) == 0;
        }

        NextStart();
        EXPECT_TRUE(OneFile());
        const std::string settled = velora_test::read_whole_file(path);
        EXPECT_TRUE(settled == song.bytes || settled == song.written) << EngineState(path);
        EXPECT_EQ(audio_content::OrProblem(path), audio);
        EXPECT_TRUE(velora_test::folder_holds_exactly(media.path(), {GetParam().file_name}));

        EXPECT_EQ(NextWrite(path), 1);
        EXPECT_TRUE(OneFile());
        EXPECT_TRUE(velora_test::folder_holds_exactly(media.path(), {GetParam().file_name}));
        if (HasFailure())
            break;
    }
    // The kills reached the growth of the song and its writes in place.
    EXPECT_GT(cut_back, 0);
    EXPECT_GT(copies_kept, cut_back);
}

// The same write on a disk without room for the song's growth: refused, the song cut back to
// its old size. Killed at every point from its record on, the song is exactly its old version,
// or that with part of its new end, which the next start cuts back.
TEST_P(KilledWriteOfALinkedSong, ARefusedWriteKilledAtEveryPointLeavesTheOldSong) {
    const std::string prepared = Prepare();
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    // Room for part of the new end (the large cover) only.
    shim_settings = {"VELORA_KILL_LINKED_ROOM=" + std::to_string(prepared.size() + 300000)};
    const std::string count_file = work.file("count.txt");
    const int status =
        RunTagtool(KilledWriteArgs(), 0, count_file, work.file("stderr.txt"), shim_settings);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << Log();
    EXPECT_NE(Log().find("Cannot make room for temporary file"), std::string::npos) << Log();
    EXPECT_EQ(velora_test::read_whole_file(path), prepared);
    EXPECT_TRUE(OneFile());
    EXPECT_TRUE(velora_test::folder_holds_exactly(media.path(), {GetParam().file_name}));
    const uint64_t total = std::stoull(velora_test::read_whole_file(count_file));

    int grown = 0;
    for (uint64_t n = total; n >= 1; --n) {
        SCOPED_TRACE("killed before change " + std::to_string(n) + " of " + std::to_string(total));
        KillAt(prepared, n);
        EXPECT_TRUE(OneFile());
        const std::string bytes = velora_test::read_whole_file(path);
        const bool before_the_record = KilledBeforeTheRecord();
        if (bytes != prepared) {
            EXPECT_TRUE(FolderOfAWriteIntoTheSong());
            EXPECT_GT(bytes.size(), prepared.size());
            EXPECT_EQ(bytes.compare(0, prepared.size(), prepared), 0) << "an old byte changed";
            ++grown;
        }
        NextStart();
        EXPECT_TRUE(OneFile());
        EXPECT_EQ(velora_test::read_whole_file(path), prepared);
        EXPECT_TRUE(velora_test::folder_holds_exactly(media.path(), {GetParam().file_name}));
        // The points before the record of the write into the song are the other kill test's.
        if (HasFailure() || before_the_record)
            break;
    }
    EXPECT_GT(grown, 0);
}

// What runs inside this process's next exchange of a file with its new version, once.
std::function<void()> g_inside_the_exchange;

int ExchangeWithAnotherWriterInside(const char* from, const char* to) {
    if (g_inside_the_exchange)
        std::exchange(g_inside_the_exchange, nullptr)();
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
}

// Another writer of the song's folder (a second window of the program) is killed while it writes
// the new version into the song, and it made its private folder while this process exchanged
// another file of the folder with its new version, a change of the folder that this process
// makes itself: the next write into the song finishes the killed write first, so that the song
// stays whole under both names and nothing is left in the folder.
TEST_P(KilledWriteOfALinkedSong, AKilledWritersFolderMadeInsideAnOwnChangeIsSettledFirst) {
    const prepared_song song = PrepareLinked();
    ASSERT_FALSE(HasFailure());
    const std::string audio = audio_content::OrProblem(path);
    // The last kill, from the end, that leaves the song part-way written in place.
    uint64_t n = song.total;
    for (; n >= 1; --n) {
        KillAt(song.bytes, n);
        const std::string bytes = velora_test::read_whole_file(path);
        if (bytes != song.bytes && bytes != song.written && CopyInPrivateFolder())
            break;
    }
    ASSERT_GE(n, 1u) << "no kill stopped the write into the song";
    SCOPED_TRACE("killed before change " + std::to_string(n) + " of " + std::to_string(song.total));

    // The old song again, alone, and another file of the folder that a write rebuilds.
    for (const auto& entry : std::filesystem::directory_iterator(media.path())) {
        if (entry.path() != path)
            std::filesystem::remove_all(entry.path());
    }
    velora_test::write_whole_file(path, song.bytes);
    const std::string other = media.file(std::string("other-") + GetParam().file_name);
    velora_test::write_whole_file(other, song.bytes);
    // The folder swept, as the first write of a step over it leaves it, and the song read.
    ASSERT_TRUE(SettleEarlierWritesInto(other));
    SAudioFile facade;
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    velora_io::abort_callback_impl abort;
    ASSERT_EQ(facade.ReadTag(path.c_str(), 0, record, -1, store, abort), 1);

    bool killed_inside = false;
    g_inside_the_exchange = [&] {
        const int status =
            RunTagtool(KilledWriteArgs(), n, "", work.file("stderr.txt"), shim_settings);
        killed_inside = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    };
    const file_replace_testing::operations previous =
        file_replace_testing::set_operations({ExchangeWithAnotherWriterInside, nullptr});
    // A title longer than any room in the tag: the file is rebuilt and exchanged with its new
    // version.
    const int other_written = NextWrite(other, std::string(100000, 'x'));
    file_replace_testing::set_operations(previous);
    g_inside_the_exchange = nullptr;
    ASSERT_EQ(other_written, 1);
    ASSERT_TRUE(killed_inside) << "the write of the other file exchanged nothing\n" << Log();
    ASSERT_TRUE(CopyInPrivateFolder());
    ASSERT_NE(velora_test::read_whole_file(path), song.written);

    // The program's write of the song, with the title changed in what it read before the other
    // writer came.
    record.MetaSet("title", "Next");
    EXPECT_EQ(facade.WriteTag(path.c_str(), 0, record, -1, store, abort), 1);
    EXPECT_TRUE(OneFile());
    EXPECT_EQ(audio_content::OrProblem(path), audio);
    EXPECT_EQ(audio_content::OrProblem(second), audio);
    const std::string expected = work.file(std::string("expected-") + GetParam().file_name);
    velora_test::write_whole_file(expected, song.bytes);
    ASSERT_EQ(NextWrite(expected), 1);
    EXPECT_EQ(EngineState(path), EngineState(expected));
    EXPECT_TRUE(velora_test::folder_holds_exactly(
        media.path(), {GetParam().file_name, std::string("other-") + GetParam().file_name}));
}

INSTANTIATE_TEST_SUITE_P(LinkedSongs, KilledWriteOfALinkedSong, ::testing::ValuesIn(LinkedCases()),
                         PrintName);

// Killed between two writes into the song, then changed by another program before the next
// start: the song is then neither its old version, nor its new one, nor as the kill left it, so
// the next start leaves it as the other program made it and keeps the new version, and the next
// write into the song is refused, naming the new version, until the user has chosen.
struct changed_after_kill {
    kill_case song;
    // What the other program does to the song, in place.
    void (*change)(const std::string& path);
};

// A title set in place, over bytes that the killed write had written.
void SetATitleInPlace(const std::string& path) {
    std::string bytes = velora_test::read_whole_file(path);
    bytes.replace(300, 5, "Other");
    velora_test::write_whole_file(path, bytes);
}

// An ID3v1 tag appended.
void AppendAnId3v1Tag(const std::string& path) {
    std::string tag = "TAGOther program";
    tag.resize(128, '\0');
    velora_test::write_whole_file(path, velora_test::read_whole_file(path) + tag);
}

class KilledWriteOfALinkedSongThenChanged : public KilledWriteOfALinkedSong {
protected:
    const changed_after_kill& Change() const { return changes_[GetParam().name]; }

public:
    static std::vector<kill_case> Cases() {
        std::vector<kill_case> cases;
        for (const auto& [name, change] : changes_) cases.push_back(change.song);
        return cases;
    }

private:
    static inline std::map<std::string, changed_after_kill> changes_ = {
        {"flac title set in place",
         {{"flac title set in place", "flac-nopadding.flac", "song.flac", cover::none, cover::large,
           false},
          SetATitleInPlace}},
        {"mp3 ID3v1 tag appended",
         {{"mp3 ID3v1 tag appended", "mp3-id3v2-id3v1.mp3", "song.mp3", cover::none, cover::large,
           false},
          AppendAnId3v1Tag}},
    };
};

TEST_P(KilledWriteOfALinkedSongThenChanged, KeepsTheNewVersionAndTheSongAsTheOtherProgramLeftIt) {
    const prepared_song song = PrepareLinked();
    ASSERT_FALSE(HasFailure());
    // The last kill, from the end, that finds the song part-way written in place (the new size,
    // its old beginning written over): the one before the last of its writes in place.
    uint64_t n = song.total;
    for (; n >= 1; --n) {
        KillAt(song.bytes, n);
        const std::string bytes = velora_test::read_whole_file(path);
        if (bytes.size() == song.written.size() && bytes != song.written &&
            bytes.compare(0, song.bytes.size(), song.bytes) != 0)
            break;
    }
    ASSERT_GE(n, 1u) << "no kill stopped the writes in place";
    SCOPED_TRACE("killed before change " + std::to_string(n) + " of " + std::to_string(song.total));
    const std::optional<std::string> copy = CopyInPrivateFolder();
    ASSERT_TRUE(copy);
    Change().change(path);
    const std::string changed = velora_test::read_whole_file(path);

    // The sweep names the song and its kept new version, for the user to be told, once: a second
    // sweep while the song stays as it is names nothing more.
    const std::vector<swept_kept_version> kept = NextStart();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().item_path, path);
    EXPECT_EQ(kept.front().kept.path, *copy);
    EXPECT_EQ(kept.front().kept.why, kept_because::undecided);
    EXPECT_TRUE(NextStart().empty());
    EXPECT_TRUE(OneFile());
    EXPECT_EQ(velora_test::read_whole_file(path), changed);
    ASSERT_TRUE(std::filesystem::exists(*copy));
    EXPECT_EQ(velora_test::read_whole_file(*copy), song.written);
    const std::string marker = velora_test::read_whole_file(FolderOf(*copy) + ".txt");
    EXPECT_EQ(marker.substr(marker.size() - 5), "kept\n");

    // The user learns it at the next write into the song, under either name; nothing is written.
    for (const std::string& name : {path, second}) {
        EXPECT_EQ(NextWrite(name), 0);
        const std::optional<write_failure> failure = TakeWriteFailure();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->state, write_failure::file_state::undecided);
        EXPECT_EQ(failure->kept_path, *copy);
        EXPECT_EQ(velora_test::read_whole_file(path), changed);
    }
    // Once the user has taken the new version away, writes go into the song again.
    std::filesystem::remove(*copy);
    EXPECT_TRUE(SettleEarlierWritesInto(second));
    EXPECT_TRUE(velora_test::folder_holds_exactly(media.path(), {GetParam().file_name}));
    EXPECT_EQ(velora_test::read_whole_file(path), changed);
}

INSTANTIATE_TEST_SUITE_P(LinkedSongs, KilledWriteOfALinkedSongThenChanged,
                         ::testing::ValuesIn(KilledWriteOfALinkedSongThenChanged::Cases()),
                         PrintName);

}  // namespace
