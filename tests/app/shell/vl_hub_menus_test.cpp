/*
 * Checks the free functions behind menu commands: which commands write typed text first, which are
 * enabled for a given VLHubValidationState, the Sort By menu built from Preferences, and
 * pasteboardFileURLs, which turns clipboard text or a URI list into file URLs. Each validation
 * test builds its state by hand and flips one field at a time. The menu and clipboard tests keep
 * their preferences in a temporary folder.
 */
#include "shell/vl_hub_menus.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include "platform/vl_file_bookmark_service.h"
#include "settings/preferences.h"
#include "shell/vl_pasteboard_probe.h"

namespace {

// Typed text is written first unless a command is named as leaving it: a command added later
// without a thought for it writes it too.
TEST(HubValidation, EveryCommandButUndoRedoAndTheNamedOnesWritesTypedTextFirst) {
    for (const char* writes :
         {"copy:", "export:", "playlist:", "sortByMenu:", "undoableNew:", "showPreferences:",
          "reloadTags:", "selectAll:", "openDefault:", "toggleSidebar:"})
        EXPECT_TRUE(writesTypedTextFirst(writes)) << writes;
    for (const char* stays :
         {"saveDocument:", "forceSave:", "openDocument:", "reload:", "terminate:", "goToFileList:",
          "goToTagPanel:", "showHelp:", "showInFinder:", "orderFrontStandardAboutPanel:"})
        EXPECT_FALSE(writesTypedTextFirst(stays)) << stays;
    // Undo and redo are the only ones here that isTypingUndoCommand accepts; copy is checked to be
    // refused.
    for (const char* typing : {"undo:", "redo:"}) {
        EXPECT_FALSE(writesTypedTextFirst(typing)) << typing;
        EXPECT_TRUE(isTypingUndoCommand(typing)) << typing;
    }
    EXPECT_FALSE(isTypingUndoCommand("copy:"));
}

TEST(HubValidation, CommandTable) {
    VLHubValidationState empty;
    VLHubValidationState selected;
    selected.hasSelection = true;
    // Each of these is off with a default state and on once anything is selected.
    for (const char* selector :
         {"extendedTags:", "removeFile:", "deleteFile:", "removeTags:", "forceSave:",
          "convertTagToFilename:", "convertFilenameToTag:", "convertTagToTag:",
          "convertTextFileToTag:", "assignTrackNumbers:", "actionsQuick:", "runActionGroupMenu:",
          "tagSources:", "playlist:", "export:", "copy:", "cut:", "copyFileTo:", "moveFileTo:"}) {
        EXPECT_FALSE(isHubCommandEnabled(selector, empty)) << selector;
        EXPECT_TRUE(isHubCommandEnabled(selector, selected)) << selector;
    }
    // Enabled even with nothing selected, the empty selector included.
    for (const char* always : {"", "openDocument:", "actions:", "sortByMenu:", "toggleSidebar:",
                               "goToFileList:", "helpOpenURL:"})
        EXPECT_TRUE(isHubCommandEnabled(always, empty)) << always;

    VLHubValidationState state;
    // Reload needs watchers.
    EXPECT_FALSE(isHubCommandEnabled("reload:", state));
    state.hasWatchers = true;
    EXPECT_TRUE(isHubCommandEnabled("reload:", state));
    // A filter that matches nothing leaves no rows to read again.
    EXPECT_FALSE(isHubCommandEnabled("reloadTags:", state));
    state.visibleRowCount = 1;
    EXPECT_TRUE(isHubCommandEnabled("reloadTags:", state));

    state.hasFileList = true;
    state.tableRowCount = 3;
    // Previous is off with no selected row (-1) and on the first row (0), and on at row 2.
    for (qsizetype row : {-1, 0}) {
        state.selectedRow = row;
        EXPECT_FALSE(isHubCommandEnabled("selectPrevious:", state)) << row;
    }
    state.selectedRow = 2;
    EXPECT_TRUE(isHubCommandEnabled("selectPrevious:", state));
    // Next needs both a possible next file and the file list.
    state.canSelectNextFile = true;
    EXPECT_TRUE(isHubCommandEnabled("selectNext:", state));
    state.hasFileList = false;
    EXPECT_FALSE(isHubCommandEnabled("selectNext:", state));

    // Save follows what was typed (the panel's unsaved edits, an open cell editor's text), not
    // the selection.
    state.hasTagPanel = true;
    EXPECT_FALSE(isHubCommandEnabled("saveDocument:", state));
    state.tagPanelIsDirty = true;
    EXPECT_TRUE(isHubCommandEnabled("saveDocument:", state));
    state.tagPanelIsDirty = false;
    state.cellEditorHoldsText = true;
    EXPECT_TRUE(isHubCommandEnabled("saveDocument:", state));

    // The argument and the title's verb run opposite: true gives Show.
    EXPECT_EQ(toggleSidebarTitle(true), "Show Tag Panel");
    EXPECT_EQ(toggleSidebarTitle(false), "Hide Tag Panel");
}

TEST(HubValidation, PasteAsksTheClipboardOrTheHeldCopies) {
    int probes = 0;
    VLHubValidationState state;
    state.clipboardHoldsFiles = [&] {
        ++probes;
        return false;
    };
    EXPECT_FALSE(isHubCommandEnabled("paste:", state));
    // With the clipboard holding no files, held copies enable paste only together with a
    // selection.
    state.internalPasteboardCount = 1;
    EXPECT_FALSE(isHubCommandEnabled("paste:", state));
    state.hasSelection = true;
    EXPECT_TRUE(isHubCommandEnabled("paste:", state));
    state.hasSelection = false;
    state.clipboardHoldsFiles = [] { return true; };
    // Files on the clipboard alone enable paste; the probe count shows the clipboard was asked at
    // least once.
    EXPECT_TRUE(isHubCommandEnabled("paste:", state));
    EXPECT_GE(probes, 1);
    // Copy still needs a selection.
    EXPECT_FALSE(isHubCommandEnabled("copy:", state));
}

class SortByMenu : public ::testing::Test {
protected:
    QTemporaryDir folder_;
    // Preferences use a fresh ini path in the temporary folder, so defaults apply.
    Preferences preferences_{folder_.filePath("Velora.ini")};
};

TEST_F(SortByMenu, ActiveColumnsWithTheStoredKeyChecked) {
    const QList<VLFileViewColumnConfig> defaults = Preferences::defaultColumns();
    QList<VLSortByItem> items = sortByMenuItems(preferences_);
    qsizetype active = 0;
    for (const VLFileViewColumnConfig& column : defaults) active += column.isActive ? 1 : 0;
    // One item per active column, then a separator and the Randomize item.
    ASSERT_EQ(items.size(), active + 2);
    // The registered default sort key checks the columns that sort by it.
    const std::optional<QString> current = preferences_.fileListSortDescriptor().key;
    for (const VLSortByItem& item : items) {
        // An item is checked exactly when its column sorts by the stored key; the separator and
        // Randomize have no column and stay unchecked.
        EXPECT_EQ(item.checked, item.column && sortKey(*item.column) == current)
            << qPrintable(item.title);
    }
    EXPECT_EQ(items[active].kind, VLSortByItem::Kind::separator);
    EXPECT_EQ(items.last().kind, VLSortByItem::Kind::randomize);
    EXPECT_EQ(items.last().title, "Randomize");
    EXPECT_EQ(items.last().tag, 1);

    QList<VLFileViewColumnConfig> columns;
    // Title and Name share the %title% template with an empty sort expression, Track sorts by its
    // own expression, and Hidden is inactive and gets no item.
    columns.append({"Title", "%title%", "TITLE", "", false, 100, true});
    columns.append({"Name", "%title%", "", "", false, 100, true});
    columns.append({"Track", "%track%", "TRACK", "$num(%track%,3)", true, 50, true});
    columns.append({"Hidden", "%title%", "", "", false, 50, false});
    preferences_.saveColumns(columns);
    preferences_.setFileListSortDescriptor({QStringLiteral("%title%"), true});
    items = sortByMenuItems(preferences_);
    // Three active columns plus the separator and Randomize.
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0].title, "Title");
    EXPECT_TRUE(items[0].checked);
    // With an empty sort expression a column's key is its template, so the stored %title% checks
    // both Title and Name.
    EXPECT_TRUE(items[1].checked);
    EXPECT_FALSE(items[2].checked);
    EXPECT_EQ(items[2].column->sortBy, "$num(%track%,3)");
    EXPECT_EQ(items[0].tag, 0);

    preferences_.setFileListSortDescriptor({QStringLiteral("$num(%track%,3)"), false});
    items = sortByMenuItems(preferences_);
    EXPECT_FALSE(items[0].checked);
    // Track is checked by its sort expression, not by its %track% template.
    EXPECT_TRUE(items[2].checked);
    EXPECT_FALSE(items.last().checked);
}

