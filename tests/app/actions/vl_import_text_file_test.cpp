// Import text file on records of files in a temporary folder, with a recording environment.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>

#include "actions/vl_action_environment.h"
#include "actions/vl_actions.h"
#include "app/actions/action_record_support.h"
#include "app/commands/command_test_support.h"
#include "bridge/cvl_metadata.h"
#include "support/temp_folder.h"

namespace {

using actiontest::Values;
using actiontest::values;
using velora_test::temp_folder;

// Grants or refuses every folder and notes what it was asked and told.
class RecordingEnvironment : public VLActionEnvironment {
public:
    // When set, every request is refused and nothing is recorded. This lets a test check that a
    // refused folder is never stopped.
    bool refuse = false;
    // Local paths in the order they were granted. stoppedFolders collects the paths handed back,
    // so comparing the two lists shows whether each grant was released.
    std::vector<QString> startedFolders;
    std::vector<QString> stoppedFolders;
    // Descriptions passed to reportError, the only errors meant for the user.
    std::vector<QString> reported;

    CVLMetaDataStore& payloadStore() override { return store_; }
    // Grants access by returning the same URL it was given.
    std::optional<QUrl> startFolderAccess(const QUrl& folder, VLFileBookmarkAccessIntent) override {
        if (refuse)
            return std::nullopt;
        startedFolders.push_back(folder.toLocalFile());
        return folder;
    }
    void stopFolderAccess(const QUrl& url) override { stoppedFolders.push_back(url.toLocalFile()); }
    void reportError(const VLError& error) override {
        reported.push_back(error.localizedDescription);
    }

private:
    // Store handed out by payloadStore; the tests read nothing from it.
    CVLMetaDataStore store_;
};

// A record of `name` (no file needed on disk) in the folder, with TITLE and LYRICS.
CVLMetaData recordIn(const std::string& folder, const std::string& name = "song.mp3") {
    CVLMetaData meta;
    meta.infoSetFolderpath(folder);
    meta.infoSetFilename(name);
    meta.metaAdd("TITLE", "First");
    meta.metaAdd("LYRICS", "old");
    return meta;
}

// The update count and the LYRICS values after one run.
struct Imported {
    quint64 tagCount = 0;
    Values lyrics;
};

// The default field is lower-case "lyrics" while the result reads LYRICS, so the tests rely on
// field names matching without regard to case. Each call makes a fresh context that claims one
// file at index zero, so tagUpdateCount covers that run only.
Imported importText(CVLMetaData& meta, const QString& format, RecordingEnvironment& environment,
                    const QString& field = "lyrics") {
    VLActionImportTextFile action;
    action.field = field;
    action.format = format;
    VLActionExecutionContext context{.currentItemIndex = 0, .totalFilesCount = 1};
    context.environment = &environment;
    action.apply(meta, context);
    return {context.tagUpdateCount, values(meta, "LYRICS")};
}

// Looks for the text in any captured log message, whatever its type.
bool logHolds(const QString& part) {
    for (const auto& [type, text] : vlcommandtest::DefaultLogCapture::taken()) {
        if (text.contains(part))
            return true;
    }
    return false;
}

TEST(VLActionImportTextFile, FindsTheTextFileLiterallyOrByFormat) {
    temp_folder root;
    QDir(QString::fromStdString(root.path())).mkpath("album");
    const std::string album = root.path() + "/album";
    velora_test::write_whole_file(album + "/lyrics.txt", "la la\nla\n");
    velora_test::write_whole_file(album + "/100% pure.txt", "pure");
    velora_test::write_whole_file(album + "/First.txt", "first's own");
    velora_test::write_whole_file(root.path() + "/notes.txt", "above");
    // The raw string puts two backslashes between the pieces on disk. The multi.txt case expects
    // the import to split the text there into three values.
    velora_test::write_whole_file(album + "/multi.txt", R"(one\\two\\three)");

    struct Case {
        const char* format;
        Values lyrics;
    };
    const Case cases[] = {
        // Line breaks inside and at the end stay.
        {"lyrics.txt", {"la la\nla\n"}},
        // Percent signs in a name that exists are not a format.
        {"100% pure.txt", {"pure"}},
        {"%title%.txt", {"first's own"}},
        {"../notes.txt", {"above"}},
        {"multi.txt", {"one", "two", "three"}},
    };
    // Relative names resolve against the record's folder: "%title%.txt" becomes First.txt, and
    // "../notes.txt" reaches the root. Each run must grant exactly one folder and release that
    // same folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        RecordingEnvironment environment;
        CVLMetaData meta = recordIn(album);
        const Imported run = importText(meta, c.format, environment);
        EXPECT_EQ(run.tagCount, 1u);
        EXPECT_EQ(run.lyrics, c.lyrics);
        ASSERT_EQ(environment.startedFolders.size(), 1u);
        EXPECT_EQ(environment.stoppedFolders, environment.startedFolders);
        EXPECT_TRUE(environment.reported.empty());
    }
    // An absolute path stands as written.
    RecordingEnvironment environment;
    CVLMetaData meta = recordIn(album);
    EXPECT_EQ(
        importText(meta, QString::fromStdString(root.path() + "/notes.txt"), environment).lyrics,
        Values{"above"});
    // Access is asked for the folder that holds the text file, here the root, not the record's
    // album folder.
    EXPECT_EQ(environment.startedFolders,
              std::vector<QString>{QString::fromStdString(root.path())});
}

TEST(VLActionImportTextFile, EachFileFindsItsOwnTextFile) {
    temp_folder folder;
    folder.place("First.txt", "one");
    folder.place("Second.txt", "two");
    // The format is filled per record, so the same "%title%.txt" reads a different file for each
    // title.
    for (const auto& [title, text] : {std::pair{"First", "one"}, std::pair{"Second", "two"}}) {
        RecordingEnvironment environment;
        CVLMetaData meta = recordIn(folder.path());
        meta.metaSet("TITLE", title);
        EXPECT_EQ(importText(meta, "%title%.txt", environment).lyrics, Values{text});
    }
}

