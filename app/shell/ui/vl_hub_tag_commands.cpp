/*
 * Registers the hub's file-list commands: Save and Force Save from the tag panel, Remove Tags,
 * Copy, Cut, Paste, Previous and Next File, Remove from List, Move to Trash, Copy and Move to
 * Folder, and the rename handler. registerTagCommands first fills the empty hooks with real
 * services, and one TagCommands object then serves these commands; each lambda it registers holds
 * a shared_ptr to it, so it lives as long as the hub keeps them. Tag writes go through the hub's
 * write calls and file changes through startCommand, which hands each command its undo manager,
 * progress and operation lock. The same completed hooks then go to the converter commands.
 */
#include "shell/ui/vl_hub_tag_commands.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <cstdio>

#include "base/ui/vl_focus_return.h"
#include "base/vl_bridge_qt.h"
#include "commands/ui/progress_window_controller.h"
#include "commands/vl_copy_files_command.h"
#include "commands/vl_move_files_command.h"
#include "commands/vl_remove_tags_command.h"
#include "commands/vl_rename_file_command.h"
#include "filelist/ui/vl_file_view.h"
#include "filelist/ui/vl_file_view_controller.h"
#include "filelist/vl_file_view_pasteboard.h"
#include "platform/vl_trash.h"
#include "settings/preferences.h"
#include "settings/preferences_keys.h"
#include "shell/ui/vl_hub_converter_commands.h"
#include "shell/ui/vl_main_view_controller.h"
#include "shell/vl_pasteboard_probe.h"
#include "shell/vl_pasteboard_service.h"
#include "shell/vl_tag_save.h"
#include "tagpanel/ui/vl_tag_panel_view_controller.h"

namespace {

QString selector(const char* name) {
    // Selectors are plain ASCII names, read as Latin-1.
    return QString::fromLatin1(name);
}

// The folder picker of Copy and Move to Folder: one folder, new folders allowed.
std::optional<VLTagCommandHooks::FolderChoice> chooseFolderInDialog(QWidget* parent,
                                                                    const QString& startFolder,
                                                                    const QString& buttonTitle,
                                                                    const QString& title) {
    QFileDialog dialog(parent);
    // A non-native dialog in directory mode that shows folders only.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, buttonTitle);
    dialog.setAccessibleName(title);
    if (!startFolder.isEmpty())
        dialog.setDirectory(startFolder);
    // Cancel or an empty selection answers none; otherwise the first selected folder and the
    // folder the dialog was showing, which may differ.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return VLTagCommandHooks::FolderChoice{dialog.selectedFiles().constFirst(),
                                           dialog.directory().absolutePath()};
}

