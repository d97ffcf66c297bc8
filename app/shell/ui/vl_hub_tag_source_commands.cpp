/*
 * Provides the hub's tag-source commands and the fillers of the two Tag Sources menus.
 * registerTagSourceCommands moves the hooks into one shared, const copy that every handler and
 * filler captures. runTagSource picks a source from the sender, builds it (a user's source file
 * loaded from the tag-sources folder, or a built-in source whose Discogs search may first ask for
 * credentials) and runs the modal window. It then records the source as last used, refills the
 * main menu so its last-used item follows, pairs each result with its file by path and starts one
 * tag write. Each menu fill empties the menu and rebuilds it from the current folder and
 * preferences.
 */
#include "shell/ui/vl_hub_tag_source_commands.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>

#include "actionrun/vl_actions_menu.h"
#include "base/vl_default_log.h"
#include "base/vl_text_file_reader.h"
#include "platform/vl_app_paths.h"
#include "platform/vl_error_service.h"
#include "settings/preferences.h"
#include "settings/preferences_keys.h"
#include "shell/ui/vl_main_view_controller.h"
#include "shell/ui/vl_main_window_controller.h"
#include "tagsources/ui/vl_discogs_settings_window.h"
#include "tagsources/ui/vl_web_sources_settings_window.h"
#include "tagsources/ui/vl_web_sources_window.h"
#include "tagsources/vl_download_service.h"
#include "tagsources/vl_tag_source_settings.h"
#include "tagsources/vl_tag_sources_menu.h"
#include "tagsources/vl_web_source_custom.h"

