/*
 * Builds the Playlist..., Export... and Help commands and registers them on the hub. Playlist and
 * Export take one path: hasTargets checks the inputs, a name is proposed from the first record,
 * and runPanel shows the save panel with an accessory view whose reports land in a shared holder.
 * Only after the panel answers a path are those choices and the picked extension stored and the
 * text written through writeChosenFile. The Help commands turn a sender's identifier into a help
 * URL handed to a VLURLOpener, and addHelpMenuItems rebuilds the document items each time the Help
 * menu fills.
 */
#include "shell/ui/vl_hub_playlist_commands.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QSysInfo>
#include <memory>

#include "base/ui/vl_focus_return.h"
#include "base/vl_string_lists.h"
#include "platform/vl_error_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "settings/preferences.h"
#include "shell/ui/export_accessory_view.h"
#include "shell/ui/playlist_accessory_view.h"
#include "shell/ui/vl_main_view_controller.h"
#include "shell/vl_playlist_writer.h"
#include "shell/vl_text_export.h"

namespace {

// The extensions offered by the panel, the proposed one first, without repeats.
QStringList offeredExtensions(const QString& proposed, const QStringList& others) {
    // Starting with the proposed extension puts it in front, and uniqued drops its later repeat:
    // "m3u8" with {"m3u", "m3u8"} gives {"m3u8", "m3u"}. An empty proposal leaves the others in
    // their own order.
    QStringList extensions;
    if (!proposed.isEmpty())
        extensions.append(proposed);
    return uniqued(extensions + others);
}

// Runs the panel with the accessory, which stays ours and goes when we return.
template <class Accessory>
std::optional<QString> runPanel(const VLSaveCommandInputs& inputs,
                                const VLSavePanelRequest& request,
                                std::unique_ptr<Accessory>& accessory) {
    // The panel runs inside returningFocus and receives only a raw pointer to the accessory, which
    // it may reparent into its own widgets.
    std::optional<QString> path =
        returningFocus([&] { return inputs.savePanel(request, accessory.get(), inputs.window); });
    // Detaching the accessory from the parent the panel gave it leaves the unique_ptr as its only
    // owner when it is reset.
    if (accessory && accessory->parent())
        accessory->setParent(nullptr);
    // An empty path counts as a cancel, so callers get one answer, none, for both.
    if (path && path->isEmpty())
        path.reset();
    return path;
}

// A command needs at least one target and every service pointer; without them it answers none
// before any panel is shown.
bool hasTargets(const VLSaveCommandInputs& inputs) {
    return inputs.targetCount > 0 && inputs.firstRecord && inputs.preferences && inputs.bookmarks &&
           inputs.errors && inputs.savePanel;
}

std::optional<QString> writeChosenFile(const VLSaveCommandInputs& inputs, const QString& text,
                                       const QString& path) {
    // Empty text writes no file and answers none, as a failed write does.
    if (text.isEmpty())
        return std::nullopt;
    if (!writeTextFile(text, QUrl::fromLocalFile(path), *inputs.bookmarks, *inputs.errors))
        return std::nullopt;
    return path;
}

}  // namespace

std::optional<QString> runPlaylistCommand(const VLSaveCommandInputs& inputs) {
    if (!hasTargets(inputs))
        return std::nullopt;
    Preferences& preferences = *inputs.preferences;
    // The stored extension both ends the proposed name and decides which allowed extension is
    // offered first.
    const QString extension = playlistFileExtension(preferences);
    const std::optional<QString> proposedName = proposedFileName(
        *inputs.firstRecord, playlistNameFormat(preferences), extension, inputs.targetCount);
    // Without a proposed name the command ends before the panel opens.
    if (!proposedName)
        return std::nullopt;

    VLSavePanelRequest request;
    request.title = QCoreApplication::translate("VLPlaylistCommand", "Save Playlist");
    request.allowedExtensions = {QStringLiteral("m3u"), QStringLiteral("m3u8")};
    // Only a stored extension that is m3u or m3u8, in any case, reorders the list; any other
    // leaves {m3u, m3u8} as it is.
    if (request.allowedExtensions.contains(extension, Qt::CaseInsensitive))
        request.allowedExtensions = offeredExtensions(extension, request.allowedExtensions);
    // Unlike Export, other file types are not allowed here.
    request.allowsOtherFileTypes = false;
    request.proposedName = *proposedName;
    request.directory = commonFolderURL(inputs.metas);

    // The accessory reports only the user's changes; the command starts from the settings.
    auto configuration =
        std::make_shared<PlaylistAccessoryConfiguration>(loadPlaylistConfiguration(preferences));
    // The configuration lives in a shared_ptr because the accessory's callback keeps a copy of it;
    // each report overwrites the whole configuration, so after the panel the command reads the
    // last one reported.
    std::unique_ptr<PlaylistAccessoryView> accessory(makePlaylistAccessoryView(
        *configuration, [configuration](const PlaylistAccessoryConfiguration& chosen) {
            *configuration = chosen;
        }));
    const std::optional<QString> chosenPath = runPanel(inputs, request, accessory);
    // The accessory goes as soon as the panel returns, before anything is stored or written.
    accessory.reset();
    if (!chosenPath)
        return std::nullopt;

    // Settings are stored only on this path; a cancelled panel returned above and leaves the
    // preferences as they were.
    storePlaylistConfiguration(preferences, *configuration);
    const VLChosenFile chosen = chosenFile(*chosenPath, extension);
    // A chosenExtension is stored as the playlist extension, so the next run proposes it through
    // playlistFileExtension.
    if (chosen.chosenExtension)
        storePlaylistFileExtension(preferences, *chosen.chosenExtension);
    // The text is built from the records, the chosen file's URL and the two formats in the
    // configuration.
    const QString text =
        writeM3UPlaylist(inputs.metas, QUrl::fromLocalFile(chosen.path),
                         configuration->playlistFormat, configuration->playlistPathFormat);
    return writeChosenFile(inputs, text, chosen.path);
}

