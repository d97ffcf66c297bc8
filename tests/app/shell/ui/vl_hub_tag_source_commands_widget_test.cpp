// The hub's tag-source commands offscreen over a temporary tag-sources folder, with the windows
// scripted: the Tag Sources menus and Ctrl+I, which source "tagSources:" runs, the version and
// load-error alerts, Save and Merge written to fixture copies and undone, the settings command
// and the folder entry.
#include "shell/ui/vl_hub_tag_source_commands.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include "app/commands/command_test_support.h"
#include "app/model/model_test_support.h"
#include "app/shell/shell_test_support.h"
#include "base/vl_bridge_qt.h"
#include "filelist/ui/vl_file_view_controller.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_presenter_registry.h"
#include "platform/vl_notification_center.h"
#include "settings/preferences.h"
#include "settings/preferences_keys.h"
#include "shell/ui/vl_main_view_controller.h"
#include "shell/ui/vl_main_window_controller.h"
#include "tagsources/vl_tag_source_settings.h"
#include "tagsources/vl_tag_sources_menu.h"

namespace {

using vlcommandtest::ScriptedAlerts;
using vlshelltest::waitFor;

// Returns the file's bytes, or the marker "<missing>" when it cannot be opened, so a deleted file
// never compares equal to an empty one.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The menu's items as lines ("-" a separator, a submenu's items indented after its title).
QStringList menuLines(QMenu* menu, const QString& indent = {}) {
    // Each nesting level adds two spaces of indent, and separators carry the indent too, so "  -"
    // is a separator inside a submenu.
    QStringList lines;
    for (QAction* item : menu->actions()) {
        if (item->isSeparator()) {
            lines.append(indent + u'-');
            continue;
        }
        QString line = indent + item->text();
        // Appends the shortcut's text in brackets, giving lines such as "Fast [Ctrl+I]".
        if (!item->shortcut().isEmpty())
            line += QStringLiteral(" [") + item->shortcut().toString() + u']';
        lines.append(line);
        // Recurses into the submenu with a deeper indent, so a submenu's items follow its title
        // line.
        if (item->menu())
            lines.append(menuLines(item->menu(), indent + QStringLiteral("  ")));
    }
    return lines;
}

// Looks only at this menu's own actions, not inside submenus, and returns the first exact text
// match or null.
QAction* itemTitled(QMenu* menu, const QString& title) {
    for (QAction* item : menu->actions()) {
        if (item->text() == title)
            return item;
    }
    return nullptr;
}

// Builds the hub window lazily and replaces every dialog and side effect of the tag-source
// commands with hooks that record what they were given and answer from the fields below.
class HubTagSourceCommands : public vlmodeltest::ModelTest {
protected:
    // The base fixture is set up first so that preferences() and service() exist before the
    // bookmark service and credentials use them.
    void SetUp() override {
        ModelTest::SetUp();
        alerts_ = std::make_shared<ScriptedAlerts>();
        // The scripted presenter collects alerts in alerts_->shown instead of showing them, and
        // TearDown unregisters it again.
        VLErrorService::setAlertPresenter(alerts_);
        bookmarks_ = std::make_unique<VLFileBookmarkService>(preferences());
        // Discogs searches run without asking for a key unless a test removes it.
        storeDiscogsCredentials(preferences(), {QStringLiteral("key"), QStringLiteral("secret")});
        // Reads sources_ and folderAvailable_ on each call, so a test that reassigns them later
        // changes which folder the commands get, or gives them none.
        hooks_.folder = [this] { return folderAvailable_ ? std::optional(sources_) : std::nullopt; };
        // Records the URL instead of opening it, so tests check opened_ for the folder entry.
        hooks_.openURL = [this](const QUrl& url) { opened_.append(url); };
        hooks_.runWindow = [this](VLMainViewController&, std::shared_ptr<VLWebSource> source,
                                  const std::vector<CVLMetaData>& metas) {
            windowSources_.append(source ? source->name() : QStringLiteral("<none>"));
            windowSearchAddresses_.append(source ? source->indexUrl() : QString());
            VLTagSourcesWindowOutcome outcome;
            outcome.response = windowResponse_;
            outcome.saveIsMerge = merge_;
            // Hands out one results_ entry per file, in the order the files arrive, and stops once
            // results_ is empty. With two entries and two files, each file gets one, and results_
            // is empty for the next run.
            for (const CVLMetaData& meta : metas) {
                if (results_.empty())
                    break;
                CVLMetaData result;
                // The result starts as a copy of the file's metadata, and the scripted fields then
                // overwrite their values.
                result.copyInfo(meta);
                for (const auto& [field, value] : results_.front())
                    vlbridge::metaSet(result, field, value);
                results_.erase(results_.begin());
                outcome.metaResult.push_back(result);
            }
            return outcome;
        };
        // Records the settings definition and the stored values it was shown, then answers with
        // the scripted response and values.
        hooks_.runSettings = [this](QWidget*, const VLJSONValue& definition,
                                    const VLJSONValue& stored) {
            settingsShown_.append({definition, stored});
            return VLTagSourceSettingsOutcome{settingsResponse_, settingsAnswer_};
        };
        // Returning the default empty optional acts as Cancel. A set answer acts as OK with those
        // credentials.
        hooks_.runDiscogsSettings = [this](QWidget*, const VLDiscogsCredentials& stored) {
            discogsShown_.append(stored);
            return discogsAnswer_;
        };
    }
    // Waits until any running operation has released the hub's lock before destroying the window,
    // but only when a test built one.
    void TearDown() override {
        if (window_)
            waitFor([&] { return !hub().operationLock().isTaken(); });
        window_.reset();
        VLErrorService::setAlertPresenter(nullptr);
    }