void printToStandardOutput(const QString& line) {
    // The newline is added before conversion to the local 8-bit encoding, and the flush makes each
    // line appear at once.
    std::fputs((line + u'\n').toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

// Fills every hook the caller left empty with the real one.
VLTagCommandHooks completed(VLTagCommandHooks hooks, VLMainViewController& hub) {
    // Only empty hooks are replaced, so a caller can swap any one of them and keep the rest real.
    if (!hooks.chooseFolder)
        hooks.chooseFolder = chooseFolderInDialog;
    if (!hooks.printLine)
        hooks.printLine = [](const QString& text) { printToStandardOutput(quotedDebugLine(text)); };
    if (!hooks.trashItem)
        hooks.trashItem = [](const QString& path) { vltrash::trashItem(path); };
    // The bookmark hooks hold a raw pointer to the hub's service, which must outlive them.
    VLFileBookmarkService* bookmarks = &hub.bookmarks();
    if (!hooks.startAccess)
        hooks.startAccess = [bookmarks](const QUrl& url) { return bookmarks->startAccess(url); };
    if (!hooks.stopAccess)
        hooks.stopAccess = [bookmarks](const QUrl& url) { bookmarks->stopAccess(url); };
    if (!hooks.pasteboard)
        hooks.pasteboard = VLPasteboardService::sharedPointer();
    return hooks;
}

// Holds the hub by reference and the completed hooks; it is built only through make_shared, which
// shared_from_this in registerAll and weak_from_this in save require.
class TagCommands : public std::enable_shared_from_this<TagCommands> {
public:
    TagCommands(VLMainViewController& hub, VLTagCommandHooks hooks)
        : hub_(hub), hooks_(std::move(hooks)) {}

    void registerAll();

private:
    VLFileViewController* fileList() const { return hub_.fileViewController(); }

    // Save and Force Save: the panel's edit record to the selection; Save only to the files
    // whose values it changes.
    void save();
    void forceSave();
    void save(VLTagWriteKind kind);
    // What a save from the panel keeps for the panel in case it leaves files unwritten.
    struct PanelSave {
        VLTagPanelEdits edits;
        VLRowSet rows;
        QList<QUrl> urls;
        VLCoverSettings coverSettings;
    };
    void keepUnsavedEdits(const PanelSave& saved);
    // Remove Tags (also Ctrl+Delete): the target rows' tags.
    void removeTags();
    bool runRemoveTags(const VLRowSet& rows);
    void clearPanelEdits();

    void copy();
    void cut();
    void paste();
    void pasteFiles();

    void selectPrevious();
    void selectNext();
    int tableRowCount() const;

    void removeFile();
    void deleteFile();

    void transferToFolder(bool move);

    void renameFile(const QString& from, const QString& to, std::function<void(bool)> completion);

    VLMainViewController& hub_;
    VLTagCommandHooks hooks_;
};

void TagCommands::registerAll() {
    std::shared_ptr<TagCommands> self = shared_from_this();
    // add wraps a member function in a command body that keeps the object alive through self.
    const auto add = [&](const char* name, void (TagCommands::*body)()) {
        hub_.registerCommand(selector(name),
                             [self, body](const VLCommandSender&) { (*self.*body)(); });
    };
    add("saveDocument:", &TagCommands::save);
    add("forceSave:", &TagCommands::forceSave);
    add("removeTags:", &TagCommands::removeTags);
    add("copy:", &TagCommands::copy);
    add("cut:", &TagCommands::cut);
    add("paste:", &TagCommands::paste);
    add("selectPrevious:", &TagCommands::selectPrevious);
    add("selectNext:", &TagCommands::selectNext);
    add("removeFile:", &TagCommands::removeFile);
    add("deleteFile:", &TagCommands::deleteFile);
    // Copy and Move take a flag, so they get their own lambdas.
    hub_.registerCommand(selector("copyFileTo:"),
                         [self](const VLCommandSender&) { self->transferToFolder(false); });
    hub_.registerCommand(selector("moveFileTo:"),
                         [self](const VLCommandSender&) { self->transferToFolder(true); });

    // The hub's internal pasteboard count and the model's pasted covers both read the pasteboard
    // from the hooks.
    std::shared_ptr<VLPasteboardService> pasteboard = hooks_.pasteboard;
    hub_.setInternalPasteboardCount([pasteboard] { return qsizetype(pasteboard->count()); });
    hub_.model().setPastedCoversSource(pasteboard);
    hub_.setRenameHandler(
        [self](const QString& from, const QString& to, std::function<void(bool)> completion) {
            self->renameFile(from, to, std::move(completion));
        });
}

// ---- Save and Remove Tags -----------------------------------------------------------------------

void TagCommands::save() {
    save(VLTagWriteKind::panelEdit);
}

void TagCommands::forceSave() {
    save(VLTagWriteKind::forcedPanelEdit);
}

void TagCommands::save(VLTagWriteKind kind) {
    VLTagPanelViewController* panel = hub_.tagPanelViewController();
    if (!panel)
        return;
    // Edits, rows, URLs and pending cover settings are captured before the write, which clears the
    // cover settings and shows the selection anew; the shared_ptr keeps them for the ended
    // callback.
    auto saved = std::make_shared<PanelSave>();
    saved->edits = panel->makeEditedMeta();
    saved->rows = hub_.selectedItemIndexes();
    saved->urls = hub_.model().urls(saved->rows);
    saved->coverSettings = hub_.model().pendingCoverSettings();
    std::weak_ptr<TagCommands> weak = weak_from_this();
    // ended holds a weak pointer, so a write that ends after TagCommands has gone does nothing; a
    // write that wrote every file keeps nothing either.
    const auto ended = [weak, saved](bool wroteEveryFile) {
        if (std::shared_ptr<TagCommands> self = weak.lock(); self && !wroteEveryFile)
            self->keepUnsavedEdits(*saved);
    };
    // A write that a busy lock turned away keeps the edits in the panel; so does one that leaves
    // files unwritten, once it has ended.
    if (hub_.writeEditedMeta(saved->rows, saved->edits.meta, saved->edits.mergeCovers, kind, ended))
        panel->setDirty(false);
}

// The write's end has shown the selection anew, so the panel holds the files' values: it shows
// the edits again, and the cover settings the write cleared are pending again, so that Save
// writes the same to every file once more.
void TagCommands::keepUnsavedEdits(const PanelSave& saved) {
    VLTagPanelViewController* panel = hub_.tagPanelViewController();
    // The edits belong to the files they were saved to; a selection that changed meanwhile
    // shows its own values.
    if (!panel || hub_.selectedItemIndexes() != saved.rows ||
        hub_.model().urls(saved.rows) != saved.urls)
        return;
    // The saved cover type, description and adjust action become the model's common cover settings
    // again before the panel shows the edits.
    VLMetadataService& model = hub_.model();
    model.setCommonCoverType(saved.coverSettings.type);
    model.setCommonCoverDescription(saved.coverSettings.description);
    model.setCommonCoverAdjustAction(saved.coverSettings.adjustAction);
    // The panel gets the files' current records and the edits to show over them.
    panel->showUnsavedEdits(model.metas(saved.rows), saved.edits);
}

void TagCommands::removeTags() {
    const VLRowSet rows = hub_.targetIndexes();
    // With no target rows nothing runs, and the panel's dirty state stays.
    if (rows.empty())
        return;
    // The panel is marked clean only when the command started.
    if (runRemoveTags(rows))
        clearPanelEdits();
}

bool TagCommands::runRemoveTags(const VLRowSet& rows) {
    // The records are copied out before the command is built and moved into it.
    std::vector<CVLMetaData> metas = hub_.model().metas(rows);
    VLMetadataService& model = hub_.model();
    VLFileBookmarkService& bookmarks = hub_.bookmarks();
    return hub_.startCommand(
        [&](const VLCommandContext& context) -> std::shared_ptr<UndoableCommand> {
            return std::make_shared<RemoveTagsCommand>(model, std::move(metas), context.undoManager,
                                                       context.progress, *context.operationLock,
                                                       context.completion, &bookmarks);
        },
        VLCommandCompletion::commandDidFinish);
}

void TagCommands::clearPanelEdits() {
    if (VLTagPanelViewController* panel = hub_.tagPanelViewController())
        panel->setDirty(false);
}

// ---- Copy, Cut and Paste ------------------------------------------------------------------------

void TagCommands::copy() {
    const VLRowSet rows = hub_.targetIndexes();
    if (rows.empty())
        return;
    // Each pasteboard item carries its URL, its index and the total count: three files give
    // indexes 0, 1 and 2, each with count 3.
    const QList<QUrl> urls = hub_.model().urls(rows);
    std::vector<VLFileViewPasteboardItem> items;
    for (qsizetype i = 0; i < urls.size(); ++i)
        items.push_back(VLFileViewPasteboardItem::make(urls[i], i, urls.size()));
    // The clipboard takes ownership of the new mime data; without a clipboard only the internal
    // pasteboard gets the copy.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setMimeData(new VLFileViewPasteboardMimeData(
            std::move(items), VLFileViewPasteboardSources{&hub_.model(), &hub_.preferences()}));
    }
    // The internal pasteboard keeps the rows' records, which Paste writes back as tags.
    hooks_.pasteboard->copy(hub_.model(), rows);
}