namespace {

// Every string here is translated under the one context "VLHubTagSourceCommands".
QString tr(const char* text) {
    return QCoreApplication::translate("VLHubTagSourceCommands", text);
}

// These selectors link the menu items that selectorOf builds to the handlers that
// registerTagSourceCommands registers, so both sides must use the same strings.
const QString tagSourcesSelector = QStringLiteral("tagSources:");
const QString tagSourcesSettingsSelector = QStringLiteral("tagSourcesSettings:");
const QString openTagSourcesFolderSelector = QStringLiteral("openTagSourcesFolder:");
const QString discogsSettingsSelector = QStringLiteral("discogsSettings:");

// Only settings, openFolder and discogsSettings items get their own selectors; every other item
// kind (a source, the last-used item) runs "tagSources:" with the item's represented object.
QString selectorOf(VLTagSourcesMenuItem::Kind kind) {
    switch (kind) {
    case VLTagSourcesMenuItem::Kind::settings:
        return tagSourcesSettingsSelector;
    case VLTagSourcesMenuItem::Kind::openFolder:
        return openTagSourcesFolderSelector;
    case VLTagSourcesMenuItem::Kind::discogsSettings:
        return discogsSettingsSelector;
    default:
        return tagSourcesSelector;
    }
}

// Walks the item tree recursively: each group becomes a submenu parented to its menu, so a later
// removeAllItems on that menu schedules the submenu's deletion.
void addItems(VLMainViewController& hub, QMenu* menu, const QList<VLTagSourcesMenuItem>& items) {
    for (const VLTagSourcesMenuItem& item : items) {
        switch (item.kind) {
        case VLTagSourcesMenuItem::Kind::separator:
            menu->addSeparator();
            break;
        case VLTagSourcesMenuItem::Kind::group: {
            auto* submenu = new QMenu(menuTitleShownAsWritten(item.title), menu);
            menu->addMenu(submenu);
            addItems(hub, submenu, item.children);
            break;
        }
        default: {
            QAction* action = hub.makeMenuItem(menu, menuTitleShownAsWritten(item.title),
                                               selectorOf(item.kind), item.representedObject);
            if (item.kind == VLTagSourcesMenuItem::Kind::lastUsed)
                action->setShortcut(QKeySequence(QStringLiteral("Ctrl+I")));
            break;
        }
        }
    }
}

// Empties the menu; its own items and submenus go later, so that a menu being shown is never
// deleted under its caller.
void removeAllItems(QMenu* menu) {
    // Works on a copy of the list, because removeAction changes menu->actions() while the loop
    // runs.
    const QList<QAction*> items = menu->actions();
    for (QAction* item : items) {
        menu->removeAction(item);
        // Deletes only the submenus and actions this menu owns; actions parented elsewhere are
        // just detached.
        if (QMenu* submenu = item->menu(); submenu != nullptr && submenu->parent() == menu)
            submenu->deleteLater();
        else if (item->parent() == menu)
            item->deleteLater();
    }
}

// The folder is read once, so the last-used item and the item list come from the same folder.
void fillTagSourcesMenu(VLMainViewController& hub, const VLTagSourceCommandHooks& hooks,
                        QMenu* menu, bool withLastUsed) {
    removeAllItems(menu);
    const std::optional<QString> folder = hooks.folder();
    if (withLastUsed) {
        // With no usable last-used source, neither the item nor its separator is added.
        if (const auto last = lastUsedTagSourceItem(hub.preferences(), folder, vlDefaultLog())) {
            addItems(hub, menu, {*last});
            menu->addSeparator();
        }
    }
    addItems(hub, menu, tagSourceMenuItems(folder, vlDefaultLog()));
}

// The default value (Discogs, empty path) is the fallback that chooseSource returns as {}.
struct SourceChoice {
    VLWebSourceType type = VLWebSourceType::discogs;
    QString customPath;
};

// Which source the sender asks for: a menu item's type or relative path; for the toolbar button
// the source used last; Discogs for anything else.
SourceChoice chooseSource(const VLCommandSender& sender, const Preferences& preferences) {
    // The represented object wins over the sender kind: a type, then a path string, and only with
    // neither does the toolbar's stored choice count.
    const QVariant& represented = sender.representedObject;
    if (represented.metaType() == QMetaType::fromType<VLWebSourceType>())
        return {represented.value<VLWebSourceType>(), {}};
    if (represented.typeId() == QMetaType::QString)
        return {VLWebSourceType::custom, represented.toString()};
    if (sender.kind == VLCommandSender::Kind::toolbar) {
        bool isNumber = false;
        const QVariant stored = preferences.object(QLatin1String(vlprefkey::tagSourcesLastUsed));
        // The stored value is parsed through its string form. A stored "abc" leaves isNumber
        // false, so no type is found and the choice falls back to Discogs.
        const qint64 rawValue = stored.toString().toLongLong(&isNumber);
        const std::optional<VLWebSourceType> type =
            stored.isValid() && isNumber ? webSourceTypeFromRawValue(rawValue) : std::nullopt;
        if (type) {
            SourceChoice choice{*type, {}};
            // A custom source from the toolbar takes its path from the second key, which may be
            // empty.
            if (*type == VLWebSourceType::custom)
                choice.customPath =
                    preferences.stringForKey(QLatin1String(vlprefkey::tagSourcesLastUsedCustom));
            return choice;
        }
    }
    return {};
}

// Empties the main menu's copy of the Tag Sources menu and fills it again.
void refillMainTagSourcesMenu(VLMainViewController& hub) {
    // Nothing is refilled when the hub's window is not the main window controller or has no
    // "tagSourcesMenu".
    auto* window = qobject_cast<VLMainWindowController*>(hub.window());
    if (!window)
        return;
    if (QMenu* menu = window->menuWithIdentifier(QStringLiteral("tagSourcesMenu")))
        hub.fillMenu(menu);
}

// The result merged into a copy of the file's record: the result's fields applied ("< keep >"
// keeps, "< blank >" removes), the file's covers kept and the result's covers added after them
// when the model's store holds their pictures.
CVLMetaData mergedResult(VLMainViewController& hub, const CVLMetaData& result,
                         const CVLMetaData& file) {
    CVLMetaData merged;
    VLMetadataService::applyChanges(result, file, merged, false);
    CVLMetaDataStore& store = hub.model().metaDataStore();
    // Covers without an MD5, or whose picture the store lacks, are skipped; the others are added
    // after the covers applyChanges left in merged.
    for (std::uint64_t i = 0; i < result.metaGetCoverCount(); ++i) {
        const CVLMetaDataCover cover = result.metaGetCover(i);
        const std::optional<std::string> md5 = cover.MD5();
        if (!md5)
            continue;
        if (const std::optional<CVLMetaDataCoverData> data = store.CoverData(*md5))
            merged.metaAddCover(cover, *data, store);
    }
    return merged;
}

// Shows the Discogs form over the stored values and stores what was entered on OK; whether it
// was stored.
bool editDiscogsSettings(VLMainViewController& hub, const VLTagSourceCommandHooks& hooks) {
    // The form starts from the stored credentials; on cancel nothing is stored.
    const std::optional<VLDiscogsCredentials> entered =
        hooks.runDiscogsSettings(hub.hostWindow(), storedDiscogsCredentials(hub.preferences()));
    if (!entered)
        return false;
    storeDiscogsCredentials(hub.preferences(), *entered);
    return true;
}

// The configuration of a built-in source. A Discogs search without key or secret first offers
// the Discogs form; none when the user cancels it or leaves the key out.
std::optional<VLWebSourceConfiguration> builtInConfiguration(VLMainViewController& hub,
                                                             const VLTagSourceCommandHooks& hooks,
                                                             VLWebSourceType type) {
    VLWebSourceConfiguration configuration =
        VLWebSourceConfiguration::fromPreferences(hub.preferences());
    // The configuration goes back unchanged for a non-Discogs source, when credentials exist, or
    // when no Discogs runner is installed, so then a Discogs search runs without a key.
    if (!searchesDiscogs(type) || hasDiscogsCredentials(configuration) || !hooks.runDiscogsSettings)
        return configuration;
    if (!editDiscogsSettings(hub, hooks))
        return std::nullopt;
    // Read again because editDiscogsSettings wrote the new credentials into the preferences, not
    // into this configuration.
    configuration = VLWebSourceConfiguration::fromPreferences(hub.preferences());
    // The form can be confirmed with the key still empty; the search is then dropped.
    if (!hasDiscogsCredentials(configuration))
        return std::nullopt;
    return configuration;
}

void runTagSource(VLMainViewController& hub, const VLTagSourceCommandHooks& hooks,
                  const VLCommandSender& sender) {
    const SourceChoice choice = chooseSource(sender, hub.preferences());
    const VLRowSet rows = hub.targetIndexes();
    // The source is chosen first, but nothing runs without target rows or their records.
    if (rows.empty())
        return;
    const std::vector<CVLMetaData> metas = hub.model().metas(rows);
    if (metas.empty())
        return;

    std::shared_ptr<VLWebSource> source;
    if (choice.type == VLWebSourceType::custom) {
        const std::optional<QString> folder = hooks.folder();
        if (!folder)
            return;
        auto custom = std::make_shared<VLWebSourceCustom>(folder);
        try {
            // The folder ends in "/", so the relative path is joined without a separator.
            custom->load(*folder + choice.customPath);
        } catch (...) {
            hub.errorService().presentError(VLError::from(std::current_exception()));
            return;
        }
        const QString required = custom->minAppVersionMac();
        // A source needing a newer app shows an alert, when an alert presenter exists, and is not
        // run either way.
        if (!isAppVersionAtLeast(required)) {
            if (const auto alerts = VLErrorService::alertPresenter()) {
                VLError alert;
                alert.localizedDescription =
                    tr("This Tag Source requires at least Velora %1.").arg(required);
                alert.fullDescription = alert.localizedDescription;
                alert.recoverySuggestion = tr("Please update to the latest version.");
                alerts->presentError(alert);
            }
            return;
        }
        source = std::move(custom);
    } else {
        const std::optional<VLWebSourceConfiguration> configuration =
            builtInConfiguration(hub, hooks, choice.type);
        if (!configuration)
            return;
        source = makeWebSource(choice.type, *configuration);
    }

    VLTagSourcesWindowOutcome outcome = hooks.runWindow(hub, source, metas);
    // Only a response of 1 goes on; Cancel (0) and the close button (-1000) leave the preferences
    // untouched.
    if (outcome.response != 1)
        return;

    // The type is stored as a number, matching the toLongLong parse in chooseSource.
    hub.preferences().setValue(QLatin1String(vlprefkey::tagSourcesLastUsed),
                               qint64(choice.type));
    // An empty custom path keeps the previously stored path.
    if (choice.type == VLWebSourceType::custom && !choice.customPath.isEmpty())
        hub.preferences().setValue(QLatin1String(vlprefkey::tagSourcesLastUsedCustom),
                                   choice.customPath);
    refillMainTagSourcesMenu(hub);

    // A confirmed run with no results still updates last used but writes nothing.
    if (outcome.metaResult.empty())
        return;
    std::vector<CVLMetaData> files;
    std::vector<CVLMetaData> results;
    // Results are matched on both file path and folder path; results with no matching target file
    // are dropped. Each result is a mutable reference because a merge replaces it in place.
    for (CVLMetaData& result : outcome.metaResult) {
        const auto match = std::find_if(metas.cbegin(), metas.cend(), [&](const CVLMetaData& m) {
            return m.infoGetFilepath() == result.infoGetFilepath() &&
                   m.infoGetFolderpath() == result.infoGetFolderpath();
        });
        if (match == metas.cend())
            continue;
        if (outcome.saveIsMerge)
            result.copy(mergedResult(hub, result, *match));
        files.push_back(*match);
        results.push_back(result);
    }
    // files[i] and results[i] stay paired by index. A merge writes as "other"; a plain save
    // replaces the whole record.
    hub.startTagWrite(std::move(files), std::move(results),
                      outcome.saveIsMerge ? VLTagWriteKind::other : VLTagWriteKind::wholeRecord);
}

void editTagSourceSettings(VLMainViewController& hub, const VLTagSourceCommandHooks& hooks,
                           const VLCommandSender& sender) {
    // The sender must carry the source's relative path as a string; any other sender does nothing.
    if (sender.representedObject.typeId() != QMetaType::QString)
        return;
    const std::optional<QString> folder = hooks.folder();
    if (!folder)
        return;
    QString text;
    try {
        text = readTextFile(*folder + sender.representedObject.toString());
    } catch (...) {
        hub.errorService().presentError(VLError::from(std::current_exception()));
        return;
    }
    const VLJSONValue definition = VLJSONValue::parse(text);
    // A definition with no string "key" gives an empty key for both loading and saving the
    // settings.
    const QString key = definition.member(QStringLiteral("key")).isString()
                            ? definition.member(QStringLiteral("key")).plainText()
                            : QString();
    const VLJSONValue stored = loadTagSourceUserSettings(key, folder);
    const VLTagSourceSettingsOutcome outcome =
        hooks.runSettings(hub.hostWindow(), definition, stored);
    // Settings are saved only on OK; a save failure is reported rather than thrown.
    if (outcome.response != 1)
        return;
    try {
        saveTagSourceUserSettings(outcome.userSettings, key, folder);
    } catch (...) {
        hub.errorService().presentError(VLError::from(std::current_exception()));
    }
}

void openTagSourcesFolder(const VLTagSourceCommandHooks& hooks) {
    const std::optional<QString> folder = hooks.folder();
    if (!folder)
        return;
    // A missing folder is created first; if that fails, nothing is opened.
    if (!QFileInfo::exists(*folder) && !QDir().mkpath(*folder))
        return;
    hooks.openURL(QUrl::fromLocalFile(*folder));
}

}  // namespace

