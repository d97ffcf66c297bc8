#include "shell/ui/vl_main_view_controller.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QScopedValueRollback>
#include <QSet>
#include <QStyleHints>
#include <QTimer>
#include <algorithm>

#include "base/ui/vl_focus_return.h"
#include "base/vl_bridge_qt.h"
#include "base/vl_path_key.h"
#include "commands/ui/progress_window_controller.h"
#include "commands/vl_folder_access_file_operations.h"
#include "commands/vl_write_tags_command.h"
#include "filelist/ui/vl_file_view.h"
#include "filelist/ui/vl_file_view_controller.h"
#include "filelist/vl_file_list_table_model.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_presenter_registry.h"
#include "platform/vl_notification_center.h"
#include "platform/vl_serial_queue.h"
#include "settings/preferences.h"
#include "shell/ui/vl_quit_guard.h"
#include "shell/ui/vl_settle_gate.h"
#include "shell/vl_main_menu_items.h"
#include "shell/vl_pasteboard_probe.h"
#include "shell/vl_playlist_reader.h"
#include "shell/vl_tag_save.h"
#include "tagpanel/ui/vl_tag_panel_view_controller.h"

namespace {

// Posted after every finished command. The hub observes it, together with the filtered-files name,
// to revalidate its commands.
constexpr char metadataValueDidChange[] = "MetadataValueDidChange";
constexpr char metadataFilteredFiles[] = "MetadataFilteredFiles";
// The tag panel's width when it is shown again after being collapsed with no width to return to.
constexpr int defaultTagPanelWidth = 320;

QString localPath(const QUrl& url) {
    return QDir::cleanPath(url.toLocalFile());
}

// A file dialog that opens files and folders together: a chosen folder is taken as it is instead
// of being entered. Non-native, since the platform dialogs choose one kind only.
class VLOpenDialog : public QFileDialog {
public:
    // Both kinds of item are offered under one filter. Each supported audio and playlist extension
    // becomes a pattern, for example "mp3" becomes "*.mp3", and the patterns are joined with
    // spaces into the first filter. The second filter shows every file.
    explicit VLOpenDialog(QWidget* parent) : QFileDialog(parent) {
        setOption(QFileDialog::DontUseNativeDialog, true);
        setFileMode(QFileDialog::ExistingFiles);
        setAcceptMode(QFileDialog::AcceptOpen);
        QStringList patterns;
        for (const QString& ext : VLMetadataService::supportedAudioExtensions())
            patterns.append(QStringLiteral("*.") + ext);
        for (const QString& ext : playlistFileExtensions())
            patterns.append(QStringLiteral("*.") + ext);
        setNameFilters(
            {tr("Audio files and lists (%1)").arg(patterns.join(u' ')), tr("All files (*)")});
        setAccessibleName(tr("Open files and folders"));
    }

    // In ExistingFiles mode, QFileDialog::accept on a selected folder steps into that folder
    // instead of returning it. Calling QDialog::accept directly ends the dialog with the selection
    // unchanged. For example, {"/music/album", "/music/x.mp3"} both exist and one is a folder, so
    // both are returned.
    void accept() override {
        const QStringList chosen = selectedFiles();
        // An empty selection counts as not all existing, so it falls through to QFileDialog's own
        // handling.
        const bool allExist = !chosen.isEmpty() &&
                              std::all_of(chosen.cbegin(), chosen.cend(), [](const QString& path) {
                                  return QFileInfo::exists(path);
                              });
        // A folder among the chosen items: take the items as they are.
        if (allExist && std::any_of(chosen.cbegin(), chosen.cend(),
                                    [](const QString& path) { return QFileInfo(path).isDir(); })) {
            QDialog::accept();
            return;
        }
        // Only files were chosen, or some path does not exist: QFileDialog applies its own checks
        // and navigation.
        QFileDialog::accept();
    }
};

// The default open panel. The dialog is modal to its window and deletes itself when closed. done
// receives nullopt on cancel; otherwise it receives the chosen URLs and the folder the dialog was
// showing.
void showOpenDialog(
    QWidget* parent, const QString& startFolder,
    std::function<void(std::optional<VLMainViewController::OpenPanelResult>)> done) {
    auto* dialog = new VLOpenDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    if (!startFolder.isEmpty())
        dialog->setDirectory(startFolder);
    // The dialog is the connection's context, so the handler goes away with the dialog when
    // WA_DeleteOnClose deletes it.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done](int result) {
        if (result != QDialog::Accepted) {
            done(std::nullopt);
            return;
        }
        VLMainViewController::OpenPanelResult chosen;
        for (const QString& path : dialog->selectedFiles())
            chosen.urls.append(QUrl::fromLocalFile(path));
        // This is the folder being browsed, not the parent of the chosen items. openDocument
        // stores it as LastOpenDirectory for the next dialog.
        chosen.directory = dialog->directory().absolutePath();
        done(chosen);
    });
    // open() returns at once. The result arrives only through the finished handler above.
    dialog->open();
}

}  // namespace

// The brace list fills Services' members in their declared order, so this order has to follow that
// declaration.
VLMainViewController::Services VLMainViewController::sharedServices() {
    return {VLMetadataService::shared(), Preferences::shared(), VLNotificationCenter::shared(),
            VLFileBookmarkService::shared(), VLFilePresenterRegistry::shared()};
}

// runner_ is given the same undo stack and operation lock that startCommand later puts into each
// command's context, so runner and commands agree on both.
VLMainViewController::VLMainViewController(Services services, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent),
      model_(services.model),
      preferences_(services.preferences),
      notifications_(services.notifications),
      bookmarks_(services.bookmarks),
      registry_(services.registry),
      runner_(&undoStack_, operationLock_),
      openPanel_(showOpenDialog) {
    setObjectName(QStringLiteral("VLMainViewController"));
    setAccessibleName(tr("Main view"));
    // The tag panel is added first and becomes index 0; the file list becomes index 1.
    // setCollapsible, setStretchFactor, sizes() and isTagPanelCollapsed all rely on this order.
    tagPanelViewController_ = new VLTagPanelViewController(model_, preferences_, notifications_);
    tagPanelViewController_->setAccessibleName(tr("Tag panel"));
    fileViewController_ = new VLFileViewController(model_, preferences_, notifications_);
    addWidget(tagPanelViewController_);
    addWidget(fileViewController_);
    // Only the panel can be dragged shut. Its stretch of 0 keeps its width on window resizes, so
    // the file list takes up all the extra space.
    setCollapsible(0, true);
    setCollapsible(1, false);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    fileViewController_->setDelegate(this);
    settleGate_ = new VLSettleGate(*this);
    // The panel hands each rebuild to the gate, which runs it once pending typed text is settled,
    // instead of rebuilding over that text.
    tagPanelViewController_->setBeforeRebuild(
        [this](std::function<void()> rebuild) { settleGate_->settleBeforePanelRebuild(rebuild); });

    loader_ = std::make_unique<VLFileLoader>(*this, model_, preferences_, bookmarks_);
    // Evaluated on each call, so it reports the clipboard as it is at that moment: true only when
    // the clipboard holds file references.
    clipboardProbe_ = [this] {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        return clipboard &&
               pasteboardFileURLs(clipboard->mimeData(), true, bookmarks_).holdsFileReferences;
    };

    // Menu actions are created disabled, then the hub's own commands are registered, observers
    // connected, and one immediate validation sets the real enabled states without waiting for the
    // scheduled pass. observeNotifications connects to both child controllers, so it must run
    // after they are created above.
    makeActions();
    registerOwnCommands();
    observeNotifications();
    validateCommands();
}

VLMainViewController::~VLMainViewController() {
    // The loader's completions must not reach a hub that is going.
    loader_.reset();
}

// ---- Command table ----------------------------------------------------------------------------

void VLMainViewController::makeActions() {
    // ensureAction ignores selectors it already has, so a repeated selector makes only one action.
    for (const QString& selector : mainMenuSelectors()) ensureAction(selector);
}

// Returns the single action for a selector, creating it on first use. An item with no title shows
// the selector itself. Shortcuts are parsed as portable text such as "Ctrl+S". A new action starts
// disabled until validateCommands decides.
QAction* VLMainViewController::ensureAction(const QString& selector) {
    if (QAction* existing = actions_.value(selector))
        return existing;
    const VLMainMenuItem item = mainMenuItem(selector);
    auto* action = new QAction(item.title.isEmpty() ? selector : item.title, this);
    action->setObjectName(selector);
    if (!item.shortcut.isEmpty())
        action->setShortcut(QKeySequence(item.shortcut, QKeySequence::PortableText));
    action->setShortcutContext(Qt::WindowShortcut);
    action->setEnabled(false);
    // A triggered action does not run the command directly; it goes through perform, so the
    // enabled check and the settle gate apply. The action's data becomes the sender's represented
    // object.
    connect(action, &QAction::triggered, this, [this, selector, action] {
        VLCommandSender sender;
        sender.kind = VLCommandSender::Kind::menu;
        sender.action = action;
        sender.representedObject = action->data();
        perform(selector, sender);
    });
    // Shortcuts work wherever the focus is in the hub's window.
    addAction(action);
    actions_.insert(selector, action);
    return action;
}

