// Format tag field, the imports into tag fields and the field removals through the velora-logic
// driver, on fixture copies: what each would change, with nothing written.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <filesystem>

#include "support/temp_folder.h"

namespace {

using velora_test::temp_folder;

// Standard output is kept raw as well as parsed, so a failed size check can print what the driver
// actually wrote.
struct Result {
    int status;
    QJsonArray files;
    QByteArray out;
    QByteArray err;
};

// The action object is serialised compactly into a single argument, and the file paths follow it.
Result runAction(const QJsonObject& action, const QStringList& files) {
    QProcess process;
    process.start(
        QStringLiteral(VELORA_BIN_DIR "/velora-logic"),
        QStringList{"action", QJsonDocument(action).toJson(QJsonDocument::Compact)} + files);
    process.waitForFinished(60000);
    const QByteArray out = process.readAllStandardOutput();
    return {process.exitCode(), QJsonDocument::fromJson(out).array(), out,
            process.readAllStandardError()};
}

// Returns an empty object when there is no result, so the lookups that follow never call first()
// on an empty array.
QJsonObject first(const Result& result) {
    return result.files.isEmpty() ? QJsonObject() : result.files.first().toObject();
}

// The expected counters object for tag, name and folder updates, in that order.
QJsonObject counters(int tag, int name, int folder) {
    return {{"tagUpdateCount", tag}, {"nameUpdateCount", name}, {"folderUpdateCount", folder}};
}

// flac-pictures.flac (TITLE "Pictures", ARTIST "Björk", four covers) copied to album/one.flac.
struct Album {
    // The temporary root owns the cleanup; the album subfolder lets a folder action move the file
    // beside it, to a sibling such as root/Pictures/.
    temp_folder root;
    QString folder;
    QString file;
    std::string before;

    // Copies the fixture in and records its bytes for the later check that nothing was written.
    Album() {
        folder = QString::fromStdString(root.path()) + "/album";
        std::filesystem::create_directory(folder.toStdString());
        file = folder + "/one.flac";
        std::filesystem::copy_file(velora_test::fixture_path("flac-pictures.flac"),
                                   file.toStdString());
        before = velora_test::read_whole_file(file.toStdString());
    }
    // Nothing was written, renamed or moved.
    void expectUntouched(const std::vector<std::string>& entries = {"one.flac"}) const {
        EXPECT_EQ(velora_test::read_whole_file(file.toStdString()), before);
        std::vector<std::string> names;
        // Sorted because directory_iterator gives no set order; the expected entries must be
        // passed in sorted order.
        for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, entries);
    }
};