void TagCommands::cut() {
    // Copy runs first, so the pasteboards hold the tags before Remove Tags clears them.
    copy();
    const VLRowSet rows = hub_.targetIndexes();
    if (!rows.empty() && runRemoveTags(rows))
        clearPanelEdits();
}

void TagCommands::paste() {
    // An empty internal pasteboard means no tags were copied, so Paste adds files from the system
    // clipboard instead.
    const std::vector<CVLMetaData> copies = hooks_.pasteboard->internalPasteboard();
    if (copies.empty()) {
        pasteFiles();
        return;
    }
    const VLRowSet rows = hub_.targetIndexes();
    if (rows.empty())
        return;
    // pasteWriteLists pairs the copied records with the target rows in a model snapshot, using the
    // pasteboard's comment languages; the result is written as whole records.
    VLPasteWriteLists lists = pasteWriteLists(*hub_.model().snapshot(), rows, copies,
                                              hooks_.pasteboard->commentLanguages());
    hub_.startTagWrite(std::move(lists.metas), std::move(lists.metasWrite),
                       VLTagWriteKind::wholeRecord);
}

void TagCommands::pasteFiles() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    const VLPasteboardFiles files =
        pasteboardFileURLs(clipboard->mimeData(), false, hub_.bookmarks());
    // Only file references with at least one URL are loaded.
    if (!files.holdsFileReferences || files.urls.isEmpty())
        return;
    // When the operation lock is busy, the paste does nothing.
    if (!hub_.operationLock().tryAcquire())
        return;
    // Access is granted first, and loadFiles gets both the URLs and the access URLs.
    const QList<QUrl> accessURLs = hub_.bookmarks().grantAccess(files.urls);
    hub_.loadFiles(files.urls, accessURLs, false, false);
}

