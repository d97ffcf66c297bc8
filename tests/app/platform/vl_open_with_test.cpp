// Open With over a temporary XDG tree: which desktop entries are offered and which is the
// default, the menu built from them, Exec= lines split and filled in, and a real start of a
// recording script that shows the file's path arriving as one argument.
#include "platform/vl_open_with.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include "support/temp_folder.h"

namespace {

using velora_test::temp_folder;
using Kind = VLOpenWithMenuItem::Kind;

// Each test gets a fresh temporary tree, and every XDG folder the code reads points into it.
struct OpenWithTree : testing::Test {
    temp_folder root;
    QString base = QString::fromStdString(root.path());
    QString userApps = base + "/home/share/applications";
    QString systemApps = base + "/sys/share/applications";
    // The space in the folder name makes the Exec line below need quoting to stay one word.
    QString script = base + "/bin dir/record.sh";
    QString output = base + "/arguments.out";
    // The file name holds shell syntax; later checks make sure it reaches the program literally
    // and nothing named pwned is created.
    QString song = base + "/music/My Song $(touch pwned) `id`.flac";

    void SetUp() override {
        for (const QString& folder : {userApps, systemApps, systemApps + "/sub", base + "/config",
                                      base + "/bin dir", base + "/music"})
            ASSERT_TRUE(QDir().mkpath(folder));
        // The script writes each argument followed by a NUL to a temporary file and then renames
        // it, so the output file appears only once complete; recordedArguments relies on that by
        // waiting for it to exist.
        write(script, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + output + ".tmp' && mv '" + output +
                          ".tmp' '" + output + "'\n");
        ::chmod(QFile::encodeName(script).constData(), 0755);
        write(song, "fLaC");

        // Every entry shares this Exec line: a quoted program path with a space, a fixed --open
        // flag and the %F field code.
        const QString exec = "Exec=\"" + base + "/bin dir/record.sh\" --open %F\n";
        desktop(userApps + "/player.desktop",
                "Name=Player\nIcon=player\nMimeType=audio/flac;\n" + exec);
        desktop(systemApps + "/editor.desktop", "Name=Tag Editor\nMimeType=audio/flac;\n" + exec);
        desktop(systemApps + "/Zeta.desktop", "Name=Zeta\nMimeType=audio/flac;\n" + exec);
        desktop(systemApps + "/removed.desktop", "Name=Removed\nMimeType=audio/flac;\n" + exec);
        desktop(systemApps + "/hidden.desktop",
                "Name=Hidden\nHidden=true\nMimeType=audio/flac;\n" + exec);
        // Hidden in the user's folder masks the system's entry of the same id.
        desktop(userApps + "/masked.desktop", "Name=Masked\nHidden=true\n" + exec);
        desktop(systemApps + "/masked.desktop", "Name=Masked\nMimeType=audio/flac;\n" + exec);
        desktop(systemApps + "/nodisplay.desktop",
                "Name=Background\nNoDisplay=true\nMimeType=audio/flac;\n" + exec);
        desktop(systemApps + "/tryexec.desktop",
                "Name=Missing\nTryExec=/no/such/program\nMimeType=audio/flac;\n" + exec);
        desktop(systemApps + "/video.desktop", "Name=Video\nMimeType=video/mp4;\n" + exec);
        desktop(systemApps + "/sub/nested.desktop", "Name=Nested\nMimeType=audio/flac;\n" + exec);
        // This entry lists audio/flac but is of Type=Link, not Application.
        write(systemApps + "/link.desktop",
              "[Desktop Entry]\nType=Link\nName=Link\nMimeType=audio/flac;\nURL=x\n");
        // The first default, missing.desktop, has no entry, so the default must fall through to
        // editor.desktop. video.desktop gains audio/flac only through Added Associations, and
        // removed.desktop loses it through Removed Associations.
        write(base + "/config/mimeapps.list",
              "[Default Applications]\naudio/flac=missing.desktop;editor.desktop;\n"
              "[Added Associations]\naudio/flac=video.desktop;\n"
              "[Removed Associations]\naudio/flac=removed.desktop;\n");
    }

