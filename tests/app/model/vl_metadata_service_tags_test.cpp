// Reading, writing and removing tags through the model, on copies of the fixtures.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <future>

#include "app/model/model_test_support.h"
#include "bridge/cvl_audio_file.h"
#include "model/vl_file_info.h"
#include "model/vl_metadata_error.h"
#include "model/vl_progress.h"
#include "model/vl_regular_file.h"
#include "support/fault_sweep.h"
#include "support/lock_holder.h"
#include "support/read_only_folder.h"
#include "support/scoped_env.h"
#include "support/small_disk.h"

using vlmodeltest::CancelAfter;
using vlmodeltest::engineRead;
using vlmodeltest::expectInvariants;
using vlmodeltest::ModelTest;
using vlmodeltest::ReadOnlyFile;

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a vanished file compares
// as empty instead of failing the test here.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the call and turns a std::filesystem::filesystem_error it throws into that error's code; an
// empty code means the call returned normally. Any other exception passes through to the test.
template <typename Call>
std::error_code fileErrorOf(Call call) {
    try {
        call();
    } catch (const std::filesystem::filesystem_error& error) {
        return error.code();
    }
    return {};
}

template <typename Call>
std::optional<VLMetadataError::Code> metadataErrorOf(Call call) {
    try {
        call();
    } catch (const VLMetadataError& error) {
        return error.code();
    }
    return std::nullopt;
}

// Adds nothing of its own: the helpers the tests call unqualified, such as service, copy, path and
// preferences, come from ModelTest.
class ModelTags : public ModelTest {};

}  // namespace

TEST_F(ModelTags, ReadOnlyFileIsRefusedAtTheProbe) {
    const QString file = copy("mp3-id3v24.mp3", "song.mp3");
    service().loadFiles({file}, nullptr, false);
    const CVLMetaData loaded = *service().meta(0);
    const QString title = vlbridge::metaGet(loaded, "TITLE");
    ASSERT_FALSE(title.isEmpty());
    // Taken before the file is made read-only, so the final comparison covers both refused calls.
    const QByteArray before = contentOf(file);

    ReadOnlyFile readOnly(file);
    // A file that cannot be made read-only here cannot show a refusal, so the test is skipped
    // rather than failed.
    if (!readOnly.ok())
        GTEST_SKIP() << "cannot make a file read-only here";
    CVLMetaData edited;
    // The edit goes into its own record, so the model's record keeps the old title, which the
    // checks at the end rely on.
    edited.copy(loaded);
    vlbridge::metaSet(edited, "TITLE", "changed");
    const std::error_code writeError = fileErrorOf([&] { service().writeTags(file, 0, edited); });
    // Either of the two permission codes is accepted as the refusal.
    EXPECT_TRUE(writeError == std::errc::permission_denied ||
                writeError == std::errc::operation_not_permitted)
        << writeError.message();
    // The removal only has to fail with some file-system error code.
    EXPECT_TRUE(fileErrorOf([&] { service().removeTags(file, 0); }));
    EXPECT_EQ(contentOf(file), before);
    EXPECT_EQ(vlbridge::metaGet(*service().meta(0), "TITLE"), title);
    EXPECT_EQ(vlbridge::metaGet(edited, "TITLE"), "changed");
}