// ---- Previous and Next File ---------------------------------------------------------------------

int TagCommands::tableRowCount() const {
    VLFileViewController* list = fileList();
    // A missing controller, view or model counts as zero rows.
    if (!list || !list->fileView() || !list->fileView()->model())
        return 0;
    return list->fileView()->model()->rowCount();
}

void TagCommands::selectPrevious() {
    if (!fileList())
        return;
    const int row = fileList()->selectedRow();
    // Row 0 has no previous one, and a row below 0 does nothing either.
    if (row < 1)
        return;
    fileList()->selectFiles({row - 1});
}

void TagCommands::selectNext() {
    if (!fileList())
        return;
    const int row = fileList()->selectedRow();
    // With 5 rows and row 4 selected, 4 + 1 >= 5 and nothing changes; with row 3, row 4 is
    // selected.
    if (row + 1 >= tableRowCount())
        return;
    fileList()->selectFiles({row + 1});
}

// ---- Remove from List and Move to Trash ---------------------------------------------------------

void TagCommands::removeFile() {
    const VLRowSet rows = hub_.targetIndexes();
    if (rows.empty() || !fileList())
        return;
    // Removing rows from the list leaves the files on disk.
    fileList()->removeFiles(rows);
}

void TagCommands::deleteFile() {
    const VLRowSet rows = hub_.targetIndexes();
    if (rows.empty())
        return;
    QStringList paths;
    // Paths are read while the rows still exist, since the list drops them next.
    for (const CVLMetaData& meta : hub_.model().metas(rows))
        paths.append(vlbridge::infoGetFilepath(meta));
    // The rows go first: a file that cannot be trashed has still left the list.
    if (fileList())
        fileList()->removeFiles(rows);
    for (const QString& path : paths) {
        try {
            // A failed trash of one file is presented as an error, and the loop goes on with the
            // rest.
            hooks_.trashItem(path);
        } catch (const std::exception& error) {
            hub_.errorService().presentError(VLError::from(error));
        }
    }
}

// ---- Copy and Move to Folder --------------------------------------------------------------------