TEST(VLActionImportTextFile, EqualOrEmptyContent) {
    temp_folder folder;
    // Split at the doubled backslash, this text gives the values a and b.
    folder.place("same.txt", R"(a\\b)");
    folder.place("empty.txt", "");
    RecordingEnvironment environment;

    CVLMetaData meta = recordIn(folder.path());
    meta.metaSet("LYRICS", "a");
    meta.metaAdd("LYRICS", "b");
    // The file's values equal the ones already there, so nothing is written and no update counts.
    EXPECT_EQ(importText(meta, "same.txt", environment).tagCount, 0u);
    EXPECT_EQ(values(meta, "LYRICS"), (Values{"a", "b"}));

    // An empty file removes the field, and counts only when there was one.
    const Imported removed = importText(meta, "empty.txt", environment);
    EXPECT_EQ(removed.tagCount, 1u);
    EXPECT_EQ(removed.lyrics, Values{});
    // After the first empty import no LYRICS field is left, so the second one counts nothing.
    EXPECT_EQ(importText(meta, "empty.txt", environment).tagCount, 0u);
}

TEST(VLActionImportTextFile, FilesThatCannotBeReadAreLoggedAndChangeNothing) {
    temp_folder folder;
    // One byte over the limit must be refused. limit.txt, at exactly the limit, is read at the end
    // of the test.
    folder.place("big.txt", std::string(VLActionImportTextFile::kMaxTextBytes + 1, 'x'));
    folder.place("limit.txt", std::string(VLActionImportTextFile::kMaxTextBytes, 'y'));
    // A NUL byte between letters; like the other cases this file must be refused and logged.
    folder.place("binary.txt", std::string("a\0b", 3));
    // A named pipe and a folder with a .txt name are not regular files, so reading them must be
    // refused and logged.
    ASSERT_EQ(::mkfifo(folder.file("pipe.txt").c_str(), 0600), 0);
    QDir(QString::fromStdString(folder.path())).mkpath("dir.txt");

    struct Case {
        const char* format;
        const char* logged;
    };
    // Each case names text the log must hold. A missing file's message shows the name after the
    // format is filled in ("First-missing.txt"), and a broken format is logged as invalid syntax.
    const Case cases[] = {
        {"missing.txt", "does not exist."},
        {"%title%-missing.txt", "First-missing.txt does not exist."},
        {"big.txt", "big.txt"},
        {"binary.txt", "binary.txt"},
        {"pipe.txt", "pipe.txt"},
        {"dir.txt", "dir.txt"},
        {"$upper(", "Invalid syntax"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Each case opens its own capture, so logHolds sees only that run's messages.
        vlcommandtest::DefaultLogCapture log;
        RecordingEnvironment environment;
        CVLMetaData meta = recordIn(folder.path());
        const Imported run = importText(meta, c.format, environment);
        EXPECT_EQ(run.tagCount, 0u);
        EXPECT_EQ(run.lyrics, Values{"old"});
        EXPECT_TRUE(logHolds(c.logged));
        // Only a refused access is shown to the user.
        EXPECT_TRUE(environment.reported.empty());
    }
    // A file of exactly the limit is read.
    RecordingEnvironment environment;
    CVLMetaData meta = recordIn(folder.path());
    EXPECT_EQ(importText(meta, "limit.txt", environment).tagCount, 1u);
}

TEST(VLActionImportTextFile, APathHoldingNulNamesNoFile) {
    temp_folder folder;
    folder.place("a", "text");
    RecordingEnvironment environment;
    CVLMetaData meta = recordIn(folder.path());
    // The name is "a", a NUL character, then "b". It must not be cut at the NUL to open the
    // existing file "a".
    EXPECT_EQ(importText(meta, QString("a") + QChar(u'\0') + "b", environment).tagCount, 0u);
    EXPECT_EQ(values(meta, "LYRICS"), Values{"old"});
}

TEST(VLActionImportTextFile, RefusedFolderAccessIsShownAndChangesNothing) {
    temp_folder folder;
    folder.place("lyrics.txt", "new");
    RecordingEnvironment environment;
    environment.refuse = true;
    CVLMetaData meta = recordIn(folder.path());
    const Imported run = importText(meta, "lyrics.txt", environment);
    EXPECT_EQ(run.tagCount, 0u);
    EXPECT_EQ(run.lyrics, Values{"old"});
    // Exactly one message reaches the user, and it names the refused folder.
    ASSERT_EQ(environment.reported.size(), 1u);
    EXPECT_TRUE(environment.reported[0].contains(QString::fromStdString(folder.path())))
        << environment.reported[0].toStdString();
    EXPECT_TRUE(environment.stoppedFolders.empty());
}

TEST(VLActionImportTextFile, ARecordWithoutPathOrFieldDoesNothing) {
    temp_folder folder;
    folder.place("lyrics.txt", "new");
    RecordingEnvironment environment;
    // A record without folder or file name does nothing, even when the format is an absolute path
    // to an existing file.
    CVLMetaData noPath;
    EXPECT_EQ(
        importText(noPath, QString::fromStdString(folder.file("lyrics.txt")), environment).tagCount,
        0u);
    CVLMetaData meta = recordIn(folder.path());
    // An empty field name does nothing either. Neither run asks for folder access.
    EXPECT_EQ(importText(meta, "lyrics.txt", environment, "").tagCount, 0u);
    EXPECT_TRUE(environment.startedFolders.empty());
}

}  // namespace
