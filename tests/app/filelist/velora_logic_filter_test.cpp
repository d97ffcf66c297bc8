// The velora-logic driver's filter subcommand, run as a program on fixture files.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/temp_folder.h"

namespace {

struct Result {
    int status;
    QString out;
};

Result runFilter(const QStringList& arguments, const QString& home) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The user's own settings must play no part.
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELORA_BIN_DIR "/velora-logic"),
                  QStringList{QStringLiteral("filter")} + arguments);
    process.waitForFinished(60000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

const QString kFlac = QStringLiteral(VELORA_FIXTURES_DIR "/flac-tagged.flac");
const QString kMp3 = QStringLiteral(VELORA_FIXTURES_DIR "/mp3-notag.mp3");

QString entry(const QString& path, bool match) {
    return QStringLiteral("{\"path\": \"%1\", \"match\": %2}").arg(path, match ? "true" : "false");
}

QString array(const QStringList& entries) {
    return "[" + entries.join(", ") + "]\n";
}

TEST(VeloraLogicFilter, MatchesInArgumentOrder) {
    velora_test::temp_folder home;
    const QString homePath = QString::fromStdString(home.path());
    // The default field mappings are in force: the FLAC's Vorbis DATE answers as YEAR.
    Result result = runFilter({"YEAR EQUAL 2021", kMp3, kFlac}, homePath);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, array({entry(kMp3, false), entry(kFlac, true)}));

    // A simple search and a pattern both see the file name.
    result = runFilter({"notag", kFlac, kMp3}, homePath);
    EXPECT_EQ(result.out, array({entry(kFlac, false), entry(kMp3, true)}));
    result = runFilter({"* MATCHES \\.FLAC$", kFlac, kMp3, kFlac}, homePath);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, array({entry(kFlac, true), entry(kMp3, false), entry(kFlac, true)}));

    // A file that cannot be read still gets its answer from its name.
    const QString missing = QString::fromStdString(home.file("missing.mp3"));
    result = runFilter({"missing", missing}, homePath);
    EXPECT_EQ(result.out, array({entry(missing, true)}));
}

TEST(VeloraLogicFilter, BlankParseErrorAndBadArguments) {
    velora_test::temp_folder home;
    const QString homePath = QString::fromStdString(home.path());
    for (const QString& blank : {QString(), QStringLiteral(" \t ")}) {
        const Result result = runFilter({blank, kFlac, kMp3}, homePath);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, array({entry(kFlac, true), entry(kMp3, true)}));
    }
    for (const char* bad : {"a OR b", "GENRE IS", "(ARTIST HAS x"}) {
        const Result result = runFilter({bad, kFlac}, homePath);
        EXPECT_EQ(result.status, 1) << bad;
        EXPECT_EQ(result.out, "{\"error\": \"parseError\"}\n") << bad;
    }
    EXPECT_EQ(runFilter({}, homePath).status, 2);
    EXPECT_EQ(runFilter({"GENRE IS rock"}, homePath).status, 2);
}

}  // namespace