    // The config home, data home and data dirs all point into the temporary tree, so the host's
    // own desktop entries never take part.
    VLXdgFolders folders() const {
        VLXdgFolders xdg;
        xdg.configHome = base + "/config";
        xdg.dataHome = base + "/home/share";
        xdg.dataDirs = {base + "/sys/share"};
        return xdg;
    }

    static void write(const QString& path, const QString& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.toUtf8());
    }
    static void desktop(const QString& path, const QString& keys) {
        write(path, "[Desktop Entry]\nType=Application\n" + keys);
    }

    // The arguments the recording script received, once it has run.
    std::optional<QStringList> recordedArguments() const {
        // Polls every 20 ms for up to 10 s, because the started program runs on its own; the
        // result is nullopt if it never wrote.
        QDeadlineTimer deadline(10000);
        while (!QFile::exists(output) && !deadline.hasExpired()) QThread::msleep(20);
        QFile file(output);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QStringList arguments;
        for (const QByteArray& part : file.readAll().split('\0'))
            arguments.push_back(QString::fromUtf8(part));
        arguments.removeLast();  // after the last terminator
        return arguments;
    }
};

// Flattens applications to their desktop ids so whole lists compare in one assertion.
QStringList idsOf(const std::vector<VLDesktopApplication>& applications) {
    QStringList ids;
    for (const auto& application : applications) ids.push_back(application.id);
    return ids;
}

TEST_F(OpenWithTree, ApplicationsFollowTheDesktopEntryAndMimeAppsRules) {
    const VLOpenWith openWith(folders());
    EXPECT_EQ(VLOpenWith::mimeTypeOfFile(song), "audio/flac");
    // By the path of the desktop file, ignoring case; hidden, masked, missing TryExec programs,
    // links, other types and removed associations left out; NoDisplay kept; added associations in.
    EXPECT_EQ(idsOf(openWith.applicationsFor("audio/flac")),
              (QStringList{"player.desktop", "editor.desktop", "nodisplay.desktop",
                           "sub-nested.desktop", "video.desktop", "Zeta.desktop"}));
    // missing.desktop is skipped because no such entry exists, so editor.desktop ("Tag Editor") is
    // the default.
    const auto defaultApplication = openWith.defaultApplicationFor("audio/flac");
    ASSERT_TRUE(defaultApplication);
    EXPECT_EQ(defaultApplication->name, "Tag Editor");
    // No entry lists image/png, so there is no default.
    EXPECT_FALSE(openWith.defaultApplicationFor("image/png"));
}

TEST_F(OpenWithTree, MenuListsTheDefaultOnceAtTheTop) {
    // The expected menu is the default marked "(default)", a separator, the other applications in
    // the same order as applicationsFor without the default, a separator and "Other...".
    const VLOpenWithMenu menu = VLOpenWith(folders()).menuFor(song);
    EXPECT_EQ(menu.title, song);
    QStringList titles;
    for (const auto& item : menu.items)
        titles.push_back(item.kind == Kind::separator ? "-" : item.title);
    EXPECT_EQ(titles, (QStringList{"Tag Editor (default)", "-", "Player", "Background", "Nested",
                                   "Video", "Zeta", "-", "Other..."}));
    // Index 0 is the default and index 2 is Player, since index 1 is the separator.
    EXPECT_EQ(menu.items[0].applicationPath, systemApps + "/editor.desktop");
    EXPECT_EQ(menu.items[2].icon, "player");

    // With false as the second argument the same items come back, but none that can be chosen is
    // enabled.
    for (const auto& item : VLOpenWith(folders()).menuFor(song, false).items)
        EXPECT_TRUE(item.kind == Kind::separator || !item.enabled) << item.title.toStdString();

    // An empty path and a file that does not exist both give an empty title and a single disabled
    // "<None>" item.
    for (const QString& missing : {QString(), base + "/music/deleted.flac"}) {
        const VLOpenWithMenu none = VLOpenWith(folders()).menuFor(missing);
        EXPECT_TRUE(none.title.isEmpty());
        ASSERT_EQ(none.items.size(), 1u);
        EXPECT_EQ(none.items[0].title, "<None>");
        EXPECT_FALSE(none.items[0].enabled);
    }
}

