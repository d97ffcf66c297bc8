// The folder of this instance's kept tag bytes and the sweep of those that ended instances left:
// real folders in a private temporary folder, live instances played by other processes.
#include "model/vl_kept_bytes_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>

#include "app/support/temporary_directory_at.h"
#include "support/lock_holder.h"
#include "support/temp_folder.h"

namespace {

using velora_test::temp_folder;
using vltest::TemporaryDirectoryAt;

bool exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

void makeFolder(const std::string& path) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
}

void makeLink(const std::string& target, const std::string& path) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

void setAge(const std::string& path, time_t seconds) {
    const timespec when{std::time(nullptr) - seconds, 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A temporary folder as instances (live, killed, of earlier versions) and other programs leave
// it, with a second folder elsewhere that links point into.
class KeptBytesSweepTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Killed instances' folders: kept files, a link named like one, another program's file.
        makeFolder(tmp_.file("velora-undo-dead01"));
        tmp_.place("velora-undo-dead01/kept-aaaaaa", "cover bytes");
        makeLink(elsewhere_.place("target.txt", "kept"),
                 tmp_.file("velora-undo-dead01/kept-bbbbbb"));
        makeFolder(tmp_.file("velora-undo-mixed1"));
        tmp_.place("velora-undo-mixed1/kept-cccccc", "cover bytes");
        tmp_.place("velora-undo-mixed1/notes.txt", "someone else's");
        makeFolder(tmp_.file("velora-undo-mixed1/kept-dddddd"));
        // A running instance's folder, its lock held by another process.
        makeFolder(tmp_.file("velora-undo-live01"));
        tmp_.place("velora-undo-live01/kept-eeeeee", "cover bytes");
        // A link named like a folder of ours, into a folder elsewhere that must stay whole.
        makeFolder(elsewhere_.file("precious"));
        elsewhere_.place("precious/kept-ffffff", "precious");
        makeLink(elsewhere_.file("precious"), tmp_.file("velora-undo-link01"));
        // Flat files of earlier versions, two days and an hour old.
        setAge(tmp_.place("velora-undo-old001", "old"), 2 * 24 * 60 * 60);
        setAge(tmp_.place("velora-undo-new001", "young"), 60 * 60);
        // Names not ours: a longer unique part, another prefix, a character mkdtemp never uses.
        makeFolder(tmp_.file("velora-undo-toolong"));
        tmp_.place("velora-undo-toolong/kept-gggggg", "other");
        makeFolder(tmp_.file("velora-other"));
        setAge(tmp_.place("velora-undo-ab.def", "other"), 2 * 24 * 60 * 60);
    }

    temp_folder tmp_;
    temp_folder elsewhere_;
};

TEST_F(KeptBytesSweepTest, RemovesOnlyWhatNoRunningInstanceHolds) {
    const velora_test::lock_holder live(tmp_.file("velora-undo-live01"));
    ASSERT_TRUE(live.holds());
    // This instance's own folder, locked through another descriptor of this very process.
    const TemporaryDirectoryAt redirected(tmp_.path());
    const auto own = VLKeptBytesFolder::shared();
    ASSERT_TRUE(own);
    std::string ownFile;
    const int descriptor = own->createFile(ownFile);
    ASSERT_GE(descriptor, 0);
    ::close(descriptor);

    // The dead folder's two entries and the folder, the kept file of the mixed one, the link,
    // the old flat file.
    EXPECT_EQ(vlkeptbytes::sweep(tmp_.path() + "/", ::geteuid(), std::time(nullptr)), 6);

    const std::string ownName = std::filesystem::path(own->path()).filename();
    std::vector<std::string> expected{"velora-other",
                                      "velora-undo-ab.def",
                                      "velora-undo-live01",
                                      "velora-undo-mixed1",
                                      "velora-undo-new001",
                                      "velora-undo-toolong",
                                      ownName};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tmp_.entries(), expected);
    EXPECT_TRUE(exists(ownFile));
    EXPECT_TRUE(exists(tmp_.file("velora-undo-live01/kept-eeeeee")));
    EXPECT_TRUE(exists(tmp_.file("velora-undo-toolong/kept-gggggg")));
    EXPECT_FALSE(exists(tmp_.file("velora-undo-mixed1/kept-cccccc")));
    EXPECT_TRUE(exists(tmp_.file("velora-undo-mixed1/notes.txt")));
    EXPECT_TRUE(exists(tmp_.file("velora-undo-mixed1/kept-dddddd")));
    // Links were unlinked, not followed.
    EXPECT_EQ(velora_test::read_whole_file(elsewhere_.file("target.txt")), "kept");
    EXPECT_EQ(velora_test::read_whole_file(elsewhere_.file("precious/kept-ffffff")), "precious");
    ::unlink(ownFile.c_str());
}

TEST_F(KeptBytesSweepTest, LeavesOtherUsersEntries) {
    const std::vector<std::string> before = tmp_.entries();
    EXPECT_EQ(vlkeptbytes::sweep(tmp_.path(), ::geteuid() + 1, std::time(nullptr)), 0);
    EXPECT_EQ(tmp_.entries(), before);
    EXPECT_TRUE(exists(tmp_.file("velora-undo-dead01/kept-aaaaaa")));
}

TEST(KeptBytesFolderTest, IsPrivateLockedAndGoesWithItsLastHolder) {
    const temp_folder tmp;
    const TemporaryDirectoryAt redirected(tmp.path());
    auto folder = VLKeptBytesFolder::shared();
    ASSERT_TRUE(folder);
    EXPECT_EQ(VLKeptBytesFolder::shared(), folder);
    const std::string path = folder->path();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(tmp.path()));
    EXPECT_EQ(modeOf(path), 0700u);
    EXPECT_FALSE(velora_test::lock_holder(path).holds());

    std::string file;
    const int descriptor = folder->createFile(file);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(descriptor);
    EXPECT_EQ(std::filesystem::path(file).parent_path(), std::filesystem::path(path));
    EXPECT_EQ(modeOf(file), 0600u);

    ::unlink(file.c_str());
    folder.reset();
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(tmp.entries().empty());
}

TEST(KeptBytesFolderTest, AKilledInstancesFolderGoesAtTheNextSweep) {
    const temp_folder tmp;
    const TemporaryDirectoryAt redirected(tmp.path());
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t instance = ::fork();
    ASSERT_GE(instance, 0);
    if (instance == 0) {
        // An instance that keeps bytes on disk, then waits to be killed.
        const auto folder = VLKeptBytesFolder::shared();
        std::string file;
        const int descriptor = folder ? folder->createFile(file) : -1;
        const char state = descriptor >= 0 && ::write(descriptor, "cover", 5) == 5 ? 'K' : 'E';
        if (::write(report[1], &state, 1) != 1)
            _exit(2);
        for (;;) ::pause();
    }
    ::close(report[1]);
    char state = 0;
    ASSERT_EQ(::read(report[0], &state, 1), 1);
    ::close(report[0]);
    ASSERT_EQ(state, 'K');
    ASSERT_EQ(tmp.entries().size(), 1u);

    EXPECT_EQ(vlkeptbytes::sweep(tmp.path(), ::geteuid(), std::time(nullptr)), 0);
    EXPECT_EQ(tmp.entries().size(), 1u);

    ::kill(instance, SIGKILL);
    int status = 0;
    ::waitpid(instance, &status, 0);
    EXPECT_EQ(vlkeptbytes::sweep(tmp.path(), ::geteuid(), std::time(nullptr)), 2);
    EXPECT_TRUE(tmp.entries().empty());
}

}  // namespace
