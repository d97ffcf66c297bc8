// The velora-logic driver: its script subcommand and its exit statuses, run as a program.
#include <gtest/gtest.h>
#include <QProcess>

#include "support/temp_folder.h"

namespace {

using velora_test::temp_folder;

struct Result {
    int status;
    QString out;
};

// Runs the built velora-logic with XDG_DATA_HOME set to the test's folder, so no user data is
// read; it waits up to 60 seconds and reads standard output as UTF-8.
Result runDriver(const QStringList& arguments, const QString& dataHome) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", dataHome);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELORA_BIN_DIR "/velora-logic"), arguments);
    process.waitForFinished(60000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

TEST(VeloraLogicScript, PrintsOutputsInOrder) {
    temp_folder folder;
    // Sets B, echoes the rest of the input, then says the current URL; the URL becomes a field of
    // its own.
    const auto script = folder.place("s.txt", "set \"B\" \"1\"\nsayrest\nsay \"%CurrentUrl%\"\n");
    const auto input = folder.place("i.txt", "caf\xc3\xa9 \"q\"\\");
    const auto result =
        runDriver({"script", QString::fromStdString(script), QString::fromStdString(input), "--url",
                   "https://example.org/a b", "--line-offset", "3"},
                  QString::fromStdString(folder.path()));
    EXPECT_EQ(result.status, 0);
    // The space in the URL comes out as %20, and the quotes and backslash of the input are escaped
    // in the JSON.
    EXPECT_EQ(result.out, QString::fromUtf8("{\"outputs\": {\"CurrentUrl\": "
                                            "\"https://example.org/a%20b\", \"B\": \"1\", "
                                            "\"Output\": \"café \\\"q\\\"\\\\https://example.org/"
                                            "a%20b\"}}\n"));
}

TEST(VeloraLogicScript, ErrorsAndSettings) {
    temp_folder folder;
    const auto input = QString::fromStdString(folder.place("i.txt", "x"));
    const auto failing = QString::fromStdString(folder.place("f.txt", "\ngotoline 5"));
    auto result = runDriver({"script", failing, input, "--line-offset", "10"},
                            QString::fromStdString(folder.path()));
    EXPECT_EQ(result.status, 1);
    // A failed script exits 1 and prints only the error.
    EXPECT_EQ(result.out, "{\"error\": \"ERROR(L12/gotoline): line does not exist.\"}\n");

    const auto vars = QString::fromStdString(
        folder.place("v.txt", "ifvar \"c\" \"de\"\nsay \"yes\"\nelse\nsay \"no\"\nendif"));
    const auto settings = QString::fromStdString(folder.place(
        "settings.json", R"({"settings": [{"key": "c", "type": "string", "default": "us"}]})"));
    const auto user = QString::fromStdString(folder.place("user.json", R"({"c": "de"})"));
    const auto notJson = QString::fromStdString(folder.place("bad.json", "not json"));
    result = runDriver({"script", vars, input, "--settings", settings, "--user-settings", user},
                       QString::fromStdString(folder.path()));
    // The user setting "de" overrides the default "us", so the ifvar branch says yes.
    EXPECT_EQ(result.out, "{\"outputs\": {\"Output\": \"yes\"}}\n");
    result = runDriver({"script", vars, input, "--settings", settings, "--user-settings", notJson},
                       QString::fromStdString(folder.path()));
    // A user-settings file that is not JSON falls back to the default, so it says no instead of
    // failing.
    EXPECT_EQ(result.out, "{\"outputs\": {\"Output\": \"no\"}}\n");
}

TEST(VeloraLogicScript, BadArguments) {
    temp_folder folder;
    const auto script = QString::fromStdString(folder.place("s.txt", "sayrest"));
    const auto input = QString::fromStdString(folder.place("i.txt", "x"));
    const auto latin1 = QString::fromStdString(folder.place("l.txt", "caf\xe9"));
    const QString missing = QString::fromStdString(folder.file("missing.txt"));
    // A missing input, missing script or settings file, a refused input file, a negative or
    // non-numeric offset, a malformed URL, --url without a value, an unknown command or no
    // arguments.
    const QStringList cases[] = {
        {"script", script},
        {"script", missing, input},
        {"script", script, latin1},
        {"script", script, input, "--line-offset", "-1"},
        {"script", script, input, "--line-offset", "x"},
        {"script", script, input, "--url", "http://exa mple.org/%zz"},
        {"script", script, input, "--settings", missing},
        {"script", script, input, "--url"},
        {"nosuchcommand"},
        {},
    };
    for (const auto& arguments : cases) {
        const auto result = runDriver(arguments, QString::fromStdString(folder.path()));
        // Bad arguments exit 2 and print nothing.
        EXPECT_EQ(result.status, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(result.out.isEmpty()) << arguments.join(' ').toStdString();
    }
}

TEST(VeloraLogicFormat, EvaluatesAgainstAFile) {
    temp_folder folder;
    const auto file = QString::fromStdString(folder.place("not audio.mp3", "nothing"));
    const auto result =
        runDriver({"format", "%_filename_ext%", file}, QString::fromStdString(folder.path()));
    // %_filename_ext% gives the file's name with its extension even when the file is not audio.
    EXPECT_TRUE(result.out.contains("\"text\": \"not audio.mp3\"")) << result.out.toStdString();
    // A file that cannot be read as audio is not a good result.
    EXPECT_EQ(result.status, 1);
    // format without a file is a bad argument.
    EXPECT_EQ(runDriver({"format", "%title%"}, QString::fromStdString(folder.path())).status, 2);
}

}  // namespace