VLTagSourceCommandHooks VLTagSourceCommandHooks::defaults() {
    VLTagSourceCommandHooks hooks;
    hooks.folder = [] { return tagSourcesFolderPath(); };
    hooks.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // The window lives on the stack, and its results are read after exec() returns, before it is
    // destroyed.
    hooks.runWindow = [](VLMainViewController& hub, std::shared_ptr<VLWebSource> source,
                         const std::vector<CVLMetaData>& metas) {
        VLWebSourcesWindow window(std::move(source), metas, hub.preferences(),
                                  hub.model().metaDataStore(), VLDownloadService::shared(),
                                  hub.hostWindow());
        VLTagSourcesWindowOutcome outcome;
        outcome.response = window.exec();
        outcome.metaResult = window.metaResult();
        outcome.saveIsMerge = window.saveIsMerge();
        return outcome;
    };
    hooks.runDiscogsSettings = [](QWidget* parent, const VLDiscogsCredentials& stored) {
        VLDiscogsSettingsWindow window(stored, parent);
        // Credentials are returned only when the form's response is 1.
        return window.exec() == 1 ? std::optional(window.credentials()) : std::nullopt;
    };
    hooks.runSettings = [](QWidget* parent, const VLJSONValue& definition,
                           const VLJSONValue& userSettings) {
        VLWebSourcesSettingsWindow window(definition, userSettings, parent);
        VLTagSourceSettingsOutcome outcome;
        outcome.response = window.exec();
        outcome.userSettings = window.form()->userSettings();
        return outcome;
    };
    return hooks;
}

