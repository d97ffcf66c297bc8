// The velora-logic driver's playlist-read and playlist-write subcommands, run as a program on
// real files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace {

// status is the child's exit code, or -1 when it did not end with a normal exit; out is all of its
// standard output, decoded as UTF-8.
struct Result {
    int status;
    QString out;
};

// Runs the built velora-logic with HOME and XDG_CONFIG_HOME both set to the given folder, so the
// child's settings stay out of the real home. A fileSizeLimit of 0 means no limit; any other value
// caps the size of every file the child writes, e.g. 512 bytes in the part-way failure test.
Result run(const QStringList& arguments, const QString& home, rlim_t fileSizeLimit = 0) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home);
    process.setProcessEnvironment(environment);
    if (fileSizeLimit > 0) {
        // The modifier runs in the child before exec, so the limit binds only velora-logic and
        // never the test process; equal soft and hard limits keep the child from raising it.
        process.setChildProcessModifier([fileSizeLimit] {
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    process.start(QStringLiteral(VELORA_BIN_DIR "/velora-logic"), arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

// Keeps each element of the JSON array that playlist-read prints as a string; output that is not
// an array gives an empty list, which then fails the comparison.
QStringList pathsOf(const QString& json) {
    QStringList paths;
    for (const QJsonValue& value : QJsonDocument::fromJson(json.toUtf8()).array())
        paths.append(value.toString());
    return paths;
}

// Gives an empty array for a file that cannot be opened, so a missing list just fails the content
// check instead of ending the test here.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class VeloraLogicPlaylist : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(QDir(folder_.path()).mkpath("A/CD2"));
        ASSERT_TRUE(QDir(folder_.path()).mkpath("B"));
        // A file listed twice stays twice.
        files_ = {copy("flac-tagged.flac", "A/01 First.flac"),
                  copy("mp3-notag.mp3", "B/#1 Hit.mp3"), copy("flac-tagged.flac", "A/CD2/{2}.flac"),
                  copy("mp3-notag.mp3", "A/#1 Hit.mp3")};
        // files_ now has five entries, with A/01 First.flac both first and last and three other
        // files between.
        files_.append(files_.first());
    }
    // QFile::copy will not overwrite an existing file, so any earlier copy is removed first.
    QString copy(const QString& fixture, const QString& as) {
        const QString path = folder_.filePath(as);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(QStringLiteral(VELORA_FIXTURES_DIR "/") + fixture, path));
        return path;
    }

    QTemporaryDir folder_;
    QTemporaryDir home_;
    QStringList files_;
};

// Every pass rewrites the same A/list.m3u, so the check after the loop sees the --extended
// --relative list, where A/#1 Hit.mp3, being neither first nor last, has a newline on each side.
TEST_F(VeloraLogicPlaylist, WrittenListsReadBackInOrder) {
    const QString out = folder_.filePath("A/list.m3u");
    for (const QStringList& flags :
         {QStringList{}, QStringList{"--relative"}, QStringList{"--extended"},
          QStringList{"--extended", "--relative"}}) {
        const Result written =
            run(QStringList{"playlist-write"} + flags + QStringList{out} + files_, home_.path());
        EXPECT_EQ(written.status, 0) << flags.join(' ').toStdString();
        const QJsonObject answer = QJsonDocument::fromJson(written.out.toUtf8()).object();
        EXPECT_EQ(answer.value("path").toString(), out);
        EXPECT_EQ(answer.value("result").toInt(), 1);

        const QByteArray bytes = contents(out);
        EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
        EXPECT_FALSE(bytes.endsWith('\n'));
        EXPECT_FALSE(bytes.contains('\r'));
        // Only extended lists open with #EXTM3U followed at once by an #EXTINF line.
        EXPECT_EQ(bytes.startsWith("#EXTM3U\n#EXTINF:"), flags.contains("--extended"));
        // Absolute lists hold the temporary folder's path in local file-name bytes; relative ones
        // never do, and so must reach B from A by climbing out.
        EXPECT_EQ(bytes.contains(QFile::encodeName(folder_.path())), !flags.contains("--relative"));

        const Result read = run({"playlist-read", out}, home_.path());
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(pathsOf(read.out), files_) << bytes.toStdString();
    }
    // Beside the list, "#1 Hit.mp3" is written as "./#1 Hit.mp3", which no reader skips.
    EXPECT_TRUE(contents(out).contains("\n./#1 Hit.mp3\n"));
}

// A composed and a decomposed "Café" are two sibling folders on Linux: a relative entry from
// one to a file in the other climbs out and names the file's folder in its own spelling.
TEST_F(VeloraLogicPlaylist, RelativeEntriesKeepFolderNamesByteForByte) {
    // One code point U+00E9 against e followed by U+0301; the size check below proves the file
    // system kept them as two names.
    const QString composed = QString::fromUtf8("Caf\xC3\xA9");
    const QString decomposed = QString::fromUtf8("Cafe\xCC\x81");
    ASSERT_TRUE(QDir(folder_.path()).mkpath(composed));
    ASSERT_TRUE(QDir(folder_.path()).mkpath(decomposed));
    ASSERT_EQ(QDir(folder_.path()).entryList({"Caf*"}, QDir::Dirs).size(), 2);
    const QString inComposed = copy("mp3-notag.mp3", composed + "/in-composed.mp3");
    const QString inDecomposed = copy("mp3-notag.mp3", decomposed + "/in-decomposed.mp3");

    // Each case writes a list in one spelling's folder naming the file in the other, and expects
    // the whole list to be that one relative line, with no trailing newline.
    const struct {
        QString listFolder, file;
        QByteArray entry;
    } cases[] = {
        {composed, inDecomposed, "../Cafe\xCC\x81/in-decomposed.mp3"},
        {decomposed, inComposed, "../Caf\xC3\xA9/in-composed.mp3"},
    };
    for (const auto& c : cases) {
        const QString out = folder_.filePath(c.listFolder + "/list.m3u");
        const Result written = run({"playlist-write", "--relative", out, c.file}, home_.path());
        EXPECT_EQ(written.status, 0) << written.out.toStdString();
        EXPECT_EQ(contents(out), c.entry);
        const Result read = run({"playlist-read", out}, home_.path());
        EXPECT_EQ(pathsOf(read.out), QStringList{c.file}) << read.out.toStdString();
    }
}

TEST_F(VeloraLogicPlaylist, AWriteThatFailsPartWayLeavesTheOldListAsItWas) {
    const QString out = folder_.filePath("list.m3u");
    const QByteArray old = "old list\n";
    {
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    QStringList many;
    // 200 absolute entries, each with an #EXTINF line, cannot fit in the 512-byte limit, so this
    // write must fail.
    for (int i = 0; i < 40; ++i) many += files_;
    const Result result =
        run(QStringList{"playlist-write", "--extended", out} + many, home_.path(), 512);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(QJsonDocument::fromJson(result.out.toUtf8()).object().contains("error"))
        << result.out.toStdString();
    EXPECT_EQ(contents(out), old);
    // Nothing but the old list and the folders is left in the folder.
    EXPECT_EQ(
        QDir(folder_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{"A", "B", "list.m3u"}));
}

TEST_F(VeloraLogicPlaylist, ErrorsAndBadArguments) {
    Result result = run({"playlist-read", folder_.filePath("missing.m3u")}, home_.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(QJsonDocument::fromJson(result.out.toUtf8()).object().contains("error"));

    result =
        run({"playlist-write", folder_.filePath("none/list.m3u"), files_.first()}, home_.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(QJsonDocument::fromJson(result.out.toUtf8()).object().contains("error"));

    // Wrong argument counts exit with 2, unlike the 1 of failures while running; their output is
    // not checked.
    EXPECT_EQ(run({"playlist-read"}, home_.path()).status, 2);
    EXPECT_EQ(run({"playlist-read", "a.m3u", "b.m3u"}, home_.path()).status, 2);
    EXPECT_EQ(run({"playlist-write", folder_.filePath("x.m3u")}, home_.path()).status, 2);
    EXPECT_EQ(run({"playlist-write", "--extended"}, home_.path()).status, 2);
}

}  // namespace