TEST_F(OpenWithTree, StartedApplicationGetsThePathAsOneUntouchedArgument) {
    // Going through player.desktop, %F becomes the song's path as one argument, with the $( ) and
    // backticks left unrun.
    ASSERT_TRUE(openFileWith(song, userApps + "/player.desktop", VLOpenWith(folders())));
    EXPECT_EQ(recordedArguments(), (QStringList{"--open", song}));
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + "/pwned"));
    EXPECT_FALSE(QFile::exists(base + "/music/pwned"));

    QFile::remove(output);
    // A plain program path, not a desktop file, gets the path as its only argument.
    ASSERT_TRUE(openFileWith(song, script, VLOpenWith(folders())));  // a program of one's choosing
    EXPECT_EQ(recordedArguments(), QStringList{song});

    QFile::remove(output);
    // The default for audio/flac is editor.desktop, which uses the same Exec line, so the recorded
    // arguments match the first case.
    ASSERT_TRUE(openFileWithDefaultApplication(song, VLOpenWith(folders())));
    EXPECT_EQ(recordedArguments(), (QStringList{"--open", song}));

    // A Link entry has no command to start, so opening with it fails.
    EXPECT_FALSE(openFileWith(song, systemApps + "/link.desktop", VLOpenWith(folders())));
}

// Whitespace separates words, and double quotes keep spaces inside one word. Inside quotes a
// backslash escapes ", $, ` and \, while outside them a backslash keeps a space. "" gives an empty
// word, an unclosed quote gives nullopt, and field codes like %f are left as they are at this
// stage.
TEST(DesktopExec, SplitsByTheQuotingRules) {
    const struct {
        QString exec;
        std::optional<QStringList> arguments;
    } cases[] = {
        {"player %f", QStringList{"player", "%f"}},
        {"  a\tb  ", QStringList{"a", "b"}},
        {R"("/opt/my app/run" --x %U)", QStringList{"/opt/my app/run", "--x", "%U"}},
        {R"(sh "a \"q\" \$HOME \` \\ end")", QStringList{"sh", R"(a "q" $HOME ` \ end)"}},
        {R"(a "")", QStringList{"a", ""}},
        {R"(a b\ c)", QStringList{"a", "b c"}},
        {R"(a "open)", std::nullopt},
        {"", QStringList{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitDesktopExec(c.exec), c.arguments) << c.exec.toStdString();
}

// %f, %u, %F and %U become the path, even inside a word (--file=%F), and only once ("player %f %F"
// gives one path). %i, %c and %k are dropped and %% becomes %. When no file code appears the path
// is added at the end, as in "player" and "player 100%%". A program word that is or holds a field
// code fails, as does an unclosed quote or an empty line.
TEST(DesktopExec, FieldCodesBecomeThePathOrAreDropped) {
    // The path holds spaces, ;, $( ) and |, and must come out as one unchanged element.
    const QString path = "/m/a b;$(rm -rf ~)|x.flac";
    const struct {
        QString exec;
        std::optional<QStringList> command;  // program first
    } cases[] = {
        {"player %f", QStringList{"player", path}},
        {"player %u --new", QStringList{"player", path, "--new"}},
        {"player --file=%F", QStringList{"player", "--file=" + path}},
        {"player %i %c %k %U", QStringList{"player", path}},
        {"player 100%%", QStringList{"player", "100%", path}},
        {"player", QStringList{"player", path}},
        {"player %f %F", QStringList{"player", path}},
        {"%i", std::nullopt},
        {"%f", std::nullopt},
        {"%i %f", std::nullopt},
        {"pl%%ayer %f", std::nullopt},
        {"\"unclosed", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        VLDesktopApplication application;
        application.exec = c.exec;
        const auto command = commandLineToOpen(application, path);
        ASSERT_EQ(command.has_value(), c.command.has_value()) << c.exec.toStdString();
        if (command) {
            // The program is put in front of the arguments so the result compares with the full
            // expected command.
            EXPECT_EQ(QStringList{command->program} + command->arguments, *c.command)
                << c.exec.toStdString();
        }
    }
}

}  // namespace
