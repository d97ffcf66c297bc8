/*
 * Tests the text helpers behind the cover label and file names, coverLabelText, coverByteCountText
 * and coverFileBaseName. It also tests VLCoverDragFiles, which writes dragged-out covers into a
 * private folder that goes away with the object.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <filesystem>

#include "covers/vl_cover_drag_files.h"
#include "covers/vl_cover_label.h"

TEST(CoverLabel, PartsAndDescriptionLine) {
    // A fixed US English locale makes 52300 bytes read as 52.3 kB; the system locale is restored
    // at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char* mime;
        std::uint64_t type;
        const char* description;
        const char* text;
    };
    // Types 3, 4 and 0 print Front Cover, Back Cover and Other. Types 21 and 2^40 print no name,
    // and an empty MIME type drops its part.
    const Case cases[] = {
        {"image/jpeg", 3, "", "600x600, 52.3 kB, image/jpeg, Front Cover"},
        {"image/jpeg", 3, "sleeve", "600x600, 52.3 kB, image/jpeg, Front Cover\nsleeve"},
        {"", 4, "", "600x600, 52.3 kB, Back Cover"},
        {"image/png", 21, "", "600x600, 52.3 kB, image/png"},
        {"image/png", std::uint64_t(1) << 40, "", "600x600, 52.3 kB, image/png"},
        {"image/png", 0, "", "600x600, 52.3 kB, image/png, Other"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(coverLabelText({600, 600}, 52300, c.mime, c.type, c.description), c.text);
    EXPECT_EQ(coverByteCountText(900), "900 bytes");
    QLocale::setDefault(QLocale::system());
}

TEST(CoverLabel, FileBaseNameGuard) {
    // An empty name, a dot name or any name with a slash falls back to folder; a name that only
    // starts with two dots is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"", "folder"},    {"cover", "cover"},        {"Front Cover", "Front Cover"},
        {".", "folder"},   {"..", "folder"},          {"../x", "folder"},
        {"a/b", "folder"}, {"/etc/passwd", "folder"}, {"..cover", "..cover"},
    };
    for (const auto& [stored, base] : cases) EXPECT_EQ(coverFileBaseName(stored), base) << stored;
}

TEST(CoverDragFiles, PrivateFolderRemovedWithTheObject) {
    QTemporaryDir parent;
    QString folder;
    {
        VLCoverDragFiles files(parent.path());
        EXPECT_TRUE(files.folderPath().isEmpty());
        const QByteArray bytes("\xff\xd8\xff payload \0 bytes", 20);
        const auto first = files.write(bytes, "folder.jpg");
        const auto second = files.write("other", "folder.jpg");
        ASSERT_TRUE(first && second);
        EXPECT_NE(*first, *second);  // two drags of the same name keep their own files
        EXPECT_EQ(QFileInfo(*first).fileName(), "folder.jpg");
        QFile file(*first);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);

        folder = files.folderPath();
        EXPECT_TRUE(first->startsWith(folder + "/"));
        // The folder is readable, writable and searchable by its owner only.
        EXPECT_EQ(std::filesystem::status(folder.toStdString()).permissions(),
                  std::filesystem::perms::owner_all);

        QString error;
        // Names that would leave the folder fail with an error and write nothing in the parent.
        EXPECT_FALSE(files.write("x", "../escape.jpg", &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(files.write("x", "..", &error));
        EXPECT_FALSE(QFile::exists(parent.filePath("escape.jpg")));
    }
    // Leaving the scope removes the folder, and the parent is left empty, hidden entries included.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(
        QDir(parent.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST(CoverDragFiles, UnwritableParentFailsWithAReason) {
    // A parent that does not exist makes the write fail with a message.
    VLCoverDragFiles files("/proc/no-such-folder");
    QString error;
    EXPECT_FALSE(files.write("x", "folder.jpg", &error));
    EXPECT_FALSE(error.isEmpty());
}
