// Import cover, export cover and set cover properties, on in-memory records and real files in a
// temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "actions/vl_action_service.h"
#include "actions/vl_actions.h"
#include "app/actions/cover_action_test_support.h"
#include "app/commands/command_test_support.h"
#include "covers/vl_image_kind.h"
#include "support/small_disk.h"
#include "support/temp_folder.h"

namespace {

using cover_test::addCover;
using cover_test::FakeEnvironment;
using cover_test::imageBytes;
using cover_test::mimeOf;
using cover_test::payloadBytes;
using cover_test::recordAt;
using velora_test::temp_folder;

// Gives the image bytes as a std::string so they can be written with folder.place and compared
// with what read_whole_file returns.
std::string bytesText(const QByteArray& bytes) {
    return bytes.toStdString();
}

// Whether a line holding the text was logged; the empty text asks for any line at error level.
bool logged(const QString& text) {
    // Walks every line the log capture has taken: an empty text matches only a line of type
    // QtCriticalMsg, while any other text matches by substring at any level.
    for (const auto& [type, line] : vlcommandtest::DefaultLogCapture::taken()) {
        if (text.isEmpty() ? type == QtCriticalMsg : line.contains(text))
            return true;
    }
    // False when no line matched, which includes the case where nothing was logged.
    return false;
}

// The file URL form of a local path, which is how the import messages below name the image file.
QString url(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString();
}

// ---- Import cover ------------------------------------------------------------------------------

struct ImportRun {
    // Each run owns its fake environment and the constructor points context.environment at it, so
    // copying a run would leave the copy's context aimed at the original's environment.
    FakeEnvironment environment;
    CVLMetaData meta;
    VLActionExecutionContext context;

    // The record describes the audio file name inside folder, "song.flac" by default, and relative
    // cover fields are resolved against that folder.
    ImportRun(const std::string& folder, const std::string& name = "song.flac")
        : meta(recordAt(folder, name)) {
        context.environment = &environment;
    }
    // Always uses the run's own record and context, so counters and the environment's logs add up
    // over repeated calls, as the first import test relies on.
    void apply(VLActionImportCover& action) { action.apply(meta, context); }
};

// Only field and isRemoveCovers are set; coverType keeps its default, which the first test sees
// stored as type 3.
VLActionImportCover importing(const QString& field, bool removeCovers = false) {
    VLActionImportCover action;
    action.field = field;
    action.isRemoveCovers = removeCovers;
    return action;
}

// Two applies of one action append two covers and count one tag update each, and both covers
// report the same MD5 and the same payload bytes.
TEST(VLActionImportCover, AddsTheFileBesideTheAudioFileAndPoolsItsPayloadOnce) {
    temp_folder folder;
    const QByteArray jpeg = imageBytes(40, 30, "jpeg");
    folder.place("folder.jpg", bytesText(jpeg));
    ImportRun run(folder.path());
    VLActionImportCover action = importing("folder.jpg");

    run.apply(action);
    run.apply(action);
    ASSERT_EQ(run.meta.metaGetCoverCount(), 2u);
    EXPECT_EQ(run.context.tagUpdateCount, 2u);
    EXPECT_EQ(run.meta.metaGetCover(0).MD5(), run.meta.metaGetCover(1).MD5());
    EXPECT_EQ(payloadBytes(run.meta, 1, run.environment.store), jpeg);
    EXPECT_EQ(run.meta.metaGetCover(0).Type(), 3u);
    EXPECT_EQ(mimeOf(run.meta, 0), "image/jpeg");
    EXPECT_EQ(run.meta.metaGetCover(0).Description(), "");
    // Import asks for read access, and every access the environment started was also stopped.
    EXPECT_EQ(run.environment.intents.value(0), VLFileBookmarkAccessIntent::read);
    EXPECT_EQ(run.environment.started, run.environment.stopped);

    // With isRemoveCovers the two covers already present give way to the single import, so the
    // count drops from 2 to 1 and the new cover carries backCover, stored as 4.
    VLActionImportCover replacing = importing("folder.jpg", true);
    replacing.coverType = VLCoverType::backCover;
    run.apply(replacing);
    ASSERT_EQ(run.meta.metaGetCoverCount(), 1u);
    EXPECT_EQ(run.meta.metaGetCover(0).Type(), 4u);
}

TEST(VLActionImportCover, FindsTheFileLiterallyThenByFormat) {
    temp_folder folder;
    // Each image has its own side, from 4 to 8 pixels, so the decoded width shows which file a
    // field found.
    QDir(QString::fromStdString(folder.path())).mkpath("album");
    QDir(QString::fromStdString(folder.path())).mkpath("art");
    folder.place("album/100%.png", bytesText(imageBytes(4, 4, "png")));
    folder.place("album/Intro.png", bytesText(imageBytes(5, 5, "png")));
    folder.place("art/folder.png", bytesText(imageBytes(6, 6, "png")));
    folder.place("album/cover.PNG", bytesText(imageBytes(7, 7, "png")));
    folder.place("album/cover.webp", bytesText(imageBytes(8, 8, "webp")));
    // A field, the width its image must decode to, and the mime type the cover must get.
    struct Case {
        QString field;
        int side;
        std::string mime;
    } cases[] = {
        {"100%.png", 4, "image/png"},
        {"%title%.png", 5, "image/png"},
        {"../art/folder.png", 6, "image/png"},
        {folder.file("art/folder.png").c_str(), 6, "image/png"},
        {"cover.PNG", 7, "image/png"},
        {"cover.webp", 8, "image/webp"},
    };
    // "100%.png" with a lone percent sign is taken as written, "%title%.png" expands to Intro.png,
    // "../art/folder.png" leaves the album folder, the absolute path of that same file also gives
    // width 6, and the upper-case and webp names keep their own formats.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        // The audio file sits at album/song.flac, so every relative field is looked up inside
        // album.
        ImportRun run(folder.file("album"));
        // TITLE Intro is what makes "%title%.png" name album/Intro.png.
        run.meta.metaAdd("TITLE", "Intro");
        VLActionImportCover action = importing(c.field);
        run.apply(action);
        ASSERT_EQ(run.meta.metaGetCoverCount(), 1u);
        EXPECT_EQ(mimeOf(run.meta, 0), c.mime);
        // For example "%title%.png" must decode to width 5, the side of Intro.png, and not to 7
        // from cover.PNG.
        EXPECT_EQ(cover_test::decoded(payloadBytes(run.meta, 0, run.environment.store)).width(),
                  c.side);
    }
}

