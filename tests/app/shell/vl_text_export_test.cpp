/*
 * Tests the text export and save helpers. exportFileText renders a format once per record and
 * joins the lines. commonFolderURL finds the folder the records share. proposedFileName and
 * chosenFile derive the suggested and chosen file names. The settings functions load and store
 * name formats, extensions and the export history. The TextFileWrite fixture writes through
 * writeTextFile with a bookmark service and an error service, whose presenter records every error
 * shown so failures can be counted. The disk tests mount a small file system, fill it or make it
 * read-only, and check that the old file survives whole.
 */
#include "shell/vl_text_export.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "base/vl_bridge_qt.h"
#include "platform/vl_error_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "settings/preferences.h"
#include "support/small_disk.h"
#include "support/temp_folder.h"

namespace {

// Folder and name are set only together; an empty folder gives a record with no path at all.
CVLMetaData record(const QString& folder, const QString& name = QStringLiteral("x.mp3")) {
    CVLMetaData meta;
    if (!folder.isEmpty()) {
        vlbridge::infoSetFolderpath(meta, folder);
        vlbridge::infoSetFilename(meta, name);
    }
    return meta;
}

// The title doubles as the file name, so each tagged record has its own path in /M/A/.
CVLMetaData tagged(const QString& title, const QString& artist = {}) {
    CVLMetaData meta = record("/M/A/", title + ".mp3");
    vlbridge::metaSet(meta, "TITLE", title);
    if (!artist.isEmpty())
        vlbridge::metaSet(meta, "ARTIST", artist);
    return meta;
}

// When the file cannot be opened, a marker text is returned, so a missing file shows up as a
// mismatch rather than as empty content.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(ExportFileText, OneLinePerRecordWithDynamicFields) {
    CVLMetaData full = tagged("T1", "Ar");
    vlbridge::metaSet(full, "ALBUM", "Al");
    vlbridge::metaSet(full, "YEAR", "1999");
    vlbridge::metaSet(full, "TRACK", "1");
    const std::vector<CVLMetaData> three{full, tagged("T2"), tagged("T3")};
    // The default format gives six fields separated by semicolons. From the first record they read
    // as artist, an empty field, album, year, title and track. Missing tags leave empty fields.
    // Lines are joined by LF, with none after the last.
    EXPECT_EQ(exportFileText(three, defaultExportFormat()), "Ar;;Al;1999;T1;1\n;;;;T2;\n;;;;T3;");
    // %_counter% counts from 1, and %_total_files% is the number of records, 3.
    EXPECT_EQ(exportFileText(three, "%_counter%/%_total_files% %title%"), "1/3 T1\n2/3 T2\n3/3 T3");
    EXPECT_EQ(exportFileText(three, "%_counter_total%"), "3\n3\n3");

    // A value's line break is written as it is.
    EXPECT_EQ(exportFileText({tagged("a\nb")}, "%title%"), "a\nb");
    // An empty format: one LF between two empty lines; one record gives nothing.
    EXPECT_EQ(exportFileText({tagged("a"), tagged("b")}, ""), "\n");
    // With one record there is no separator, and an empty format renders to nothing.
    EXPECT_EQ(exportFileText({tagged("a")}, ""), "");
    // No records give an empty text, whatever the format.
    EXPECT_EQ(exportFileText({}, "%title%"), "");
}

