/*
 * Checks the trace a script writes once debug "on" names a file. The ScriptTrace fixture points
 * XDG_DATA_HOME at a temporary folder in SetUp and restores it in TearDown, so
 * tagSourcesFolderPath resolves inside that folder and sources_ holds its path. Tests create the
 * Sources folder with makeSources only when a trace should succeed, run scripts through runScript
 * and read the log back byte for byte. They cover the exact trace layout, the caret under the
 * cursor, how a name becomes a file in the folder, refusal of links and folders, the size cap, a
 * failed write and appending.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>

#include "app/tagsources/script/script_test_support.h"
#include "platform/vl_app_paths.h"
#include "support/temp_folder.h"
#include "tagsources/script/vl_script_trace.h"

namespace {

using velora_test::read_whole_file;
using velora_test::runScript;
using velora_test::write_whole_file;

// The application's data folder moved into a temporary folder for the test.
class ScriptTrace : public testing::Test {
protected:
    void SetUp() override {
        // qgetenv gives a null array when the variable is unset, which TearDown uses to tell unset
        // from set-but-empty.
        saved_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home_.path()));
        // The path is read after the variable is set, so it lies under home_. Tests then compare
        // against this stored path rather than rebuilding it.
        const auto folder = tagSourcesFolderPath();
        ASSERT_TRUE(folder.has_value());
        sources_ = folder->toStdString();
    }
    void TearDown() override {
        if (saved_.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", saved_);
    }
    void makeSources() { ASSERT_TRUE(QDir().mkpath(QString::fromStdString(sources_))); }

    velora_test::temp_folder home_;
    QByteArray saved_;
    std::string sources_;  // ends in "/"
};

TEST_F(ScriptTrace, FolderPaths) {
    const auto support = applicationSupportFolderPath();
    ASSERT_TRUE(support.has_value());
    EXPECT_TRUE(QFileInfo(*support).isDir());
    EXPECT_TRUE(support->startsWith(QString::fromStdString(home_.path())));
    // applicationSupportFolderPath has no trailing slash, so the sources path is that path plus
    // "/Sources/".
    EXPECT_EQ(QString::fromStdString(sources_), *support + "/Sources/");
    // The "Sources" folder itself is not made.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(sources_)));
}

TEST_F(ScriptTrace, ByteExactForAShortScript) {
    makeSources();
    const auto run = runScript(
        "debug \"on\" \"t\"\nsay \"a\"\nif \"z\"\nsay \"b\"\nendif\ndebug \"off\"\nsay \"c\"",
        "xy");
    ASSERT_FALSE(run.failed) << run.error.toStdString();
    // Every after-trace ends with the input line, a caret line and this 60-dash rule.
    const std::string dashes(60, '-');
    const std::string afterA =
        "\nOutput         : >a<\nOutput         : >a<\n"
        "Line and position:\nxy\n^\n" +
        dashes + "\n";
    const std::string expected =
        // debug: only the after-trace, written once the trace is on.
        "\nOutput         : ><\nLine and position:\nxy\n^\n" + dashes + "\n" +
        "\nScript-Line    : 2\nCommand        : say\nParameter 1    : >a<\n" + afterA +
        "\nScript-Line    : 3\nCommand        : if\nParameter 1    : >z<\n" + afterA +
        // The marked say and the endif write nothing; debug "off" writes its before-trace.
        "\nScript-Line    : 6\nCommand        : debug\nParameter 1    : >off<\n";
    EXPECT_EQ(read_whole_file(sources_ + "t.log"), expected);
}

TEST_F(ScriptTrace, CaretUnderTheCursor) {
    makeSources();
    // movechar 2 puts the cursor on "c" of "abc", so the caret line has two spaces before ^.
    runScript("movechar 2\ndebug \"on\" \"c\"", "abc");
    const std::string trace = read_whole_file(sources_ + "c.log");
    EXPECT_NE(trace.find("abc\n  ^\n"), std::string::npos) << trace;
}

TEST_F(ScriptTrace, NamesStayInTheFolder) {
    makeSources();
    write_whole_file(sources_ + "settings.json", "{}");
    write_whole_file(sources_ + "Mine.src", "src");
    // Only the last path part of a name is kept, and ".log" is added unless the name already ends
    // in it. A trailing slash is dropped first, so "a/b/" gives b.log and "../../Mine.src" gives
    // Mine.src.log inside the folder.
    const std::pair<const char*, const char*> cases[] = {
        {"settings.json", "settings.json.log"},
        {"../../Mine.src", "Mine.src.log"},
        {"logs/run.log", "run.log"},
        {"a/b/", "b.log"},
    };
    for (const auto& [name, file] : cases) {
        const auto run = runScript(QStringLiteral("debug \"on\" \"%1\"\nsay \"x\"").arg(name), "");
        ASSERT_FALSE(run.failed) << run.error.toStdString();
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(sources_ + file))) << name;
    }
    // The files that the names pointed at keep their content, because the trace goes to the ".log"
    // name beside them.
    EXPECT_EQ(read_whole_file(sources_ + "settings.json"), "{}");
    EXPECT_EQ(read_whole_file(sources_ + "Mine.src"), "src");
    // Names with no usable last part fall back to a generated "debug-…log" name, and so does a
    // name holding a NUL character.
    for (const char* name : {"", ".", "..", "/"}) {
        const QString file = vlscripttrace::fileName(QString::fromUtf8(name));
        EXPECT_TRUE(file.startsWith("debug-") && file.endsWith(".log")) << file.toStdString();
    }
    EXPECT_TRUE(vlscripttrace::fileName(QString("a") + QChar(u'\0')).startsWith("debug-"));
}

TEST_F(ScriptTrace, SymbolicLinkIsRefused) {
    makeSources();
    const std::string target = home_.file("target.txt");
    write_whole_file(target, "keep");
    // A symbolic link at the log's place makes the run fail with the system's ELOOP message, and
    // the link's target keeps its content.
    ASSERT_EQ(::symlink(target.c_str(), (sources_ + "evil.log").c_str()), 0);
    const auto run = runScript("debug \"on\" \"evil\"\nsay \"x\"", "");
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.error.toStdString(), sources_ + "evil.log: Too many levels of symbolic links");
    EXPECT_EQ(read_whole_file(target), "keep");
}

TEST_F(ScriptTrace, FolderInPlaceOfTheFileIsRefused) {
    makeSources();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(sources_ + "dir.log")));
    const auto run = runScript("debug \"on\" \"dir\"", "");
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.error.toStdString(), sources_ + "dir.log: Is a directory");
}

TEST_F(ScriptTrace, StopsGrowingAtTheCapAndTheRunGoesOn) {
    makeSources();
    // The log starts 10 bytes under kMaxTraceBytes, less room than one entry needs, so nothing is
    // appended and the script still prints x.
    const std::string full(std::size_t(vlscripttrace::kMaxTraceBytes) - 10, '.');
    write_whole_file(sources_ + "big.log", full);
    const auto run = runScript("debug \"on\" \"big\"\nsay \"x\"", "");
    ASSERT_FALSE(run.failed) << run.error.toStdString();
    EXPECT_EQ(run.output(), "x");
    EXPECT_EQ(read_whole_file(sources_ + "big.log"), full);
}

TEST_F(ScriptTrace, FailedWriteEndsTheRunWithoutOutputs) {
    // No "Sources" folder: the first trace cannot be written.
    const auto run = runScript("say \"a\"\ndebug \"on\" \"t\"\nsay \"b\"", "");
    // Without makeSources the open fails with ENOENT. The failure ends the run and discards even
    // the output of the first say.
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.error.toStdString(), sources_ + "t.log: No such file or directory");
    EXPECT_TRUE(run.outputs.isEmpty());
}

TEST_F(ScriptTrace, AppendsToAnExistingTrace) {
    makeSources();
    write_whole_file(sources_ + "old.log", "before");
    runScript("debug \"on\" \"old\"", "");
    const std::string trace = read_whole_file(sources_ + "old.log");
    // rfind at position 0 tests a prefix: the old content stays, and the first entry begins right
    // after it.
    EXPECT_EQ(trace.rfind("before\nOutput", 0), 0u) << trace;
}

}  // namespace