// Takes the same steps as runPlaylistCommand, with the export settings and the format accessory in
// place of the playlist configuration.
std::optional<QString> runExportCommand(const VLSaveCommandInputs& inputs) {
    if (!hasTargets(inputs))
        return std::nullopt;
    Preferences& preferences = *inputs.preferences;
    const VLExportSettings settings = loadExportSettings(preferences);
    const std::optional<QString> proposedName = proposedFileName(
        *inputs.firstRecord, settings.nameFormat, settings.extension, inputs.targetCount);
    if (!proposedName)
        return std::nullopt;

    VLSavePanelRequest request;
    request.title = QCoreApplication::translate("VLExportCommand", "Export");
    request.allowedExtensions =
        offeredExtensions(settings.extension, {QStringLiteral("csv"), QStringLiteral("txt")});
    // Other file types are allowed, so the stored extension need not be csv or txt.
    request.allowsOtherFileTypes = true;
    request.proposedName = *proposedName;
    request.directory = commonFolderURL(inputs.metas);

    // What the accessory last reported: the format that evaluated and the history with it.
    struct Kept {
        QString format;
        QStringList history;
    };
    // Kept starts from the stored format and history, so if the accessory never reports, OK stores
    // what was loaded.
    auto kept = std::make_shared<Kept>(Kept{settings.format, settings.history});
    auto accessory = std::make_unique<ExportAccessoryView>(preferences);
    accessory->setCallback([kept](const QString& format, const QStringList& history) {
        kept->format = format;
        kept->history = history;
    });
    // Before the panel opens, the accessory gets the stored format and history, the record count
    // and the first record.
    accessory->configure(settings.format, settings.history, std::int64_t(inputs.metas.size()),
                         *inputs.firstRecord);
    const std::optional<QString> chosenPath = runPanel(inputs, request, accessory);
    accessory.reset();
    if (!chosenPath)
        return std::nullopt;

    // As with the playlist, the format and history are stored only once a path was chosen.
    storeExportFormat(preferences, kept->format, kept->history);
    const VLChosenFile chosen = chosenFile(*chosenPath, settings.extension);
    if (chosen.chosenExtension)
        storeExportFileExtension(preferences, *chosen.chosenExtension);
    return writeChosenFile(inputs, exportFileText(inputs.metas, kept->format), chosen.path);
}

bool openHelpPage(bool senderIsMenuItem, const std::optional<QString>& identifier,
                  const VLURLOpener& open) {
    // Only a menu or context-menu sender opens a page; any other answers false and hands nothing
    // over.
    if (!senderIsMenuItem)
        return false;
    const QUrl url = vlhelp::helpURL(identifier);
    // An invalid help URL opens nothing and answers false.
    if (!url.isValid())
        return false;
    open(url);
    return true;
}

bool sendFeedback(const VLURLOpener& open, const QString& address) {
    const QString body = vlhelp::feedbackBody(QCoreApplication::applicationName(),
                                              QCoreApplication::applicationVersion(),
                                              vlhelp::buildNumber(), QSysInfo::prettyProductName());
    const std::optional<QUrl> url = vlhelp::feedbackURL(address, body);
    // Without a feedback URL nothing is opened and the answer is false.
    if (!url)
        return false;
    open(*url);
    return true;
}

QList<std::pair<QString, QString>> helpMenuDocuments() {
    return {
        {QStringLiteral("helpDocumentation"),
         QCoreApplication::translate("VLHelpMenu", "Velora Documentation")},
        {QStringLiteral("helpWhatsNew"), QCoreApplication::translate("VLHelpMenu", "What's New")},
        {QStringLiteral("helpCommunity"),
         QCoreApplication::translate("VLHelpMenu", "Velora Community")},
        {QStringLiteral("helpFilter"), QCoreApplication::translate("VLHelpMenu", "Filter Syntax")},
        {QStringLiteral("helpPrivacyPolicy"),
         QCoreApplication::translate("VLHelpMenu", "Privacy Policy")},
        {QStringLiteral("helpTwitter"),
         QCoreApplication::translate("VLHelpMenu", "Velora on Twitter")},
    };
}