// The prefix is taken character by character, not folder by folder, so "/Music/Abba/" and
// "/Music/Abc/" give "/Music/Ab". The comparison is case-sensitive. An empty first folder, or no
// records at all, gives none, while a later empty folder is passed over.
TEST(CommonFolder, CharacterPrefixOfTheFolders) {
    const struct {
        std::vector<const char*> folders;
        const char* expected;  // nullptr: none
    } cases[] = {
        {{}, nullptr},
        {{""}, nullptr},
        {{"", "/Music/A/"}, nullptr},
        {{"/Music/A/"}, "/Music/A/"},
        {{"/Music/A/", "/Music/A/CD2/"}, "/Music/A/"},
        {{"/Music/A/CD2/", "/Music/A/"}, "/Music/A/"},
        {{"/Music/Abba/", "/Music/Abc/"}, "/Music/Ab"},
        {{"/Music/A/", "", "/Music/B/"}, "/Music/"},
        {{"/music/x/", "/Music/x/"}, "/"},
        {{"/Volumes/One/", "/home/two/"}, "/"},
        // Never half a character: both emoji share their first UTF-16 unit.
        {{"/a\U0001F600/", "/a\U0001F601/"}, "/a"},
        // Nor a letter without its combining accent.
        {{"/Cafe\u0301/", "/Cafe/"}, "/Caf"},
    };
    for (const auto& c : cases) {
        std::vector<CVLMetaData> metas;
        for (const char* folder : c.folders) metas.push_back(record(QString::fromUtf8(folder)));
        const std::optional<QUrl> url = commonFolderURL(metas);
        if (!c.expected) {
            EXPECT_EQ(url, std::nullopt) << c.folders.size();
        } else {
            ASSERT_TRUE(url.has_value()) << c.expected;
            EXPECT_EQ(url->toLocalFile(), QString::fromUtf8(c.expected));
        }
    }
}

TEST(SaveCommandSettings, NamesExtensionsAndExportHistory) {
    CVLMetaData first = tagged("T", "Artist");
    vlbridge::metaSet(first, "ALBUM", "Album");
    // $if2 takes its first non-empty argument, so the artist is used until an album artist is set.
    EXPECT_EQ(proposedFileName(first, "$if2(%albumartist%,%artist%) - %album%", "m3u", 5),
              "Artist - Album.m3u");
    vlbridge::metaSet(first, "ALBUMARTIST", "Various");
    EXPECT_EQ(proposedFileName(first, "$if2(%albumartist%,%artist%) - %album%", "m3u", 5),
              "Various - Album.m3u");
    // The first file is numbered as the second, of all target files.
    EXPECT_EQ(proposedFileName(first, "%_counter% of %_total_files%", "csv", 5), "2 of 5.csv");
    // An unfinished function call in the format yields no name.
    EXPECT_EQ(proposedFileName(first, "$if(", "m3u", 1), std::nullopt);

    // Blanks and separators that an empty part leaves at the ends go; the format stays as it is.
    struct Case {
        const char* artist;
        const char* album;
        const char* format;
        const char* expected;
    };
    // With no artist, " - Bulk Album" loses its leading dash and blank. When both parts are empty,
    // " - " is kept, because nothing else is left. An underscore and U+2013 count as separators,
    // but the slash in "sub/" stays. The dot after "Vol. 2" stays before the appended ".m3u".
    const Case cases[] = {
        {"", "Bulk Album", "$if2(%albumartist%,%artist%) - %album%", "Bulk Album.m3u"},
        {"Artist", "", "$if2(%albumartist%,%artist%) - %album%", "Artist.m3u"},
        {"", "", "$if2(%albumartist%,%artist%) - %album%", " - .m3u"},  // nothing left
        {"", "Album", "%artist%_%album%, %title%", "Album, T.m3u"},
        {"", "Album", "sub/%artist% \u2013 %album%", "sub/Album.m3u"},
        {"", "Vol. 2", "%album%.", "Vol. 2..m3u"},  // a dot is no separator
    };
    for (const Case& c : cases) {
        CVLMetaData meta = tagged("T", QString::fromUtf8(c.artist));
        // An empty album is left unset rather than set to an empty value.
        if (*c.album)
            vlbridge::metaSet(meta, "ALBUM", QString::fromUtf8(c.album));
        EXPECT_EQ(proposedFileName(meta, QString::fromUtf8(c.format), "m3u", 1), c.expected)
            << c.format;
    }

    // A path without an extension gets the default one appended and reports no chosen extension; a
    // typed extension is kept and reported.
    EXPECT_EQ(chosenFile("/x/list", "m3u").path, "/x/list.m3u");
    EXPECT_EQ(chosenFile("/x/list", "m3u").chosenExtension, std::nullopt);
    EXPECT_EQ(chosenFile("/x/list.m3u8", "m3u").path, "/x/list.m3u8");
    EXPECT_EQ(chosenFile("/x/list.m3u8", "m3u").chosenExtension, "m3u8");

    QTemporaryDir folder;
    Preferences preferences(folder.filePath("settings.ini"));
    EXPECT_EQ(playlistNameFormat(preferences), "$if2(%albumartist%,%artist%) - %album%");
    EXPECT_EQ(playlistFileExtension(preferences), "m3u");
    storePlaylistFileExtension(preferences, "m3u8");
    EXPECT_EQ(playlistFileExtension(preferences), "m3u8");

    // Export settings default to the playlist name format, csv and the default format, and the
    // history starts with that format alone.
    VLExportSettings settings = loadExportSettings(preferences);
    EXPECT_EQ(settings.nameFormat, "$if2(%albumartist%,%artist%) - %album%");
    EXPECT_EQ(settings.extension, "csv");
    EXPECT_EQ(settings.format, defaultExportFormat());
    EXPECT_EQ(settings.history, QStringList{defaultExportFormat()});

    // Storing drops later repeats and keeps the first of each, the empty format included: {"",
    // "%title%", "", default, "%title%"} becomes {"", "%title%", default}.
    storeExportFormat(preferences, "", {"", "%title%", "", defaultExportFormat(), "%title%"});
    settings = loadExportSettings(preferences);
    EXPECT_EQ(settings.format, "");  // a stored empty format stays empty
    EXPECT_EQ(settings.history, (QStringList{"", "%title%", defaultExportFormat()}));
}