TEST_F(ModelTags, EngineFailuresNameTheFileAndItsFolder) {
    // The extension has no handler, so each of the three tag calls below must throw
    // VLMetadataError whose text names the file and its parent folder.
    const QString file = place("Music/a.xyz", "no handler for this");
    try {
        service().writeTags(file, 0, CVLMetaData());
        // Reached only when the call returned without throwing.
        FAIL() << "the write succeeded";
    } catch (const VLMetadataError& error) {
        EXPECT_EQ(error.code(), VLMetadataError::Code::cannotWrite);
        EXPECT_EQ(error.errorDescription(),
                  "Cannot write tags to file \"a.xyz\" in folder \"Music\"");
        EXPECT_EQ(error.filePath(), file);
    }
    try {
        service().removeTags(file, 0);
        FAIL() << "the removal succeeded";
    } catch (const VLMetadataError& error) {
        EXPECT_EQ(error.errorDescription(),
                  "Cannot remove tags from file \"a.xyz\" in folder \"Music\"");
    }
    CVLMetaData meta;
    try {
        service().readTags(file, 0, meta);
        FAIL() << "the read succeeded";
    } catch (const VLMetadataError& error) {
        EXPECT_EQ(error.errorDescription(),
                  "Cannot read tags from file \"a.xyz\" in folder \"Music\"");
    }
    // None of the three failed calls touched the file's bytes.
    EXPECT_EQ(contentOf(file), "no handler for this");
}

