// The cover actions through the velora-logic driver, on fixture copies: the audio file is never
// written, the exported images are.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "support/temp_folder.h"

namespace {

using velora_test::temp_folder;

// Exit code, standard output parsed as a JSON array (an empty array if it is not one), and raw
// standard error, where failed image writes are reported.
struct Result {
    int status;
    QJsonArray files;
    QByteArray errors;
};

// Runs the "action" subcommand on a single file, waiting up to one minute.
Result runAction(const QString& action, const std::string& file) {
    QProcess process;
    process.start(QStringLiteral(VELORA_BIN_DIR "/velora-logic"),
                  {"action", action, QString::fromStdString(file)});
    process.waitForFinished(60000);
    return {process.exitCode(), QJsonDocument::fromJson(process.readAllStandardOutput()).array(),
            process.readAllStandardError()};
}

// Builds an exportcover action whose field is the path pattern for the images, relative to the
// audio file's folder; QString::arg replaces only %1, so markers such as %_cover_type% survive.
// With isOnlyType false, the test expects every cover to be exported, not only type 3.
QString exportAction(const QString& field) {
    return QStringLiteral(R"({"type": "exportcover", "userDescription": "", "field": "%1",
        "isOnlyType": false, "coverType": 3, "isDuplicates": false})")
        .arg(field);
}

TEST(VeloraLogicCoverAction, ExportWritesTheImagesAndNotTheAudioFile) {
    temp_folder folder;
    const std::string audio = folder.copy_fixture("flac-pictures.flac", "song.flac");
    const std::string before = velora_test::read_whole_file(audio);

    // The pattern expands to each cover's type name, and the extension follows the image kind; the
    // "covers" subfolder is created on the way, and each exported file matches a fixture image
    // byte for byte.
    const Result result = runAction(exportAction("covers/%_cover_type%"), audio);
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(result.files.size(), 1);
    // Exporting leaves the record unchanged, so no tag update is counted.
    EXPECT_EQ(result.files[0]["counters"]["tagUpdateCount"], 0);
    EXPECT_EQ(velora_test::read_whole_file(folder.file("covers/Front Cover.png")),
              velora_test::fixture_bytes("cover.png"));
    EXPECT_EQ(velora_test::read_whole_file(folder.file("covers/Back Cover.jpg")),
              velora_test::fixture_bytes("cover.jpg"));
    EXPECT_EQ(velora_test::read_whole_file(folder.file("covers/Other.png")),
              velora_test::fixture_bytes("cover.png"));
    EXPECT_EQ(velora_test::read_whole_file(audio), before);

    // A failed write is a line on standard error; the other covers are still written.
    folder.place("blocked", "a file where a folder should be");
    // A plain file named "blocked" stands where the folder must go, so each of the three covers
    // reports "could not be written" on standard error. The run still ends with status 0 and the
    // blocking file keeps its content.
    const Result failed = runAction(exportAction("blocked/%_cover_type%"), audio);
    EXPECT_EQ(failed.status, 0);
    EXPECT_EQ(failed.errors.count("could not be written"), 3) << failed.errors.toStdString();
    EXPECT_EQ(velora_test::read_whole_file(folder.file("blocked")),
              "a file where a folder should be");
}

TEST(VeloraLogicCoverAction, ImportAndAdjustChangeOnlyTheRecord) {
    temp_folder folder;
    const std::string audio = folder.copy_fixture("flac-pictures.flac", "song.flac");
    const std::string before = velora_test::read_whole_file(audio);
    // A 40 by 30 JPEG placed next to the audio file; the import's field names it relative to that
    // folder.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(QString::fromStdString(folder.file("folder.jpg")), "jpeg"));

    // With isRemoveCovers the fixture's covers are dropped, leaving only the imported image, with
    // the requested type 4 and an empty description.
    const Result imported = runAction(
        R"({"type": "importcover", "userDescription": "", "field": "folder.jpg",
            "coverType": 4, "isRemoveCovers": true})",
        audio);
    EXPECT_EQ(imported.status, 0);
    ASSERT_EQ(imported.files.size(), 1);
    EXPECT_EQ(imported.files[0]["counters"]["tagUpdateCount"], 1);
    EXPECT_EQ(imported.files[0]["covers"].toArray(), (QJsonArray{QJsonObject{{"type", 4},
                                                                             {"mime", "image/jpeg"},
                                                                             {"description", ""},
                                                                             {"kind", "jpg"},
                                                                             {"width", 40},
                                                                             {"height", 30}}}));

    // The audio file was never written, so this run starts again from the fixture's own covers,
    // not from the imported one. With maxSize 8 and isCropToSquare, every remaining cover comes
    // out as an 8 by 8 JPEG.
    const Result adjusted = runAction(
        R"({"type": "adjustcover", "userDescription": "", "field": "", "coverType": 1,
            "compression": 80, "isUseMaxSize": true, "maxSize": 8, "isCropToSquare": true})",
        audio);
    EXPECT_EQ(adjusted.status, 0);
    ASSERT_EQ(adjusted.files.size(), 1);
    EXPECT_EQ(adjusted.files[0]["counters"]["tagUpdateCount"], 3);
    for (const QJsonValue& cover : adjusted.files[0]["covers"].toArray()) {
        EXPECT_EQ(cover["kind"], "jpg");
        EXPECT_EQ(cover["width"], 8);
        EXPECT_EQ(cover["height"], 8);
    }
    // The echoed action carries version and scalingMode values that the input JSON did not give.
    EXPECT_EQ(adjusted.files[0]["action"]["version"], 2);
    EXPECT_EQ(adjusted.files[0]["action"]["scalingMode"], 2);
    EXPECT_EQ(velora_test::read_whole_file(audio), before);
    // No exported or temporary files are left beside the two that were placed.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"folder.jpg", "song.flac"}));
}

}  // namespace
