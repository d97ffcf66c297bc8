// The entries of the Tag Sources menus over a temporary tag-sources folder: built-in sources,
// user source files grouped by "#", settings definitions, the open-folder entry, the log line of
// a file that cannot be loaded, and the entry of the source used last.
#include "tagsources/vl_tag_sources_menu.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "settings/preferences.h"
#include "settings/preferences_keys.h"

// Category handed to the menu functions so their error lines carry it and capture() can tell them
// from other output.
Q_LOGGING_CATEGORY(tagSourcesMenuTestLog, "velora.test.tagSourcesMenu")

namespace {

// Shared by capture() and the tests; SetUp empties it so each test counts only its own lines.
QStringList capturedLines;

// Keeps only critical messages of the test category; while installed, every other message is
// dropped rather than passed on.
void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtCriticalMsg && QByteArray(context.category) == "velora.test.tagSourcesMenu")
        capturedLines.append(message);
}

// Parent folders are made first so nested names such as "Extra/Beta.src" can be written directly.
void write(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The menu as lines: "-" a separator, "[title]" a group (its children indented), "title =>
// object" an entry.
void describe(const QList<VLTagSourcesMenuItem>& items, const QString& indent, QStringList& out) {
    for (const VLTagSourcesMenuItem& item : items) {
        switch (item.kind) {
        case VLTagSourcesMenuItem::Kind::separator:
            out.append(indent + u'-');
            break;
        case VLTagSourcesMenuItem::Kind::group:
            out.append(indent + u'[' + item.title + u']');
            describe(item.children, indent + QStringLiteral("  "), out);
            break;
        case VLTagSourcesMenuItem::Kind::settings:
            out.append(indent + item.title + QStringLiteral(" => settings ") +
                       item.representedObject.toString());
            break;
        // Built-in entries hold a VLWebSourceType and print its type name, such as "discogs";
        // other entries print their object as text, the relative path for user files and nothing
        // for entries with an empty object.
        default: {
            const QVariant& object = item.representedObject;
            const QString target =
                object.metaType() == QMetaType::fromType<VLWebSourceType>()
                    ? webSourceTypeName(object.value<VLWebSourceType>())
                    : object.toString();
            out.append(indent + item.title + QStringLiteral(" => ") + target);
        }
        }
    }
}

QStringList describe(const QList<VLTagSourcesMenuItem>& items) {
    QStringList out;
    describe(items, QString(), out);
    return out;
}

// Built-in entries in menu order; every listing below starts with them.
const QStringList builtIns{
    "Discogs => discogs",
    "Discogs Artist + Album => discogsArtistAlbum",
    "Discogs Artist + Title => discogsArtistTitle",
    "Discogs Release ID => discogsRelease",
    "MusicBrainz => musicbrainz",
};

class TagSourcesMenuTest : public testing::Test {
protected:
    // The handler is swapped per test and the previous one restored in TearDown, so later tests
    // log normally.
    void SetUp() override {
        capturedLines.clear();
        previous_ = qInstallMessageHandler(capture);
    }
    void TearDown() override { qInstallMessageHandler(previous_); }

    QTemporaryDir temp;
    // The trailing slash lets paths be built by plain concatenation, as in folder + "b.src".
    QString folder = temp.filePath(QStringLiteral("Sources/"));
    // Preferences live in the temporary folder, so last-used values written by tests vanish with
    // it.
    Preferences preferences{temp.filePath(QStringLiteral("Velora.ini"))};
    QtMessageHandler previous_ = nullptr;
};

// The display form drops the "&" before "Discogs" but keeps the one standing alone in "Rock &
// Roll". An entry title loses the ".src" ending and everything up to the first "#" ("G#A#b.x.src"
// gives "A#b.x"), and a name without ".src" stays as is; the group is the text before the first
// "#", and there is none without one.
TEST_F(TagSourcesMenuTest, DisplayFormsAndGroups) {
    EXPECT_EQ(tagSourceDisplayForm(QStringLiteral("&Discogs")), QStringLiteral("Discogs"));
    EXPECT_EQ(tagSourceDisplayForm(QStringLiteral("Rock & Roll")), QStringLiteral("Rock & Roll"));
    EXPECT_EQ(tagSourceEntryTitle(QStringLiteral("Extra/Beta.src")), QStringLiteral("Extra/Beta"));
    EXPECT_EQ(tagSourceEntryTitle(QStringLiteral("G#A#b.x.src")), QStringLiteral("A#b.x"));
    EXPECT_EQ(tagSourceEntryTitle(QStringLiteral("v1.2/Plain")), QStringLiteral("v1.2/Plain"));
    EXPECT_EQ(tagSourceGroup(QStringLiteral("G#A#b.src")), QStringLiteral("G"));
    EXPECT_FALSE(tagSourceGroup(QStringLiteral("Extra/Beta.src")));
}

// Without a folder there is no open-folder entry, while a folder that does not exist yet still
// gets one; a settings definition alone adds no group or entry.
TEST_F(TagSourcesMenuTest, WithoutFolderOrSourceFilesOnlyBuiltInsAndTheFolderEntry) {
    // The Discogs form needs no folder.
    EXPECT_EQ(describe(tagSourceMenuItems(std::nullopt, tagSourcesMenuTestLog())),
              builtIns + QStringList({"-", "Discogs Settings... => "}));
    // A missing folder, and one holding settings definitions but no source file.
    QStringList expected = builtIns;
    expected << "-"
             << "Open Tag Sources Folder => "
             << "Discogs Settings... => ";
    EXPECT_EQ(describe(tagSourceMenuItems(folder, tagSourcesMenuTestLog())), expected);
    write(folder + "Alone.settings", "{}");
    EXPECT_EQ(describe(tagSourceMenuItems(folder, tagSourcesMenuTestLog())), expected);
}

// Only files ending in lower-case ".src" become sources, so notes.txt, Upper.SRC and the folder
// named Folder.src are left out. Sources sort by path in character order, so "&Discogs#..." comes
// first and "Zeta" precedes "b"; each group lists its sources, a separator and its settings, and a
// group holding only settings ("Other") follows the ungrouped sources. Ungrouped settings come
// after a separator, then the open-folder and Discogs settings entries.
TEST_F(TagSourcesMenuTest, SourcesSortedAndGroupedThenSettingsThenFolder) {
    write(folder + "b.src", "[name]=b\n");
    write(folder + "Zeta.src", "[name]=Zeta\n");
    write(folder + "&Discogs#Search.src", "[name]=S\n");
    write(folder + "&Discogs#Alpha.src", "[name]=A\n");
    write(folder + "Extra/Beta.src", "[name]=Beta\n");
    write(folder + "Rock & Roll.src", "[name]=R\n");
    write(folder + "Other#Opts.settings", "{}");
    write(folder + "&Discogs#Keys.settings", "{}");
    write(folder + "Root.settings", "{}");
    write(folder + "notes.txt", "");
    write(folder + "Upper.SRC", "[name]=U\n");
    ASSERT_TRUE(QDir().mkpath(folder + "Folder.src"));
    // Fails while loading: its include leaves the folder before the name is read.
    write(folder + "Broken.src", "[include]=../../outside.src\n[name]=Broken\n");

    QStringList expected = builtIns;
    expected << "-"
             << "[Discogs]"
             << "  Alpha => &Discogs#Alpha.src"
             << "  Search => &Discogs#Search.src"
             << "  -"
             << "  Keys => settings &Discogs#Keys.settings"
             << "Extra/Beta => Extra/Beta.src"
             << "Rock & Roll => Rock & Roll.src"
             << "Zeta => Zeta.src"
             << "b => b.src"
             << "[Other]"
             << "  -"
             << "  Opts => settings Other#Opts.settings"
             << "-"
             << "Root => settings Root.settings"
             << "-"
             << "Open Tag Sources Folder => "
             << "Discogs Settings... => ";
    EXPECT_EQ(describe(tagSourceMenuItems(folder, tagSourcesMenuTestLog())), expected);
    // Broken.src is left out of the menu and reported in exactly one critical line that gives its
    // file URL.
    ASSERT_EQ(capturedLines.size(), 1);
    EXPECT_TRUE(capturedLines[0].startsWith(
        QStringLiteral("Error reading custom tag source for menu from file://")))
        << capturedLines[0].toStdString();
    EXPECT_TRUE(capturedLines[0].contains(QStringLiteral("Broken.src: ")));
}

// Loop points at Real and Real/Back points back at the top folder, forming a cycle; the walk lists
// the real file once and nothing reached through either link, so it ends.
TEST_F(TagSourcesMenuTest, LinkedFoldersAreNotFollowed) {
    write(folder + "Real/In.src", "[name]=In\n");
    ASSERT_TRUE(QFile::link(folder + "Real", folder + "Loop"));
    ASSERT_TRUE(QFile::link(folder, folder + "Real/Back"));
    const QStringList lines = describe(tagSourceMenuItems(folder, tagSourcesMenuTestLog()));
    EXPECT_TRUE(lines.contains("Real/In => Real/In.src"));
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("Loop")));
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("Back")));
}

