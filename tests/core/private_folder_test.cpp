// The program's private folders: made with their marker from the first moment, and swept only
// when the marker proves them the program's, their maker is gone and nothing in them is needed.
#include "core/private_folder.h"
#include "support/fault_sweep.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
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

// A save killed while it wrote its new version into a song with a second name (its marker says
// which file, and where the write began): the next sweep finishes the write that began, leaves
// a song it never reached (or that another program changed since) as it is, and keeps the new
// version for the user, named in an error, when the song is no longer there to finish.
TEST_F(PrivateFolder, ASweepSettlesAWriteIntoASongThatWasKilled) {
    const std::string old_content = velora_test::pattern_bytes(100000, 1);
    const std::string new_content =
        old_content.substr(0, 5000) + velora_test::pattern_bytes(200000, 2);
    const std::uint64_t offset = 5000;  // where the two first differ
    const auto part = [&](size_t end) {
        return new_content.substr(0, end) +
               (end < old_content.size() ? old_content.substr(end) : "");
    };
    enum class outcome { finished, left_as_is, kept };
    struct row {
        const char* what;
        std::string song;  // what the song holds after the kill; empty when replaced
        bool replaced;     // another file took the song's name
        outcome expected;
    };
    const std::vector<row> rows = {
        {"killed before the first write", old_content, false, outcome::left_as_is},
        {"killed after the first write", part(8192), false, outcome::finished},
        {"killed after most of the writes", part(150000), false, outcome::finished},
        {"killed before the temporary file went", new_content, false, outcome::left_as_is},
        {"changed by another program since", "a new song of another program", false,
         outcome::left_as_is},
        {"gone", "", false, outcome::kept},
        {"replaced by another file", "another file", true, outcome::kept},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string song = folder.place("Song.flac", old_content);
        const std::string second = folder.file("Song-2.flac");
        ASSERT_EQ(link(song.c_str(), second.c_str()), 0);
        struct stat info {};
        ASSERT_EQ(stat(song.c_str(), &info), 0);
        private_folder made =
            MakePrivateFolder(folder.path(), private_folder_use::replacement, "Song.flac");
        ASSERT_TRUE(made.made());
        const std::string copy = made.path + "/Song-Ab12Cd.flac";
        write_whole_file(copy, new_content);
        ASSERT_TRUE(MarkPrivateFolderCopyingInto(made, info.st_ino, offset));
        ReleasePrivateFolder(made);
        if (r.replaced) {
            ASSERT_EQ(unlink(song.c_str()), 0);
            write_whole_file(song, r.song);
        } else if (r.song.empty()) {
            ASSERT_EQ(unlink(song.c_str()), 0);
        } else {
            // Written into the file itself, as the killed save or the other program did.
            std::FILE* file = std::fopen(song.c_str(), "r+b");
            ASSERT_NE(file, nullptr);
            std::fwrite(r.song.data(), 1, r.song.size(), file);
            std::fclose(file);
            ASSERT_EQ(truncate(song.c_str(), static_cast<off_t>(r.song.size())), 0);
        }
        const std::string second_before = read_whole_file(second);

        velora_test::log_capture log;
        EXPECT_EQ(RemoveStalePrivateEntry(folder.path(), name_of(made.path)),
                  r.expected != outcome::kept);
        switch (r.expected) {
            case outcome::finished:
                EXPECT_EQ(read_whole_file(song), new_content);
                EXPECT_EQ(read_whole_file(second), new_content);
                EXPECT_EQ(log.lines.front(), "Finished writing '" + song +
                                                 "', which an interrupted write left incomplete.");
                break;
            case outcome::left_as_is:
                EXPECT_EQ(read_whole_file(song), r.song);
                EXPECT_EQ(read_whole_file(second), r.song);
                break;
            case outcome::kept:
                EXPECT_EQ(read_whole_file(copy), new_content);
                EXPECT_EQ(read_whole_file(second), second_before);
                ASSERT_EQ(log.errors.size(), 1u);
                EXPECT_EQ(log.errors[0], "A write into '" + song +
                                             "' was interrupted, and the file is no longer in "
                                             "its place: its new version is kept at '" +
                                             copy + "'.");
                // Kept: later sweeps leave it, quietly.
                log.lines.clear();
                EXPECT_FALSE(RemoveStalePrivateEntry(folder.path(), name_of(made.path)));
                EXPECT_TRUE(log.lines.empty());
                EXPECT_EQ(read_whole_file(made.path + ".txt")
                              .substr(read_whole_file(made.path + ".txt").size() - 5),
                          "kept\n");
                std::filesystem::remove_all(made.path);
                std::filesystem::remove(made.path + ".txt");
                break;
        }
        EXPECT_FALSE(std::filesystem::exists(made.path));
        EXPECT_FALSE(std::filesystem::exists(made.path + ".txt"));
        std::filesystem::remove(song);
        std::filesystem::remove(second);
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
}

// The marker of such a save: its record, then "kept" should it be kept.
TEST_F(PrivateFolder, AWriteIntoTheItemIsRecordedInTheMarker) {
    private_folder made =
        MakePrivateFolder(folder.path(), private_folder_use::replacement, "a.flac");
    ASSERT_TRUE(MarkPrivateFolderCopyingInto(made, 1234567, 89));
    ASSERT_TRUE(MarkPrivateFolderKept(made));
    EXPECT_EQ(read_whole_file(made.path + ".txt"),
              "Velora private folder\nuse replacement\nitem 6 a.flac\ninto 1234567 89\nkept\n");
    EXPECT_TRUE(IsPrivateFolder(made.path));
    RemovePrivateFolder(made);
}

}  // namespace