class PasteboardProbe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        QDir(folder_.path()).mkpath("Album");
        for (const char* name : {"song.flac", "notes.txt", "list.m3u"}) {
            QFile file(folder_.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    QString at(const QString& name) const { return folder_.filePath(name); }
    // Puts the text as the only format in a fresh QMimeData.
    VLPasteboardFiles probeText(const QString& text, bool checkOnly) {
        QMimeData data;
        data.setText(text);
        return pasteboardFileURLs(&data, checkOnly, bookmarks_);
    }

    QTemporaryDir folder_;
    Preferences preferences_{folder_.filePath("Velora.ini")};
    VLFileBookmarkService bookmarks_{preferences_};
};

TEST_F(PasteboardProbe, TextOfPaths) {
    const QString text = at("song.flac") + "\r\n\r\n" + at("notes.txt") + "\n" + at("Album") +
                         "\n" + at("list.m3u") + "\n";
    // Blank lines and CRLF ends are skipped; notes.txt is dropped, the folder gains a trailing
    // slash, and the list file is kept, all in line order.
    const VLPasteboardFiles found = probeText(text, false);
    EXPECT_TRUE(found.holdsFileReferences);
    EXPECT_EQ(found.urls, (QList<QUrl>{QUrl::fromLocalFile(at("song.flac")),
                                       QUrl::fromLocalFile(at("Album") + "/"),
                                       QUrl::fromLocalFile(at("list.m3u"))}));
    // Check-only answers whether references exist without building the URL list.
    EXPECT_TRUE(probeText(text, true).holdsFileReferences);
    EXPECT_TRUE(probeText(text, true).urls.isEmpty());

    // A bare name is no path; a later word ends the probe unless check-only stopped before it.
    EXPECT_FALSE(probeText("song.flac", true).holdsFileReferences);
    const QString thenWord = at("song.flac") + "\nword";
    EXPECT_FALSE(probeText(thenWord, false).holdsFileReferences);
    EXPECT_TRUE(probeText(thenWord, true).holdsFileReferences);

    // Paths of unsupported files count as references; nothing of them is pasteable.
    const VLPasteboardFiles text_only = probeText(at("notes.txt"), false);
    EXPECT_TRUE(text_only.holdsFileReferences);
    EXPECT_TRUE(text_only.urls.isEmpty());
    EXPECT_TRUE(probeText(at("notes.txt"), true).holdsFileReferences);
}

TEST_F(PasteboardProbe, HomeRelativeLines) {
    const QString saved = qEnvironmentVariable("HOME");
    qputenv("HOME", folder_.path().toUtf8());
    // ~ alone and ~/ expand to HOME; the ~nobody form adds nothing.
    const VLPasteboardFiles found = probeText("~/song.flac\n~\n~nobody/x.mp3", false);
    // HOME is restored before any check can fail.
    qputenv("HOME", saved.toUtf8());
    EXPECT_TRUE(found.holdsFileReferences);
    EXPECT_EQ(found.urls, (QList<QUrl>{QUrl::fromLocalFile(at("song.flac")),
                                       QUrl::fromLocalFile(folder_.path() + "/")}));
}

TEST_F(PasteboardProbe, URIListsCountOnlyLocalFileURLs) {
    QMimeData data;
    data.setData("text/uri-list",
                 QUrl::fromLocalFile(at("song.flac")).toEncoded() + "\r\n# comment\r\n" +
                     "file://localhost" + QUrl::toPercentEncoding(at("list.m3u"), "/") + "\r\n" +
                     "file://otherhost" + QUrl::toPercentEncoding(at("Album"), "/") + "\r\n" +
                     "https://example.org/a.mp3\r\n" +
                     QUrl::fromLocalFile(at("notes.txt")).toEncoded() + "\r\n");
    // The text names Album, yet Album is absent from the result: the URI list is read instead of
    // the text.
    data.setText(at("Album"));
    const VLPasteboardFiles found = pasteboardFileURLs(&data, false, bookmarks_);
    EXPECT_TRUE(found.holdsFileReferences);
    // Only host-less and localhost file URLs count; the other host, the https URL, the comment
    // line and the unsupported notes.txt add nothing.
    EXPECT_EQ(found.urls, (QList<QUrl>{QUrl::fromLocalFile(at("song.flac")),
                                       QUrl::fromLocalFile(at("list.m3u"))}));

    // Relative file URLs name no file, whatever the working folder holds.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder_.path()));
    QMimeData relative;
    relative.setData("text/uri-list", "file:song.flac\r\nfile:.\r\nfile:Album\r\n");
    const VLPasteboardFiles relativeFound = pasteboardFileURLs(&relative, false, bookmarks_);
    // The working folder is restored before the check.
    QDir::setCurrent(saved);
    EXPECT_TRUE(relativeFound.urls.isEmpty());

    QMimeData none;
    EXPECT_FALSE(pasteboardFileURLs(&none, true, bookmarks_).holdsFileReferences);
    // Empty data and a null pointer both hold no references.
    EXPECT_FALSE(pasteboardFileURLs(nullptr, false, bookmarks_).holdsFileReferences);
}

}  // namespace
