// The hub's tag-source commands: "tagSources:" runs a tag source (built-in or a user's source
// file) over the target files through the modal tag-sources window and writes its results with
// one undoable write ("Write Tag"); "tagSourcesSettings:" edits the stored settings of a user's
// source through its settings form; "openTagSourcesFolder:" shows the tag-sources folder;
// "discogsSettings:" edits the Discogs key and secret, which a Discogs search also asks for
// first when none is stored. Also fills "tagSourcesMenu" (the source used last first, Ctrl+I)
// and "tagSourcesToolbarMenu".
//
// The windows, the folder and the desktop's opener are injectable, so the hub's tests script
// them; registerHubCommands() installs the real ones.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "tagsources/script/vl_json_value.h"
#include "tagsources/vl_discogs_credentials.h"
#include "tagsources/vl_web_source.h"

class VLMainViewController;

// How the tag-sources window ended: its response (1 Save or Merge, 0 Cancel or Escape, -1000 the
// close button), its result records and whether they are merged into the files' tags.
struct VLTagSourcesWindowOutcome {
    int response = 0;
    std::vector<CVLMetaData> metaResult;
    bool saveIsMerge = false;
};
// Runs the tag-sources window modally over the source and the target files' records.
using VLTagSourcesWindowRunner = std::function<VLTagSourcesWindowOutcome(
    VLMainViewController& hub, std::shared_ptr<VLWebSource> source,
    const std::vector<CVLMetaData>& metas)>;

// How the settings form ended: its response (1 OK) and the values as edited.
struct VLTagSourceSettingsOutcome {
    int response = 0;
    VLJSONValue userSettings;
};
// Runs a source's settings form modally over its definition and the stored values.
using VLTagSourceSettingsWindowRunner = std::function<VLTagSourceSettingsOutcome(
    QWidget* parent, const VLJSONValue& definition, const VLJSONValue& userSettings)>;

// Runs the Discogs settings form modally over the stored values: the values entered on OK,
// none otherwise.
using VLDiscogsSettingsWindowRunner = std::function<std::optional<VLDiscogsCredentials>(
    QWidget* parent, const VLDiscogsCredentials& stored)>;

struct VLTagSourceCommandHooks {
    VLTagSourcesWindowRunner runWindow;
    VLTagSourceSettingsWindowRunner runSettings;
    VLDiscogsSettingsWindowRunner runDiscogsSettings;
    // The tag-sources folder (ending in "/"); none without a support folder.
    std::function<std::optional<QString>()> folder;
    // Shows a folder in the desktop's file manager.
    std::function<void(const QUrl&)> openURL;

    // The tag-sources windows, the application's folder and QDesktopServices.
    static VLTagSourceCommandHooks defaults();
};

// Registers "tagSources:", "tagSourcesSettings:", "openTagSourcesFolder:", "discogsSettings:"
// and the fillers of "tagSourcesMenu" and "tagSourcesToolbarMenu". Without a window runner
// "tagSources:" (without a settings runner "tagSourcesSettings:", without a Discogs runner
// "discogsSettings:") has no handler and stays disabled; without a Discogs runner a Discogs
// search runs even without a key.
void registerTagSourceCommands(VLMainViewController& hub,
                               VLTagSourceCommandHooks hooks = VLTagSourceCommandHooks::defaults());
