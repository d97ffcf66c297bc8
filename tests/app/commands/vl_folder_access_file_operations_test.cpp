/*
 * Tests for renaming and copying files through folder access: a rename moves both the record
 * handed in and the model's row of that file, a taken target throws Exists and changes nothing,
 * and the folders a call makes are reported only after the file reached them. A folder that cannot
 * be reached throws VLFileBookmarkError naming the file, and logs one line to the "Default"
 * category. DefaultLogCapture swaps in a Qt message handler that keeps those lines in a static
 * list behind a mutex, and puts the earlier handler back when it is destroyed.
 */
#include "commands/vl_folder_access_file_operations.h"

#include <QtGlobal>
#include <mutex>

#include "app/commands/file_command_test_support.h"
#include "platform/vl_file_operations.h"

namespace {

using vlcommandtest::FileCommandTest;

// Collects the lines of the "Default" log while it lives.
class DefaultLogCapture {
public:
    // Clearing before installing drops lines kept by an earlier capture, so captured() holds only
    // what was logged while this object lived.
    DefaultLogCapture() {
        std::lock_guard lock(mutex());
        lines().clear();
        previous_ = qInstallMessageHandler(&DefaultLogCapture::handle);
    }
    ~DefaultLogCapture() { qInstallMessageHandler(previous_); }
    QStringList captured() const {
        std::lock_guard lock(mutex());
        return lines();
    }

private:
    // Messages of other categories are dropped here rather than passed to the earlier handler, so
    // they go unseen while a capture lives.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (QByteArray(context.category) != "app.velora.Velora.Default")
            return;
        std::lock_guard lock(mutex());
        lines().append(text);
    }
    // Function-local statics give every instance one mutex and one list, which the plain-function
    // handler can reach without an object.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    QtMessageHandler previous_ = nullptr;
};

using FolderAccessFileOperations = FileCommandTest;

TEST_F(FolderAccessFileOperations, AMoveUpdatesTheRecordAndATakenNameChangesNothing) {
    const QStringList files = loadTitled({"A", "B"});
    CVLMetaData first = *service().meta(0);
    renameFileWithFolderAccess(files[0], path("new/deeper/A.mp3"), first, service(), *bookmarks_);
    EXPECT_EQ(vlbridge::infoGetFilepath(first), path("new/deeper/A.mp3"));
    EXPECT_EQ(pathOfRow(0), path("new/deeper/A.mp3"));
    // The row is moved in place, not replaced by a different record.
    EXPECT_TRUE(isSameRecord(first, *service().meta(0)));

    CVLMetaData second = *service().meta(1);
    // The first rename already put a file at this target, so this one must throw Exists and leave
    // both the file and the record where they were.
    vlfileopstest::expectThrowsKind(VLFileOperationError::Kind::Exists, [&] {
        renameFileWithFolderAccess(files[1], path("new/deeper/A.mp3"), second, service(),
                                   *bookmarks_);
    });
    EXPECT_EQ(vlbridge::infoGetFilepath(second), files[1]);
    EXPECT_TRUE(existsAt(files[1]));
    vlmodeltest::expectInvariants(service());

    // A record the model does not hold (an older read of the file) follows its file all the
    // same, and so does the model's row of that file: it never names the path the file left.
    CVLMetaData loose;
    loose.copy(second);
    renameFileWithFolderAccess(files[1], path("B.mp3"), loose, service(), *bookmarks_);
    EXPECT_EQ(vlbridge::infoGetFilename(loose), "B.mp3");
    EXPECT_EQ(pathOfRow(1), path("B.mp3"));
    EXPECT_TRUE(isSameRecord(loose, *service().meta(1)));
}

// The folders a move or copy makes are handed to the caller once the file is in them; a move
// or copy that fails takes them back, so that nothing has changed.
TEST_F(FolderAccessFileOperations, FoldersMadeAreListedOnlyWhenTheFileGotThere) {
    const QStringList files = loadTitled({"A"});
    CVLMetaData meta = *service().meta(0);
    std::vector<VLMadeFolder> made;
    // Both calls fail on a missing source, so "new" must not exist afterwards and made must stay
    // empty.
    vlfileopstest::expectThrowsKind(VLFileOperationError::Kind::NotFound, [&] {
        renameFileWithFolderAccess(path("gone.mp3"), path("new/deeper/gone.mp3"), meta, service(),
                                   *bookmarks_, &made);
    });
    vlfileopstest::expectThrowsKind(VLFileOperationError::Kind::NotFound, [&] {
        copyFileWithFolderAccess(path("gone.mp3"), path("new/deeper/gone.mp3"), meta, *bookmarks_,
                                 &made);
    });
    EXPECT_FALSE(existsAt(path("new")));
    EXPECT_TRUE(made.empty());

    copyFileWithFolderAccess(files[0], path("copies/A.mp3"), meta, *bookmarks_, &made);
    renameFileWithFolderAccess(files[0], path("new/deeper/A.mp3"), meta, service(), *bookmarks_,
                               &made);
    QStringList paths;
    for (const VLMadeFolder& folder : made) paths.append(folder.path);
    // made gathers entries across calls: the copy's folder first, then the rename's folders,
    // parent before child.
    EXPECT_EQ(paths, (QStringList{path("copies"), path("new"), path("new/deeper")}));
}

TEST_F(FolderAccessFileOperations, AFolderWithoutAccessIsLoggedAndNamedInTheError) {
    const QStringList files = loadTitled({"A"});
    CVLMetaData meta = *service().meta(0);
    struct Case {
        QString source, target;
        const char* logged;
        QString named;
        bool copy;
    };
    // In each case the path under /Volumes/ is the side refused access; the log names its folder
    // as a file URL, while the error names the file itself.
    const Case cases[] = {
        {"/Volumes/a.mp3", files[0],
         "Cannot access action rename file source folder file:///Volumes/ via secure bookmark",
         "/Volumes/a.mp3", false},
        {files[0], "/Volumes/a.mp3",
         "Cannot access action rename file target folder file:///Volumes/ via secure bookmark",
         "/Volumes/a.mp3", false},
        {files[0], "/Volumes/a.mp3",
         "Cannot access copy file target folder file:///Volumes/ via secure bookmark",
         "/Volumes/a.mp3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        // A fresh capture for each case, so each one expects exactly one logged line.
        const DefaultLogCapture log;
        try {
            if (c.copy)
                copyFileWithFolderAccess(c.source, c.target, meta, *bookmarks_);
            else
                renameFileWithFolderAccess(c.source, c.target, meta, service(), *bookmarks_);
            ADD_FAILURE() << "no error";
        } catch (const VLFileBookmarkError& error) {
            EXPECT_EQ(error.errorDescription(),
                      QStringLiteral("Cannot access file \"%1\" via secure bookmark").arg(c.named));
        }
        EXPECT_EQ(log.captured(), QStringList{c.logged});
        // A refused rename or copy leaves the source file where it was.
        EXPECT_TRUE(existsAt(files[0]));
    }
}

}  // namespace