std::optional<QString> helpIdentifier(const VLCommandSender& sender) {
    // A text represented object wins over the action's property; any other type falls through to
    // the action.
    if (sender.representedObject.typeId() == QMetaType::QString)
        return sender.representedObject.toString();
    if (sender.action) {
        const QVariant identifier = sender.action->property("identifier");
        if (identifier.typeId() == QMetaType::QString)
            return identifier.toString();
    }
    return std::nullopt;
}

void addHelpMenuItems(VLMainViewController& hub, QMenu* menu) {
    static const char* const kHelpItemProperty = "vlHelpDocumentItem";
    // Items an earlier fill marked with the property come out first, so reopening the menu does
    // not add them twice; deleteLater frees them once control returns to the event loop.
    for (QAction* item : menu->actions()) {
        if (item->property(kHelpItemProperty).toBool()) {
            menu->removeAction(item);
            item->deleteLater();
        }
    }
    // After "Velora Help", in the table's order.
    const QList<QAction*> present = menu->actions();
    // The loop keeps the last "showHelp:" index; with none, after stays -1 and before is null.
    qsizetype after = -1;
    for (qsizetype i = 0; i < present.size(); ++i) {
        if (present[i]->objectName() == QLatin1String("showHelp:"))
            after = i;
    }
    // insertAction with a null before appends, so without "showHelp:" or with it last the items go
    // to the end. Example: [showHelp:, separator, X] gives after 0 and before the separator, and
    // each item lands just before it, so the table's order holds.
    QAction* before = after >= 0 && after + 1 < present.size() ? present[after + 1] : nullptr;
    for (const auto& [identifier, title] : helpMenuDocuments()) {
        if (!vlhelp::hasHelpDocument(identifier))
            continue;  // no document of its own: no item
        // Removing and reinserting the item moves it from wherever makeMenuItem put it to the
        // chosen place.
        QAction* item = hub.makeMenuItem(menu, title, QStringLiteral("helpOpenURL:"), identifier);
        item->setProperty(kHelpItemProperty, true);
        menu->removeAction(item);
        menu->insertAction(before, item);
    }
}

void registerPlaylistCommands(VLMainViewController& hub, VLSavePanel savePanel, VLURLOpener open) {
    // Without an opener, URLs go to QDesktopServices.
    if (!open)
        open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // The lambda builds fresh inputs on each run, so each command sees the current target rows; it
    // holds the hub by reference.
    const auto inputs = [&hub, savePanel] {
        VLSaveCommandInputs made;
        const VLRowSet rows = hub.targetIndexes();
        made.targetCount = std::int64_t(rows.size());
        // Without targets, firstRecord stays empty and targetCount is 0, which hasTargets turns
        // into no action.
        if (!rows.empty())
            made.firstRecord = hub.model().meta(*rows.begin());
        made.metas = hub.model().metas(rows);
        made.window = hub.hostWindow();
        made.preferences = &hub.preferences();
        made.bookmarks = &hub.bookmarks();
        made.errors = &hub.errorService();
        made.savePanel = savePanel;
        return made;
    };
    hub.registerCommand(QStringLiteral("playlist:"),
                        [inputs](const VLCommandSender&) { runPlaylistCommand(inputs()); });
    hub.registerCommand(QStringLiteral("export:"),
                        [inputs](const VLCommandSender&) { runExportCommand(inputs()); });

    const auto openPage = [open](const VLCommandSender& sender) {
        const bool isMenuItem = sender.kind == VLCommandSender::Kind::menu ||
                                sender.kind == VLCommandSender::Kind::contextMenu;
        openHelpPage(isMenuItem, helpIdentifier(sender), open);
    };
    // The predicate registered with the help commands answers true on every call.
    const auto always = [] { return true; };
    hub.registerCommand(QStringLiteral("helpOpenURL:"), openPage, always);
    hub.registerCommand(QStringLiteral("showHelp:"), openPage, always);
    hub.registerMenuFiller(QStringLiteral("helpMenu"),
                           [&hub](QMenu* menu) { addHelpMenuItems(hub, menu); });

    // Without a support address there is nowhere to send feedback: the item is not shown.
    const QString address = vlhelp::supportAddress();
    // Returning here leaves "helpSendFeedback:" unregistered; its item is hidden only if the hub
    // already has that action.
    if (address.isEmpty()) {
        if (QAction* item = hub.action(QStringLiteral("helpSendFeedback:")))
            item->setVisible(false);
        return;
    }
    // The address is captured once at registration; the mail body and URL are built anew on each
    // run.
    hub.registerCommand(
        QStringLiteral("helpSendFeedback:"),
        [open, address](const VLCommandSender&) { sendFeedback(open, address); }, always);
}