QAction* VLMainViewController::action(const QString& selector) const {
    return actions_.value(selector);
}

// Lists actions in main-menu order. Actions that registerCommand created for selectors outside
// that list are left out.
QList<QAction*> VLMainViewController::actions() const {
    QList<QAction*> list;
    for (const QString& selector : mainMenuSelectors()) {
        if (QAction* action = actions_.value(selector))
            list.append(action);
    }
    return list;
}

// Registering a selector again replaces its earlier perform and validator. The validation
// scheduled here updates the action for the new command.
void VLMainViewController::registerCommand(const QString& selector, Perform perform,
                                           Validate isEnabled) {
    ensureAction(selector);
    commands_.insert(selector, Command{std::move(perform), std::move(isEnabled)});
    scheduleValidation();
}

bool VLMainViewController::hasCommand(const QString& selector) const {
    return commands_.contains(selector);
}

// Returns false for an unknown selector or a disabled command. Returns true when the command ran,
// or when the gate deferred it until a pending write ends.
bool VLMainViewController::perform(const QString& selector, const VLCommandSender& sender) {
    const auto found = commands_.constFind(selector);
    if (found == commands_.cend())
        return false;
    // A context-menu command acts on its clicked row, which the validation does not count.
    if (sender.kind != VLCommandSender::Kind::contextMenu && !isCommandEnabled(selector))
        return false;
    // Typed edits reach the files they were typed for before a command changes files or shows
    // the panel anew: the command runs once that write has ended, and not when it left files
    // unwritten (their edits are back where they were typed).
    QPointer<VLMainViewController> self(this);
    QPointer<QAction> action = sender.action;
    // When the gate takes the command, the deferred lambda calls perform again, so the enabled
    // check repeats at that later time. The action is held weakly because a menu item can be
    // deleted in the meantime, and a deleted action reaches the second perform as null.
    if (settleGate_->settleBeforeCommand(selector, [self, selector, sender, action] {
            if (!self)
                return;
            VLCommandSender later = sender;
            later.action = action;
            self->perform(selector, later);
        }))
        return true;
    // A copy, so the callable stays alive while it runs even if the command table changes during
    // the call.
    const Perform perform = found->perform;
    // The clicked row is set only for the length of this call, then the previous one is restored,
    // so a nested perform does not leave its row behind for targetIndexes.
    const std::optional<std::int64_t> previousClicked = clickedRow_;
    clickedRow_ = sender.clickedRow;
    perform(sender);
    clickedRow_ = previousClicked;
    scheduleValidation();
    return true;
}

// Gathers the facts that isHubCommandEnabled decides from: selection, watchers, model and table
// row counts, the selected row, dirty panel, unsaved cell text, and the internal pasteboard count,
// which is zero when no counter is set.
VLHubValidationState VLMainViewController::validationState() const {
    VLHubValidationState state;
    state.hasSelection = !selectedItemIndexes_.empty();
    state.hasWatchers = !registry_.isEmpty();
    state.visibleRowCount = model_.count();
    state.hasFileList = fileViewController_ != nullptr;
    if (fileViewController_) {
        const QAbstractItemModel* table = fileViewController_->fileView()->model();
        state.tableRowCount = table ? table->rowCount() : 0;
        state.selectedRow = fileViewController_->selectedRow();
        state.canSelectNextFile = fileViewController_->canSelectNextFile();
    }
    state.hasTagPanel = tagPanelViewController_ != nullptr;
    state.tagPanelIsDirty = tagPanelViewController_ && tagPanelViewController_->isDirty();
    state.cellEditorHoldsText = fileViewController_ && fileViewController_->hasUnsavedCellEdit();
    state.internalPasteboardCount = internalPasteboardCount_ ? internalPasteboardCount_() : 0;
    state.clipboardHoldsFiles = clipboardProbe_;
    return state;
}

// A command's own validator takes precedence. Otherwise the shared rules are asked with a freshly
// built state, which is why validateCommands builds the state once for every action instead of
// calling this.
bool VLMainViewController::isCommandEnabled(const QString& selector) const {
    const auto found = commands_.constFind(selector);
    if (found == commands_.cend())
        return false;
    if (found->isEnabled)
        return found->isEnabled();
    return isHubCommandEnabled(selector, validationState());
}

// The pending flag is cleared first, so validation requested while this runs schedules a new pass.
// An action whose selector has no registered command stays disabled.
void VLMainViewController::validateCommands() {
    validationPending_ = false;
    const VLHubValidationState state = validationState();
    for (auto it = actions_.cbegin(); it != actions_.cend(); ++it) {
        const auto found = commands_.constFind(it.key());
        bool enabled = false;
        if (found != commands_.cend())
            enabled = found->isEnabled ? found->isEnabled() : isHubCommandEnabled(it.key(), state);
        it.value()->setEnabled(enabled);
    }
    if (QAction* toggle = actions_.value(QStringLiteral("toggleSidebar:")))
        toggle->setText(toggleSidebarTitle(isTagPanelCollapsed()));
    if (QAction* undo = actions_.value(QStringLiteral("undo:"))) {
        // Typing takes precedence over the command history. While the panel, a cell or parked
        // edits hold typing, Undo reads "Undo Typing"; otherwise it takes the runner's name, so
        // "Write Tags" gives "Undo Write Tags".
        const QString name = hasTypingToUndo() ? typingUndoName() : runner_.undoText();
        undo->setText(name.isEmpty() ? tr("Undo") : tr("Undo %1").arg(name));
    }
    if (QAction* redo = actions_.value(QStringLiteral("redo:"))) {
        // Redo carries no name while there is typing to undo, matching canRedo, which is false
        // then. Otherwise redoable typing comes before the runner's redo name.
        const QString name = hasTypingToUndo()   ? QString()
                             : hasTypingToRedo() ? typingUndoName()
                                                 : runner_.redoText();
        redo->setText(name.isEmpty() ? tr("Redo") : tr("Redo %1").arg(name));
    }
}

// Coalesces requests: any number of calls in one event-loop turn lead to a single validateCommands
// on the next turn. The timer's context is the hub, so no pass runs after it is destroyed.
void VLMainViewController::scheduleValidation() {
    if (validationPending_)
        return;
    validationPending_ = true;
    QTimer::singleShot(0, this, [this] { validateCommands(); });
}

// Makes an item owned by the given menu, not by the hub's action table, so validateCommands never
// updates it. Its enabled state is read once, when it is made, and perform checks again when it is
// triggered. The tag reaches the command through the sender; sortBy reads tag 1 as random order.
QAction* VLMainViewController::makeMenuItem(QMenu* menu, const QString& title,
                                            const QString& selector,
                                            const QVariant& representedObject, int tag) {
    auto* item = new QAction(title, menu);
    item->setObjectName(selector);
    item->setData(representedObject);
    item->setEnabled(isCommandEnabled(selector));
    connect(item, &QAction::triggered, this, [this, selector, item, tag] {
        VLCommandSender sender;
        sender.kind = VLCommandSender::Kind::menu;
        sender.action = item;
        sender.representedObject = item->data();
        sender.tag = tag;
        perform(selector, sender);
    });
    menu->addAction(item);
    return item;
}

void VLMainViewController::registerMenuFiller(const QString& menuIdentifier, MenuFiller fill) {
    menuFillers_.insert(menuIdentifier, std::move(fill));
}

// Menus are told apart by object name. The Sort By menu is built by the hub itself; others use the
// filler registered under their name. Returns false when there is no filler or the filler is
// empty.
bool VLMainViewController::fillMenu(QMenu* menu) {
    if (!menu)
        return false;
    const QString identifier = menu->objectName();
    if (identifier == QLatin1String("viewSortByMenu")) {
        buildSortByMenu(menu);
        return true;
    }
    const auto found = menuFillers_.constFind(identifier);
    if (found == menuFillers_.cend() || !*found)
        return false;
    (*found)(menu);
    return true;
}

void VLMainViewController::registerWindowFactory(const QString& name, WindowFactory factory) {
    windowFactories_.insert(name, std::move(factory));
}

// Each named window is made once by its factory and then reused from windows_. The factory
// receives the host window, which is null while the hub has no separate window.
QWidget* VLMainViewController::windowController(const QString& storyboardName) {
    if (QWidget* existing = windows_.value(storyboardName))
        return existing;
    const auto found = windowFactories_.constFind(storyboardName);
    if (found == windowFactories_.cend() || !*found)
        return nullptr;
    QWidget* made = (*found)(hostWindow());
    windows_.insert(storyboardName, made);
    return made;
}

