// The command hub of the main window: a splitter with the tag panel (index 0) and the file list
// (index 1), the owner of the operation lock, the loading queue, the undo stack and the list of
// started commands, the file list's owner and the folder watchers' delegate.
//
// Every menu, toolbar and context-menu command is a selector ("reload:", "removeTags:"). The hub
// holds one QAction per selector of the menus (objectName = selector) and a command table: a
// selector's action stays disabled until a handler is registered for it, and then is enabled as
// the handler's own check or, without one, the hub's validation table says. Commands that live in
// files of their own plug in with registerCommand(); the start-up code calls their register
// functions once the hub exists (see VLAppDelegate).
#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSplitter>
#include <QUndoStack>
#include <QUrl>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "commands/vl_undoable_command.h"
#include "filelist/ui/vl_file_view_controller.h"
#include "filelist/vl_file_view_controller_delegate.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_error_service.h"
#include "platform/vl_file_presenter.h"
#include "shell/vl_file_loader.h"
#include "shell/vl_hub_menus.h"
#include "shell/vl_open_queue.h"
#include "shell/vl_tag_save.h"
#include "tagpanel/ui/vl_tag_panel_view_controller.h"

class QAction;
class QMenu;
class Preferences;
class ProgressWindowController;
class VLFileBookmarkService;
class VLFilePresenterRegistry;
class VLNotificationCenter;
class VLSettleGate;

// Who sent a command and what the sending item carried.
struct VLCommandSender {
    enum class Kind { program, menu, toolbar, contextMenu, keyboard };
    Kind kind = Kind::program;
    // The item's action when an item sent it.
    QAction* action = nullptr;
    // What a generated menu item stands for (an action-group node, a column, a settings path).
    QVariant representedObject;
    // The item's tag.
    int tag = 0;
    // The row right-clicked for a context-menu command.
    std::optional<std::int64_t> clickedRow;
};

// What the start sequence hands the maker of an undoable command.
struct VLCommandContext {
    QWidget* window = nullptr;
    QUndoStack* undoManager = nullptr;
    std::shared_ptr<ProgressWindowController> progress;
    VLOperationLock* operationLock = nullptr;
    // The completion the command calls on the main thread when its run has ended.
    std::function<void()> completion;
};

// The completion a started command receives: "MetadataValueDidChange" alone, or that and the
// model's pending cover settings cleared (a write of the panel's edits).
enum class VLCommandCompletion { commandDidFinish, writeDidFinish };

// Whose edits a tag write carries. Only a write of the tag panel's edit record (Save, Force Save,
// the commit before a selection change) takes the model's pending cover settings, applies them
// and clears them when it ends; every other write neither applies nor clears them.
// panelEdit: the tag panel's edit record (with its pending cover settings), written only to the
// files it changes (Save, the commit before a selection change or a command); forcedPanelEdit:
// the same, written to every file (Force Save); wholeRecord: records written whole (Paste, a tag
// source's Save); other: every other write of edits.
enum class VLTagWriteKind { panelEdit, other, wholeRecord, forcedPanelEdit };
constexpr bool isPanelEdit(VLTagWriteKind kind) {
    return kind == VLTagWriteKind::panelEdit || kind == VLTagWriteKind::forcedPanelEdit;
}