// Every unusable field leaves the one existing cover in place even with isRemoveCovers set, counts
// no update, reports nothing through the environment and only logs.
TEST(VLActionImportCover, RefusesWhatIsNoImageFileAndKeepsTheCovers) {
    temp_folder folder;
    folder.place("cover.jpg", "this is text, not a picture");
    // big.jpg holds kMaxImageBytes + 1 bytes, zeros after a fixed three-byte start; its case
    // expects only the file name in the log.
    std::string big(VLActionImportCover::kMaxImageBytes + 1, '\0');
    big.replace(0, 3, "\xff\xd8\xff");
    folder.place("big.jpg", big);
    // A named pipe and a folder that carry image names: neither is a regular file, and each case
    // expects a log line naming it.
    ASSERT_EQ(::mkfifo(folder.file("pipe.jpg").c_str(), 0600), 0);
    QDir(QString::fromStdString(folder.path())).mkpath("dir.jpg");
    const QByteArray existing = imageBytes(10, 10, "png");

    // A field and the log text expected for it; a NUL inside the field reads as a file that does
    // not exist, and the unclosed $if gives an empty text, which logged matches against any
    // error-level line.
    const std::pair<QString, QString> cases[] = {
        {"cover.jpg", "Image file " + url(folder.file("cover.jpg")) + " cannot be read as image."},
        {"missing.jpg", "Image file " + url(folder.file("missing.jpg")) + " does not exist."},
        {"big.jpg", "big.jpg"},
        {"pipe.jpg", "pipe.jpg"},
        {"dir.jpg", "dir.jpg"},
        {QString("cover.jpg") + QChar(u'\0') + "x", "does not exist."},
        {"$if(%title%", ""},
    };
    for (const auto& [field, logLine] : cases) {
        SCOPED_TRACE(field.toStdString());
        vlcommandtest::DefaultLogCapture log;
        ImportRun run(folder.path());
        // A type 0, 10 by 10 PNG cover whose payload must come through each case byte for byte.
        addCover(run.meta, run.environment.store, 0, "image/png", existing);
        VLActionImportCover action = importing(field, true);
        run.apply(action);
        ASSERT_EQ(run.meta.metaGetCoverCount(), 1u);
        EXPECT_EQ(payloadBytes(run.meta, 0, run.environment.store), existing);
        EXPECT_EQ(run.context.tagUpdateCount, 0u);
        EXPECT_TRUE(run.environment.reported.isEmpty());
        EXPECT_TRUE(logged(logLine)) << logLine.toStdString();
    }
}