TEST_F(TagSourcesMenuTest, LastUsedEntry) {
    const auto lastUsed = [&] {
        const auto item = lastUsedTagSourceItem(preferences, folder, tagSourcesMenuTestLog());
        return item ? describe({*item}).join(u'\n') : QStringLiteral("<none>");
    };
    EXPECT_EQ(lastUsed(), "<none>");
    // Text, zero, the out-of-range 7 and the fraction "2.5" stored as strings all give no item.
    for (const char* bad : {"abc", "0", "7", "2.5"}) {
        preferences.setValue(vlprefkey::tagSourcesLastUsed, QString::fromLatin1(bad));
        EXPECT_EQ(lastUsed(), "<none>") << bad;
    }
    // Stored as a number, 5 picks MusicBrainz, the fifth built-in.
    preferences.setValue(vlprefkey::tagSourcesLastUsed, 5);
    EXPECT_EQ(lastUsed(), "MusicBrainz => musicbrainz");

    // Value 6 uses the path kept under tagSourcesLastUsedCustom: no item without a path, no item
    // and one logged line while the file is absent, and its entry once the file exists.
    preferences.setValue(vlprefkey::tagSourcesLastUsed, 6);
    EXPECT_EQ(lastUsed(), "<none>");  // no path stored
    preferences.setValue(vlprefkey::tagSourcesLastUsedCustom, "&Mine#Fast.src");
    EXPECT_EQ(lastUsed(), "<none>");  // the file cannot be loaded
    ASSERT_EQ(capturedLines.size(), 1);
    EXPECT_TRUE(capturedLines[0].startsWith(
        "Error reading custom tag source for last used item from file://"));
    write(folder + "&Mine#Fast.src", "[name]=Fast\n");
    EXPECT_EQ(lastUsed(), "Fast => &Mine#Fast.src");
    // Without a folder there is no item, even with a stored path and an existing file.
    EXPECT_FALSE(lastUsedTagSourceItem(preferences, std::nullopt, tagSourcesMenuTestLog()));
}

}  // namespace