void TagCommands::transferToFolder(bool move) {
    const VLRowSet rows = hub_.targetIndexes();
    if (rows.empty())
        return;
    QWidget* window = hub_.hostWindow();
    if (!window)
        return;
    Preferences& preferences = hub_.preferences();
    const QString key = QString::fromLatin1(vlprefkey::lastCopyMoveDirectory);
    const QVariant stored = preferences.object(key);
    // A stored value of any other type leaves the start folder empty, so the dialog opens in its
    // default place.
    const QString startFolder =
        stored.typeId() == QMetaType::QString ? stored.toString() : QString();
    const QString buttonTitle = move ? QCoreApplication::translate("VLMainViewController", "Move")
                                     : QCoreApplication::translate("VLMainViewController", "Copy");
    const QString title =
        move ? QCoreApplication::translate("VLMainViewController", "Move to Folder")
             : QCoreApplication::translate("VLMainViewController", "Copy to Folder");
    const std::optional<VLTagCommandHooks::FolderChoice> choice = returningFocus(
        [&] { return hooks_.chooseFolder(window, startFolder, buttonTitle, title); });
    // Cancel or an empty folder leaves the preferences and the files alone.
    if (!choice || choice->folder.isEmpty())
        return;
    // The folder the dialog was showing, not the one picked, becomes the next start folder.
    if (!choice->shownDirectory.isEmpty())
        preferences.setValue(key, choice->shownDirectory);

    std::vector<CVLMetaData> metas = hub_.model().metas(rows);
    VLMetadataService& model = hub_.model();
    VLFileBookmarkService& bookmarks = hub_.bookmarks();
    // QPointer lets the completion see whether the hub is gone when the command finishes.
    QPointer<VLMainViewController> hub(&hub_);
    // The file list reloads the rows a copy replaced. The rows a move replaced have already left
    // the model (a row's path taken by another row); the list is shown anew when the command
    // finishes.
    const auto completion = [hub, move](const VLRowSet& reported) {
        if (!hub)
            return;
        // Only a copy reloads rows; both end with commandDidFinish.
        if (VLFileViewController* list = hub->fileViewController(); list && !move)
            list->reloadRows(reported);
        hub->commandDidFinish();
    };
    const QString folder = choice->folder;
    hub_.startCommand([&](const VLCommandContext& context) -> std::shared_ptr<UndoableCommand> {
        // The move flag picks the command; both get the same model, records, folder, completion
        // and bookmarks.
        if (move) {
            return std::make_shared<MoveFilesCommand>(
                model, std::move(metas), folder, context.undoManager, context.progress,
                *context.operationLock, completion, bookmarks);
        }
        return std::make_shared<CopyFilesCommand>(model, std::move(metas), folder,
                                                  context.undoManager, context.progress,
                                                  *context.operationLock, completion, bookmarks);
    });
}

// ---- Rename of one file
// ---------------------------------------------------------------------------

void TagCommands::renameFile(const QString& from, const QString& to,
                             std::function<void(bool)> completion) {
    // Through the QPointer, a move or an error reported after the hub is gone does nothing with
    // the hub.
    QPointer<VLMainViewController> hub(&hub_);
    VLRenameFileContext context;
    context.undoStack = hub_.undoManager();
    context.itemDidMove = [hub](const QString& oldPath, const QString& newPath) {
        if (hub)
            hub->fileDidMove(oldPath, newPath);
    };
    // printLine is copied out of the hooks, so the error callback does not refer back to
    // TagCommands.
    const std::function<void(const QString&)> printLine = hooks_.printLine;
    context.completion = [hub, printLine](const std::optional<VLError>& error) {
        // Success prints nothing; an error is printed and then, if the hub remains, presented.
        if (!error)
            return;
        printLine(error->localizedDescription);
        if (hub)
            hub->errorService().presentError(*error);
    };
    // The caller's completion, when there is one, receives whether the rename succeeded.
    const bool renamed = renameFileCoordinated(from, to, context);
    if (completion)
        completion(renamed);
}

}  // namespace

QString quotedDebugLine(const QString& text) {
    QString quoted = text;
    // Backslashes are doubled before quotes are escaped, so the backslashes added for quotes stay
    // single: a"b\c becomes "a\"b\\c".
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + quoted + u'"';
}

void registerTagCommands(VLMainViewController& hub, VLTagCommandHooks hooks) {
    // The converter commands get the same completed hooks.
    const VLTagCommandHooks full = completed(std::move(hooks), hub);
    std::make_shared<TagCommands>(hub, full)->registerAll();
    registerConverterCommands(hub, full);
}