// Format tag field with its target set by the field: a tag, the file name or the folder. The
// lowercase and mixed-case forms "_filename" and "_Directory" are accepted like "_FILENAME".
TEST(VeloraLogicFieldActions, FormatTagFieldTargets) {
    Album album;
    struct Case {
        const char* field;
        const char* format;
        QJsonObject counters;
        const char* folder;  // below the root
        const char* filename;
    };
    // A format with a slash for "_filename" moves the file into a new subfolder (album/Björk/) and
    // counts two name updates. "_Directory" renames the album folder itself, while ".." leaves the
    // folder in place and counts nothing. The ".flac" extension is kept in every case.
    const Case cases[] = {
        {"COMMENT", "%artist% - %title%", counters(1, 0, 0), "/album/", "one.flac"},
        {"_FILENAME", "%artist% - %title%", counters(0, 1, 0), "/album/", "Björk - Pictures.flac"},
        {"_filename", "%artist%/%title%", counters(0, 2, 0), "/album/Björk/", "Pictures.flac"},
        {"_Directory", "%title%", counters(0, 0, 1), "/Pictures/", "one.flac"},
        {"_DIRECTORY", "..", counters(0, 0, 0), "/album/", "one.flac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field + std::string(" ") + c.format);
        const Result result = runAction(
            {{"type", "format"}, {"userDescription", ""}, {"field", c.field}, {"format", c.format}},
            {album.file});
        EXPECT_EQ(result.status, 0) << result.out.toStdString();
        ASSERT_EQ(result.files.size(), 1);
        const QJsonObject file = result.files[0].toObject();
        EXPECT_EQ(file["counters"].toObject(), c.counters);
        // The reported folder is the root path plus the case's folder, with a trailing slash.
        EXPECT_EQ(file["folder"].toString(),
                  QString::fromStdString(album.root.path()) + QString::fromUtf8(c.folder));
        EXPECT_EQ(file["filename"].toString(), QString::fromUtf8(c.filename));
        // TITLE feeds every format and is never itself the target, so it stays "Pictures" in every
        // case.
        EXPECT_EQ(file["tags"].toObject()["TITLE"], QJsonArray{"Pictures"});
        if (std::string(c.field) == "COMMENT") {
            EXPECT_EQ(file["tags"].toObject()["COMMENT"], QJsonArray{"Björk - Pictures"});
        }
    }
    album.expectUntouched();
}

// %_counter% is the file's 1-based place in the run and %_total_files% is the number of files
// given, so two files give "1/2" and "2/2".
TEST(VeloraLogicFieldActions, EachFileSeesItsPlaceInTheRun) {
    Album album;
    const QString second = album.folder + "/two.flac";
    // The second file is a copy of the first, so the only difference between the two outputs is
    // their position in the run.
    std::filesystem::copy_file(album.file.toStdString(), second.toStdString());
    const Result result = runAction({{"type", "format"},
                                     {"userDescription", ""},
                                     {"field", "TRACK"},
                                     {"format", "%_counter%/%_total_files%"}},
                                    {album.file, second});
    ASSERT_EQ(result.files.size(), 2) << result.out.toStdString();
    EXPECT_EQ(result.files[0].toObject()["tags"].toObject()["TRACK"], QJsonArray{"1/2"});
    EXPECT_EQ(result.files[1].toObject()["tags"].toObject()["TRACK"], QJsonArray{"2/2"});
    album.expectUntouched({"one.flac", "two.flac"});
}

// Import tag fields parses the field pattern, filled from the record, against the format's %NAME%
// targets: "Pictures by Björk" sets ALBUM to "Pictures" and ALBUMARTIST to "Björk". Both fields
// count as one tag update.
TEST(VeloraLogicFieldActions, ImportTagFieldsAndTextFile) {
    Album album;
    // The raw string writes a doubled backslash into the file, and the expected LYRICS shows it
    // splitting the text into two values, "la" and "la".
    velora_test::write_whole_file((album.folder + "/lyrics.txt").toStdString(), R"(la\\la)");
    const QJsonObject fields{{"type", "importFields"},
                             {"userDescription", ""},
                             {"field", "%title% by %artist%"},
                             {"format", "%ALBUM% by %ALBUMARTIST%"}};
    Result result = runAction(fields, {album.file});
    ASSERT_EQ(result.files.size(), 1) << result.out.toStdString();
    EXPECT_EQ(first(result)["counters"].toObject(), counters(1, 0, 0));
    EXPECT_EQ(first(result)["tags"].toObject()["ALBUM"], QJsonArray{"Pictures"});
    EXPECT_EQ(first(result)["tags"].toObject()["ALBUMARTIST"], QJsonArray{"Björk"});

    // Import text file: the format is the text file's name relative to the audio folder, and the
    // field is the tag that receives its lines.
    const QJsonObject text{{"type", "importTextFile"},
                           {"userDescription", ""},
                           {"field", "LYRICS"},
                           {"format", "lyrics.txt"}};
    result = runAction(text, {album.file});
    ASSERT_EQ(result.files.size(), 1) << result.out.toStdString();
    EXPECT_EQ(first(result)["counters"].toObject(), counters(1, 0, 0));
    EXPECT_EQ(first(result)["tags"].toObject()["LYRICS"], (QJsonArray{"la", "la"}));

    // A missing text file is only logged: a good result that changes nothing.
    QJsonObject missing = text;
    // This expands to Pictures.txt, which does not exist, so the run still exits with 0 and
    // changes no tag.
    missing["format"] = "%title%.txt";
    result = runAction(missing, {album.file});
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(result.files.size(), 1) << result.out.toStdString();
    EXPECT_EQ(first(result)["counters"].toObject(), counters(0, 0, 0));
    EXPECT_FALSE(first(result)["tags"].toObject().contains("LYRICS"));
    // The text file stays, and it is the only entry added beside the audio file.
    album.expectUntouched({"lyrics.txt", "one.flac"});
}

TEST(VeloraLogicFieldActions, RemoveFieldsAndRemoveFieldsExcept) {
    Album album;
    // Fields to remove are given as a pattern of %name% markers; with isRemoveCovers the covers go
    // too. Two tag updates are counted and only ARTIST remains.
    Result result = runAction({{"type", "removeFields"},
                               {"userDescription", ""},
                               {"field", "%title% %genre%"},
                               {"isRemoveCovers", true}},
                              {album.file});
    ASSERT_EQ(result.files.size(), 1) << result.out.toStdString();
    EXPECT_EQ(first(result)["counters"].toObject(), counters(2, 0, 0));
    EXPECT_EQ(first(result)["tags"].toObject(), (QJsonObject{{"ARTIST", QJsonArray{"Björk"}}}));
    EXPECT_EQ(first(result)["covers"].toArray().size(), 0);

    // Run again on the unchanged fixture: "%Title%" keeps TITLE despite the differing case, and
    // isKeepCovers keeps the pictures.
    result = runAction({{"type", "removeFieldsExcept"},
                        {"userDescription", ""},
                        {"field", "%Title%"},
                        {"isKeepCovers", true}},
                       {album.file});
    ASSERT_EQ(result.files.size(), 1) << result.out.toStdString();
    EXPECT_EQ(first(result)["counters"].toObject(), counters(1, 0, 0));
    EXPECT_EQ(first(result)["tags"].toObject(), (QJsonObject{{"TITLE", QJsonArray{"Pictures"}}}));
    // The fixture's fourth picture is too small to be a cover.
    EXPECT_EQ(first(result)["covers"].toArray().size(), 3);
    album.expectUntouched();
}

}  // namespace