TEST_F(ModelTags, ARefusedWriteIsToldWhyRightAfterTheFileName) {
    // A 2 MiB file system that the test can fill; mounting it may fail, in which case the test is
    // skipped.
    velora_test::small_disk disk(2 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small disk needs root";
    const QString file = QString::fromStdString(disk.file("a.mp3"));
    ASSERT_TRUE(QFile::copy(vlmodeltest::fixture("mp3-id3v24.mp3"), file));
    // Gives the owner read and write rights whatever permissions the copy brought along, so the
    // only refusals are the ones set up below.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    service().loadFiles({file}, nullptr, false);
    CVLMetaData edited;
    edited.copy(*service().meta(0));
    // Too big for the tag's padding: the write needs room for a new copy of the file.
    vlbridge::metaSet(edited, "COMMENT", QString(64 * 1024, QChar(u'x')));
    // The last component of the file's directory; for a file at .../disk/a.mp3 it would be "disk".
    const QString folder = QFileInfo(QFileInfo(file).path()).fileName();
    // Yields the description of a VLMetadataError, or an empty string when the write goes through;
    // other exceptions reach the test.
    const auto describedFailure = [&] {
        try {
            service().writeTags(file, 0, edited);
        } catch (const VLMetadataError& error) {
            return error.errorDescription();
        }
        return QString();
    };
    // With nothing in the way, writeRefusal reports an empty error code.
    EXPECT_EQ(vlfile::writeRefusal(file), std::error_code());

    {
        // The lock is held only inside these braces and is released before the disk is filled.
        velora_test::lock_holder other(file.toStdString());
        ASSERT_TRUE(other.holds());
        // operation_would_block is the cause that the description renders as "the file is in use
        // by another program".
        EXPECT_EQ(vlfile::writeRefusal(file), std::errc::operation_would_block);
        EXPECT_EQ(describedFailure(),
                  QStringLiteral("Cannot write tags to file \"a.mp3\" (the file is in use by "
                                 "another program) in folder \"%1\"")
                      .arg(folder));
    }
    // A full disk makes the cause the system's own message for no_space_on_device, placed right
    // after the file name.
    disk.fill();
    EXPECT_EQ(vlfile::writeRefusal(file), std::errc::no_space_on_device);
    EXPECT_EQ(describedFailure(),
              QStringLiteral(
                  "Cannot write tags to file \"a.mp3\" (No space left on device) in folder \"%1\"")
                  .arg(folder));
    // Frees room again, so the next block checks the read-only cause on its own.
    disk.make_room();
    {
        ReadOnlyFile readOnly(file);
        ASSERT_TRUE(readOnly.ok());
        const std::error_code refusal = vlfile::writeRefusal(file);
        EXPECT_TRUE(refusal == std::errc::operation_not_permitted ||
                    refusal == std::errc::permission_denied)
            << refusal.message();
    }
    // A path that does not exist is refused with no_such_file_or_directory.
    EXPECT_EQ(vlfile::writeRefusal(file + ".gone"), std::errc::no_such_file_or_directory);
    // With the lock released, room made and the read-only scope ended, the write succeeds and the
    // lambda returns an empty string.
    EXPECT_EQ(describedFailure(), QString()) << "written once the causes are gone";
}

// A FLAC, Ogg Vorbis or Opus file cannot hold a field name outside 0x20 to 0x7D (or with "="):
// the refusal names the field, says why and what the user can do, and leaves the file alone.
// Such a name written through a field mapping is named as the file would hold it; other files
// take it.
TEST_F(ModelTags, AFieldNameTheFileCannotHoldIsNamedWithTheRuleAndTheWayOut) {
    // The name of the folder the copies go to, which the expected description ends with.
    const QString folder = QFileInfo(path(".")).dir().dirName();
    for (const QString& name :
         {QStringLiteral("a.flac"), QStringLiteral("a.ogg"), QStringLiteral("a.opus")}) {
        SCOPED_TRACE(name.toStdString());
        // Picks the fixture of the matching format from the copy's extension.
        const QString fixture = name.endsWith(u"flac")  ? QStringLiteral("flac-tagged.flac")
                                : name.endsWith(u"ogg") ? QStringLiteral("vorbis.ogg")
                                                        : QStringLiteral("opus.opus");
        const QString file = copy(fixture, name);
        const QByteArray before = contentOf(file);
        CVLMetaData edited;
        vlbridge::metaSet(edited, "TITLE", "Song");
        // "Größe" holds two characters outside ASCII, so none of the three formats can store it as
        // a field name.
        vlbridge::metaSet(edited, QStringLiteral("Gr\u00F6\u00DFe"), "gro\u00DF");
        try {
            service().writeTags(file, 0, edited);
            ADD_FAILURE() << "written";
        } catch (const VLMetadataError& error) {
            EXPECT_EQ(error.code(), VLMetadataError::Code::cannotWrite);
            EXPECT_EQ(error.errorDescription(),
                      QStringLiteral("Cannot write tags to file \"%1\" (the field name "
                                     "\"Gr\u00F6\u00DFe\" cannot be stored in this file) in "
                                     "folder \"%2\"")
                          .arg(name, folder));
            // Both suggestions share this rule; only the closing advice differs, the WithSkip form
            // adding the choice to skip and write the other files.
            const QString rule = QStringLiteral(
                "A field name of a FLAC, Ogg Vorbis or Opus file holds only ASCII letters, "
                "digits, blanks and punctuation other than \"=\" and \"~\". ");
            EXPECT_EQ(error.recoverySuggestion(), rule + "Rename the field in Extended Tags.");
            EXPECT_EQ(error.recoverySuggestionWithSkip(),
                      rule +
                          "Rename the field in Extended Tags, or choose Skip to write the "
                          "other files.");
        }
        // The refused write left the file byte for byte as it was.
        EXPECT_EQ(contentOf(file), before);
    }
    // An ID3v2.3 MP3 takes the same field name without an error.
    const QString mp3 = copy("mp3-id3v23.mp3", "a.mp3");
    CVLMetaData edited;
    vlbridge::metaSet(edited, QStringLiteral("Gr\u00F6\u00DFe"), "gro\u00DF");
    EXPECT_NO_THROW(service().writeTags(mp3, 0, edited));

    // Named after its mapping: the record's ALBUMARTIST is the file's "ALBUM~ARTIST".
    service().setEngineSettings(1,
                                {{VLFieldMappingType::vorbisComment, QStringLiteral("ALBUM~ARTIST"),
                                  QStringLiteral("ALBUMARTIST")}});
    // With the mapping set above, the record's ALBUMARTIST is written under "ALBUM~ARTIST", whose
    // "~" the rule excludes, so the refusal must name the mapped name.
    CVLMetaData mapped;
    vlbridge::metaSet(mapped, "ALBUMARTIST", "x");
    const QString flac = copy("flac-tagged.flac", "mapped.flac");
    try {
        service().writeTags(flac, 0, mapped);
        ADD_FAILURE() << "written";
    } catch (const VLMetadataError& error) {
        EXPECT_TRUE(error.errorDescription().contains(u"\"ALBUM~ARTIST\""))
            << error.errorDescription().toStdString();
    }
    service().setEngineSettings(1, Preferences::defaultFieldMappings());
}

// Writes that must rebuild the file (the new tags do not fit where the old ones were), in a
// folder that cannot be changed: refused, with the cause after the file's name, the file byte
// for byte as it was, and no copy of it left in the temporary folder.
TEST_F(ModelTags, ARebuildRefusedByItsFolderLeavesTheFileAndNoCopy) {
    // A fresh folder set as TMPDIR while the test runs, so any copy the write leaves in the
    // temporary folder shows up in the last check.
    const QTemporaryDir systemTemp;
    const velora_test::scoped_env tmpdir("TMPDIR", systemTemp.path().toStdString());
    // Lists every entry, hidden ones included, but not "." and "..".
    const auto entries = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    // The 64 KB comment added below outgrows the tags of each of these three fixtures, so each
    // write has to rebuild its file.
    for (const char* fixtureName : {"m4a-moov-end.m4a", "mp3-id3v24.mp3", "flac-nopadding.flac"}) {
        SCOPED_TRACE(fixtureName);
        // A folder of its own for each file, named after its kind.
        const QString kind = QFileInfo(fixtureName).suffix();
        const QString name = QStringLiteral("a.") + kind;
        const QString file = copy(fixtureName, kind + u'/' + name);
        const QByteArray before = contentOf(file);
        CVLMetaData edited = engineRead(file);
        vlbridge::metaSet(edited, "COMMENT", QString(64 * 1024, QChar(u'x')));
        // The folder is locked only after the copy and the read, so only the write is refused.
        const velora_test::read_only_folder locked(QFile::encodeName(path(kind)).toStdString());
        // GTEST_SKIP returns from the whole test, so the remaining formats are not tried either.
        if (!locked.ok())
            GTEST_SKIP() << "the file system cannot make a folder read-only";
        try {
            service().writeTags(file, 0, edited);
            ADD_FAILURE() << "the write succeeded";
        } catch (const VLMetadataError& error) {
            const QString text = error.errorDescription();
            const QString expected =
                QStringLiteral("Cannot write tags to file \"%1\" (%2) in folder \"%3\"");
            // Either text is accepted, depending on which of the two errors the system reports.
            EXPECT_TRUE(text == expected.arg(name, "Operation not permitted", kind) ||
                        text == expected.arg(name, "Permission denied", kind))
                << qPrintable(text);
        }
        EXPECT_EQ(contentOf(file), before);
        // Only the file itself is left in its folder, with no partial copy beside it.
        EXPECT_EQ(entries(path(kind)), QStringList(name));
        // Nothing was left behind in the temporary folder either.
        EXPECT_EQ(entries(systemTemp.path()), QStringList());
    }
}

// Only a write that lost the file keeps its new version, and the alert says where it is.
TEST_F(ModelTags, AWriteThatLostTheFileNamesWhereItsNewVersionIsKept) {
    const QString file = copy("flac-nopadding.flac", "Music/a.flac");
    CVLMetaData edited = engineRead(file);
    vlbridge::metaSet(edited, "TITLE", "kept");
    // 4096 characters of comment, more than this FLAC without padding has room for, so the write
    // cannot stay in place.
    vlbridge::metaSet(edited, "COMMENT", QString(4096, QChar(u'x')));
    const QString text = alertOfAWriteThatLosesTheFile(file, edited);
    // The path the alert names for the new version, or an empty string when it names none.
    const QString kept = vlmodeltest::keptVersionNamedIn(text);
    ASSERT_FALSE(kept.isEmpty()) << qPrintable(text);
    // The kept version lies under a ".velora-" entry inside the file's own folder.
    ASSERT_TRUE(kept.startsWith(path("Music/.velora-"))) << qPrintable(kept);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(vlbridge::metaGet(engineRead(kept), "TITLE"), "kept");
    // Removes the folder that holds the kept version.
    QDir(QFileInfo(kept).path()).removeRecursively();
}

TEST_F(ModelTags, ModificationDateIsKeptOnlyWhenAskedFor) {
    // One billion seconds and 123456789 nanoseconds: a time well in the past with a nanosecond
    // part, so a kept date must match exactly.
    const VLFileTime past{1000000000, 123456789};
    for (const bool preserve : {false, true}) {
        SCOPED_TRACE(preserve);
        preferences().setValue("PreserveFileModificationDate", preserve);
        // Each pass works on its own copy, so the two passes cannot affect each other.
        const QString file = copy("flac-tagged.flac", preserve ? "kept.flac" : "new.flac");
        ASSERT_TRUE(setModificationTime(vlbridge::toEnginePath(file), past));
        // Read before any write; it may be empty when the file system reports no creation time,
        // and then its check is skipped.
        const auto created = VLMetadataService::creationDate(file);

        service().loadFiles({file}, nullptr, false);
        const auto row = service().index(file);
        ASSERT_TRUE(row);
        CVLMetaData meta = *service().meta(*row);
        vlbridge::metaSet(meta, "TITLE", "dated");
        service().writeTags(file, 0, meta);
        ASSERT_EQ(vlbridge::metaGet(engineRead(file), "TITLE"), "dated");
        const auto after = readFileAttributes(vlbridge::toEnginePath(file));
        ASSERT_TRUE(after && after->modification);
        if (preserve) {
            EXPECT_EQ(*after->modification, past);
        } else {
            // Without preservation the write sets a current time, later than the past one.
            EXPECT_GT(after->modification->seconds, past.seconds);
        }
        // A rewrite may give the file a new creation date: Linux cannot set it back.
        if (created) {
            EXPECT_GE(after->creation->seconds, created->seconds);
        }

        // Sets the past time again so the removal's own effect on the date is checked.
        ASSERT_TRUE(setModificationTime(vlbridge::toEnginePath(file), past));
        service().removeTags(file, 0);
        const auto removed = readFileAttributes(vlbridge::toEnginePath(file));
        // The date stays exactly the past one if and only if preservation is on.
        EXPECT_EQ(*removed->modification == past, preserve);
    }
}

// Each tag call reads the MP3 masks from the preferences at that moment; the values match the
// second argument of engineRead, with 3, the default, meaning both tags.
TEST_F(ModelTags, MasksAreReadAtEveryCall) {
    const QString file = copy("mp3-notag.mp3", "masks.mp3");
    CVLMetaData meta;
    vlbridge::metaSet(meta, "TITLE", "v1 only");
    preferences().setValue("TagTypeMP3Write", 1);
    service().writeTags(file, 0, meta);
    // Mask 1 wrote only the tag read with mask 1; the other tag has no title.
    EXPECT_EQ(vlbridge::metaGet(engineRead(file, 1), "TITLE"), "v1 only");
    EXPECT_EQ(vlbridge::metaGet(engineRead(file, 2), "TITLE"), "");

    vlbridge::metaSet(meta, "TITLE", "v2 too");
    preferences().setValue("TagTypeMP3Write", 2);
    service().writeTags(file, 0, meta);
    EXPECT_EQ(vlbridge::metaGet(engineRead(file, 2), "TITLE"), "v2 too");
    // The write with mask 2 left the mask-1 tag as it was.
    EXPECT_EQ(vlbridge::metaGet(engineRead(file, 1), "TITLE"), "v1 only");

    // The read mask chooses which tag the model reads.
    service().loadFiles({file}, nullptr, false);
    CVLMetaData loaded = *service().meta(0);
    EXPECT_EQ(vlbridge::metaGet(loaded, "TITLE"), "v2 too");  // default 3: ID3v2 wins
    preferences().setValue("TagTypeMP3Read", 1);
    // With read mask 1, readTags takes the title from the other tag.
    service().readTags(file, 0, loaded);
    EXPECT_EQ(vlbridge::metaGet(loaded, "TITLE"), "v1 only");

    preferences().setValue("TagTypeMP3Remove", 2);
    // Removal mask 2 clears only that tag; the mask-1 title survives.
    service().removeTags(file, 0);
    EXPECT_EQ(vlbridge::metaGet(engineRead(file, 2), "TITLE"), "");
    EXPECT_EQ(vlbridge::metaGet(engineRead(file, 1), "TITLE"), "v1 only");
}

TEST_F(ModelTags, CoverSettingsApplyOnlyToTheWriteThatIsGivenThem) {
    const QString first = copy("flac-pictures.flac", "one.flac");
    const QString second = copy("flac-pictures.flac", "two.flac");
    service().loadFiles({first, second}, nullptr, true);
    const CVLMetaData original = *service().meta(0);
    const std::uint64_t covers = original.metaGetCoverCount();
    ASSERT_GE(covers, 2u);
    std::vector<std::uint64_t> types;
    for (std::uint64_t i = 0; i < covers; ++i) types.push_back(original.metaGetCover(i).Type());
    // Type 8 is what the pending setting writes (see the checks below), so the first cover must
    // start with another type for the change to show.
    ASSERT_NE(types[0], 8u);

    // Pending settings of the tag panel reach no write by themselves.
    service().setCommonCoverType(VLCoverType::artist);
    service().setCommonCoverDescription(QStringLiteral("pending"));
    service().writeTags(first, 0, original);
    // A write given no settings ignores the pending ones.
    EXPECT_EQ(engineRead(first).metaGetCover(0).Type(), types[0]);

    // The save of the panel's edit record hands them over: every cover of every file.
    const VLCoverSettings settings = service().pendingCoverSettings();
    for (qsizetype row = 0; row < 2; ++row) {
        const CVLMetaData meta = *service().meta(row);
        service().writeTags(row == 0 ? first : second, 0, meta, &settings);
        // The record handed in stays as it was.
        EXPECT_EQ(meta.metaGetCover(0).Type(), types[0]);
    }
    for (const QString& file : {first, second}) {
        const CVLMetaData written = engineRead(file);
        ASSERT_EQ(written.metaGetCoverCount(), covers);
        for (std::uint64_t i = 0; i < covers; ++i) {
            EXPECT_EQ(written.metaGetCover(i).Type(), 8u);
            EXPECT_EQ(written.metaGetCover(i).Description(), "pending");
        }
    }
    service().clearPendingCoverSettings();
    EXPECT_TRUE(service().pendingCoverSettings().isEmpty());

    // The adjustment runs on the copy that is written.
    class DropAllButFirst : public VLCoverAdjuster {
    public:
        quint64 adjustCovers(CVLMetaData& meta, CVLMetaDataStore& store) const override {
            const CVLMetaDataCover kept(
                std::make_shared<meta_data::SMetaDataCover_v2>(*meta.metaGetCover(0).cpp()));
            const auto payload = store.CoverData(*kept.MD5());
            meta.metaRemoveCovers();
            meta.metaAddCover(kept, *payload, store);
            return 0;
        }
    };
    VLCoverSettings adjust;
    adjust.adjustAction = std::make_shared<DropAllButFirst>();
    service().writeTags(first, 0, original, &adjust);
    EXPECT_EQ(engineRead(first).metaGetCoverCount(), 1u);
    // The adjustment ran on the written copy; the caller's record still holds all its covers.
    EXPECT_EQ(original.metaGetCoverCount(), covers);
}

TEST_F(ModelTags, ReadTagsPutsAFreshRecordInTheModel) {
    const QString file = copy("mp3-id3v24.mp3", "song.mp3");
    service().loadFiles({file}, nullptr, false);
    // The snapshot taken here is checked at the end to be unchanged by the read.
    const auto before = service().snapshot();
    CVLMetaData meta = *service().meta(0);
    // Keeps the record meta held before readTags, for the comparisons below.
    const CVLMetaData old = meta;
    const QString codec = vlbridge::infoGet(meta, "codec");

    CVLMetaData edited;
    edited.copy(meta);
    vlbridge::metaSet(edited, "TITLE", "new title");
    service().writeTags(file, 0, edited);
    service().readTags(file, 0, meta);

    EXPECT_EQ(vlbridge::metaGet(meta, "TITLE"), "new title");
    // readTags handed meta a new record instead of changing the old one in place.
    EXPECT_FALSE(isSameRecord(meta, old));
    EXPECT_TRUE(isSameRecord(*service().meta(0), meta));
    EXPECT_EQ(vlbridge::infoGet(meta, "codec"), codec);  // stream information kept
    // The model's generation grew with the change.
    EXPECT_GT(service().generation(), before->generation);
    // What readers held before has not changed under them.
    EXPECT_NE(vlbridge::metaGet(before->metadatas[0], "TITLE"), "new title");
    EXPECT_NE(vlbridge::metaGet(old, "TITLE"), "new title");
    // Checks the model's consistency after the change.
    expectInvariants(service());
}

TEST_F(ModelTags, VanishedFileKeepsItsRowThroughAReload) {
    const QString kept = copy("mp3-id3v24.mp3", "a.mp3");
    const QString vanished = copy("mp3-id3v24.mp3", "b.mp3");
    service().loadFiles({kept, vanished}, nullptr, false);
    CVLMetaData meta = *service().meta(1);
    ASSERT_FALSE(vlbridge::metaGet(meta, "TITLE").isEmpty());
    // The file is deleted after it was loaded, so the model still has its row.
    ASSERT_TRUE(QFile::remove(vanished));

    // The read fails with no_such_file_or_directory and leaves both meta and the model's row
    // unchanged.
    EXPECT_EQ(fileErrorOf([&] { service().readTags(vanished, 0, meta); }),
              std::errc::no_such_file_or_directory);
    EXPECT_TRUE(isSameRecord(meta, *service().meta(1)));
    EXPECT_FALSE(vlbridge::metaGet(*service().meta(1), "TITLE").isEmpty());

    // The path that was never loaded adds no row, so the count stays 2.
    service().reloadFiles({kept, vanished, path("never-loaded.mp3")}, nullptr);
    ASSERT_EQ(service().count(), 2);
    EXPECT_EQ(vlbridge::infoGetFilename(*service().meta(1)), "b.mp3");
    // The vanished file keeps its row and file name, but with no fields.
    EXPECT_EQ(service().meta(1)->metaGetCount(), 0u);  // the engine cleared it before failing
    EXPECT_FALSE(vlbridge::metaGet(*service().meta(0), "TITLE").isEmpty());
    expectInvariants(service());
}

TEST_F(ModelTags, UnreadableFileStillGetsItsRow) {
    // A file named like an MP3 whose content cannot be read as audio still gets a row built from
    // its path.
    const QString file = copy("not-audio.mp3", "noise.mp3");
    service().loadFiles({file}, nullptr, false);
    ASSERT_EQ(service().count(), 1);
    const CVLMetaData meta = *service().meta(0);
    EXPECT_EQ(vlbridge::infoGet(meta, "filename_ext"), "noise.mp3");
    // The folder path ends in a slash.
    EXPECT_EQ(vlbridge::infoGet(meta, "folderpath"), path("") + "/");
    EXPECT_EQ(vlbridge::infoGet(meta, "path"), file);
}

TEST_F(ModelTags, ReloadCancelledAfterTheThirdFileKeepsWhatItRead) {
    QStringList files;
    // Six copies, named 0.mp3 to 5.mp3.
    for (int i = 0; i < 6; ++i)
        files.append(copy("mp3-id3v24.mp3", QStringLiteral("%1.mp3").arg(i)));
    service().loadFiles(files, nullptr, true);
    const QString originalTitle = vlbridge::metaGet(*service().meta(0), "TITLE");
    ASSERT_FALSE(originalTitle.isEmpty());
    // Each file now holds "re-read" as its title while the model still shows the original titles,
    // until a reload reads them.
    for (const QString& file : files) {
        CVLMetaData meta;
        vlbridge::metaSet(meta, "TITLE", "re-read");
        service().writeTags(file, 0, meta);
    }

    // Cancels when asked for the fourth time: three files are handed out.
    CancelAfter progress(3);
    // With a single loading thread the checks expect the first three files in list order to be the
    // ones read.
    service().setLoadThreadCount(1);
    const auto indexBefore = service().snapshot()->filePathsToModelIndexes;
    service().reloadFiles(files, &progress);
    // Exactly three files were reported as done before the cancel.
    EXPECT_EQ(progress.completedUnitCount(), 3);
    const QStringList titles = visibleValues("TITLE");
    EXPECT_EQ(titles.mid(0, 3), QStringList(3, "re-read"));
    EXPECT_EQ(titles.mid(3), QStringList(3, originalTitle));
    // The path-to-row index is unchanged: a cancelled reload adds or removes no rows.
    EXPECT_EQ(service().snapshot()->filePathsToModelIndexes, indexBefore);
    expectInvariants(service());
}

TEST_F(ModelTags, FifoNamedLikeAnAudioFileNeverBlocks) {
    const QString fifo = path("x.mp3");
    // A FIFO with owner read and write rights, named like an MP3.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString song = copy("mp3-id3v24.mp3", "y.mp3");

    // Run on another thread; should the call block, a writer opens the FIFO to release it.
    const auto promptly = [&](const std::function<void()>& call) {
        auto done = std::async(std::launch::async, call);
        if (done.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
            // Opening the FIFO for reading and writing gives an open blocked on it its other end,
            // so the call can return and the test ends instead of hanging.
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR);
            // The descriptor stays open until the call has finished, then is closed.
            done.wait();
            ::close(fd);
            ADD_FAILURE() << "blocked on the FIFO";
            return;
        }
        // Rethrows any exception the call threw, so its failures reach the test.
        done.get();
    };
    promptly([&] { service().loadFiles({fifo, song}, nullptr, false); });
    ASSERT_EQ(service().count(), 2);
    CVLMetaData meta = *service().meta(0);
    EXPECT_EQ(vlbridge::infoGetFilepath(meta), fifo);
    // The FIFO gets a row with its path, but no size and no fields.
    EXPECT_EQ(vlbridge::infoGet(meta, "file_size_bytes"), "");
    EXPECT_EQ(meta.metaGetCount(), 0u);
    EXPECT_FALSE(vlbridge::metaGet(*service().meta(1), "TITLE").isEmpty());

    promptly([&] {
        // Each tag call on the FIFO fails with not_supported; they and the reload run under the
        // same time limit.
        EXPECT_EQ(fileErrorOf([&] { service().readTags(fifo, 0, meta); }),
                  std::errc::not_supported);
        EXPECT_EQ(fileErrorOf([&] { service().writeTags(fifo, 0, meta); }),
                  std::errc::not_supported);
        EXPECT_EQ(fileErrorOf([&] { service().removeTags(fifo, 0); }), std::errc::not_supported);
        service().reloadFiles({fifo}, nullptr);
    });
    // A directory's path is refused with is_a_directory.
    EXPECT_EQ(fileErrorOf([&] { service().writeTags(path(""), 0, meta); }),
              std::errc::is_a_directory);
}