// The focus as it was before the window appears is captured first, so it can be handed back when
// the window hides. Null when no factory is registered for the name.
QWidget* VLMainViewController::showWindow(const QString& name) {
    const VLFocusReturn before;
    QWidget* window = windowController(name);
    if (!window)
        return nullptr;
    returnFocusWhenHidden(window, before);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// ---- What commands use ------------------------------------------------------------------------

VLTagPanelViewController* VLMainViewController::tagPanelViewController() {
    return tagPanelViewController_;
}

// Null when the hub is its own top-level window. Callers take null to mean there is no window to
// put a sheet on, and do nothing.
QWidget* VLMainViewController::hostWindow() const {
    QWidget* top = window();
    return top == this ? nullptr : top;
}

// A context-menu click outside the selection targets only the clicked row; a click inside it
// targets the whole selection. For example, with {2,3} selected, a click on 5 gives {5} and a
// click on 3 gives {2,3}.
VLRowSet VLMainViewController::targetIndexes() const {
    if (!fileViewController_ || !fileViewController_->fileView())
        return {};
    if (clickedRow_ && *clickedRow_ >= 0 && !selectedItemIndexes_.contains(*clickedRow_))
        return {*clickedRow_};
    return selectedItemIndexes_;
}

// Null without a host window. The show delay and the hold predicate come from members that
// writePendingEdits overrides only while it runs, so only sheets made during that call get them.
std::shared_ptr<ProgressWindowController> VLMainViewController::makeProgressSheet() {
    QWidget* window = hostWindow();
    if (!window)
        return nullptr;
    auto sheet = ProgressWindowController::makeShared();
    sheet->setSheetWindow(window);
    sheet->setHasCancelButton(true);
    sheet->setShowDelay(sheetShowDelay_);
    sheet->setOpeningHeld(sheetOpeningHeld_);
    sheet->setIcon(QIcon());
    // Quit's key reaches the program while the sheet blocks the window: the quit asks about
    // the operation that runs, as it does without a sheet.
    if (QAction* quit = action(QStringLiteral("terminate:")))
        sheet->setReachableActions({quit});
    return sheet;
}

// Returns false with no window or no maker, or when the maker makes no command. The completion
// reaches writeDidFinish or commandDidFinish through a guarded pointer, so it does nothing once
// the hub is gone.
bool VLMainViewController::startCommand(const CommandMaker& make, VLCommandCompletion completion) {
    QWidget* window = hostWindow();
    if (!window || !make)
        return false;
    VLCommandContext context;
    context.window = window;
    context.progress = makeProgressSheet();
    context.undoManager = &undoStack_;
    context.operationLock = &operationLock_;
    QPointer<VLMainViewController> self(this);
    const auto finish = completion == VLCommandCompletion::writeDidFinish
                            ? &VLMainViewController::writeDidFinish
                            : &VLMainViewController::commandDidFinish;
    context.completion = [self, finish] {
        if (self)
            (self.data()->*finish)();
    };
    // The maker is called before this function returns, so callers may capture their locals by
    // reference.
    std::shared_ptr<UndoableCommand> command = make(context);
    if (!command)
        return false;
    // A new step ends what the history could redo, typing taken back included.
    forgetUndoneTyping();
    runner_.run(command);
    scheduleValidation();
    // True while the command runs or once it has left an undo step. A command that ended at once
    // without a step reports false.
    return command->isRunning() || command->hasUndoStep();
}

void VLMainViewController::postMetadataValueDidChange() {
    notifications_.post(QString::fromLatin1(metadataValueDidChange), this);
}

// The notification reaches the hub's own observer, which revalidates, and other observers of the
// same name.
void VLMainViewController::commandDidFinish() {
    postMetadataValueDidChange();
    scheduleValidation();
}

// Panel writes carry the pending cover settings with them, so those settings are cleared once the
// write finishes.
void VLMainViewController::writeDidFinish() {
    postMetadataValueDidChange();
    model_.clearPendingCoverSettings();
    scheduleValidation();
}

// Every tag write of a command kind passes through here. ended is handed to the command as its
// first-run handler, so undo and redo do not call it again. Only panel edits carry cover settings
// and end through writeDidFinish.
bool VLMainViewController::startTagWrite(std::vector<CVLMetaData> metas,
                                         std::vector<CVLMetaData> metasWrite, VLTagWriteKind kind,
                                         TagWriteEnded ended) {
    // A write of no file runs nothing and adds no step.
    if (metas.empty())
        return false;
    const bool panelEdit = isPanelEdit(kind);
    // The panel's cover settings go with the command as they are when it is made.
    std::optional<VLCoverSettings> coverSettings;
    // Captured now: settings changed while the write runs do not reach this command.
    if (panelEdit)
        coverSettings = model_.pendingCoverSettings();
    VLMetadataService& model = model_;
    VLFileBookmarkService& bookmarks = bookmarks_;
    // A panel write tells its end with the files the user skipped.
    std::function<void(bool, const QStringList&)> panelEnded;
    if (panelEdit) {
        QPointer<VLMainViewController> self(this);
        // The caller's ended runs even if the hub has gone. Then the skipped files are recorded
        // and panelEditWriteDidEnd is emitted, which savePanelEdits waits for.
        panelEnded = [self, ended = std::move(ended)](bool wroteEveryFile,
                                                      const QStringList& skipped) {
            if (ended)
                ended(wroteEveryFile);
            if (self) {
                self->noteSkippedByPanelWrite(skipped);
                emit self->panelEditWriteDidEnd(wroteEveryFile);
            }
        };
    }
    return startCommand(
        [&](const VLCommandContext& context) -> std::shared_ptr<UndoableCommand> {
            auto command = std::make_shared<WriteTagsCommand>(
                model, std::move(metas), std::move(metasWrite), context.undoManager,
                context.progress, *context.operationLock, context.completion, coverSettings,
                &bookmarks);
            if (panelEnded) {
                // A weak pointer, because a shared pointer inside the command's own handler would
                // keep the command alive through itself. If the command is gone, the handler
                // reports no skipped files.
                std::weak_ptr<WriteTagsCommand> weak = command;
                command->setFirstRunHandler([weak, panelEnded](bool wroteEveryFile) {
                    const std::shared_ptr<WriteTagsCommand> run = weak.lock();
                    panelEnded(wroteEveryFile, run ? run->skippedFiles() : QStringList());
                });
            } else {
                command->setFirstRunHandler(std::move(ended));
            }
            if (kind == VLTagWriteKind::wholeRecord)
                command->setWriteScope(VLTagWriteScope::wholeRecord);
            return command;
        },
        panelEdit ? VLCommandCompletion::writeDidFinish : VLCommandCompletion::commandDidFinish);
}

bool VLMainViewController::writeEditedMeta(const VLRowSet& rows, const CVLMetaData& meta,
                                           bool mergeCovers) {
    return writeEditedMeta(rows, meta, mergeCovers, VLTagWriteKind::panelEdit);
}

// Files skipped in an earlier save of these edits are taken out of the rows and parked. The rest
// are written with a delayed, held sheet. The parked edits are stored only once the write has
// started, or when nothing is left to write.
bool VLMainViewController::writePendingEdits(const VLRowSet& shownRows, const CVLMetaData& meta,
                                             bool mergeCovers,
                                             std::function<void(bool wroteEveryFile)> ended) {
    // The files the user skipped when these edits were saved are not asked about again: the
    // edits wait for them, parked, once the write of the others has started.
    std::optional<ParkedEdits> parked;
    const VLRowSet rows = withoutSkippedFiles(shownRows, meta, mergeCovers, parked);
    // Clearing skippedByPanelWrite_ means the next save of the panel asks about all its files
    // again. Cover settings are cleared here only when no write holds the lock; a started write
    // clears them itself in writeDidFinish.
    const auto park = [this, &parked] {
        if (!parked)
            return;
        parkedEdits_.push_back(std::move(*parked));
        skippedByPanelWrite_.clear();
        // The cover settings went with them; a write that started takes them along too.
        if (!operationLock_.isTaken())
            model_.clearPendingCoverSettings();
        scheduleValidation();
    };
    // Edits for no listed file (the selection a reset of the list clears, or files the user
    // skipped) have nothing to be written to: the selection changes, and no step is made.
    const auto listed = std::int64_t(model_.snapshot()->visible().size());
    if (std::none_of(rows.begin(), rows.end(),
                     [listed](std::int64_t row) { return row < listed; })) {
        park();
        if (ended)
            ended(true);
        return true;
    }
    // The click that started the write may be the first of a double click, which a sheet opened
    // at once would swallow: the sheet waits as long as a double click may take.
    const QScopedValueRollback delay(sheetShowDelay_,
                                     QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // A cell edit that the double click began waits for the write's end, and takes the keys
    // typed meanwhile: the sheet, which would take them, waits with it.
    QPointer<VLFileViewController> list(fileViewController_);
    // The predicate holds a guarded pointer, so a file list that has been destroyed counts as not
    // waiting.
    const QScopedValueRollback<std::function<bool()>> held(
        sheetOpeningHeld_, [list] { return list && list->hasWaitingCellEdit(); });
    // When the write does not start, false is returned before park(), so the parked edits are not
    // stored.
    if (!writeEditedMeta(rows, meta, mergeCovers, VLTagWriteKind::panelEdit, std::move(ended)))
        return false;
    park();
    return true;
}

// Panel edits name rows as the list shows them, which are mapped to the model's current rows;
// other kinds already name model rows.
bool VLMainViewController::writeEditedMeta(const VLRowSet& rows, const CVLMetaData& meta,
                                           bool mergeCovers, VLTagWriteKind kind,
                                           TagWriteEnded ended) {
    if (!hostWindow())
        return false;
    const std::shared_ptr<const VLModelSnapshot> now = model_.snapshot();
    return writeEditLists(
        editedMetaWriteLists(*now, isPanelEdit(kind) ? modelRowsOfShownRows(*now, rows) : rows,
                             meta, mergeCovers),
        meta, kind, std::move(ended));
}

// Works from records rather than rows, so files that have left the list are still written, at the
// paths currentRecords gives.
bool VLMainViewController::writeEditedRecords(const std::vector<CVLMetaData>& records,
                                              const CVLMetaData& meta, bool mergeCovers,
                                              VLTagWriteKind kind, TagWriteEnded ended) {
    if (!hostWindow())
        return false;
    return writeEditLists(editedRecordWriteLists(records, meta, mergeCovers), meta, kind,
                          std::move(ended));
}

// Custom genres go into the preferences before any filtering, even when no file ends up written.
bool VLMainViewController::writeEditLists(VLTagWriteLists lists, const CVLMetaData& meta,
                                          VLTagWriteKind kind, TagWriteEnded ended) {
    collectCustomGenres(preferences_, genreValues(meta));
    if (kind == VLTagWriteKind::panelEdit && !lists.metas.empty()) {
        // Files that hold the edit's values already are left as they are: a save rewrites
        // nothing the user did not change. Force Save writes them all.
        dropFilesHoldingTheirWrite(lists, !model_.pendingCoverSettings().isEmpty());
        // When every file already holds the edit and the lock is free, the end is reported without
        // a command. When the lock is taken, the empty lists go on to startTagWrite, which returns
        // false.
        if (lists.metas.empty() && !operationLock_.isTaken())
            return endUnneededPanelWrite(std::move(ended));
    }
    return startTagWrite(std::move(lists.metas), std::move(lists.metasWrite), kind,
                         std::move(ended));
}

// The end is reported on the next event-loop turn, so the caller finishes handing its edits on
// before ended runs. Returns true, as a started write does.
bool VLMainViewController::endUnneededPanelWrite(TagWriteEnded ended) {
    // Told as a write's end is: after the caller has handed the edits on.
    QPointer<VLMainViewController> self(this);
    QTimer::singleShot(0, this, [self, ended = std::move(ended)] {
        if (ended)
            ended(true);
        if (self)
            emit self->panelEditWriteDidEnd(true);
    });
    return true;
}

// One edited record per row. The kind is other, so there are no cover settings, no end callback,
// and no skip tracking.
bool VLMainViewController::writeMetas(const VLRowSet& rows, const std::vector<CVLMetaData>& metas,
                                      bool mergeCovers) {
    VLPerFileWriteLists lists = perFileWriteLists(*model_.snapshot(), rows, metas, mergeCovers);
    collectCustomGenres(preferences_, lists.genres);
    return startTagWrite(std::move(lists.metas), std::move(lists.metasWrite),
                         VLTagWriteKind::other);
}

// When the list's snapshot has the model's generation, the rows are the same. Otherwise each shown
// row is mapped to its file's row now, by path key; rows no longer shown, or files not visible
// now, are dropped. For example, shown row 0 is a.mp3 and a sort moved it to model row 4, so {0}
// gives {4}.
VLRowSet VLMainViewController::modelRowsOfShownRows(const VLModelSnapshot& now,
                                                    const VLRowSet& rows) const {
    if (!fileViewController_)
        return rows;
    const std::shared_ptr<const VLModelSnapshot>& shown =
        fileViewController_->tableModel()->snapshot();
    if (shown->generation == now.generation)
        return rows;
    // A sort or a filter run has changed the model's rows since the list showed them (its end
    // shows them soon): the files the rows show are the ones meant.
    VLRowSet nowRows;
    for (const std::int64_t row : rows) {
        const std::optional<CVLMetaData> meta = shown->visibleMeta(row);
        if (!meta)
            continue;
        const auto found =
            now.visibleIndex().constFind(vlpath::key(vlbridge::infoGetFilepath(*meta)));
        if (found != now.visibleIndex().cend())
            nowRows.insert(found.value());
    }
    return nowRows;
}

// A single-cell write without a visible sheet: the progress controller gets no sheet window. runs
// counts completions: the first only revalidates, since the list shows the cell itself; each later
// one, an undo or redo, also posts the change notification through commandDidFinish.
bool VLMainViewController::writeCellEdit(const CVLMetaData& meta, const CVLMetaData& edited,
                                         const QString& undoName, TagWriteEnded ended) {
    // Tried before the command is made, which a busy lock would leave listed for nothing.
    if (operationLock_.isTaken())
        return false;
    QPointer<VLMainViewController> self(this);
    // The list shows the first run's end itself, one cell; an undo or redo of the edit reloads
    // the list as every command's does.
    auto runs = std::make_shared<int>(0);
    const auto completion = [self, runs] {
        if (!self)
            return;
        if ((*runs)++ == 0)
            self->scheduleValidation();
        else
            self->commandDidFinish();
    };
    // No sheet: one file, and the list goes on to the next cell meanwhile.
    auto command = std::make_shared<WriteTagsCommand>(
        model_, std::vector<CVLMetaData>{meta}, std::vector<CVLMetaData>{edited}, &undoStack_,
        ProgressWindowController::makeShared(), operationLock_, completion, std::nullopt,
        &bookmarks_);
    command->setUndoActionName(undoName);
    forgetUndoneTyping();
    std::weak_ptr<WriteTagsCommand> weak = command;
    // Withdrawing the step keeps Undo from offering a write that changed nothing. ended still runs
    // with the write's result.
    command->setFirstRunHandler([weak, ended = std::move(ended)](bool written) {
        // A write that changed nothing (it failed, or was refused) leaves nothing to undo.
        if (const std::shared_ptr<WriteTagsCommand> run = weak.lock();
            run && !run->changedAnyFile())
            run->withdrawStep();
        if (ended)
            ended(written);
    });
    runner_.run(command);
    scheduleValidation();
    return command->isRunning() || command->hasUndoStep();
}

// ---- The file list's owner --------------------------------------------------------------------

void VLMainViewController::setSelectedItemIndexes(const VLRowSet& rows) {
    if (heldCellTyping_ && heldCellTyping_->selection != rows)
        heldCellTyping_.reset();
    selectedItemIndexes_ = rows;
    // Typing taken back is for its own files: another selection forgets it.
    if (heldTyping_ &&
        heldTyping_->typing.paths != VLTagPanelViewController::pathsOf(model_.metas(rows)))
        heldTyping_.reset();
    scheduleValidation();
}

// An installed rename handler takes precedence. Otherwise an unlisted source path reports false at
// once, and a failed move is logged and shown to the user before reporting false.
void VLMainViewController::renameFileCoordinated(const QString& from, const QString& to,
                                                 std::function<void(bool renamed)> completion) {
    if (renameHandler_) {
        renameHandler_(from, to, std::move(completion));
        return;
    }
    // Without the undoable rename: the file is moved at once, never over another item.
    const std::optional<std::int64_t> row = model_.index(from);
    std::optional<CVLMetaData> meta = row ? model_.meta(*row) : std::nullopt;
    if (!meta) {
        completion(false);
        return;
    }
    try {
        renameFileWithFolderAccess(from, to, *meta, model_, bookmarks_);
    } catch (const std::exception& error) {
        const VLError described = VLError::from(error);
        errorService_.logError(described);
        errorService_.presentError(described);
        completion(false);
        return;
    }
    completion(true);
}

// The :: prefix calls the free function of the same name, not this member.
std::pair<QList<QUrl>, bool> VLMainViewController::expandPlaylists(const QList<QUrl>& urls) {
    const VLExpandedURLs expanded = ::expandPlaylists(urls, bookmarks_, errorService_);
    return {expanded.urls, expanded.keepListOrder};
}

void VLMainViewController::loadFiles(const QList<QUrl>& urls, bool add, bool keepOrder) {
    loadFiles(urls, {}, add, keepOrder);
}

// The context-menu kind makes perform skip its enabled check, since the clicked row is not part of
// the selection that validation counts.
void VLMainViewController::performCommand(const QString& selector,
                                          std::optional<std::int64_t> clickedRow) {
    VLCommandSender sender;
    sender.kind = VLCommandSender::Kind::contextMenu;
    sender.clickedRow = clickedRow;
    perform(selector, sender);
}

// The write reports skipped files by path; they are matched against the selected rows' records.
// They are kept only while the panel is dirty again after the write, which means the edits came
// back for those files.
void VLMainViewController::noteSkippedByPanelWrite(const QStringList& skipped) {
    skippedByPanelWrite_.clear();
    // Only while the panel shows the edits again for the files it was saving (the write's end
    // put them back there).
    if (skipped.isEmpty() || !fileViewController_ || !tagPanelViewController_ ||
        !tagPanelViewController_->isDirty())
        return;
    const QSet<QString> skippedPaths(skipped.cbegin(), skipped.cend());
    for (const CVLMetaData& meta : fileViewController_->tableModel()->metas(selectedItemIndexes_)) {
        if (skippedPaths.contains(vlbridge::infoGetFilepath(meta)))
            skippedByPanelWrite_.push_back(meta);
    }
}

// Each record is replaced by its listed version when there is one, for example after a rename;
// records not listed are kept as given.
std::vector<CVLMetaData> VLMainViewController::currentRecords(
    const std::vector<CVLMetaData>& records) const {
    std::vector<CVLMetaData> current;
    current.reserve(records.size());
    for (const CVLMetaData& record : records)
        current.push_back(model_.listedRecordOf(record).value_or(record));
    return current;
}

QList<QUrl> VLMainViewController::urlsOf(const std::vector<CVLMetaData>& records) {
    QList<QUrl> urls;
    for (const CVLMetaData& record : records)
        urls.append(QUrl::fromLocalFile(vlbridge::infoGetFilepath(record)));
    return urls;
}

// Compares by URL, using each skipped file's current location. Rows whose file was skipped are
// parked with the edit, the merge flag and the current cover settings; the other rows are
// returned. For example, rows {1,2,3} with row 2's file skipped give {1,3} and a parked entry for
// row 2's record.
VLRowSet VLMainViewController::withoutSkippedFiles(const VLRowSet& rows, const CVLMetaData& meta,
                                                   bool mergeCovers,
                                                   std::optional<ParkedEdits>& parked) const {
    if (skippedByPanelWrite_.empty() || !fileViewController_)
        return rows;
    const VLFileListTableModel& table = *fileViewController_->tableModel();
    // Where the skipped files are now: another program may have renamed them since.
    const QList<QUrl> skippedUrls = urlsOf(currentRecords(skippedByPanelWrite_));
    ParkedEdits skipped{{meta, mergeCovers}, {}, model_.pendingCoverSettings()};
    VLRowSet others;
    for (const std::int64_t row : rows) {
        const QList<QUrl> url = table.urls({row});
        const std::optional<CVLMetaData> record = table.meta(row);
        if (!url.isEmpty() && record && skippedUrls.contains(url.front()))
            skipped.records.push_back(*record);
        else
            others.insert(row);
    }
    if (!skipped.records.empty())
        parked = std::move(skipped);
    return others;
}

// Nothing is restored while the panel is dirty, because its own typing would be replaced. The
// newest parked entry is tried first, and it must match the selection exactly as a set: parked for
// {a,b}, a selection of {a,b} restores it, while {a} or {a,b,c} does not.
void VLMainViewController::selectionShownInPanel() {
    if (parkedEdits_.empty() || !fileViewController_ || !tagPanelViewController_ ||
        tagPanelViewController_->isDirty())
        return;
    const VLFileListTableModel& table = *fileViewController_->tableModel();
    const QList<QUrl> shownList = table.urls(selectedItemIndexes_);
    const QSet<QUrl> shown(shownList.cbegin(), shownList.cend());
    for (auto parked = parkedEdits_.rbegin(); parked != parkedEdits_.rend(); ++parked) {
        const QList<QUrl> waiting = urlsOf(currentRecords(parked->records));
        if (QSet<QUrl>(waiting.cbegin(), waiting.cend()) != shown)
            continue;
        // Exactly the files the edits wait for: the panel shows them again, for Save; another
        // change of the selection parks them again without asking.
        const ParkedEdits edits = std::move(*parked);
        // For a reverse iterator, std::next(parked).base() points at the same element, so this
        // erases the matched entry.
        parkedEdits_.erase(std::next(parked).base());
        setPendingCoverSettings(edits.coverSettings);
        const std::vector<CVLMetaData> records = table.metas(selectedItemIndexes_);
        tagPanelViewController_->showUnsavedEdits(records, edits.edits);
        // Marked as skipped, so the next write of these edits parks them again instead of asking
        // about these files.
        skippedByPanelWrite_ = records;
        scheduleValidation();
        return;
    }
}

// Takes every parked entry out at once. The queue and the all-written flag are shared by the steps
// that follow, each of which runs from the previous write's end.
void VLMainViewController::writeParkedEdits(std::function<void(bool written)> ended) {
    // Each is written in turn; those left unwritten wait again once all have been tried.
    writeParkedQueue(std::make_shared<std::vector<ParkedEdits>>(std::exchange(parkedEdits_, {})),
                     std::make_shared<bool>(true), std::move(ended));
}

void VLMainViewController::writeParkedQueue(std::shared_ptr<std::vector<ParkedEdits>> queue,
                                            std::shared_ptr<bool> allWritten,
                                            std::function<void(bool)> ended) {
    if (queue->empty()) {
        ended(*allWritten);
        return;
    }
    // The oldest first: where two wait for one file, the newest typing is written last.
    const ParkedEdits next = std::move(queue->front());
    queue->erase(queue->begin());
    QPointer<VLMainViewController> self(this);
    // A failed entry goes back into parkedEdits_, which was emptied when the queue was taken, so
    // it is not parked twice. The next entry is tried either way.
    const auto written = [self, next, queue, allWritten, ended](bool wroteEveryFile) {
        if (!self)
            return;
        if (!wroteEveryFile) {
            // The edits keep waiting for the files (written ones now hold them already).
            self->parkedEdits_.push_back(next);
            *allWritten = false;
            self->scheduleValidation();
        }
        self->writeParkedQueue(queue, allWritten, ended);
    };
    // The parked edits' cover settings go with their write (the panel's own were written
    // before, by its save). Files that left the list are written all the same, through the
    // records they were parked with.
    const VLCoverSettings before = model_.pendingCoverSettings();
    setPendingCoverSettings(next.coverSettings);
    if (!writeEditedRecords(currentRecords(next.records), next.edits.meta, next.edits.mergeCovers,
                            VLTagWriteKind::panelEdit, written)) {
        setPendingCoverSettings(before);
        written(false);
    }
}

// Parks the edit for the given files that do not yet hold it. Returns false only without a file
// list; otherwise true, even when every file already held the edit and nothing was parked.
bool VLMainViewController::keepEditsForUnwrittenFiles(const CVLMetaData& meta, bool mergeCovers,
                                                      const QList<QUrl>& urls,
                                                      const VLCoverSettings& coverSettings) {
    if (!fileViewController_)
        return false;
    const VLFileListTableModel& table = *fileViewController_->tableModel();
    VLTagWriteLists lists = editedRecordWriteLists(
        currentRecords(table.metas(table.rowsOfURLs(urls))), meta, mergeCovers);
    dropFilesHoldingTheirWrite(lists, !coverSettings.isEmpty());
    if (!lists.metas.empty()) {
        parkedEdits_.push_back({{meta, mergeCovers}, std::move(lists.metas), coverSettings});
        scheduleValidation();
    }
    return true;
}

// Collects paths from the dirty panel's selection, the held or live cell edit, and each parked
// entry, leaving out files that already hold their edit. Duplicates are removed, and so are empty
// paths, such as the one a current row without a URL gives through value(0).
QStringList VLMainViewController::filesWithUnsavedEdits() const {
    QStringList files;
    const auto addUnwritten = [&files](const std::vector<CVLMetaData>& records,
                                       const VLTagPanelEdits& edits, bool coverSettingsApply) {
        VLTagWriteLists lists = editedRecordWriteLists(records, edits.meta, edits.mergeCovers);
        dropFilesHoldingTheirWrite(lists, coverSettingsApply);
        for (const CVLMetaData& meta : lists.metas) files.append(vlbridge::infoGetFilepath(meta));
    };
    if (tagPanelViewController_ && tagPanelViewController_->isDirty() && fileViewController_) {
        addUnwritten(currentRecords(fileViewController_->tableModel()->metas(selectedItemIndexes_)),
                     tagPanelViewController_->makeEditedMeta(),
                     !model_.pendingCoverSettings().isEmpty());
    }
    if (heldCellEdit_)
        files.append(heldCellEdit_->url.toLocalFile());
    else if (fileViewController_ && fileViewController_->hasUnsavedCellEdit())
        files.append(fileViewController_->tableModel()
                         ->urls({fileViewController_->fileView()->currentIndex().row()})
                         .value(0)
                         .toLocalFile());
    for (const ParkedEdits& parked : parkedEdits_)
        addUnwritten(currentRecords(parked.records), parked.edits, !parked.coverSettings.isEmpty());
    files.removeDuplicates();
    files.removeAll(QString());
    return files;
}

void VLMainViewController::setPendingCoverSettings(const VLCoverSettings& settings) {
    model_.setCommonCoverType(settings.type);
    model_.setCommonCoverDescription(settings.description);
    model_.setCommonCoverAdjustAction(settings.adjustAction);
}

// Runs at once when the gate has no typed text to settle; otherwise the gate runs it later.
void VLMainViewController::runAfterTypedText(std::function<void()> run) {
    if (!settleGate_->settleBefore(run))
        run();
}

bool VLMainViewController::canPasteTags() const {
    return internalPasteboardCount_ && internalPasteboardCount_() > 0;
}

// ---- Loading ----------------------------------------------------------------------------------

void VLMainViewController::openDocument(bool add) {
    if (!operationLock_.tryAcquire())
        return;
    QWidget* window = hostWindow();
    if (!window || !openPanel_) {
        operationLock_.release();
        return;
    }
    const QString startFolder = preferences_.stringForKey(QStringLiteral("LastOpenDirectory"));
    QPointer<VLMainViewController> self(this);
    const VLFocusReturn before;
    // Focus goes back first, even if the hub has gone meanwhile.
    openPanel_(window, startFolder, [self, add, before](std::optional<OpenPanelResult> result) {
        before.returnFocus();
        if (!self)
            return;
        if (!result) {
            self->operationLock_.release();
            self->scheduleValidation();
            return;
        }
        // An empty directory leaves the stored starting folder as it was.
        if (!result->directory.isEmpty())
            self->preferences_.setValue(QStringLiteral("LastOpenDirectory"), result->directory);
        self->openChosenURLs(result->urls, add);
    });
}

// Playlists are expanded into their entries, and access is granted for the result. The access URLs
// travel with the load, so an abandoned load can stop them.
void VLMainViewController::openChosenURLs(const QList<QUrl>& urls, bool add) {
    const VLExpandedURLs expanded = ::expandPlaylists(urls, bookmarks_, errorService_);
    const QList<QUrl> access = bookmarks_.grantAccess(expanded.urls);
    loadFiles(expanded.urls, access, add, expanded.keepListOrder);
}

void VLMainViewController::loadFiles(const QList<QUrl>& urls, const QList<QUrl>& accessURLs,
                                     bool add, bool keepOrder) {
    startLoad(urls, accessURLs, add, keepOrder, false);
}

// The auto-select preference is read when the load starts, not when it runs.
void VLMainViewController::startLoad(const QList<QUrl>& urls, const QList<QUrl>& accessURLs,
                                     bool add, bool keepOrder, bool isReload) {
    PendingLoad load;
    load.request.isAdd = add;
    load.request.urls = urls;
    load.request.autoSelect = preferences_.boolForKey(QStringLiteral("FileListAutoSelect"));
    load.request.keepListOrder = keepOrder;
    load.request.accessedURLs = accessURLs;
    load.isReload = isReload;
    settleThenLoad(std::move(load));
}

// The gate either runs the load once typed text is settled or abandons it, saying whether the
// caller's lock is still held. Both callbacks do nothing once the hub is gone.
void VLMainViewController::settleThenLoad(PendingLoad load) {
    // Without a window there is no sheet to show the load on; the caller's lock is given back.
    if (!hostWindow()) {
        abandonLoad(load, true);
        return;
    }
    QPointer<VLMainViewController> self(this);
    settleGate_->settleBeforeLoad(
        load.isReload,
        [self, load] {
            if (self)
                self->loadNow(load);
        },
        [self, load](bool holdsLock) {
            if (self)
                self->abandonLoad(load, holdsLock);
        });
}

// A load that replaces the list clears the selection first. A total of -1 shows the sheet as
// indeterminate until the loader sets counts.
void VLMainViewController::loadNow(const PendingLoad& load) {
    if (!load.request.isAdd)
        deselectAll();
    loadProgress_ = makeProgressSheet();
    loadProgress_->setTotalUnitCount(-1);
    loadProgress_->setCompletedUnitCount(0);
    loadProgress_->beginSheet(tr("Loading files ..."), QString());
    loader_->loadFiles(load.request, loadProgress_);
    scheduleValidation();
}

bool VLMainViewController::mayOpenNow() const {
    return settleGate_->mayOpenNow();
}

// Stops access for every URL the load was granted. The lock is released only when the caller still
// holds it.
void VLMainViewController::abandonLoad(const PendingLoad& load, bool holdsLock) {
    for (const QUrl& url : load.request.accessedURLs) bookmarks_.stopAccess(url);
    if (holdsLock)
        operationLock_.release();
    scheduleValidation();
}

// Returns the given URLs whose access started, and appends the URLs access came through to
// accessURLs. Empty URLs are skipped; denied ones are logged without a message to the user and
// skipped.
QList<QUrl> VLMainViewController::accessibleURLs(const QList<QUrl>& urls,
                                                 QList<QUrl>& accessURLs) const {
    QList<QUrl> noted;
    for (const QUrl& url : urls) {
        if (url.isEmpty())
            continue;
        const VLFileBookmarkService::Access access = bookmarks_.startAccess(url);
        if (!access.started) {
            errorService_.logError(VLError::from(VLFileBookmarkError::accessDenied(url)));
            continue;
        }
        noted.append(url);
        accessURLs.append(access.url);
    }
    return noted;
}

// Reloads the watched items. isReload lets the gate treat it as a reload, and the load replaces
// the list.
void VLMainViewController::reload() {
    if (!operationLock_.tryAcquire())
        return;
    QList<QUrl> access;
    const QList<QUrl> urls = accessibleURLs(registry_.presentedItemURLs(), access);
    if (urls.isEmpty()) {
        operationLock_.release();
        return;
    }
    startLoad(urls, access, false, false, true);
}

void VLMainViewController::reloadTags() {
    if (!operationLock_.tryAcquire())
        return;
    VLRowSet rows = targetIndexes();
    if (rows.empty()) {
        // Nothing targeted means every listed row: with 3 rows, {0,1,2}.
        for (std::int64_t row = 0; row < model_.count(); ++row) rows.insert(row);
    }
    QList<QUrl> access;
    const QList<QUrl> urls = accessibleURLs(model_.urls(rows), access);
    std::shared_ptr<ProgressWindowController> progress = makeProgressSheet();
    // Without files or a sheet nothing runs, so the lock is given back.
    if (urls.isEmpty() || !progress) {
        operationLock_.release();
        return;
    }
    QStringList paths;
    for (const QUrl& url : urls) paths.append(localPath(url));
    progress->setTotalUnitCount(-1);
    progress->setCompletedUnitCount(0);
    progress->beginSheet(tr("Loading files ..."), QString());

    QPointer<VLMainViewController> self(this);
    VLMetadataService* model = &model_;
    VLFileBookmarkService* bookmarks = &bookmarks_;
    // The model reloads on the loader's background queue, and every user-interface change is
    // posted to the main thread. The total becomes the file count while reading and goes back to
    // indeterminate before the sheet ends.
    loader_->queue().async([self, model, bookmarks, paths, access, progress] {
        const qsizetype total = paths.size();
        vlmain::post([progress, total] { progress->setTotalUnitCount(total); });
        model->reloadFiles(paths, progress.get());
        for (const QUrl& url : access) bookmarks->stopAccess(url);
        vlmain::post([progress] {
            progress->setCompletedUnitCount(0);
            progress->setTotalUnitCount(-1);
        });
        // The sheet is captured by value, so it is ended even if the hub has gone; the list
        // reload, the lock release and the finished signal happen only while the hub exists.
        vlmain::post([self, progress] {
            if (self) {
                if (self->fileViewController_)
                    self->fileViewController_->reloadFileList();
                self->operationLock_.release();
            }
            progress->endSheet();
            if (self) {
                self->scheduleValidation();
                emit self->reloadTagsDidFinish();
            }
        });
    });
}

// ---- The loader's host ------------------------------------------------------------------------

QList<QUrl> VLMainViewController::watchedURLs() const {
    return registry_.presentedItemURLs();
}

void VLMainViewController::addWatcher(const QUrl& url) {
    registry_.addFilePresenter(std::make_unique<VLFilePresenter>(url, this));
}

void VLMainViewController::removeAllWatchers() {
    registry_.removeAllFilePresenters();
}

// Held and undone typing are stamped with undo stack indexes, which lose their meaning once the
// stack is cleared, so they are forgotten too.
void VLMainViewController::clearUndoHistory() {
    runner_.clear();
    undoStack_.clear();
    forgetUndoneTyping();
}

void VLMainViewController::setPreviousSelectedItemURLs(const QList<QUrl>& urls) {
    if (fileViewController_)
        fileViewController_->setPreviousSelectedItemURLs(urls);
}

void VLMainViewController::refreshSorting(bool resetSortOrder) {
    if (fileViewController_)
        fileViewController_->refreshSorting(resetSortOrder);
}

// Called at the end of a load. loadDidFinish is emitted even when no sheet was showing.
void VLMainViewController::endProgressSheet() {
    if (loadProgress_) {
        loadProgress_->endSheet();
        loadProgress_.reset();
    }
    scheduleValidation();
    emit loadDidFinish();
}

void VLMainViewController::deselectAll() {
    if (fileViewController_)
        fileViewController_->selectFiles({});
}

// ---- Unsaved edits ----------------------------------------------------------------------------

bool VLMainViewController::hasUnsavedEdits() const {
    return heldCellEdit_ || hasParkedEdits() ||
           (tagPanelViewController_ && tagPanelViewController_->isDirty()) ||
           (fileViewController_ && fileViewController_->hasUnsavedCellEdit());
}

// Only one cell edit is held; a second call keeps the first.
void VLMainViewController::holdUnsavedEdits() {
    if (fileViewController_ && !heldCellEdit_)
        heldCellEdit_ = fileViewController_->holdCellEdit();
}

// The held edit is cleared before it is resumed, so it cannot be resumed twice.
void VLMainViewController::resumeUnsavedEdits() {
    if (std::optional<VLHeldCellEdit> held = std::exchange(heldCellEdit_, std::nullopt);
        held && fileViewController_)
        fileViewController_->resumeCellEdit(*held);
}

// The panel is reset by merging the selected records again, which shows their stored values
// instead of the typing.
void VLMainViewController::discardUnsavedEdits() {
    heldCellEdit_.reset();
    parkedEdits_.clear();
    if (tagPanelViewController_ && tagPanelViewController_->isDirty()) {
        model_.clearPendingCoverSettings();
        tagPanelViewController_->mergedMeta(model_.metas(selectedItemIndexes_));
    }
}

// Runs in order: the panel's edits, then the held cell edit, then the parked edits. Each step goes
// on even when the one before left files unwritten. ended is told true only when nothing unsaved
// remains at the end.
void VLMainViewController::saveUnsavedEdits(std::function<void(bool saved)> ended) {
    holdUnsavedEdits();
    // The panel's edits first: the cell's write shows its file anew in the panel, which would
    // drop them. Each write goes on when one before it left files unwritten, so that everything
    // that can be written is; a cell's text that is not written comes back into its editor.
    QPointer<VLMainViewController> self(this);
    savePanelEdits([self, ended = std::move(ended)](bool) {
        if (!self)
            return;
        const auto writeParked = [self, ended](bool) {
            if (self)
                self->writeParkedEdits([self, ended](bool) {
                    if (self)
                        ended(!self->hasUnsavedEdits());
                });
        };
        const std::optional<VLHeldCellEdit> held = std::exchange(self->heldCellEdit_, std::nullopt);
        if (held && self->fileViewController_)
            self->fileViewController_->writeCellEdit(*held, writeParked);
        else
            writeParked(true);
    });
}

void VLMainViewController::savePanelEdits(std::function<void(bool saved)> ended) {
    if (!tagPanelViewController_ || !tagPanelViewController_->isDirty()) {
        ended(true);
        return;
    }
    // The shared wrapper makes sure ended runs at most once, whether the signal or the failure
    // path below reaches it first.
    auto told = std::make_shared<std::function<void(bool)>>(std::move(ended));
    const auto tell = [told](bool saved) {
        if (*told)
            std::exchange(*told, nullptr)(saved);
    };
    // Single-shot, so only the first panel write end after this point answers.
    const QMetaObject::Connection connection = connect(
        this, &VLMainViewController::panelEditWriteDidEnd, this, tell, Qt::SingleShotConnection);
    // Save leaves the panel dirty when its write did not start (the lock was taken).
    if (!perform(QStringLiteral("saveDocument:")) || tagPanelViewController_->isDirty()) {
        disconnect(connection);
        tell(false);
    }
}

// ---- Edit > Undo and Redo ---------------------------------------------------------------------

QString VLMainViewController::typingUndoName() {
    return tr("Typing");
}

bool VLMainViewController::hasTypingToUndo() const {
    return (tagPanelViewController_ && tagPanelViewController_->isDirty()) ||
           (fileViewController_ && fileViewController_->hasUnsavedCellEdit()) || hasParkedEdits();
}

// The undone parked edits can be redone only while the undo stack stays at the index where they
// were undone.
bool VLMainViewController::hasParkedTypingToRedo() const {
    return undoneParkedEdits_ && undoneParkedEdits_->index == undoStack_.index();
}

// Checked in order: held cell typing, undone parked edits, the panel's own undone typing for the
// current selection, then typing held across undone commands.
bool VLMainViewController::hasTypingToRedo() const {
    if (!tagPanelViewController_)
        return false;
    if (hasCellTypingToRedo() || hasParkedTypingToRedo())
        return true;
    // The selected records are looked at only when there is typing to put back.
    if (tagPanelViewController_->hasUndoneTyping())
        return tagPanelViewController_->canRedoTyping(model_.metas(selectedItemIndexes_));
    // Typing taken back above steps that were undone since: once they are redone.
    return heldTyping_ && heldTyping_->index == undoStack_.index() &&
           !tagPanelViewController_->isDirty() &&
           heldTyping_->typing.paths ==
               VLTagPanelViewController::pathsOf(model_.metas(selectedItemIndexes_));
}

// Needs the same undo index and the same selection as when the text was held, and an editor that
// can take it back.
bool VLMainViewController::hasCellTypingToRedo() const {
    return heldCellTyping_ && fileViewController_ &&
           fileViewController_->canResumeCellEdit(heldCellTyping_->edit) &&
           heldCellTyping_->index == undoStack_.index() &&
           heldCellTyping_->selection == selectedItemIndexes_;
}

// The typing is stamped with the index before runner_.undo moves it. For example, at index 5 the
// typing is held with 5, undo goes to 4, and Redo Typing is offered only once a redo returns the
// stack to 5.
void VLMainViewController::holdUndoneTyping() {
    if (!tagPanelViewController_)
        return;
    if (std::optional<VLTagPanelViewController::UndoneTyping> typing =
            tagPanelViewController_->takeUndoneTyping())
        heldTyping_ = HeldTyping{std::move(*typing), undoStack_.index()};
}

void VLMainViewController::forgetUndoneTyping() {
    heldTyping_.reset();
    heldCellTyping_.reset();
    undoneParkedEdits_.reset();
}

// Typing can be undone even when the runner has nothing to undo.
bool VLMainViewController::canUndo() const {
    return hasTypingToUndo() || runner_.canUndo();
}

bool VLMainViewController::canRedo() const {
    // A command's redo would show the files anew and drop the typing: the typing goes first.
    return !hasTypingToUndo() && (hasTypingToRedo() || runner_.canRedo());
}

// Takes back the newest typing first: the cell editor's text, then the panel's typing, then the
// newest parked edits; only then a command. Each typing step forgets earlier undone typing, so
// only one thing waits for Redo.
void VLMainViewController::undo() {
    // A cell editor's text is the newest typing: opening the editor wrote the panel's edits.
    if (fileViewController_ && fileViewController_->hasUnsavedCellEdit()) {
        forgetUndoneTyping();
        // The cell's text is held for Redo along with the selection and undo index it belongs to;
        // focus moves to the list as the editor closes.
        if (std::optional<VLHeldCellEdit> held = fileViewController_->holdCellEdit())
            heldCellTyping_ = HeldCellTyping{*held, selectedItemIndexes_, undoStack_.index()};
        fileViewController_->fileView()->setFocus(Qt::OtherFocusReason);
        scheduleValidation();
        return;
    }
    if (tagPanelViewController_ && tagPanelViewController_->isDirty()) {
        forgetUndoneTyping();
        tagPanelViewController_->undoTyping(model_.metas(selectedItemIndexes_));
        return;
    }
    // The edits left for skipped files, the newest first.
    if (hasParkedEdits()) {
        forgetUndoneTyping();
        // Stamped with the current index, so Redo can put it back only while the history stays
        // there.
        undoneParkedEdits_ = UndoneParkedEdits{std::move(parkedEdits_.back()), undoStack_.index()};
        parkedEdits_.pop_back();
        scheduleValidation();
        return;
    }
    holdUndoneTyping();
    runner_.undo();
}

// Does nothing while there is typing to undo, matching canRedo. Otherwise it puts back held cell
// text, undone parked edits and panel typing, in that order, before a command's redo.
void VLMainViewController::redo() {
    if (hasTypingToUndo())
        return;
    if (hasCellTypingToRedo()) {
        const VLHeldCellEdit edit = std::exchange(heldCellTyping_, std::nullopt)->edit;
        fileViewController_->resumeCellEdit(edit);
        scheduleValidation();
        return;
    }
    if (hasParkedTypingToRedo()) {
        // Goes back into the parked list, then into the panel if its files are exactly the ones
        // selected.
        parkedEdits_.push_back(std::exchange(undoneParkedEdits_, std::nullopt)->parked);
        // Put back while its files alone are selected: the panel shows them.
        selectionShownInPanel();
        scheduleValidation();
        return;
    }
    if (hasTypingToRedo()) {
        // Typing held across undone commands goes back into the panel first, unless the panel
        // already holds undone typing of its own.
        if (heldTyping_ && !tagPanelViewController_->hasUndoneTyping())
            tagPanelViewController_->putBackUndoneTyping(std::move(heldTyping_->typing));
        heldTyping_.reset();
        tagPanelViewController_->redoTyping(model_.metas(selectedItemIndexes_));
        return;
    }
    // Typing taken back for files no longer selected is forgotten, as a new selection does.
    if (tagPanelViewController_)
        tagPanelViewController_->forgetUndoneTyping();
    runner_.redo();
}

// ---- Folder watchers --------------------------------------------------------------------------

void VLMainViewController::filePresenterItemDidMove(const QUrl& oldURL, const QUrl& newURL) {
    const QString newPath = newURL.toLocalFile();
    if (newPath.isEmpty() || !QFileInfo::exists(newPath))
        return;
    QPointer<VLMainViewController> self(this);
    if (newPath.endsWith(u'/')) {
        const VLRowSet rows = model_.updateFolderPath(oldURL.toLocalFile(), newPath);
        if (!rows.empty()) {
            vlmain::post([self, rows] {
                if (self && self->fileViewController_)
                    self->fileViewController_->reloadRows(rows);
            });
        }
    }
    reloadRowLater(model_.followReportedMove(localPath(oldURL), localPath(newURL)));
    settleRowsAt(localPath(newURL));
}

// A move the hub made itself: only the row that followed it is reloaded.
void VLMainViewController::fileDidMove(const QString& from, const QString& to) {
    reloadRowLater(model_.updatePath(from, to));
}

// Posted to the main thread, so the reload happens after the current work; nothing happens once
// the hub or the list is gone.
void VLMainViewController::reloadRowLater(std::optional<std::int64_t> row) {
    if (!row)
        return;
    QPointer<VLMainViewController> self(this);
    vlmain::post([self, row = *row] {
        if (self && self->fileViewController_)
            self->fileViewController_->reloadRows({row});
    });
}

// A listed file moved onto the path of another row: that row follows its own file or leaves
// the list, so that no two rows name one path.
void VLMainViewController::settleRowsAt(const QString& path) {
    // The whole list is reloaded only when settling changed any record.
    if (!model_.settleRecordsAt(path))
        return;
    QPointer<VLMainViewController> self(this);
    vlmain::post([self] {
        if (self && self->fileViewController_)
            self->fileViewController_->reloadFileList();
    });
}

// ---- Sort By, focus and the tag panel ---------------------------------------------------------

const QString& VLMainViewController::sortBySelector() {
    static const QString selector = QStringLiteral("sortByMenu:");
    return selector;
}

// Rebuilt from the preferences each time the menu fills. Each item carries its column's sort key
// as data and its tag, and shows as checked when the preferences say so.
void VLMainViewController::buildSortByMenu(QMenu* menu) {
    if (!menu)
        return;
    menu->clear();
    for (const VLSortByItem& item : sortByMenuItems(preferences_)) {
        if (item.kind == VLSortByItem::Kind::separator) {
            menu->addSeparator();
            continue;
        }
        // Through the hub's command, so that typed text is written before the list sorts.
        QAction* entry =
            makeMenuItem(menu, item.title, sortBySelector(),
                         item.column ? QVariant(sortKey(*item.column)) : QVariant(), item.tag);
        entry->setCheckable(true);
        entry->setChecked(item.checked);
    }
}

// Tag 1 sorts randomly. Otherwise the key is looked up among the active columns; a key that
// matches no active column does nothing.
void VLMainViewController::sortBy(const VLCommandSender& sender) {
    if (!fileViewController_)
        return;
    if (sender.tag == 1) {
        fileViewController_->sortRandomly();
        return;
    }
    const QString key = sender.representedObject.toString();
    for (const VLFileViewColumnConfig& column : preferences_.loadColumns()) {
        if (column.isActive && sortKey(column) == key) {
            fileViewController_->sort(column);
            return;
        }
    }
}

void VLMainViewController::goToTagPanel() {
    if (!tagPanelViewController_)
        return;
    // The keyboard goes where the user sees it: a hidden panel is shown first.
    showTagPanel();
    tagPanelViewController_->focusFirstField();
}

void VLMainViewController::goToFileList() {
    if (fileViewController_ && fileViewController_->fileView())
        fileViewController_->fileView()->setFocus(Qt::ShortcutFocusReason);
}

void VLMainViewController::goToCover() {
    if (!tagPanelViewController_)
        return;
    showTagPanel();
    if (QWidget* cover = tagPanelViewController_->coverSection().view())
        cover->setFocus(Qt::ShortcutFocusReason);
}

// The panel counts as collapsed when its width is 0. A splitter without sizes counts as open.
bool VLMainViewController::isTagPanelCollapsed() const {
    const QList<int> widths = sizes();
    return !widths.isEmpty() && widths.first() == 0;
}

void VLMainViewController::toggleSidebar() {
    if (isTagPanelCollapsed())
        showTagPanel();
    else
        hideTagPanel();
}

// Reopens at 320 pixels or half the total width, whichever is smaller. For example, a total of
// 1000 gives 320 and 680; a total of 400 gives 200 and 200.
void VLMainViewController::showTagPanel() {
    const QList<int> widths = sizes();
    if (widths.size() < 2 || !isTagPanelCollapsed())
        return;
    const int total = widths[0] + widths[1];
    const int panel = std::min(defaultTagPanelWidth, std::max(0, total / 2));
    setSizes({panel, total - panel});
    // Kept in step with the sizes, so tagPanelDividerMoved sees the state these commands left.
    // Validation runs at once to retitle the toggle.
    panelWasCollapsed_ = false;
    validateCommands();
}

void VLMainViewController::hideTagPanel() {
    const QList<int> widths = sizes();
    if (widths.size() < 2 || isTagPanelCollapsed())
        return;
    // The panel's controls give the keyboard to the file list as they collapse (the window's
    // rule for collapsed panes); its typed edits were written before, as the command's are.
    setSizes({0, widths[0] + widths[1]});
    // Kept in step with the sizes, so tagPanelDividerMoved sees the state these commands left.
    panelWasCollapsed_ = true;
    validateCommands();
}

// Acts only on the change from open to shut; a panel that was already shut does not write again.
void VLMainViewController::tagPanelDividerMoved() {
    scheduleValidation();
    const bool collapsed = isTagPanelCollapsed();
    const bool collapsedNow = collapsed && !panelWasCollapsed_;
    panelWasCollapsed_ = collapsed;
    // Dragged shut, the panel writes its typed edits as Hide Tag Panel does: nobody sees them
    // there, and a later Save would write them unseen.
    if (collapsedNow && fileViewController_ && tagPanelViewController_ &&
        tagPanelViewController_->isDirty())
        fileViewController_->commitPendingTagPanelEdits();
}

// ---- Own commands -----------------------------------------------------------------------------

void VLMainViewController::registerOwnCommands() {
    // Commands without a validator use the shared hub rules; Quick Look's validator is always
    // true.
    const auto always = [] { return true; };
    registerCommand(QStringLiteral("openDocument:"),
                    [this](const VLCommandSender&) { openDocument(false); });
    registerCommand(QStringLiteral("openDocumentAdd:"),
                    [this](const VLCommandSender&) { openDocument(true); });
    registerCommand(QStringLiteral("reload:"), [this](const VLCommandSender&) { reload(); });
    registerCommand(QStringLiteral("reloadTags:"),
                    [this](const VLCommandSender&) { reloadTags(); });
    registerCommand(QStringLiteral("toggleSidebar:"),
                    [this](const VLCommandSender&) { toggleSidebar(); });
    registerCommand(QStringLiteral("goToTagPanel:"),
                    [this](const VLCommandSender&) { goToTagPanel(); });
    registerCommand(QStringLiteral("goToFileList:"),
                    [this](const VLCommandSender&) { goToFileList(); });
    registerCommand(QStringLiteral("goToCover:"), [this](const VLCommandSender&) { goToCover(); });
    // Sort By needs only a file list; selectAll needs at least one listed row.
    registerCommand(
        sortBySelector(), [this](const VLCommandSender& sender) { sortBy(sender); },
        [this] { return fileViewController_ != nullptr; });
    registerCommand(
        QStringLiteral("undo:"), [this](const VLCommandSender&) { undo(); },
        [this] { return canUndo(); });
    registerCommand(
        QStringLiteral("redo:"), [this](const VLCommandSender&) { redo(); },
        [this] { return canRedo(); });
    registerCommand(
        QStringLiteral("selectAll:"),
        [this](const VLCommandSender&) {
            if (fileViewController_)
                fileViewController_->fileView()->selectAll();
        },
        [this] { return model_.count() > 0; });
    registerCommand(
        QStringLiteral("quickLookPreviewItems:"),
        [this](const VLCommandSender&) {
            if (fileViewController_)
                fileViewController_->togglePreview();
        },
        always);
}

void VLMainViewController::observeNotifications() {
    // Every change that can alter a command's state only schedules a validation, so a burst of
    // changes gives one pass.
    const auto revalidate = [this](const VLNotification&) { scheduleValidation(); };
    notifications_.addObserver(QString::fromLatin1(metadataValueDidChange), this, revalidate);
    notifications_.addObserver(QString::fromLatin1(metadataFilteredFiles), this, revalidate);
    connect(&undoStack_, &QUndoStack::indexChanged, this, [this] { scheduleValidation(); });
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, [this] { scheduleValidation(); });
    connect(this, &QSplitter::splitterMoved, this, [this] { tagPanelDividerMoved(); });
    // Save follows the tag panel's edits at once, not on a later turn of the event loop: a
    // Ctrl+S that arrives right behind the last keystroke finds it enabled and saves the typing.
    connect(tagPanelViewController_, &VLTagPanelViewController::dirtyChanged, this,
            [this](bool dirty) {
                // New typing replaces the typing taken back.
                if (dirty)
                    forgetUndoneTyping();
                else
                    skippedByPanelWrite_.clear();  // the edits those files were skipped for
                // An immediate pass instead of a scheduled one, as the comment above the
                // connection requires for Save.
                validateCommands();
            });
    // A cell's text its write left unwritten, which could not come back into its editor, waits
    // for Redo Typing.
    connect(fileViewController_, &VLFileViewController::cellTextNotGivenBack, this,
            [this](const VLHeldCellEdit& edit) {
                // Stamped with the current selection and undo index, so hasCellTypingToRedo offers
                // it only while both stay as they are.
                heldCellTyping_ = HeldCellTyping{edit, selectedItemIndexes_, undoStack_.index()};
                scheduleValidation();
            });
    // So do Save and Undo Typing with a cell editor's typing, as it comes and goes.
    connect(fileViewController_->fileView(), &VLFileView::editorTextChanged, this, [this] {
        const bool typed = fileViewController_->hasUnsavedCellEdit();
        // Revalidates only when the editor changes between holding typing and not holding it, not
        // on every keystroke.
        if (typed != cellTypingValidated_) {
            cellTypingValidated_ = typed;
            validateCommands();
        }
    });
}
