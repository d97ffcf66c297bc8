// The velora-logic driver's legacy-actions subcommand, run as a program.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "support/temp_folder.h"

namespace {

using velora_test::temp_folder;

// Builds a QString from UTF-16 text; an explicit size keeps an embedded NUL, which the default -1
// would treat as the end.
QString u16(const char16_t* text, qsizetype size = -1) {
    return QString::fromUtf16(text, size);
}

struct Result {
    int status;
    QByteArray out;
};

// Runs the "legacy-actions" subcommand with the given arguments, waiting up to one minute and
// reading only standard output.
Result runLegacyActions(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(VELORA_BIN_DIR "/velora-logic"),
                  QStringList{"legacy-actions"} + arguments);
    process.waitForFinished(60000);
    return {process.exitCode(), process.readAllStandardOutput()};
}

TEST(VeloraLogicLegacyActions, PrintsTheStoredFormsInFileOrder) {
    temp_folder folder;
    const std::string file = folder.place("group.vla",
                                          "[#Group\r\n"
                                          "T=16\r\nF=ARTIST\r\n1=\\x{002F}\r\n"
                                          "[#\r\n"
                                          "T=2\r\nF=TITLE\r\n1=a\\0b\r\n2=\\u00e9\r\n3=0|1\r\n");
    const Result result = runLegacyActions({QString::fromStdString(file)});
    EXPECT_EQ(result.status, 0);
    const QJsonArray actions = QJsonDocument::fromJson(result.out).array();
    ASSERT_EQ(actions.size(), 2) << result.out.toStdString();
    EXPECT_EQ(
        actions[0].toObject(),
        (QJsonObject{
            {"type", "split"}, {"userDescription", ""}, {"field", "ARTIST"}, {"separator", "/"}}));
    // A NUL made by an escape stays in the value.
    EXPECT_EQ(actions[1].toObject(), (QJsonObject{{"type", "replace"},
                                                  {"userDescription", ""},
                                                  {"field", "TITLE"},
                                                  {"original", u16(u"a\0b", 3)},
                                                  {"replace", u16(u"\u00e9")},
                                                  {"isMatchWord", false},
                                                  {"isCaseSensitive", true}}));

    // A file holding only a bare "[#" line, with LF endings, prints an empty array and succeeds.
    const Result empty = runLegacyActions({QString::fromStdString(folder.place("e.vla", "[#\n"))});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "[]\n");
}

TEST(VeloraLogicLegacyActions, ABadFileGivesOnlyItsError) {
    temp_folder folder;
    // Each content is followed by the exact single error line it must print: cover type 21 is
    // rejected, a missing parameter 1 is reported, and a quoted type value is unknown.
    const std::pair<std::string, QByteArray> errors[] = {
        // Good blocks before the bad one are not printed.
        {"T=6\n[#\nT=6\n[#\nT=12\n1=a\n2=0\n3=21\n",
         R"({"error": "Invalid syntax: Unknown cover type at migrating action Import Cover"})"},
        {"T=6\n[#\nT=1\nF=x\n", R"({"error": "Action is missing parameter 1"})"},
        {"T=6\n[#\nT=\"1\"\n", R"({"error": "Unknown action type: \"1\""})"},
    };
    for (const auto& [content, error] : errors) {
        SCOPED_TRACE(content);
        const Result result =
            runLegacyActions({QString::fromStdString(folder.place("bad.vla", content))});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, error + "\n");
    }

    // The text reader's own error, not wrapped.
    const QString missing = QString::fromStdString(folder.file("none.vla"));
    // A file that cannot be read gives status 1 and an error message naming the path exactly as it
    // was passed.
    const Result unreadable = runLegacyActions({missing});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(QJsonDocument::fromJson(unreadable.out).object(),
              (QJsonObject{{"error", "The file \"" + missing + "\" could not be read."}}));

    // Exactly one file argument is accepted; none or two give the usage status 2.
    EXPECT_EQ(runLegacyActions({}).status, 2);
    EXPECT_EQ(runLegacyActions({missing, missing}).status, 2);
}

}  // namespace