    // Builds the window on first use. It registers the tag-source commands, shows the window and
    // waits for it to be exposed and for its first sort.
    VLMainWindowController& window() {
        if (!window_) {
            window_ = std::make_unique<VLMainWindowController>(VLMainViewController::Services{
                service(), preferences(), VLNotificationCenter::shared(), *bookmarks_, registry_});
            // The spy is attached before show(), so the first sortDidFinish cannot be emitted
            // before anyone listens.
            QSignalSpy sorted(window_->hub().fileViewController(),
                              &VLFileViewController::sortDidFinish);
            registerTagSourceCommands(window_->hub(), hooks_);
            window_->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
            EXPECT_TRUE(waitFor([&] { return !sorted.isEmpty(); }));
        }
        return *window_;
    }
    VLMainViewController& hub() { return window().hub(); }

    // Takes the operation lock itself before loading; waitIdle then waits until the load is
    // finished and the lock is free again. ASSERT failures return from this helper early.
    void open(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
        window();
        // Spy attached before loadFiles so the sort that ends the load is caught even if it
        // finishes quickly.
        QSignalSpy sorted(hub().fileViewController(), &VLFileViewController::sortDidFinish);
        ASSERT_TRUE(hub().operationLock().tryAcquire());
        hub().loadFiles(urls, {}, false, true);
        waitIdle();
        ASSERT_TRUE(waitFor([&] { return !sorted.isEmpty(); }));
        QCoreApplication::processEvents();
    }
    // Idle means no loading and a free lock, then pending events are handled so menus and views
    // reflect the result.
    void waitIdle() {
        ASSERT_TRUE(
            waitFor([&] { return !hub().isLoading() && !hub().operationLock().isTaken(); }));
        QCoreApplication::processEvents();
    }
    // Selects every visible row of the current snapshot, indexes 0 to size-1.
    void selectAll() {
        VLRowSet rows;
        for (std::int64_t i = 0; i < std::int64_t(service().snapshot()->visible().size()); ++i)
            rows.insert(i);
        hub().setSelectedItemIndexes(rows);
    }
    // Copies the untagged fixture MP3 to the given relative name and writes only the listed fields
    // into it.
    QString tagged(const QString& relative, const QList<std::pair<QString, QString>>& fields) {
        const QString file = copy("mp3-notag.mp3", relative);
        CVLMetaData meta;
        for (const auto& [field, value] : fields) vlbridge::metaSet(meta, field, value);
        service().writeTags(file, 0, meta);
        return file;
    }
    // Reads the tag back from disk with the preferred MP3 read type, so the check sees what was
    // written rather than the model's copy. A missing field formats as an empty text.
    QString onDisk(const QString& file, const char* field) {
        CVLMetaData meta;
        vlbridge::readTag(file, 0, preferences().tagTypeMP3Read(), meta, service().metaDataStore());
        return vlbridge::metaFormat(meta, field);
    }
    // Places a file under "Sources/", the same folder sources_ points to by default.
    void source(const QString& relative, const QByteArray& content) {
        place(QStringLiteral("Sources/") + relative, content);
    }
    QMenu* mainMenu() { return window().menuWithIdentifier(QStringLiteral("tagSourcesMenu")); }
    QMenu* toolbarMenu() {
        return window().menuWithIdentifier(QStringLiteral("tagSourcesToolbarMenu"));
    }
    // A toolbar sender carries no represented object, so the command must pick the source on its
    // own.
    void performFromToolbar() {
        VLCommandSender sender;
        sender.kind = VLCommandSender::Kind::toolbar;
        hub().perform(QStringLiteral("tagSources:"), sender);
        waitIdle();
    }
    // A menu sender carries the source: a web source type, or a source or settings file name
    // relative to the folder.
    void performWith(const QString& selector, const QVariant& represented) {
        VLCommandSender sender;
        sender.kind = VLCommandSender::Kind::menu;
        sender.representedObject = represented;
        hub().perform(selector, sender);
        waitIdle();
    }