// A refused folder access is reported once, mentioning the secure bookmark, and the cover already
// present stays though isRemoveCovers is set.
TEST(VLActionImportCover, RefusedFolderAccessIsShownAndChangesNothing) {
    temp_folder folder;
    folder.place("folder.jpg", bytesText(imageBytes(4, 4, "jpeg")));
    ImportRun run(folder.path());
    // Makes the fake environment deny access to the folder.
    run.environment.refuseAccess = true;
    VLActionImportCover action = importing("folder.jpg", true);
    addCover(run.meta, run.environment.store, 3, "image/png", imageBytes(3, 3, "png"));
    run.apply(action);
    EXPECT_EQ(run.meta.metaGetCoverCount(), 1u);
    EXPECT_EQ(run.context.tagUpdateCount, 0u);
    ASSERT_EQ(run.environment.reported.size(), 1);
    EXPECT_TRUE(run.environment.reported[0].contains("via secure bookmark"));
}

// ---- Export cover ------------------------------------------------------------------------------

struct ExportRun {
    // Laid out like ImportRun for export actions, with the same rule on copying.
    FakeEnvironment environment;
    CVLMetaData meta;
    VLActionExecutionContext context;

    ExportRun(const std::string& folder, const std::string& name = "song.flac")
        : meta(recordAt(folder, name)) {
        context.environment = &environment;
    }
    void apply(VLActionExportCover& action) { action.apply(meta, context); }
};

// Only field is set; isOnlyType keeps its default, under which every cover is written, as
// WritesEachCoverAndPointsTheInfoBackAtTheFirst shows.
VLActionExportCover exporting(const QString& field) {
    VLActionExportCover action;
    action.field = field;
    return action;
}

// The extension follows the mime type, in any letter case and with JFIF giving jpg, only when it
// names png, jpeg or webp; path-like, hidden or non-image subtypes fall back to the bytes, so JPEG
// bytes give .jpg and unreadable bytes give .bin.
TEST(VLActionExportCover, NamesFilesByTheMimeTypeUnlessItCouldNameAnotherFile) {
    const QByteArray jpeg = imageBytes(4, 4, "jpeg");
    const QByteArray other = "not an image at all";
    struct Case {
        std::string mime;
        QByteArray bytes;
        std::string file;
    } cases[] = {
        {"image/jpeg", jpeg, "folder.jpg"}, {"IMAGE/JFIF", jpeg, "folder.jpg"},
        {"image/png", jpeg, "folder.png"},  {"image/webp", jpeg, "folder.webp"},
        {"jpeg", jpeg, "folder.jpg"},       {"nothing", other, "folder.bin"},
        {"image/../x", jpeg, "folder.jpg"}, {"image/.hidden", jpeg, "folder.jpg"},
        {"image/a/b", jpeg, "folder.jpg"},  {"audio/flac", jpeg, "folder.jpg"},
        {"image/M3U", other, "folder.bin"},
    };
    // A fresh folder for each case, so entries() can hold just the one exported file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mime);
        temp_folder folder;
        ExportRun run(folder.path());
        addCover(run.meta, run.environment.store, 3, c.mime, c.bytes);
        VLActionExportCover action = exporting("folder");
        run.apply(action);
        // recordAt places no audio file, so the exported cover is the only entry.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{c.file});
        EXPECT_EQ(velora_test::read_whole_file(folder.file(c.file)), bytesText(c.bytes));
        EXPECT_TRUE(run.environment.reported.isEmpty());
    }
}