class TextFileWrite : public ::testing::Test {
protected:
    class Presenter : public VLAlertPresenter {
    public:
        // Records each error shown so that tests can count failures; the two alert methods answer
        // with default values.
        void presentError(const VLError& error) override { shown.append(error); }
        VLAlertResponse runErrorAlert(const VLError&) override { return {}; }
        BatchAnswer runBatchErrorAlert(const VLError&, const QString&, bool, bool) override {
            return {};
        }
        QList<VLError> shown;
    };

    // The presenter is installed for each test and cleared in TearDown, so the error service is
    // not left holding this fixture's presenter.
    void SetUp() override { VLErrorService::setAlertPresenter(presenter_); }
    void TearDown() override { VLErrorService::setAlertPresenter(nullptr); }

    bool write(const QString& text, const QString& path) {
        return writeTextFile(text, QUrl::fromLocalFile(path), bookmarks_, errors_);
    }
    // The file is closed when QFile leaves scope, before the path is returned.
    QString place(const QString& name, const QByteArray& bytes) {
        const QString path = folder_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Hidden files are listed too, so a leftover temporary file would show up.
    QStringList entries() const {
        return QDir(folder_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir folder_;
    QTemporaryDir settingsFolder_;
    // preferences_ uses settingsFolder_ and bookmarks_ uses preferences_; members are built in
    // declaration order, so each exists before it is used.
    Preferences preferences_{settingsFolder_.filePath("settings.ini")};
    VLFileBookmarkService bookmarks_{preferences_};
    VLErrorService errors_;
    std::shared_ptr<Presenter> presenter_ = std::make_shared<Presenter>();
};

TEST_F(TextFileWrite, WritesUtf8WithoutMarkAndReplacesTheOldFile) {
    const QString path = folder_.filePath("list.m3u");
    ASSERT_TRUE(write(QStringLiteral("#EXTM3U\n\u00C4\u266B.mp3"), path));
    // Ä and ♫ must arrive as their UTF-8 bytes, with no byte-order mark in front.
    EXPECT_EQ(contents(path), QByteArray("#EXTM3U\n\xC3\x84\xE2\x99\xAB.mp3"));

    place("old.csv", QByteArray(4096, 'x'));
    // 0640 gives the owner read and write and the group read; replacing the file must keep exactly
    // these.
    ASSERT_EQ(::chmod(QFile::encodeName(folder_.filePath("old.csv")).constData(), 0640), 0);
    ASSERT_TRUE(write("short", folder_.filePath("old.csv")));
    EXPECT_EQ(contents(folder_.filePath("old.csv")), "short");
    // The mask keeps Qt's user, group and other flags and drops the owner flags.
    EXPECT_EQ(QFileInfo(folder_.filePath("old.csv")).permissions() & 0x0777,
              QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
    // No temporary file stays behind.
    EXPECT_EQ(entries(), (QStringList{"list.m3u", "old.csv"}));
    EXPECT_TRUE(presenter_->shown.isEmpty());
}

TEST_F(TextFileWrite, ASymbolicLinkIsWrittenThrough) {
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("real.m3u");
    QFile(target).open(QIODevice::WriteOnly);
    const QString link = folder_.filePath("link.m3u");
    ASSERT_TRUE(QFile::link(target, link));
    // The link must still be a link afterwards, and the file it points to gets the new text.
    ASSERT_TRUE(write("new", link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(target), "new");
}

TEST_F(TextFileWrite, AFailedWriteShowsOneErrorAndLeavesTheOldFile) {
    // The folder is gone.
    const QString missing = folder_.filePath("gone/list.m3u");
    EXPECT_FALSE(write("text", missing));
    // Nothing is created at the missing path, and the one error shown names it.
    EXPECT_FALSE(QFileInfo::exists(missing));
    ASSERT_EQ(presenter_->shown.size(), 1);
    EXPECT_TRUE(presenter_->shown[0].localizedDescription.contains("gone/list.m3u"));

    // The name is taken by a folder.
    ASSERT_TRUE(QDir(folder_.path()).mkdir("taken.m3u"));
    EXPECT_FALSE(write("text", folder_.filePath("taken.m3u")));
    // The folder that holds the name is left in place, and a second error is shown.
    EXPECT_TRUE(QFileInfo(folder_.filePath("taken.m3u")).isDir());
    EXPECT_EQ(presenter_->shown.size(), 2);

    // A read-only folder (root may write anywhere, so only checked for other users).
    if (::geteuid() != 0) {
        const QString old = place("ro.m3u", "old");
        // The folder becomes read-only (0555), so the write fails and the old contents stay. The
        // mode is set back before the checks so the temporary folder can be removed.
        ASSERT_EQ(::chmod(QFile::encodeName(folder_.path()).constData(), 0555), 0);
        EXPECT_FALSE(write("new", old));
        ::chmod(QFile::encodeName(folder_.path()).constData(), 0755);
        EXPECT_EQ(contents(old), "old");
        EXPECT_EQ(presenter_->shown.size(), 3);
    }
}

TEST_F(TextFileWrite, AFullDiskKeepsTheOldFileWhole) {
    // A 64 KiB file system is used; the test is skipped where none can be mounted.
    velora_test::small_disk disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here";
    const QString path = QString::fromStdString(disk.file("list.m3u"));
    const QByteArray old(8 * 1024, 'o');
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    // The disk is filled after the old file is written, so the 32 K characters of new text cannot
    // fit.
    disk.fill();
    EXPECT_FALSE(write(QString(32 * 1024, u'n'), path));
    EXPECT_EQ(contents(path), old);
    EXPECT_EQ(presenter_->shown.size(), 1);
    // Only the old file is left: nothing written partly stays beside it.
    EXPECT_EQ(disk.entries(), std::vector<std::string>{"list.m3u"});
}

TEST_F(TextFileWrite, AReadOnlyFileSystemKeepsTheOldFile) {
    velora_test::small_disk disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here";
    const QString path = QString::fromStdString(disk.file("list.m3u"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    // After the remount as read-only, both replacing the existing file and creating a new one must
    // fail, each with its own error.
    ASSERT_EQ(::mount(nullptr, disk.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_FALSE(write("new", path));
    EXPECT_FALSE(write("new", QString::fromStdString(disk.file("other.m3u"))));
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(presenter_->shown.size(), 2);
    EXPECT_EQ(disk.entries(), std::vector<std::string>{"list.m3u"});
}

}  // namespace
