// The hub's Playlist..., Export... and Help commands. Each body works on small inputs (the
// records of the target rows, the window that parents the panel, the settings, the bookmark and
// error services, the save panel and the URL opener), so that it runs without a main window in
// tests; registerPlaylistCommands() plugs them into the hub under their selectors.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "shell/ui/vl_save_panel_dialog.h"
#include "shell/vl_help_links.h"

class Preferences;
class QMenu;
class QWidget;
class VLErrorService;
class VLFileBookmarkService;
class VLMainViewController;
struct VLCommandSender;

struct VLSaveCommandInputs {
    // The number of target rows and the record of the lowest one (none when that row lies
    // beyond the list).
    std::int64_t targetCount = 0;
    std::optional<CVLMetaData> firstRecord;
    // The records of the target rows in ascending row order, rows beyond the list left out.
    std::vector<CVLMetaData> metas;
    QWidget* window = nullptr;
    Preferences* preferences = nullptr;
    VLFileBookmarkService* bookmarks = nullptr;
    const VLErrorService* errors = nullptr;
    VLSavePanel savePanel = runSavePanel;
};

// "playlist:": proposes a name from the first record ("PlaylistFileName" and
// "PlaylistFileExtension"), asks for the place with the format and path choices below the file
// view, stores the choices only after OK, and writes the playlist. Answers the path written.
std::optional<QString> runPlaylistCommand(const VLSaveCommandInputs& inputs);

// "export:": alike, with the export format in the accessory; stores the last format that
// evaluated and its history only after OK, and writes one line per record. Answers the path
// written.
std::optional<QString> runExportCommand(const VLSaveCommandInputs& inputs);

// Opens a URL in the desktop's browser or mail program.
using VLURLOpener = std::function<bool(const QUrl&)>;

// "helpOpenURL:" and "showHelp:": the document for the identifier the menu item carries (the
// home document for none or an unknown one). Anything but a menu item as sender does nothing.
// Answers whether a URL was handed to the opener.
bool openHelpPage(bool senderIsMenuItem, const std::optional<QString>& identifier,
                  const VLURLOpener& open);

// "helpSendFeedback:": a new mail to the support address with the program's name, version and
// build and the system in its body. Does nothing without a support address.
bool sendFeedback(const VLURLOpener& open, const QString& address = vlhelp::supportAddress());

// The identifier a sender carries: its represented object when that is a text, else the
// "identifier" property of its action.
std::optional<QString> helpIdentifier(const VLCommandSender& sender);

// The Help menu's document items: identifier and title, in menu order.
QList<std::pair<QString, QString>> helpMenuDocuments();
// Puts the "helpOpenURL:" items of the identifiers that have a document into the Help menu, after
// "showHelp:", replacing the ones an earlier call put there.
void addHelpMenuItems(VLMainViewController& hub, QMenu* menu);

// Registers "playlist:", "export:", "helpOpenURL:", "showHelp:" and "helpSendFeedback:" (the
// last hidden and never run without a support address), and fills the Help menu ("helpMenu")
// with the document items each time it opens.
void registerPlaylistCommands(VLMainViewController& hub, VLSavePanel savePanel = runSavePanel,
                              VLURLOpener open = {});