TEST(VLActionExportCover, WritesEachCoverAndPointsTheInfoBackAtTheFirst) {
    temp_folder folder;
    const QByteArray front = imageBytes(4, 4, "png");
    const QByteArray back = imageBytes(5, 5, "png");
    const QByteArray other = imageBytes(6, 6, "png");
    ExportRun run(folder.path());
    // An artist name with a non-ASCII letter, which must come through unchanged as a folder name.
    run.meta.metaAdd("ARTIST", "Björk");
    addCover(run.meta, run.environment.store, 3, "image/png", front, "Front");
    addCover(run.meta, run.environment.store, 4, "image/png", back, "Back");
    addCover(run.meta, run.environment.store, 0, "image/png", other, "Other");
    // A file already at same.png, which the export overwrites.
    folder.place("same.png", "an older file");

    // %_cover_type% expands per cover to "Front Cover", "Back Cover" or "Other", and the missing
    // folders art/Björk are created.
    VLActionExportCover byType = exporting("art/%artist%/%_cover_type%");
    run.apply(byType);
    // All three covers map to same.png and each write replaces the one before, so the last cover,
    // Other, is what remains.
    VLActionExportCover sameName = exporting("same");
    run.apply(sameName);
    VLActionExportCover onlyFront = exporting("front-only-%_cover_description%");
    // With isOnlyType and the default type only the front cover, type 3, is written, and its
    // description fills the name as front-only-Front.png.
    onlyFront.isOnlyType = true;
    run.apply(onlyFront);

    const std::string artist = folder.file("art/Björk");
    EXPECT_EQ(velora_test::read_whole_file(artist + "/Front Cover.png"), bytesText(front));
    EXPECT_EQ(velora_test::read_whole_file(artist + "/Back Cover.png"), bytesText(back));
    EXPECT_EQ(velora_test::read_whole_file(artist + "/Other.png"), bytesText(other));
    EXPECT_EQ(velora_test::read_whole_file(folder.file("same.png")), bytesText(other));
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"art", "front-only-Front.png", "same.png"}));
    // After the exports the record's cover_description info holds the first cover's description,
    // while no tag, name or folder counter moved.
    EXPECT_EQ(run.meta.infoGet("cover_description"), "Front");
    EXPECT_EQ(
        run.context.tagUpdateCount + run.context.nameUpdateCount + run.context.folderUpdateCount,
        0u);
    // Export asks for create access, and each started access was stopped.
    EXPECT_EQ(run.environment.intents.value(0), VLFileBookmarkAccessIntent::create);
    EXPECT_EQ(run.environment.started, run.environment.stopped);
}

TEST(VLActionExportCover, NeverReplacesTheAudioFileALinkOrAFolder) {
    temp_folder folder;
    const std::string audio = folder.place("song.flac", "the audio file");
    // pic.png stands as the audio file in the second case, where a PNG cover named by %_filename%
    // would land on the audio file itself.
    const std::string claimed = folder.place("pic.png", "an audio file with an odd name");
    const std::string elsewhere = folder.place("elsewhere.txt", "kept");
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.file("link.jpg").c_str()), 0);
    QDir(QString::fromStdString(folder.path())).mkpath("dir.jpg");
    const QByteArray jpeg = imageBytes(4, 4, "jpeg");

    // An audio file name, the cover's mime type and the export field; only the first case may
    // write.
    struct Case {
        std::string audioName;
        std::string mime;
        QString field;
    } cases[] = {
        {"song.flac", "audio/flac", "%_filename%"},
        {"pic.png", "image/png", "%_filename%"},
        {"song.flac", "image/jpeg", "link"},
        {"song.flac", "image/jpeg", "dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.toStdString() + " " + c.mime);
        ExportRun run(folder.path(), c.audioName);
        addCover(run.meta, run.environment.store, 3, c.mime, jpeg);
        VLActionExportCover action = exporting(c.field);
        run.apply(action);
        // audio/flac is no image type, so the name takes .jpg from the JPEG bytes, giving song.jpg
        // beside song.flac rather than on it.
        if (c.mime == "audio/flac") {
            EXPECT_TRUE(run.environment.reported.isEmpty());
            EXPECT_EQ(velora_test::read_whole_file(folder.file("song.jpg")), bytesText(jpeg));
        } else {
            // Writing onto the audio file, through the link or over the folder is refused with one
            // report each.
            EXPECT_EQ(run.environment.reported.size(), 1);
        }
    }
    // After all cases the audio files, the link's target, the link and the folder are untouched,
    // and song.jpg is the only new entry.
    EXPECT_EQ(velora_test::read_whole_file(audio), "the audio file");
    EXPECT_EQ(velora_test::read_whole_file(claimed), "an audio file with an odd name");
    EXPECT_EQ(velora_test::read_whole_file(elsewhere), "kept");
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder.file("link.jpg"))).isSymLink());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder.file("dir.jpg"))).isDir());
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"dir.jpg", "elsewhere.txt", "link.jpg",
                                                          "pic.png", "song.flac", "song.jpg"}));
}

