// The velora-logic driver's action subcommand, run as a program.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "support/temp_folder.h"

namespace {

using velora_test::temp_folder;

// Exit code of the driver and its standard output kept as raw bytes, so an error line can be
// compared exactly, newline included.
struct Result {
    int status;
    QByteArray out;
};

// Runs the built velora-logic with "action" put before the given arguments (the action JSON, then
// the files), waiting up to 60000 ms (one minute); standard error is not read.
Result runAction(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(VELORA_BIN_DIR "/velora-logic"),
                  QStringList{"action"} + arguments);
    process.waitForFinished(60000);
    return {process.exitCode(), process.readAllStandardOutput()};
}

// Case conversion over two fixture copies: the JSON output describes each record as the action
// leaves it, while the folder listing and the first file's bytes show that nothing on disk
// changed.
TEST(VeloraLogicAction, AppliesInMemoryAndWritesNothing) {
    temp_folder folder;
    const std::string first = folder.copy_fixture("flac-pictures.flac", "pictures.flac");
    const std::string second = folder.copy_fixture("flac-pictures.flac", "two.flac");
    const std::string before = velora_test::read_whole_file(first);

    // With field "_ALL" and caseConversionType 2, the expectations below show tag values and the
    // name stem upper-cased, while the ".flac" extension and the cover description "Back" keep
    // their case.
    const Result result = runAction(
        {R"({"type": "caseconv", "userDescription": "", "field": "_ALL", "caseConversionType": 2})",
         QString::fromStdString(first), QString::fromStdString(second)});
    EXPECT_EQ(result.status, 0);
    const QJsonArray files = QJsonDocument::fromJson(result.out).array();
    ASSERT_EQ(files.size(), 2) << result.out.toStdString();
    const QJsonObject file = files[0].toObject();
    EXPECT_EQ(file["path"].toString().toStdString(), first);
    EXPECT_EQ(file["filename"], "PICTURES.flac");
    EXPECT_EQ(file["folder"].toString().toStdString(), folder.path() + "/");
    EXPECT_EQ(file["tags"]["ARTIST"], QJsonArray{"BJÖRK"});
    EXPECT_EQ(
        file["counters"].toObject(),
        (QJsonObject{{"tagUpdateCount", 2}, {"nameUpdateCount", 1}, {"folderUpdateCount", 0}}));
    // Each cover is reported with its type, mime, description, kind and pixel size; index 1 is the
    // fixture's 16 by 12 JPEG back cover.
    const QJsonArray covers = file["covers"].toArray();
    ASSERT_EQ(covers.size(), 3);
    EXPECT_EQ(covers[1].toObject(), (QJsonObject{{"type", 4},
                                                 {"mime", "image/jpeg"},
                                                 {"description", "Back"},
                                                 {"kind", "jpg"},
                                                 {"width", 16},
                                                 {"height", 12}}));
    // The action as applied is echoed under "action" in every file's result.
    EXPECT_EQ(file["action"]["caseConversionType"], 2);
    EXPECT_EQ(files[1]["filename"], "TWO.flac");

    // The rename to PICTURES.flac exists only in the output; the folder still holds the original
    // names.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"pictures.flac", "two.flac"}));
    EXPECT_EQ(velora_test::read_whole_file(first), before);
}

// A rejected action gives exit status 1 and a single JSON error object on standard output.
TEST(VeloraLogicAction, ErrorsAndBadArguments) {
    temp_folder folder;
    const QString file = QString::fromStdString(folder.copy_fixture("flac-pictures.flac"));
    // Pairs of action text and the exact expected output: a missing parameter, a type name
    // "Replace" that is not recognised, and JSON that is not an object.
    const std::pair<QString, QByteArray> errors[] = {
        {R"({"type": "caseconv", "userDescription": "", "field": "_ALL"})",
         R"({"error": "\"caseconv\": \"caseConversionType\": missing"})"},
        {R"({"type": "Replace"})",
         R"({"error": "\"action\": \"type\": unknown type \"Replace\""})"},
        {"[1]", R"({"error": "the action is not a JSON object"})"},
    };
    for (const auto& [action, error] : errors) {
        SCOPED_TRACE(action.toStdString());
        const Result result = runAction({action, file});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, error + "\n");
    }
    // With no file argument the status is 2, which sets a usage error apart from the 1 of a
    // rejected action.
    EXPECT_EQ(runAction({R"({"type": "split"})"}).status, 2);
}

}  // namespace
