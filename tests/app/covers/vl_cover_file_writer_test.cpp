/*
 * Checks writeCoverFile, which returns no value on success and an error message on failure. It
 * creates new files and replaces existing ones without leaving extra entries in the folder. When a
 * write fails, the old file is kept whole and no partial file is left.
 */
#include <gtest/gtest.h>

#include <QString>

#include "covers/vl_cover_file_writer.h"
#include "support/small_disk.h"
#include "support/temp_folder.h"

using velora_test::read_whole_file;

TEST(CoverFileWriter, WritesNewAndReplacesExistingFiles) {
    velora_test::temp_folder folder;
    const std::string fresh = folder.file("folder.jpg");
    EXPECT_EQ(writeCoverFile(QString::fromStdString(fresh), QByteArray("\xff\xd8\xff\0x", 5)),
              std::nullopt);
    EXPECT_EQ(read_whole_file(fresh), std::string("\xff\xd8\xff\0x", 5));

    const std::string existing = folder.place("old.png", "old content");
    EXPECT_EQ(writeCoverFile(QString::fromStdString(existing), "new"), std::nullopt);
    EXPECT_EQ(read_whole_file(existing), "new");
    // Only the two targets are in the folder, so a replacement leaves no other file behind.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"folder.jpg", "old.png"}));
}

TEST(CoverFileWriter, FailuresLeaveTheOldFileAndNoPartialFile) {
    velora_test::temp_folder folder;
    const auto missing = writeCoverFile(QString::fromStdString(folder.file("no/such/x.jpg")), "x");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->isEmpty());

    // A 64 KiB file system mounted for the test. Without root it cannot be mounted, and the rest
    // of the test is skipped.
    velora_test::small_disk disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small disk needs root";
    const std::string existing = disk.file("cover.jpg");
    velora_test::write_whole_file(existing, "the user's picture");
    disk.fill();
    // 256 KiB cannot fit on the filled disk, so the write fails.
    const auto full = writeCoverFile(QString::fromStdString(existing), QByteArray(256 * 1024, 'c'));
    ASSERT_TRUE(full);
    // Small enough to stay in the write buffer until the commit.
    const auto fullAtCommit =
        writeCoverFile(QString::fromStdString(existing), QByteArray(5000, 'c'));
    ASSERT_TRUE(fullAtCommit);
    // Once there is room again, the old content and the single entry show that neither failed
    // write changed the file or left another one.
    disk.make_room();
    EXPECT_EQ(read_whole_file(existing), "the user's picture");
    EXPECT_EQ(disk.entries(), std::vector<std::string>{"cover.jpg"});
}