TEST(VLActionExportCover, FailedWritesAreShownAndLeaveOldFilesWhole) {
    temp_folder folder;
    // A file named blocker, so creating the folder blocker/sub cannot succeed.
    folder.place("blocker", "a file where a folder should be");
    const QByteArray jpeg = imageBytes(4, 4, "jpeg");
    {
        vlcommandtest::DefaultLogCapture log;
        ExportRun run(folder.path());
        addCover(run.meta, run.environment.store, 3, "image/jpeg", jpeg);
        VLActionExportCover action = exporting("blocker/sub/cover");
        run.apply(action);
        // One report and one log line; the file in the way keeps its content.
        EXPECT_EQ(run.environment.reported.size(), 1);
        EXPECT_TRUE(logged("could not be created"));
        EXPECT_EQ(velora_test::read_whole_file(folder.file("blocker")),
                  "a file where a folder should be");
    }
    {
        ExportRun run(folder.path());
        // With access refused, the two covers give two reports, one per cover, and nothing is
        // written.
        run.environment.refuseAccess = true;
        addCover(run.meta, run.environment.store, 3, "image/jpeg", jpeg);
        addCover(run.meta, run.environment.store, 4, "image/jpeg", jpeg);
        VLActionExportCover action = exporting("refused%_cover_type%");
        run.apply(action);
        EXPECT_EQ(run.environment.reported.size(), 2);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"blocker"});
    }

    // A 64 KiB disk; the rest of the test is skipped where it cannot be mounted.
    velora_test::small_disk disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk to fill";
    // An older full.jpg is written before the disk is filled, and after the failed write it must
    // keep its content with no other entry left behind.
    velora_test::write_whole_file(disk.file("full.jpg"), "the older cover");
    disk.fill();
    ExportRun run(disk.path());
    // The cover declares image/jpeg though its bytes are a PNG; the name full.jpg follows the mime
    // type.
    addCover(run.meta, run.environment.store, 3, "image/jpeg", imageBytes(300, 300, "png"));
    VLActionExportCover action = exporting("full");
    run.apply(action);
    EXPECT_EQ(run.environment.reported.size(), 1);
    EXPECT_EQ(velora_test::read_whole_file(disk.file("full.jpg")), "the older cover");
    EXPECT_EQ(disk.entries(), std::vector<std::string>{"full.jpg"});
}

// ---- Set cover properties ----------------------------------------------------------------------

struct CoverState {
    // Type and description of one cover, compared as a whole through the defaulted ==.
    std::uint64_t type;
    std::string description;
    bool operator==(const CoverState&) const = default;
};