    // Ends with a slash, so file paths are formed by plain concatenation, as at the settings file
    // below.
    QString sources_ = path(QStringLiteral("Sources/"));
    bool folderAvailable_ = true;
    VLFilePresenterRegistry registry_;
    std::unique_ptr<VLFileBookmarkService> bookmarks_;
    std::shared_ptr<ScriptedAlerts> alerts_;
    VLTagSourceCommandHooks hooks_;
    std::unique_ptr<VLMainWindowController> window_;

    // The window's answer: 1 is OK, 0 is Cancel and -1000 is the close button, as the tests use
    // them.
    int windowResponse_ = 1;
    bool merge_ = false;
    // Consumed from the front by runWindow, one entry per file.
    std::vector<QList<std::pair<QString, QString>>> results_;
    QStringList windowSources_;
    int settingsResponse_ = 1;
    VLJSONValue settingsAnswer_;
    QList<std::pair<VLJSONValue, VLJSONValue>> settingsShown_;
    QStringList windowSearchAddresses_;
    // Empty by default, so the Discogs form answers as Cancel unless a test sets it.
    std::optional<VLDiscogsCredentials> discogsAnswer_;
    QList<VLDiscogsCredentials> discogsShown_;
    QList<QUrl> opened_;
};

TEST_F(HubTagSourceCommands, MenusListSourcesAndTheLastUsedOneTakesCtrlI) {
    // The "#" in the file name puts the source under a "Mine" submenu, as the expected lines show.
    source("Mine#Fast.src", "[name]=Fast\n");
    source("Mine#Fast.settings", R"({"key": "fast"})");
    source("Plain.src", "[name]=Plain\n");
    hub().fillMenu(toolbarMenu());
    const QStringList toolbarExpected{"Discogs",
                                      "Discogs Artist + Album",
                                      "Discogs Artist + Title",
                                      "Discogs Release ID",
                                      "MusicBrainz",
                                      "-",
                                      "Mine",
                                      "  Fast",
                                      "  -",
                                      "  Fast",
                                      "Plain",
                                      "-",
                                      "Open Tag Sources Folder",
                                      "Discogs Settings..."};
    EXPECT_EQ(menuLines(toolbarMenu()), toolbarExpected);
    hub().fillMenu(mainMenu());
    // Before any source has run, the main menu lists exactly what the toolbar menu does.
    EXPECT_EQ(menuLines(mainMenu()), toolbarExpected);  // nothing used yet

    // Extended Tags gave Ctrl+I to the last used source.
    QAction* extended = hub().action(QStringLiteral("extendedTags:"));
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(extended->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+I")));

    // Running a source from the menu (OK) makes it the first entry, with Ctrl+I, at once.
    open({tagged("a.mp3", {{"TITLE", "a"}})});
    selectAll();
    hub().fillMenu(mainMenu());  // as when the menu opens
    QMenu* group = itemTitled(mainMenu(), QStringLiteral("Mine"))->menu();
    ASSERT_NE(group, nullptr);
    // The submenu's first action runs the source; the selection made above is what enables it.
    QAction* fast = group->actions().first();
    ASSERT_TRUE(fast->isEnabled());
    fast->trigger();
    waitIdle();
    EXPECT_EQ(windowSources_, QStringList{"Fast"});
    // A user source is remembered as 6 together with its path relative to the folder.
    EXPECT_EQ(preferences().integerForKey(QLatin1String(vlprefkey::tagSourcesLastUsed)), 6);
    EXPECT_EQ(preferences().stringForKey(QLatin1String(vlprefkey::tagSourcesLastUsedCustom)),
              QStringLiteral("Mine#Fast.src"));
    // Lets the menu rebuild before its lines are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(menuLines(mainMenu()).mid(0, 3),
              (QStringList{"Fast [Ctrl+I]", "-", "Discogs"}));
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    QTest::keyClick(&window(), Qt::Key_I, Qt::ControlModifier);
    waitIdle();
    EXPECT_EQ(windowSources_, (QStringList{"Fast", "Fast"}));

    // The folder entry makes the folder and shows it.
    EXPECT_FALSE(QFileInfo::exists(path("Other/Sources")));
    // Points the folder hook at a folder that does not exist yet, so the entry must create it
    // before opening it.
    sources_ = path(QStringLiteral("Other/Sources/"));
    itemTitled(mainMenu(), QStringLiteral("Open Tag Sources Folder"))->trigger();
    EXPECT_TRUE(QFileInfo(path("Other/Sources")).isDir());
    EXPECT_EQ(opened_, QList<QUrl>{QUrl::fromLocalFile(sources_)});
    // With no folder the command opens nothing, so opened_ keeps its single URL.
    folderAvailable_ = false;
    hub().perform(QStringLiteral("openTagSourcesFolder:"));
    EXPECT_EQ(opened_.size(), 1);
}

TEST_F(HubTagSourceCommands, WhichSourceRunsAndWhatIsRemembered) {
    open({tagged("a.mp3", {{"TITLE", "a"}})});
    // Without a selection nothing runs.
    hub().setSelectedItemIndexes({});
    hub().perform(QStringLiteral("tagSources:"));
    EXPECT_TRUE(windowSources_.isEmpty());
    selectAll();

    // The toolbar button with nothing stored runs Discogs; Cancel remembers nothing.
    windowResponse_ = 0;
    performFromToolbar();
    windowResponse_ = -1000;
    performWith(QStringLiteral("tagSources:"), QVariant::fromValue(VLWebSourceType::musicbrainz));
    EXPECT_EQ(windowSources_, (QStringList{"Discogs", "MusicBrainz"}));
    EXPECT_FALSE(preferences().object(QLatin1String(vlprefkey::tagSourcesLastUsed)).isValid());

    // OK on MusicBrainz stores 5 and leaves the stored user source's path alone.
    preferences().setValue(QLatin1String(vlprefkey::tagSourcesLastUsedCustom), "Kept.src");
    windowResponse_ = 1;
    performWith(QStringLiteral("tagSources:"), QVariant::fromValue(VLWebSourceType::musicbrainz));
    EXPECT_EQ(preferences().integerForKey(QLatin1String(vlprefkey::tagSourcesLastUsed)), 5);
    EXPECT_EQ(preferences().stringForKey(QLatin1String(vlprefkey::tagSourcesLastUsedCustom)),
              QStringLiteral("Kept.src"));
    performFromToolbar();
    EXPECT_EQ(windowSources_.last(), QStringLiteral("MusicBrainz"));
    // 9 is not one of the listed sources, and the toolbar falls back to Discogs.
    preferences().setValue(QLatin1String(vlprefkey::tagSourcesLastUsed), 9);
    performFromToolbar();
    EXPECT_EQ(windowSources_.last(), QStringLiteral("Discogs"));

    // A user source that needs a newer version alerts; one that cannot be loaded alerts with its
    // error; neither opens the window.
    const QString version = QCoreApplication::applicationVersion();
    // Versions are compared by component: 2.10 needs minor 10 > 1 and is refused, while 2.1.0
    // equals 2.1 and runs.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.1"));
    source("New.src", "[name]=New\n[minappversionmac]=2.10\n");
    source("Old.src", "[name]=Old\n[minappversionmac]=2.1.0\n");
    const qsizetype before = windowSources_.size();
    performWith(QStringLiteral("tagSources:"), QStringLiteral("New.src"));
    // No Missing.src was placed, so loading fails and the alert names the file.
    performWith(QStringLiteral("tagSources:"), QStringLiteral("Missing.src"));
    performWith(QStringLiteral("tagSources:"), QStringLiteral("Old.src"));
    // The version is restored before the ASSERT below, so a failed assertion does not leave it
    // changed for later tests.
    QCoreApplication::setApplicationVersion(version);
    EXPECT_EQ(windowSources_.mid(before), QStringList{"Old"});
    ASSERT_EQ(alerts_->shown.size(), 2u);
    EXPECT_EQ(alerts_->shown[0].message,
              QStringLiteral("This Tag Source requires at least Velora 2.10."));
    EXPECT_TRUE(alerts_->shown[1].message.contains(QStringLiteral("Missing.src")))
        << alerts_->shown[1].message.toStdString();
}

TEST_F(HubTagSourceCommands, SaveWritesTheResultsMergeKeepsTheFilesFieldsAndUndoRestores) {
    const QString a = tagged("a.mp3", {{"TITLE", "old a"}, {"COMMENT", "mine a"}});
    const QString b = tagged("b.mp3", {{"TITLE", "old b"}, {"COMMENT", "mine b"}});
    open({a, b});
    selectAll();

    // One entry per selected file, a before b. The first adds ARTIST and the second changes only
    // TITLE.
    results_ = {{{"TITLE", "new a"}, {"ARTIST", "Band"}}, {{"TITLE", "new b"}}};
    hub().perform(QStringLiteral("tagSources:"));
    waitIdle();
    EXPECT_EQ(onDisk(a, "TITLE"), QStringLiteral("new a"));
    EXPECT_EQ(onDisk(a, "ARTIST"), QStringLiteral("Band"));
    // Save writes the result as the whole tag, so COMMENT, absent from the result, is gone.
    EXPECT_EQ(onDisk(a, "COMMENT"), QString());  // Save writes the result alone
    EXPECT_EQ(onDisk(b, "TITLE"), QStringLiteral("new b"));
    EXPECT_EQ(hub().commandRunner().undoText(), QStringLiteral("Write Tag"));
    // One undo step restores both files' earlier tags, including the dropped COMMENT.
    ASSERT_TRUE(hub().commandRunner().undo());
    waitIdle();
    EXPECT_EQ(onDisk(a, "TITLE"), QStringLiteral("old a"));
    EXPECT_EQ(onDisk(a, "COMMENT"), QStringLiteral("mine a"));
    EXPECT_EQ(onDisk(b, "TITLE"), QStringLiteral("old b"));

    // Merge: the file's other fields stay, "< keep >" keeps a value.
    merge_ = true;
    // "< keep >" leaves a's TITLE as it is on disk. ARTIST is added, and every field not in the
    // result stays.
    results_ = {{{"TITLE", "< keep >"}, {"ARTIST", "Band"}}, {{"TITLE", "merged b"}}};
    hub().perform(QStringLiteral("tagSources:"));
    waitIdle();
    EXPECT_EQ(onDisk(a, "TITLE"), QStringLiteral("old a"));
    EXPECT_EQ(onDisk(a, "ARTIST"), QStringLiteral("Band"));
    EXPECT_EQ(onDisk(a, "COMMENT"), QStringLiteral("mine a"));
    EXPECT_EQ(onDisk(b, "TITLE"), QStringLiteral("merged b"));
    EXPECT_EQ(onDisk(b, "COMMENT"), QStringLiteral("mine b"));
    ASSERT_TRUE(hub().commandRunner().undo());
    waitIdle();
    // Undoing the merge removes the ARTIST it added and restores b's old title.
    EXPECT_EQ(onDisk(a, "ARTIST"), QString());
    EXPECT_EQ(onDisk(b, "TITLE"), QStringLiteral("old b"));
}

TEST_F(HubTagSourceCommands, SettingsCommandStoresOnOkOnly) {
    window();
    source("Fast.settings", R"({"key": "fast", "items": []})");
    // The folder must exist before the stored values are saved into settings.json inside it.
    ASSERT_TRUE(QDir().mkpath(sources_));
    saveTagSourceUserSettings(VLJSONValue::parse(QStringLiteral(R"({"a": "old"})")),
                              QStringLiteral("fast"), sources_);
    const QString file = sources_ + QStringLiteral("settings.json");

    // Cancel and the close button leave the file as it was, byte for byte.
    const QByteArray before = contentOf(file);
    settingsAnswer_ = VLJSONValue::parse(QStringLiteral(R"({"a": "new"})"));
    for (int response : {0, -1000}) {
        settingsResponse_ = response;
        performWith(QStringLiteral("tagSourcesSettings:"), QStringLiteral("Fast.settings"));
    }
    EXPECT_EQ(contentOf(file), before);
    ASSERT_EQ(settingsShown_.size(), 2);
    // The window got the definition with its "key" and the values stored under that key.
    EXPECT_EQ(settingsShown_[0].first.member(QStringLiteral("key")).plainText(), "fast");
    EXPECT_EQ(settingsShown_[0].second, VLJSONValue::parse(QStringLiteral(R"({"a": "old"})")));

    settingsResponse_ = 1;
    performWith(QStringLiteral("tagSourcesSettings:"), QStringLiteral("Fast.settings"));
    // OK stores the window's answer under the definition's key "fast".
    EXPECT_EQ(loadTagSourceUserSettings(QStringLiteral("fast"), sources_), settingsAnswer_);
    EXPECT_TRUE(alerts_->shown.empty());

    // A settings file holding a list: the store's error, the file unchanged.
    {
        // A JSON array is valid JSON but not an object, so the store reports an error and must not
        // overwrite the file.
        QFile list(file);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("[1, 2]");
    }
    performWith(QStringLiteral("tagSourcesSettings:"), QStringLiteral("Fast.settings"));
    EXPECT_EQ(contentOf(file), QByteArray("[1, 2]"));
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(alerts_->shown[0].message,
              QStringLiteral("settings.json does not hold a JSON object."));

    // A definition removed after the menu was built: the read error and no window.
    const qsizetype windows = settingsShown_.size();
    performWith(QStringLiteral("tagSourcesSettings:"), QStringLiteral("Gone.settings"));
    EXPECT_EQ(settingsShown_.size(), windows);
    EXPECT_EQ(alerts_->shown.size(), 2u);
    // Not a text: nothing at all.
    performWith(QStringLiteral("tagSourcesSettings:"), QVariant());
    EXPECT_EQ(settingsShown_.size(), windows);
    EXPECT_EQ(alerts_->shown.size(), 2u);
}

TEST_F(HubTagSourceCommands, DiscogsSearchWithoutKeyOffersTheFormFirst) {
    // Clears the key and secret that SetUp stores, so the Discogs searches have none.
    storeDiscogsCredentials(preferences(), {});
    open({tagged("a.mp3", {{"TITLE", "a"}})});
    selectAll();
    // Every window is cancelled, so only whether the window opened, not what it stored, is
    // checked.
    windowResponse_ = 0;
    const auto run = [&](VLWebSourceType type) {
        performWith(QStringLiteral("tagSources:"), QVariant::fromValue(type));
    };

    // The release fetched by its identifier and MusicBrainz need no key: no form.
    run(VLWebSourceType::discogsRelease);
    run(VLWebSourceType::musicbrainz);
    EXPECT_TRUE(discogsShown_.isEmpty());
    EXPECT_EQ(windowSources_, (QStringList{"Discogs Release ID", "MusicBrainz"}));

    // Each Discogs search asks first; Cancel, or OK without a secret, runs nothing.
    run(VLWebSourceType::discogs);
    run(VLWebSourceType::discogsArtistAlbum);
    // OK with a key but no secret still runs nothing. The key alone is stored, as the fourth form
    // shows below.
    discogsAnswer_ = VLDiscogsCredentials{QStringLiteral("K3y"), QString()};
    run(VLWebSourceType::discogsArtistTitle);
    EXPECT_EQ(discogsShown_.size(), 3);
    // Only the two runs that needed no key reached the window.
    EXPECT_EQ(windowSources_.size(), 2);

    // The toolbar button (Discogs when nothing was used) asks with what is stored; OK stores the
    // values and the search carries them.
    discogsAnswer_ = VLDiscogsCredentials{QStringLiteral("K3y"), QStringLiteral("S3cr3t")};
    performFromToolbar();
    ASSERT_EQ(discogsShown_.size(), 4);
    // The form shows the key kept from the earlier OK, with an empty secret.
    EXPECT_EQ(discogsShown_[3], (VLDiscogsCredentials{QStringLiteral("K3y"), QString()}));
    EXPECT_EQ(storedDiscogsCredentials(preferences()), *discogsAnswer_);
    EXPECT_EQ(windowSources_.last(), QStringLiteral("Discogs"));
    // The stored credentials end up in the search address as the last query parameters.
    EXPECT_TRUE(windowSearchAddresses_.last().endsWith(QStringLiteral("key=K3y&secret=S3cr3t")))
        << windowSearchAddresses_.last().toStdString();

    // Once stored, no more asking.
    run(VLWebSourceType::discogsArtistTitle);
    EXPECT_EQ(discogsShown_.size(), 4);
    EXPECT_EQ(windowSources_.last(), QStringLiteral("Discogs Artist + Title"));
}

TEST_F(HubTagSourceCommands, DiscogsSettingsFromTheMenuWithoutATagSourcesFolder) {
    // No folder, yet the Discogs entry is still listed and enabled.
    folderAvailable_ = false;
    storeDiscogsCredentials(preferences(), {QStringLiteral("old"), QStringLiteral("older")});
    hub().fillMenu(mainMenu());
    QAction* item = itemTitled(mainMenu(), QStringLiteral("Discogs Settings..."));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());  // no selection needed

    discogsAnswer_ = VLDiscogsCredentials{QStringLiteral("new"), QStringLiteral("newer")};
    item->trigger();
    ASSERT_EQ(discogsShown_.size(), 1);
    EXPECT_EQ(discogsShown_[0],
              (VLDiscogsCredentials{QStringLiteral("old"), QStringLiteral("older")}));
    EXPECT_EQ(storedDiscogsCredentials(preferences()), *discogsAnswer_);

    // Cancel keeps what is stored.
    discogsAnswer_.reset();
    item->trigger();
    EXPECT_EQ(discogsShown_.size(), 2);
    EXPECT_EQ(storedDiscogsCredentials(preferences()),
              (VLDiscogsCredentials{QStringLiteral("new"), QStringLiteral("newer")}));
}

}  // namespace