class VLMainViewController : public QSplitter,
                             public VLFileViewControllerDelegate,
                             public VLFilePresenterDelegate,
                             public VLLoadHost,
                             public VLLoadTarget {
    Q_OBJECT

public:
    using Perform = std::function<void(const VLCommandSender&)>;
    using Validate = std::function<bool()>;
    using MenuFiller = std::function<void(QMenu*)>;
    using WindowFactory = std::function<QWidget*(QWidget* parent)>;
    using CommandMaker = std::function<std::shared_ptr<UndoableCommand>(const VLCommandContext&)>;

    // The open panel's answer: the chosen items and the folder it showed when it closed.
    struct OpenPanelResult {
        QList<QUrl> urls;
        QString directory;
    };
    // Shows a picker of files and folders, starting in `startFolder` (empty: its default), and
    // calls `done` once with the answer (none when cancelled). Tests inject one.
    using OpenPanel = std::function<void(QWidget* parent, const QString& startFolder,
                                         std::function<void(std::optional<OpenPanelResult>)> done)>;
    // Renames one file for the file list's name cells; `completion` says whether it was renamed.
    using RenameHandler = std::function<void(const QString& from, const QString& to,
                                             std::function<void(bool)> completion)>;

    struct Services {
        VLMetadataService& model;
        Preferences& preferences;
        VLNotificationCenter& notifications;
        VLFileBookmarkService& bookmarks;
        VLFilePresenterRegistry& registry;
    };
    static Services sharedServices();

    explicit VLMainViewController(Services services, QWidget* parent = nullptr);
    ~VLMainViewController() override;

    // ---- Command table ------------------------------------------------------------------------

    // The QAction of a selector of the menus and toolbar; none for an unknown selector.
    QAction* action(const QString& selector) const;
    QList<QAction*> actions() const;
    // Installs (or replaces) the handler of the selector; a selector without an action gets one.
    // `isEnabled` replaces the hub's validation table for this selector.
    void registerCommand(const QString& selector, Perform perform, Validate isEnabled = {});
    bool hasCommand(const QString& selector) const;
    // Runs the selector's handler when it has one and is enabled; false otherwise.
    bool perform(const QString& selector, const VLCommandSender& sender = {});
    // Whether the selector has a handler and its check (or the validation table) allows it.
    bool isCommandEnabled(const QString& selector) const;
    // Enables every action as isCommandEnabled says and sets the tag-panel item's title.
    void validateCommands();
    // A menu item (owned by `menu`) that sends the selector with the represented object and tag.
    QAction* makeMenuItem(QMenu* menu, const QString& title, const QString& selector,
                          const QVariant& representedObject = {}, int tag = 0);
    // What fills the menu with this identifier (objectName) each time it opens and at launch
    // ("actionsMenu", "actionGroupsMenu", "tagSourcesMenu", "tagSourcesToolbarMenu").
    void registerMenuFiller(const QString& menuIdentifier, MenuFiller fill);
    // Refreshes the menu by its identifier; false when nothing fills it.
    bool fillMenu(QMenu* menu);
    // Windows made by name ("Preferences", "ActionGroups"): the factory's window, made once and
    // kept; none for an unknown name.
    void registerWindowFactory(const QString& name, WindowFactory factory);
    bool hasWindowFactory(const QString& name) const { return windowFactories_.contains(name); }
    QWidget* windowController(const QString& storyboardName);
    // Shows the named window in front; once closed, it gives the main window the keyboard back
    // where it was. None for an unknown name.
    QWidget* showWindow(const QString& name);

    // ---- What commands use -------------------------------------------------------------------

    VLMetadataService& model() const { return model_; }
    Preferences& preferences() const { return preferences_; }
    VLNotificationCenter& notifications() const { return notifications_; }
    VLFileBookmarkService& bookmarks() const { return bookmarks_; }
    const VLErrorService& errorService() const { return errorService_; }
    VLFileViewController* fileViewController() const { return fileViewController_; }
    VLTagPanelViewController* tagPanelViewController() override;
    QUndoStack* undoManager() { return &undoStack_; }
    UndoableCommandRunner& commandRunner() { return runner_; }
    VLOperationLock& operationLock() override { return operationLock_; }
    // The window the hub is shown in; none while it has no parent window.
    QWidget* hostWindow() const;

    const VLRowSet& selectedItemIndexes() const { return selectedItemIndexes_; }
    // The rows a command acts on: the right-clicked row alone when it is not selected, else the
    // selection; empty without a file list.
    VLRowSet targetIndexes() const;

    // The start sequence of every undoable command: window, progress sheet, undo stack,
    // completion, command, run. Nothing is made without a window; false when the command did not
    // start (no window, no command made, or the operation lock was taken).
    bool startCommand(const CommandMaker& make,
                      VLCommandCompletion completion = VLCommandCompletion::commandDidFinish);
    // A progress sheet on the hub's window with a Cancel button; none without a window.
    std::shared_ptr<ProgressWindowController> makeProgressSheet();
    void commandDidFinish();
    void writeDidFinish();
    void postMetadataValueDidChange();

    // Told once, when a started write's first run has ended (after "MetadataValueDidChange"):
    // whether it wrote every file.
    using TagWriteEnded = std::function<void(bool wroteEveryFile)>;
    // Starts one undoable write of `metasWrite` to the files of `metas` (the model's records, one
    // write record each); false when it did not start (no window, no file, or the lock was taken).
    bool startTagWrite(std::vector<CVLMetaData> metas, std::vector<CVLMetaData> metasWrite,
                       VLTagWriteKind kind = VLTagWriteKind::other, TagWriteEnded ended = {});
    // Writes one edit record to every row that is in the list on show ("< keep >" and "< blank >"
    // as the edit record means them; the edit's covers only with `mergeCovers`). The rows of a
    // panel edit are the list's selection: the files the list shows there, also while a sort or
    // a filter has changed the model's rows beneath it; other rows are the model's. Without a
    // window nothing happens; otherwise the edit's genres are offered to the custom genres and the
    // write starts, with empty lists too. A panel edit (not forced) leaves out the files that hold
    // its values already: when none is left, nothing is written and no step is made, the write
    // counts as done and `ended` is told so on the next turn of the event loop. False when the
    // write did not start.
    bool writeEditedMeta(const VLRowSet& rows, const CVLMetaData& meta, bool mergeCovers,
                         VLTagWriteKind kind, TagWriteEnded ended = {});
    // A panel write that found every file holding its values: told as done, nothing started.
    bool endUnneededPanelWrite(TagWriteEnded ended);
    // Writes the n-th edit record to the n-th row (ascending); the shorter list ends the pairing.
    // The genres of the paired edits are offered before the window is looked at. Never a write of
    // the panel's edits. False when the write did not start.
    bool writeMetas(const VLRowSet& rows, const std::vector<CVLMetaData>& metas, bool mergeCovers);

    // ---- Loading ------------------------------------------------------------------------------

    void setOpenPanel(OpenPanel panel) { openPanel_ = std::move(panel); }
    // File > Open and File > Add.
    void openDocument(bool add);
    // Reload: the watched items again, replacing the list.
    void reload();
    // Reload Tags: re-reads the target rows (every visible row without targets).
    void reloadTags();
    // Opens chosen files and folders as the open panel does; the caller holds the lock.
    void openChosenURLs(const QList<QUrl>& urls, bool add);
    // Loads files and folders; the caller holds the lock, which the load releases (at once when
    // the hub has no window). Every road into the list ends here, and before the list is emptied
    // or added to, what the load would drop is settled: when an undo left files unrestored, the
    // user is asked whether to open anyway (Cancel loads nothing and keeps the history); then the
    // tag panel's typed edits are written to the files they were typed for, as a selection change
    // writes them, and the load waits until that write has ended (nothing is loaded when it left
    // files unwritten: their edits are back in the panel). A load that replaces the list then
    // deselects every row.
    void loadFiles(const QList<QUrl>& urls, const QList<QUrl>& accessURLs, bool add,
                   bool keepOrder) override;
    bool isLoading() const { return loadProgress_ != nullptr; }
    std::shared_ptr<ProgressWindowController> loadProgress() const { return loadProgress_; }

    // ---- Sort By and focus ---------------------------------------------------------------------

    void buildSortByMenu(QMenu* menu);
    // The command of Sort By's items: a column's (its sort key the represented object) or
    // Randomize (tag 1).
    static const QString& sortBySelector();
    void sortBy(const VLCommandSender& sender);
    // Go to Tag Panel and Go to Cover show a hidden panel, then give it the keyboard.
    void goToTagPanel();
    void goToFileList();
    void goToCover();
    bool isTagPanelCollapsed() const;
    // Hides the tag panel (the keyboard goes to the file list) or shows it again.
    void toggleSidebar();
    void showTagPanel();
    void hideTagPanel();

    // ---- Edit > Undo and Redo ------------------------------------------------------------------

    // While the tag panel holds edits not yet saved, or a cell editor holds a text other than its
    // cell's, Undo takes them back alone ("Undo Typing"): the panel shows its files' values (the
    // cell's editor closes), nothing is written and the history stays as it is; Redo ("Redo
    // Typing") puts them back (opens the cell's editor again with the text). A command's Redo is
    // not offered while they are there. Otherwise the history's step is undone or redone.
    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();

    // ---- Unsaved edits --------------------------------------------------------------------------

    // What must be settled before the list, the panel's rows or a command's files change
    // (typed edits, an open cell edit, an open dialog, an unrestored undo before a load). Commands
    // other than Undo and Redo and those that leave typed text alone (writesTypedTextFirst()) run
    // through it from perform(), and loads from loadFiles().
    VLSettleGate& settleGate() const { return *settleGate_; }
    // Files handed over from outside wait while a dialog is open or the lock is taken.
    bool mayOpenNow() const override;

    // Whether the tag panel or an open cell edit holds edits not yet written to the files, or
    // edits wait for files a save skipped.
    bool hasUnsavedEdits() const;
    // Whether typed edits wait for files that a write of them skipped (the user's Skip in its
    // alert, or a write a selection change started while the user went on to type into another
    // cell). The next change of the selection does not ask about those files again: it
    // writes the edits to the other files and keeps them for the skipped ones, which show them
    // in the panel again when they alone are selected. Quit asks about them, Undo Typing takes
    // them back, and the loads write them before the list changes. The edits follow their files
    // where this program or another renames or moves them, and wait for them also after they
    // have left the list (Remove from List, Move to Folder, a filter).
    bool hasParkedEdits() const { return !parkedEdits_.empty(); }
    // Writes the parked edits to their files as Save would, each to the files it waits for,
    // listed or not; edits a write leaves unwritten wait on, and the others are written all the
    // same. `ended` is told once, when all have ended, whether every one was written.
    void writeParkedEdits(std::function<void(bool written)> ended);
    // The files that edits not yet written are for (the panel's, an open or held cell edit's,
    // parked ones), less those that hold them already.
    QStringList filesWithUnsavedEdits() const;
    // Before a question about them: an open cell edit leaves its editor unwritten and waits in
    // the hub (its editor would write it as soon as the question takes the keyboard).
    void holdUnsavedEdits();
    // The question was cancelled: the held cell edit goes back into its editor.
    void resumeUnsavedEdits();
    // Drops them: the held cell edit is forgotten and the panel shows its files' values again.
    void discardUnsavedEdits();
    // Writes them as the user would: the panel's edits through Save, then the cell edit as
    // Return does, then the parked edits; each is written even when one before it left files
    // unwritten. `ended` is told once, when that is over (at once when nothing was to write):
    // whether every edit reached every file it was for.
    void saveUnsavedEdits(std::function<void(bool saved)> ended);

    // ---- Seams filled by other commands ------------------------------------------------------

    void setRenameHandler(RenameHandler handler) { renameHandler_ = std::move(handler); }
    // How many tag copies the internal pasteboard holds (Paste and the context menu).
    void setInternalPasteboardCount(std::function<qsizetype()> count) {
        internalPasteboardCount_ = std::move(count);
    }

    // ---- The file list's owner ---------------------------------------------------------------

    void setSelectedItemIndexes(const VLRowSet& rows) override;
    // The tag panel's edit record (a panel write).
    bool writeEditedMeta(const VLRowSet& rows, const CVLMetaData& meta, bool mergeCovers) override;
    bool writePendingEdits(const VLRowSet& rows, const CVLMetaData& meta, bool mergeCovers,
                           std::function<void(bool wroteEveryFile)> ended) override;
    bool writeCellEdit(const CVLMetaData& meta, const CVLMetaData& edited, const QString& undoName,
                       TagWriteEnded ended) override;
    bool keepEditsForUnwrittenFiles(const CVLMetaData& meta, bool mergeCovers,
                                    const QList<QUrl>& urls,
                                    const VLCoverSettings& coverSettings) override;
    void renameFileCoordinated(const QString& from, const QString& to,
                               std::function<void(bool renamed)> completion) override;
    std::pair<QList<QUrl>, bool> expandPlaylists(const QList<QUrl>& urls) override;
    void loadFiles(const QList<QUrl>& urls, bool add, bool keepOrder) override;
    void performCommand(const QString& selector, std::optional<std::int64_t> clickedRow) override;
    void runAfterTypedText(std::function<void()> run) override;
    void selectionShownInPanel() override;
    bool canPasteTags() const override;

    // ---- Folder watchers ---------------------------------------------------------------------

    // A move the folder watching saw: ignored when it is this program's own move, told before.
    void filePresenterItemDidMove(const QUrl& oldURL, const QUrl& newURL) override;
    void settleRowsAt(const QString& path);
    // This program renamed the file at `from` (a single rename, its undo or redo): its row
    // follows now, and the folder watching's later report of the move is ignored.
    void fileDidMove(const QString& from, const QString& to);

    // ---- The loader's host -------------------------------------------------------------------

    QList<QUrl> watchedURLs() const override;
    void addWatcher(const QUrl& url) override;
    void removeAllWatchers() override;
    void clearUndoHistory() override;
    void setPreviousSelectedItemURLs(const QList<QUrl>& urls) override;
    void refreshSorting(bool resetSortOrder) override;
    void endProgressSheet() override;

signals:
    // A load's completion has run (lock released, sheet closed).
    void loadDidFinish();
    // A re-read of tags has ended.
    void reloadTagsDidFinish();
    // A write of the tag panel's edits has ended its first run: whether it wrote every file.
    void panelEditWriteDidEnd(bool wroteEveryFile);

private:
    struct Command {
        Perform perform;
        Validate isEnabled;
    };

    void makeActions();
    QAction* ensureAction(const QString& selector);
    VLHubValidationState validationState() const;
    void registerOwnCommands();
    void observeNotifications();
    void scheduleValidation();
    QList<QUrl> accessibleURLs(const QList<QUrl>& urls, QList<QUrl>& accessURLs) const;
    // A load on its way to the loader; the lock is held whenever it is not waiting for a write.
    struct PendingLoad {
        VLLoadRequest request;
        bool isReload = false;
    };
    void startLoad(const QList<QUrl>& urls, const QList<QUrl>& accessURLs, bool add, bool keepOrder,
                   bool isReload);
    // The steps of loadFiles() from the question on; the caller holds the lock.
    void settleThenLoad(PendingLoad load);
    // Starts the settled load; the caller holds the lock.
    void loadNow(const PendingLoad& load);
    // A load that does not happen: the access started for it ends; the lock is given back when
    // `holdsLock`.
    void abandonLoad(const PendingLoad& load, bool holdsLock);
    void deselectAll();
    // The divider was dragged: a panel dragged shut writes its typed edits.
    void tagPanelDividerMoved();
    // Shows the row's new record once the event loop runs again.
    void reloadRowLater(std::optional<std::int64_t> row);
    static QString typingUndoName();
    bool hasTypingToUndo() const;
    bool hasTypingToRedo() const;
    // Before the undo stack moves: the typing the panel took back stays in the history, above
    // the steps, to be redone once the stack is back where it was taken back.
    void holdUndoneTyping();
    // Typing taken back is dropped: new typing, another selection or a new step ends it.
    void forgetUndoneTyping();
    bool hasCellTypingToRedo() const;
    // Runs Save on the panel's edits; `ended` as saveUnsavedEdits() says.
    void savePanelEdits(std::function<void(bool saved)> ended);
    // After a write of the panel's edits: the files it skipped, while the panel shows its edits
    // again for them.
    void noteSkippedByPanelWrite(const QStringList& skipped);
    // The model's records now of the files `records` stood for (followed where they moved), or
    // the records themselves for files that have left the model.
    std::vector<CVLMetaData> currentRecords(const std::vector<CVLMetaData>& records) const;
    static QList<QUrl> urlsOf(const std::vector<CVLMetaData>& records);
    // Writes one edit record to each of the records' files as writeEditedMeta() does.
    bool writeEditedRecords(const std::vector<CVLMetaData>& records, const CVLMetaData& meta,
                            bool mergeCovers, VLTagWriteKind kind, TagWriteEnded ended);
    bool writeEditLists(VLTagWriteLists lists, const CVLMetaData& meta, VLTagWriteKind kind,
                        TagWriteEnded ended);
    struct ParkedEdits;
    // Writes the parked edits of `queue` one after the other (writeParkedEdits()).
    void writeParkedQueue(std::shared_ptr<std::vector<ParkedEdits>> queue,
                          std::shared_ptr<bool> allWritten, std::function<void(bool)> ended);
    // The rows of a write of the panel's edits that a change of the selection starts, without
    // those of the files the user skipped when the edits were saved; `parked` then holds the
    // edits for those files.
    VLRowSet withoutSkippedFiles(const VLRowSet& rows, const CVLMetaData& meta, bool mergeCovers,
                                 std::optional<ParkedEdits>& parked) const;
    bool hasParkedTypingToRedo() const;
    void setPendingCoverSettings(const VLCoverSettings& settings);
    // The rows of `now` (the model's snapshot) that hold the files the list shows in `rows`.
    VLRowSet modelRowsOfShownRows(const VLModelSnapshot& now, const VLRowSet& rows) const;

    VLMetadataService& model_;
    Preferences& preferences_;
    VLNotificationCenter& notifications_;
    VLFileBookmarkService& bookmarks_;
    VLFilePresenterRegistry& registry_;
    VLErrorService errorService_;
    VLSettleGate* settleGate_ = nullptr;

    VLTagPanelViewController* tagPanelViewController_ = nullptr;
    VLFileViewController* fileViewController_ = nullptr;

    VLOperationLock operationLock_;
    QUndoStack undoStack_;
    UndoableCommandRunner runner_;
    std::unique_ptr<VLFileLoader> loader_;
    std::shared_ptr<ProgressWindowController> loadProgress_;

    VLRowSet selectedItemIndexes_;
    // Typing taken back by Undo Typing while the stack's index was `index`, kept while the
    // commands' steps below it are undone and redone; dropped by new typing, another selection
    // or a new command.
    struct HeldTyping {
        VLTagPanelViewController::UndoneTyping typing;
        int index = 0;
    };
    std::optional<HeldTyping> heldTyping_;
    // The text of a cell editor taken back by Undo Typing while the stack's index was `index`;
    // dropped as the panel's typing taken back is.
    struct HeldCellTyping {
        VLHeldCellEdit edit;
        VLRowSet selection;
        int index = 0;
    };
    std::optional<HeldCellTyping> heldCellTyping_;
    // Whether the tag panel was collapsed when the divider last moved.
    bool panelWasCollapsed_ = false;
    // The right-clicked row while a context-menu command runs.
    std::optional<std::int64_t> clickedRow_;

    QHash<QString, QAction*> actions_;
    QHash<QString, Command> commands_;
    QHash<QString, MenuFiller> menuFillers_;
    QHash<QString, WindowFactory> windowFactories_;
    QHash<QString, QPointer<QWidget>> windows_;
    bool validationPending_ = false;
    // Whether a cell editor held typed text when the commands were last validated for it.
    bool cellTypingValidated_ = false;
    // How long the progress sheets made now wait before they open, and what holds them closed.
    int sheetShowDelay_ = 0;
    std::function<bool()> sheetOpeningHeld_;

    OpenPanel openPanel_;
    RenameHandler renameHandler_;
    std::function<qsizetype()> internalPasteboardCount_;
    std::function<bool()> clipboardProbe_;
    // A cell edit waiting for the answer to a question about unsaved edits.
    std::optional<VLHeldCellEdit> heldCellEdit_;
    // Typed edits kept for files the user skipped when they were written (hasParkedEdits()).
    struct ParkedEdits {
        VLTagPanelEdits edits;
        // The records of the files when the edits were parked, which lead to the files wherever
        // they are now (currentRecords()).
        std::vector<CVLMetaData> records;
        VLCoverSettings coverSettings;
    };
    std::vector<ParkedEdits> parkedEdits_;
    // The records of the files the last write of the panel's edits skipped, while the panel
    // shows those edits.
    std::vector<CVLMetaData> skippedByPanelWrite_;
    // Parked edits taken back by Undo Typing while the stack's index was `index`, for Redo Typing.
    struct UndoneParkedEdits {
        ParkedEdits parked;
        int index = 0;
    };
    std::optional<UndoneParkedEdits> undoneParkedEdits_;
};