TEST(VLActionCoverProperties, SetsTypeAndDescriptionOfTheCoversItActsOn) {
    // setType and setDescription switch each change on; forAll touches every cover, otherwise only
    // those whose type equals forType; count is the tag updates expected.
    struct Case {
        const char* name;
        bool setType;
        VLCoverType type;
        bool setDescription;
        QString description;
        bool forAll;
        VLCoverType forType;
        std::vector<CoverState> after;
        quint64 count;
    } cases[] = {
        {"both switches off",
         false,
         VLCoverType::other,
         false,
         "x",
         true,
         VLCoverType::other,
         {{0, "a"}, {3, "b"}, {0, ""}},
         0},
        {"type for all",
         true,
         VLCoverType::frontCover,
         false,
         "",
         true,
         VLCoverType::other,
         {{3, "a"}, {3, "b"}, {3, ""}},
         2},
        {"type for Other only",
         true,
         VLCoverType::backCover,
         false,
         "",
         false,
         VLCoverType::other,
         {{4, "a"}, {3, "b"}, {4, ""}},
         2},
        {"equal description",
         false,
         VLCoverType::other,
         true,
         "b",
         false,
         VLCoverType::frontCover,
         {{0, "a"}, {3, "b"}, {0, ""}},
         0},
        {"empty description clears",
         false,
         VLCoverType::other,
         true,
         "",
         true,
         VLCoverType::other,
         {{0, ""}, {3, ""}, {0, ""}},
         2},
        {"both at once, one count per cover",
         true,
         VLCoverType::frontCover,
         true,
         "z",
         true,
         VLCoverType::other,
         {{3, "z"}, {3, "z"}, {3, "z"}},
         3},
    };
    // Covers start as types 0, 3, 0 with descriptions "a", "b", "". For example "type for Other
    // only" turns both type 0 covers into 4 and counts 2; "both at once" changes two types and
    // three descriptions but counts 3, one per cover changed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEnvironment environment;
        // The covers are built in original and copied into meta, and the last check shows the
        // action on meta leaves original's description "a".
        CVLMetaData original;
        addCover(original, environment.store, 0, "image/png", imageBytes(2, 2, "png"), "a");
        addCover(original, environment.store, 3, "image/png", imageBytes(3, 3, "png"), "b");
        addCover(original, environment.store, 0, "image/png", imageBytes(4, 4, "png"), "");
        CVLMetaData meta;
        meta.copy(original);
        VLActionCoverProperties action;
        action.isSetCoverType = c.setType;
        action.coverType = c.type;
        action.isSetCoverDescription = c.setDescription;
        action.field = c.description;
        action.isSetForAll = c.forAll;
        action.forCoverType = c.forType;
        VLActionExecutionContext context{.environment = &environment};
        action.apply(meta, context);

        std::vector<CoverState> after;
        for (std::uint64_t i = 0; i < meta.metaGetCoverCount(); ++i) {
            // value_or("?") marks a cover without a description, apart from one with an empty
            // description.
            after.push_back(
                {meta.metaGetCover(i).Type(), meta.metaGetCover(i).Description().value_or("?")});
            // Payloads match the original's: properties never alter image bytes.
            EXPECT_EQ(payloadBytes(meta, i, environment.store),
                      payloadBytes(original, i, environment.store));
        }
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(context.tagUpdateCount, c.count);
        EXPECT_EQ(original.metaGetCover(0).Description(), "a");
    }
}

TEST(VLActionCoverProperties, LeavesACoverWithoutPayloadAlone) {
    FakeEnvironment environment;
    CVLMetaDataStore elsewhere;
    CVLMetaData meta;
    // The payload goes into a store of its own rather than environment.store, and the action
    // leaves the type at 0 and counts nothing.
    addCover(meta, elsewhere, 0, "image/png", imageBytes(2, 2, "png"));
    VLActionCoverProperties action;
    action.isSetCoverType = true;
    VLActionExecutionContext context{.environment = &environment};
    action.apply(meta, context);
    EXPECT_EQ(meta.metaGetCover(0).Type(), 0u);
    EXPECT_EQ(context.tagUpdateCount, 0u);
}

// ---- Every type ------------------------------------------------------------------------------

TEST(VLAction, EveryTypeHasItsApply) {
    // Every type that allActionTypes lists can be made by makeAction and applied to an empty
    // record without throwing.
    for (const VLActionType type : allActionTypes()) {
        SCOPED_TRACE(rawValue(type).toStdString());
        FakeEnvironment environment;
        CVLMetaData meta;
        VLActionExecutionContext context{.environment = &environment};
        EXPECT_NO_THROW(VLActionService::makeAction(type)->apply(meta, context));
    }
}

}  // namespace
