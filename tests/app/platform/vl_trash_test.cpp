/*
 * Runs the trash code against a home trash made inside a temporary folder, with HOME and
 * XDG_DATA_HOME pointed there for each test and put back afterwards. It checks the moved file and
 * its .trashinfo, how names are kept apart, and the fallback trash path. Failures, including one
 * injected through vltrash_testing::setMoveError, must leave the file in place with no trash
 * entries behind. Two cases need root, a foreign-owned trash folder and a second mounted volume,
 * and they skip themselves without it.
 */
#include "platform/vl_trash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <cerrno>
#include <optional>

#include "support/small_disk.h"

namespace {

// Sets an environment variable for the test's life, then puts the old value back.
class ScopedEnvironment {
public:
    // The old value is kept only if the variable was set, so a variable that was unset ends up
    // unset again; a nullopt value unsets it for the scope.
    ScopedEnvironment(const char* name, const std::optional<QByteArray>& value) : name_(name) {
        if (qEnvironmentVariableIsSet(name))
            old_ = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment() {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* name_;
    std::optional<QByteArray> old_;
};

class TrashTest : public ::testing::Test {
protected:
    // folder_ is declared before home_ and dataHome_, so it exists when their values are built
    // from it and is removed only after both are restored.
    TrashTest()
        : home_("HOME", QFile::encodeName(folder_.filePath("home"))),
          dataHome_("XDG_DATA_HOME", QFile::encodeName(folder_.filePath("home/data"))) {}

    // Clears the injected move error so it cannot leak into the next test.
    void TearDown() override { vltrash_testing::setMoveError(0); }

    QString place(const QString& relative, const QByteArray& content = "audio") {
        const QString path = folder_.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    static QByteArray contentOf(const QString& path) {
        QFile file(path);
        // An absent file reads as "<missing>", so a failed check shows that text instead of an
        // empty value.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QString trash() const { return folder_.filePath("home/data/Trash"); }
    // Hidden entries are included and sorted by name, so comparisons do not depend on directory
    // order.
    QStringList namesIn(const QString& folder) const {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }

    QTemporaryDir folder_;
    ScopedEnvironment home_;
    ScopedEnvironment dataHome_;
};

TEST_F(TrashTest, MovesTheFileIntoTheHomeTrashWithItsRestoreInformation) {
    const QString song = place("Music/My Song #1.mp3", "original");
    const QString trashed = vltrash::trashItem(song);

    EXPECT_EQ(trashed, trash() + "/files/My Song #1.mp3");
    EXPECT_FALSE(QFileInfo::exists(song));
    EXPECT_EQ(contentOf(trashed), "original");
    const QByteArray info = contentOf(trash() + "/info/My Song #1.mp3.trashinfo");
    ASSERT_TRUE(info.startsWith("[Trash Info]\nPath=")) << info.constData();
    // Path keeps / but percent-encodes the rest: a space becomes %20 and # becomes %23.
    EXPECT_TRUE(info.contains("Path=" + QUrl::toPercentEncoding(song, "/") + "\n"));
    EXPECT_TRUE(info.contains("My%20Song%20%231.mp3"));
    EXPECT_TRUE(
        info.contains("\nDeletionDate=" + QDate::currentDate().toString(Qt::ISODate).toUtf8()));
    // The trash folder must not be readable or writable by other users.
    EXPECT_EQ(QFileInfo(trash()).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
}

// A clash adds " 2" before the extension (Song.mp3 then Song 2.mp3), or at the end when there is
// none (Song then Song 2). Each info file is named after its trashed file.
TEST_F(TrashTest, ANameInTheTrashAlreadyIsNeverReplaced) {
    const QString first = vltrash::trashItem(place("A/Song.mp3", "first"));
    const QString second = vltrash::trashItem(place("B/Song.mp3", "second"));
    const QString third = vltrash::trashItem(place("C/Song", "third"));
    const QString fourth = vltrash::trashItem(place("D/Song", "fourth"));
    EXPECT_EQ(QFileInfo(first).fileName(), "Song.mp3");
    EXPECT_EQ(QFileInfo(second).fileName(), "Song 2.mp3");
    EXPECT_EQ(QFileInfo(fourth).fileName(), "Song 2");
    EXPECT_EQ(contentOf(first), "first");
    EXPECT_EQ(contentOf(second), "second");
    EXPECT_EQ(contentOf(third), "third");
    EXPECT_EQ(namesIn(trash() + "/info"), QStringList({"Song 2.mp3.trashinfo", "Song 2.trashinfo",
                                                       "Song.mp3.trashinfo", "Song.trashinfo"}));
}

TEST_F(TrashTest, WithoutXdgDataHomeTheTrashLiesBelowHome) {
    // With XDG_DATA_HOME unset, or set to a relative path, the trash falls back to
    // $HOME/.local/share/Trash.
    const ScopedEnvironment noDataHome("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(vltrash::homeTrashPath(), folder_.filePath("home/.local/share/Trash"));
    const ScopedEnvironment relative("XDG_DATA_HOME", QByteArray("relative/data"));
    EXPECT_EQ(vltrash::homeTrashPath(), folder_.filePath("home/.local/share/Trash"));
    const QString trashed = vltrash::trashItem(place("x.flac"));
    EXPECT_EQ(trashed, folder_.filePath("home/.local/share/Trash/files/x.flac"));
}

TEST_F(TrashTest, FailuresLeaveTheFileWhereItWasAndNoInformationBehind) {
    try {
        vltrash::trashItem(folder_.filePath("gone.mp3"));
        FAIL() << "a missing file was trashed";
    } catch (const VLTrashError& error) {
        EXPECT_EQ(error.errnoValue(), ENOENT);
        // The message names the file and its parent folder's name, followed by the system's text
        // for the errno.
        EXPECT_EQ(error.localizedDescription(),
                  QStringLiteral("Cannot move \"gone.mp3\" in folder \"%1\" to the Trash: %2.")
                      .arg(QFileInfo(folder_.path()).fileName(),
                           QString::fromLocal8Bit(strerror(ENOENT))));
    }

    const QString song = place("Music/Song.mp3", "keep me");
    // With the move forced to fail with EACCES, no .trashinfo is left behind and the file keeps
    // its content.
    vltrash_testing::setMoveError(EACCES);
    EXPECT_THROW(vltrash::trashItem(song), VLTrashError);
    EXPECT_EQ(contentOf(song), "keep me");
    EXPECT_TRUE(namesIn(trash() + "/info").isEmpty());
    EXPECT_TRUE(namesIn(trash() + "/files").isEmpty());

    // The trash folder itself is not trashed.
    vltrash_testing::setMoveError(0);
    // home contains the trash folder itself, so trashing it is refused and the trash stays.
    EXPECT_THROW(vltrash::trashItem(folder_.filePath("home")), VLTrashError);
    EXPECT_TRUE(QFileInfo(trash()).isDir());
}

TEST_F(TrashTest, ATrashFolderSomeoneElseOwnsIsRefused) {
    QDir().mkpath(trash());
    // Giving the trash folder to another uid needs root; without it the test is skipped.
    if (::chown(QFile::encodeName(trash()).constData(), ::getuid() + 1, ::getgid()) != 0)
        GTEST_SKIP() << "giving a folder away needs root";
    const QString song = place("Song.mp3", "mine");
    EXPECT_THROW(vltrash::trashItem(song), VLTrashError);
    EXPECT_EQ(contentOf(song), "mine");
    EXPECT_FALSE(QFileInfo::exists(trash() + "/files/Song.mp3"));
}

TEST_F(TrashTest, AFolderMovesWhole) {
    place("Album/1.mp3", "one");
    place("Album/2.mp3", "two");
    const QString trashed = vltrash::trashItem(folder_.filePath("Album"));
    EXPECT_EQ(namesIn(trashed), QStringList({"1.mp3", "2.mp3"}));
    EXPECT_FALSE(QFileInfo::exists(folder_.filePath("Album")));
}

TEST_F(TrashTest, AnotherVolumeGetsItsOwnTrashInItsTopFolder) {
    velora_test::small_disk disk(1 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small disk needs root";
    const QString song = QString::fromStdString(disk.file("Song.mp3"));
    {
        QFile file(song);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("on the disk");
    }
    const QString top = QString::fromStdString(disk.path());
    const QString own = top + "/.Trash-" + QString::number(::getuid());
    // A file on another mounted volume goes to .Trash-<uid> in that volume's top folder.
    EXPECT_EQ(vltrash::trashItem(song), own + "/files/Song.mp3");
    EXPECT_TRUE(QFileInfo::exists(own + "/info/Song.mp3.trashinfo"));
    // Nothing went to the home trash on the other file system.
    EXPECT_FALSE(QFileInfo::exists(trash() + "/files/Song.mp3"));
}

}  // namespace