void registerTagSourceCommands(VLMainViewController& hub, VLTagSourceCommandHooks hooks) {
    // Each handler holds the shared pointer, which keeps the hooks alive. The hub is captured by
    // reference, so these handlers rely on the hub outliving them.
    auto shared = std::make_shared<const VLTagSourceCommandHooks>(std::move(hooks));
    // A missing runner leaves its command unregistered.
    if (shared->runWindow)
        hub.registerCommand(tagSourcesSelector, [&hub, shared](const VLCommandSender& sender) {
            runTagSource(hub, *shared, sender);
        });
    if (shared->runSettings)
        hub.registerCommand(tagSourcesSettingsSelector,
                            [&hub, shared](const VLCommandSender& sender) {
                                editTagSourceSettings(hub, *shared, sender);
                            });
    if (shared->runDiscogsSettings)
        hub.registerCommand(discogsSettingsSelector, [&hub, shared](const VLCommandSender&) {
            editDiscogsSettings(hub, *shared);
        });
    // Opening the folder needs only the hooks, so this handler does not capture the hub.
    hub.registerCommand(openTagSourcesFolderSelector,
                        [shared](const VLCommandSender&) { openTagSourcesFolder(*shared); });
    // The main menu leads with the last-used source; the toolbar menu at 412 lists only the
    // sources.
    hub.registerMenuFiller(QStringLiteral("tagSourcesMenu"), [&hub, shared](QMenu* menu) {
        fillTagSourcesMenu(hub, *shared, menu, true);
    });
    hub.registerMenuFiller(QStringLiteral("tagSourcesToolbarMenu"), [&hub, shared](QMenu* menu) {
        fillTagSourcesMenu(hub, *shared, menu, false);
    });
}
