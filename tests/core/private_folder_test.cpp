// The program's private folders: made with their marker from the first moment, and swept only
// when the marker proves them the program's, their maker is gone and nothing in them is needed.
#include "core/private_folder.h"
#include "core/abort_callback.h"
#include "core/file_replace.h"
#include "core/filetemp.h"
#include "core/in_place_copy.h"
#include "support/fault_sweep.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using velora_test::read_whole_file;
using velora_test::tree_entries;
using velora_test::write_whole_file;

std::string name_of(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

class PrivateFolder : public ::testing::Test {
protected:
    // A private folder with these files in it, as a maker killed part-way leaves it: marked,
    // its lock free.
    std::string left_by_killed_maker(private_folder_use use, const std::string& item,
                                     const std::vector<std::string>& files) {
        private_folder made = MakePrivateFolder(folder.path(), use, item);
        EXPECT_TRUE(made.made());
        for (const std::string& file : files) write_whole_file(made.path + "/" + file, "partial");
        ReleasePrivateFolder(made);
        return made.path;
    }

    // Writes "new" into the song as a rebuilding save does: a new version exchanged into place.
    void write_new_version(const std::string& song) {
        velora_io::abort_callback_impl abort;
        ASSERT_TRUE(SettleEarlierWritesInto(song));
        auto temporary = stream_io::filetemp::g_create(song, abort);
        temporary->write("new", 3, abort);
        temporary->close();
        ASSERT_TRUE(CommitTemporaryFile(*temporary, song));
    }

    velora_test::temp_folder folder;
};

TEST_F(PrivateFolder, IsMarkedAndLockedFromItsFirstMoment) {
    private_folder made =
        MakePrivateFolder(folder.path(), private_folder_use::replacement, "a.mp3");
    ASSERT_TRUE(made.made());
    struct stat info {};
    ASSERT_EQ(lstat(made.path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_TRUE(IsPrivateFolder(made.path));
    EXPECT_EQ(tree_entries(folder.path()),
              (std::vector<std::string>{name_of(made.path) + ".txt", name_of(made.path) + "/"}));
    EXPECT_EQ(read_whole_file(made.path + ".txt"),
              "Velora private folder\nuse replacement\nitem 5 a.mp3\n");
    // The maker's lock: nobody else gets it while the maker lives.
    const int other = open((made.path + ".txt").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);

    RemovePrivateFolder(made);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_EQ(made.lock, -1);
    EXPECT_FALSE(MakePrivateFolder(folder.file("missing"), private_folder_use::copy, "a").made());
}

// What a sweep beside a write (and a folder walk, entry by entry) removes: only a marked folder
// whose maker is gone, with the files the program put there, and only when nothing in it is
// needed. Everything else stays as it is, the user's entries named like the program's too.
TEST_F(PrivateFolder, ASweepTakesOnlyWhatTheProgramMadeAndNobodyNeeds) {
    const std::string target = folder.place("Song.flac", "old");
    using use = private_folder_use;
    struct row {
        const char* what;
        std::function<std::string()> make;  // answers the entry to look at
        bool removed;
    };
    const std::vector<row> rows = {
        {"a killed save's folder with its temporary file",
         [&] { return left_by_killed_maker(use::replacement, "Song.flac", {"Song-Xy12Zz.flac"}); },
         true},
        {"a killed save's empty folder",
         [&] { return left_by_killed_maker(use::replacement, "Song.flac", {}); }, true},
        {"a killed copy's folder with its copy",
         [&] { return left_by_killed_maker(use::copy, "b.mp3", {"b.mp3"}); }, true},
        {"a marker whose folder is gone",
         [&] {
             const std::string made = left_by_killed_maker(use::copy, "b.mp3", {});
             rmdir(made.c_str());
             return made + ".txt";
         },
         true},
        {"a moved link's copy",
         [&] {
             const std::string made = left_by_killed_maker(use::entry, "link", {});
             EXPECT_EQ(symlink(target.c_str(), (made + "/link").c_str()), 0);
             return made;
         },
         true},
        {"a save's only version: the file it was made for is gone",
         [&] { return left_by_killed_maker(use::replacement, "Gone.flac", {"Gone-Ab12Cd.flac"}); },
         false},
        {"a save's folder holding a file of the user's too",
         [&] {
             return left_by_killed_maker(use::replacement, "Song.flac",
                                         {"Song-Xy12Zz.flac", "notes.txt"});
         },
         false},
        {"a save's folder holding another file's temporary name",
         [&] { return left_by_killed_maker(use::replacement, "Song.flac", {"Track-Ab12Cd"}); },
         false},
        {"a save's folder holding a subfolder",
         [&] {
             const std::string made = left_by_killed_maker(use::replacement, "Song.flac", {});
             EXPECT_EQ(mkdir((made + "/sub").c_str(), 0700), 0);
             return made;
         },
         false},
        {"a save's folder holding a link named like its temporary file",
         [&] {
             const std::string made = left_by_killed_maker(use::replacement, "Song.flac", {});
             EXPECT_EQ(symlink(target.c_str(), (made + "/Song-Xy12Zz.flac").c_str()), 0);
             return made;
         },
         false},
        {"a folder being moved (never removed recursively)",
         [&] {
             const std::string made = left_by_killed_maker(use::entry, "album", {});
             EXPECT_EQ(mkdir((made + "/album").c_str(), 0700), 0);
             write_whole_file(made + "/album/a.mp3", "copy");
             return made;
         },
         false},
        {"a marker that is not whole",
         [&] {
             const std::string made =
                 left_by_killed_maker(use::replacement, "Song.flac", {"Song-Xy12Zz.flac"});
             write_whole_file(made + ".txt", "Velora private folder\nuse replacement\nitem 9 So");
             return made;
         },
         false},
        {"a user's folder named like a save's, with songs and notes",
         [&] {
             std::filesystem::create_directory(folder.file(".velora-backup"));
             folder.place(".velora-backup/song-backup.mp3", "mine");
             folder.place(".velora-backup/notes-edited.txt", "mine");
             return folder.file(".velora-backup");
         },
         false},
        {"a user's empty folder named like a save's",
         [&] {
             std::filesystem::create_directory(folder.file(".velora-old123"));
             return folder.file(".velora-old123");
         },
         false},
        {"a user's folder holding a file named like a temporary file",
         [&] {
             std::filesystem::create_directory(folder.file(".velora-roo123"));
             folder.place(".velora-roo123/r-roo123.mp3", "mine");
             return folder.file(".velora-roo123");
         },
         false},
        {"a user's file named like a copy's temporary file",
         [&] { return folder.place(".VeloraTmpFile-xyz123", "mine"); }, false},
        {"a user's text file named like a marker",
         [&] { return folder.place(".velora-Tx12Tx.txt", "my notes"); }, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string entry = r.make();
        const std::vector<std::string> before = tree_entries(folder.path());
        std::vector<std::string> names = folder.entries();
        velora_test::log_capture log;
        EXPECT_EQ(RemoveStalePrivateEntry(folder.path(), name_of(entry)), r.removed);
        if (!r.removed) {
            RemoveStalePrivateFolders(target);
            EXPECT_EQ(tree_entries(folder.path()), before);
            EXPECT_TRUE(log.lines.empty());
            continue;
        }
        // The folder, with what the program put in it, and its marker; each removal told.
        std::erase_if(names, [&](const std::string& name) {
            return name.rfind(name_of(entry).substr(0, 14), 0) == 0;
        });
        EXPECT_EQ(folder.entries(), names);
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.back().rfind("Removed ", 0), 0u) << log.lines.back();
    }
    EXPECT_EQ(read_whole_file(target), "old");
    EXPECT_EQ(read_whole_file(folder.file(".velora-backup/song-backup.mp3")), "mine");
}

// A live maker's folder stays through every sweep; once the maker is gone, the next sweep (the
// folder has changed since) takes it.
TEST_F(PrivateFolder, ALiveMakersFolderStays) {
    const std::string target = folder.place("Song.flac", "old");
    private_folder live = MakePrivateFolder(folder.path(), private_folder_use::copy, "b.mp3");
    write_whole_file(live.path + "/b.mp3", "copying");
    RemoveStalePrivateFolders(target);
    EXPECT_FALSE(RemoveStalePrivateEntry(folder.path(), name_of(live.path)));
    EXPECT_FALSE(RemoveStalePrivateEntry(folder.path(), name_of(live.path) + ".txt"));
    EXPECT_EQ(read_whole_file(live.path + "/b.mp3"), "copying");

    ReleasePrivateFolder(live);
    folder.place("other.flac", "another file");
    RemoveStalePrivateFolders(target);
    EXPECT_EQ(tree_entries(folder.path()), (std::vector<std::string>{"Song.flac", "other.flac"}));
}

// A step that writes every file of a folder lists the folder once: the private folders its writes
// make and remove, and the new versions they exchange with the files, are the process's own
// changes. A folder the process leaves behind, and a change by another program, call for a new
// listing, which sweeps what a killed maker left.
TEST_F(PrivateFolder, OnlyAChangeByOthersCallsForANewListing) {
    std::vector<std::string> songs;
    for (int i = 0; i < 20; ++i)
        songs.push_back(folder.place("Song" + std::to_string(i) + ".flac", "old"));
    const std::uint64_t listed = private_folder_testing::folders_listed();
    for (const std::string& song : songs) write_new_version(song);
    EXPECT_EQ(private_folder_testing::folders_listed() - listed, 1u);
    for (const std::string& song : songs) EXPECT_EQ(read_whole_file(song), "new");

    private_folder left = MakePrivateFolder(folder.path(), private_folder_use::copy, "b.mp3");
    ReleasePrivateFolder(left);
    write_new_version(songs[0]);
    EXPECT_EQ(private_folder_testing::folders_listed() - listed, 2u);
    EXPECT_FALSE(std::filesystem::exists(left.path));

    // Left by a maker killed in another process.
    const std::string stale = folder.file(".velora-Zz9Yy8");
    ASSERT_TRUE(std::filesystem::create_directory(stale));
    write_whole_file(stale + ".txt", "Velora private folder\nuse copy\nitem 5 b.mp3\n");
    write_whole_file(stale + "/b.mp3", "partial");
    write_new_version(songs[1]);
    EXPECT_EQ(private_folder_testing::folders_listed() - listed, 3u);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_FALSE(std::filesystem::exists(stale + ".txt"));
    write_new_version(songs[2]);
    EXPECT_EQ(private_folder_testing::folders_listed() - listed, 3u);
    EXPECT_EQ(tree_entries(folder.path()).size(), songs.size());
}

// What runs inside this process's next exchange of a file with its new version, once.
void (*g_inside_the_exchange)() = nullptr;
std::string g_stale_folder;

int ExchangeWithAnotherProcessInside(const char* from, const char* to) {
    if (g_inside_the_exchange)
        std::exchange(g_inside_the_exchange, nullptr)();
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
}

// Another process makes a private folder, with its marker and a file in it, and is gone: as a
// maker killed part-way leaves it.
void AnotherProcessLeavesAPrivateFolder() {
    const pid_t child = fork();
    if (child == 0) {
        const auto write = [](const std::string& path, const char* text) {
            std::FILE* file = std::fopen(path.c_str(), "w");
            return file != nullptr && std::fputs(text, file) >= 0 && std::fclose(file) == 0;
        };
        const bool left =
            mkdir(g_stale_folder.c_str(), 0700) == 0 &&
            write(g_stale_folder + ".txt", "Velora private folder\nuse copy\nitem 5 b.mp3\n") &&
            write(g_stale_folder + "/b.mp3", "partial");
        _exit(left ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A private folder that another process makes while this process changes the folder itself (here
// inside its exchange of a file with its new version) is no change of this process's own: the
// next write into the folder sweeps it.
TEST_F(PrivateFolder, AFolderAnotherProcessMakesInsideAnOwnChangeIsSwept) {
    const std::string first = folder.place("Song1.flac", "old");
    const std::string second = folder.place("Song2.flac", "old");
    write_new_version(first);
    g_stale_folder = folder.file(".velora-Zz9Yy8");
    g_inside_the_exchange = AnotherProcessLeavesAPrivateFolder;
    const file_replace_testing::operations previous =
        file_replace_testing::set_operations({ExchangeWithAnotherProcessInside, nullptr});
    write_new_version(second);
    file_replace_testing::set_operations(previous);
    ASSERT_EQ(g_inside_the_exchange, nullptr);
    ASSERT_TRUE(std::filesystem::exists(g_stale_folder + "/b.mp3"));

    write_new_version(first);
    EXPECT_EQ(tree_entries(folder.path()), (std::vector<std::string>{"Song1.flac", "Song2.flac"}));
}

// A folder whose maker was at work at a sweep is looked at again by the next sweep, though the
// folder has not changed since: the maker may have been killed meanwhile.
TEST_F(PrivateFolder, AFolderWhoseMakerWasAtWorkIsLookedAtAgain) {
    const std::string song = folder.place("Song.flac", "old");
    const std::string other = left_by_killed_maker(private_folder_use::copy, "b.mp3", {"b.mp3"});
    // Its maker at work, in another process: the marker locked through a description of its own.
    const int maker = open((other + ".txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(maker, LOCK_EX | LOCK_NB), 0);
    RemoveStalePrivateFolders(song);
    EXPECT_TRUE(std::filesystem::exists(other + "/b.mp3"));
    close(maker);
    RemoveStalePrivateFolders(song);
    EXPECT_EQ(tree_entries(folder.path()), std::vector<std::string>{"Song.flac"});
}

// A song with a second name, and a private folder beside it as a save killed while it wrote the
// new version into the song leaves it: marked with the write's record, its lock free.
class SongWrittenInPlace : public PrivateFolder {
protected:
    void SetUp() override {
        song = folder.file("Song.flac");
        second = folder.file("Song-2.flac");
    }

    // The song holding `content`, under both its names; answers its inode.
    ino_t make_song(const std::string& content) {
        write_whole_file(song, content);
        EXPECT_EQ(link(song.c_str(), second.c_str()), 0);
        struct stat info {};
        EXPECT_EQ(stat(song.c_str(), &info), 0);
        return info.st_ino;
    }

    // Writes `content` into the song itself, as a killed save or another program does.
    void write_into_song(const std::string& content) {
        std::FILE* file = std::fopen(song.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
        ASSERT_EQ(truncate(song.c_str(), static_cast<off_t>(content.size())), 0);
    }

    // The private folder with the new version in it and its marker ending in `record`.
    std::string left_folder(const std::string& new_content,
                            const std::function<bool(private_folder&)>& record) {
        private_folder made =
            MakePrivateFolder(folder.path(), private_folder_use::replacement, "Song.flac");
        EXPECT_TRUE(made.made());
        copy = made.path + "/Song-Ab12Cd.flac";
        write_whole_file(copy, new_content);
        EXPECT_TRUE(record(made));
        ReleasePrivateFolder(made);
        return made.path;
    }

    // After a sweep finished the write: the song holds its new version, and the log says so.
    void expect_finished(const std::string& new_content, const velora_test::log_capture& log) {
        EXPECT_EQ(read_whole_file(second), new_content);
        EXPECT_EQ(log.lines.front(),
                  "Finished writing '" + song + "', which an interrupted write left incomplete.");
    }

    // After a sweep kept the new version, saying so (`error`, where "%s" stands for the new
    // version): later sweeps leave it quietly, and a write into the song under either name learns
    // that it waits. Then the user takes it away.
    void expect_kept(const std::string& made, const std::string& song_content,
                     const std::string& new_content, std::string error,
                     velora_test::log_capture& log) {
        error.replace(error.find("%s"), 2, copy);
        EXPECT_EQ(log.errors, std::vector<std::string>{error});
        EXPECT_EQ(read_whole_file(copy), new_content);
        EXPECT_EQ(read_whole_file(second), song_content);
        const std::string marker = read_whole_file(made + ".txt");
        EXPECT_EQ(marker.substr(marker.size() - 5), "kept\n");
        log.lines.clear();
        EXPECT_FALSE(RemoveStalePrivateEntry(folder.path(), name_of(made)));
        EXPECT_TRUE(log.lines.empty());
        for (const std::string& name : {song, second}) {
            const std::optional<kept_new_version> waiting = SettleKeptVersionsOf(name);
            if (std::filesystem::exists(song)) {
                ASSERT_TRUE(waiting);
                EXPECT_EQ(waiting->path, copy);
                EXPECT_EQ(waiting->why, kept_because::undecided);
            } else {
                EXPECT_FALSE(waiting);
            }
        }
        EXPECT_EQ(read_whole_file(second), song_content);
        std::filesystem::remove_all(made);
        std::filesystem::remove(made + ".txt");
        EXPECT_FALSE(SettleKeptVersionsOf(second));
    }

    void clean_up() {
        std::filesystem::remove(song);
        std::filesystem::remove(second);
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }

    std::string song, second, copy;
};

// The marker holds the copy's plan: the sweep lets the folder go when the song is exactly old or
// new, cuts a song only grown back to its old size, finishes a song written part-way as the copy
// writes (the old version with its first writes made, in order, and nothing else), and keeps
// both as they are when the song is anything else: changed by another program, in place or at
// its end, since the kill, or no longer there.
TEST_F(SongWrittenInPlace, ASweepSettlesTheWriteByThePlanOfTheCopy) {
    const std::string old_content = velora_test::pattern_bytes(100000, 1);
    const auto new_version = [&](size_t size) {
        return old_content.substr(0, 5000) + velora_test::pattern_bytes(size - 5000, 2);
    };
    // The old version, its new bytes beyond the old end written up to `grown_to`, its bytes from
    // 5000 (the first difference) on written over up to `written_to`.
    const auto stopped = [&](const std::string& new_content, size_t grown_to, size_t written_to) {
        std::string song_content = old_content;
        if (grown_to > old_content.size())
            song_content += new_content.substr(old_content.size(), grown_to - old_content.size());
        song_content.replace(5000, written_to - 5000, new_content, 5000, written_to - 5000);
        return song_content;
    };
    const auto changed_at = [](std::string text, size_t at) {
        text[at] = static_cast<char>(text[at] ^ 0x55);
        return text;
    };
    const std::string longer = new_version(205000);
    const std::string shorter = new_version(35000);
    enum class outcome { left, cut_back, finished, kept, gone };
    struct row {
        const char* what;
        const std::string& new_content;
        std::string song_content;  // what the song holds at the sweep; empty when removed
        outcome expected;
    };
    const std::vector<row> rows = {
        {"killed before its first write", longer, old_content, outcome::left},
        {"killed while it grew the song", longer, stopped(longer, 150000, 5000), outcome::cut_back},
        {"killed once it grew the song", longer, stopped(longer, 205000, 5000), outcome::cut_back},
        {"killed after its first write in place", longer, stopped(longer, 205000, 8192),
         outcome::finished},
        {"killed after most writes in place", longer, stopped(longer, 205000, 98304),
         outcome::finished},
        {"killed before the cut to the new size", shorter, stopped(shorter, 0, 35000),
         outcome::finished},
        {"killed once it was written", longer, longer, outcome::left},
        {"changed in place since, where it was not yet written", longer,
         changed_at(stopped(longer, 205000, 8192), 50000), outcome::kept},
        {"changed in place since, where it was written", longer,
         changed_at(stopped(longer, 205000, 8192), 6000), outcome::kept},
        {"changed in front of the first difference", longer,
         changed_at(stopped(longer, 205000, 8192), 100), outcome::kept},
        {"changed since in what it grew by", longer,
         changed_at(stopped(longer, 150000, 5000), 120000), outcome::kept},
        {"given a tag at its end since", longer,
         stopped(longer, 205000, 98304) + std::string(128, 'T'), outcome::kept},
        {"given a tag at its end before its first write", longer,
         old_content + std::string(128, 'T'), outcome::kept},
        {"cut short since", shorter, stopped(shorter, 0, 35000).substr(0, 50000), outcome::kept},
        {"gone", longer, "", outcome::gone},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const ino_t inode = make_song(old_content);
        const std::string made = left_folder(r.new_content, [&](private_folder& made) {
            const int old_file = open(song.c_str(), O_RDONLY | O_CLOEXEC);
            const int new_file = open(copy.c_str(), O_RDONLY | O_CLOEXEC);
            const std::optional<in_place_copy::plan> plan = in_place_copy::Plan(old_file, new_file);
            close(old_file);
            close(new_file);
            return plan && plan->offset == 5000 && MarkPrivateFolderCopyingInto(made, inode, *plan);
        });
        if (r.song_content.empty()) {
            ASSERT_EQ(unlink(song.c_str()), 0);
        } else {
            write_into_song(r.song_content);
        }

        velora_test::log_capture log;
        const bool removed = RemoveStalePrivateEntry(folder.path(), name_of(made));
        EXPECT_EQ(removed, r.expected != outcome::kept && r.expected != outcome::gone);
        switch (r.expected) {
            case outcome::left:
                EXPECT_EQ(read_whole_file(second), r.song_content);
                EXPECT_TRUE(log.errors.empty());
                break;
            case outcome::cut_back:
                EXPECT_EQ(read_whole_file(second), old_content);
                EXPECT_EQ(log.lines.front(),
                          "Cut '" + song +
                              "' back to its size before an interrupted write, which had "
                              "written nothing over it.");
                break;
            case outcome::finished:
                expect_finished(r.new_content, log);
                break;
            case outcome::kept:
                expect_kept(made, r.song_content, r.new_content,
                            "A write into '" + song +
                                "' was interrupted, and the file has changed since: it is left "
                                "as it is, and its new version is kept at '%s'.",
                            log);
                break;
            case outcome::gone:
                expect_kept(made, old_content, r.new_content,
                            "A write into '" + song +
                                "' was interrupted, and the file is no longer in its place: its "
                                "new version is kept at '%s'.",
                            log);
                break;
        }
        EXPECT_FALSE(std::filesystem::exists(made));
        EXPECT_FALSE(std::filesystem::exists(made + ".txt"));
        clean_up();
    }
}

// A marker of an earlier version of the program records only where the copy began: the sweep
// finishes a copy whose first write is in the song, and lets the folder go only when the song is
// exactly its new version; otherwise (its old version, or another program's change: it cannot
// tell) it keeps both as they are.
TEST_F(SongWrittenInPlace, ASweepSettlesTheWriteOfAnEarlierVersionsMarker) {
    const std::string old_content = velora_test::pattern_bytes(100000, 1);
    const std::string new_content =
        old_content.substr(0, 5000) + velora_test::pattern_bytes(200000, 2);
    const auto part = [&](size_t end) {
        return new_content.substr(0, end) +
               (end < old_content.size() ? old_content.substr(end) : "");
    };
    enum class outcome { finished, left, kept };
    struct row {
        const char* what;
        std::string song_content;
        outcome expected;
    };
    const std::vector<row> rows = {
        {"killed before the first write", old_content, outcome::kept},
        {"killed after the first write", part(8192), outcome::finished},
        {"killed after most of the writes", part(150000), outcome::finished},
        {"killed before the temporary file went", new_content, outcome::left},
        {"changed by another program since", "a new song of another program", outcome::kept},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const ino_t inode = make_song(old_content);
        const std::string made = left_folder(new_content, [&](private_folder& made) {
            std::FILE* marker = std::fopen((made.path + ".txt").c_str(), "ab");
            const std::string line = "into " + std::to_string(inode) + " 5000\n";
            const bool written =
                marker && std::fwrite(line.data(), 1, line.size(), marker) == line.size();
            return marker && std::fclose(marker) == 0 && written;
        });
        write_into_song(r.song_content);

        velora_test::log_capture log;
        EXPECT_EQ(RemoveStalePrivateEntry(folder.path(), name_of(made)),
                  r.expected != outcome::kept);
        switch (r.expected) {
            case outcome::finished:
                expect_finished(new_content, log);
                break;
            case outcome::left:
                EXPECT_EQ(read_whole_file(second), r.song_content);
                EXPECT_TRUE(log.errors.empty());
                break;
            case outcome::kept:
                expect_kept(made, r.song_content, new_content,
                            "A write into '" + song +
                                "' was interrupted, and whether the file holds part of its new "
                                "version cannot be told: it is left as it is, and its new "
                                "version is kept at '%s'.",
                            log);
                break;
        }
        EXPECT_FALSE(std::filesystem::exists(made));
        clean_up();
    }
}

// The marker of such a save: its record with the plan, then "kept" should it be kept. A record
// of an earlier version reads too, and a record whose write a kill cut short counts as none: the
// write into the song never began, so the sweep takes the folder.
TEST_F(PrivateFolder, AWriteIntoTheItemIsRecordedInTheMarker) {
    private_folder made =
        MakePrivateFolder(folder.path(), private_folder_use::replacement, "a.flac");
    const in_place_copy::plan plan{89, 5000, 6000, 4096, {0x0123456789abcdef, 0xfedcba9876543210}};
    ASSERT_TRUE(MarkPrivateFolderCopyingInto(made, 1234567, plan));
    ASSERT_TRUE(MarkPrivateFolderKept(made));
    EXPECT_EQ(read_whole_file(made.path + ".txt"),
              "Velora private folder\nuse replacement\nitem 6 a.flac\n"
              "into 1234567 89 5000 6000 4096 0123456789abcdeffedcba9876543210\nkept\n");
    EXPECT_TRUE(IsPrivateFolder(made.path));
    RemovePrivateFolder(made);

    const std::string header = "Velora private folder\nuse replacement\nitem 6 a.flac\n";
    const std::string song = folder.place("a.flac", "old");
    for (const std::string& record : {std::string("into 1234567 89\n"),
                                      std::string("into 1234567 89 5000 6000 4096 -\nkept\n")}) {
        made = MakePrivateFolder(folder.path(), private_folder_use::replacement, "a.flac");
        write_whole_file(made.path + ".txt", header + record);
        EXPECT_TRUE(IsPrivateFolder(made.path)) << record;
        RemovePrivateFolder(made);
    }
    for (const std::string& record :
         {std::string("into 1234567\n"), std::string("into 1234567 89 5000 6000 4096 0123\n"),
          std::string("into 1234567 89 5000 6000 0 -\n"), std::string("kept\ninto 1 2\n")}) {
        made = MakePrivateFolder(folder.path(), private_folder_use::replacement, "a.flac");
        write_whole_file(made.path + ".txt", header + record);
        EXPECT_FALSE(IsPrivateFolder(made.path)) << record;
        std::filesystem::remove(made.path);
        std::filesystem::remove(made.path + ".txt");
        ReleasePrivateFolder(made);
    }

    made = MakePrivateFolder(folder.path(), private_folder_use::replacement, "a.flac");
    write_whole_file(made.path + "/a-Ab12Cd.flac", "new");
    write_whole_file(made.path + ".txt", header + "into 1234567 89 50");
    ReleasePrivateFolder(made);
    EXPECT_TRUE(IsPrivateFolder(made.path));
    EXPECT_TRUE(RemoveStalePrivateEntry(folder.path(), name_of(made.path)));
    EXPECT_EQ(tree_entries(folder.path()), std::vector<std::string>{"a.flac"});
    EXPECT_EQ(read_whole_file(song), "old");
}

}  // namespace
