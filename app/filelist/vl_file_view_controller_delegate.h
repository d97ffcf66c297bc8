// What the file list needs of its owner (the main view controller): the tag panel, the
// selection the commands act on, the write of the panel's edits and of one cell's edit, the
// rename of one file, the operation lock and the loading of dropped files, and the commands of
// the context menu.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "bridge/cvl_metadata.h"
#include "model/vl_metadata_service.h"

class VLOperationLock;
class VLTagPanelViewController;

class VLFileViewControllerDelegate {
public:
    virtual ~VLFileViewControllerDelegate() = default;

    // The panel whose unsaved edits are written before the selection changes and which shows
    // the selected records.
    virtual VLTagPanelViewController* tagPanelViewController() = 0;
    // The rows the owner's commands act on; set on every change of the selection.
    virtual void setSelectedItemIndexes(const VLRowSet& rows) = 0;
    // Starts writing the panel's edit record to the rows; false when the write could not start
    // (the operation lock is taken), and then nothing was written.
    virtual bool writeEditedMeta(const VLRowSet& rows, const CVLMetaData& meta,
                                 bool mergeCovers) = 0;
    // As writeEditedMeta, for the write a selection change starts; `ended` is told once, when
    // the write has ended, whether it wrote every file (true at once when none of the rows is
    // listed: nothing is written). An owner that cannot tell never calls it.
    virtual bool writePendingEdits(const VLRowSet& rows, const CVLMetaData& meta, bool mergeCovers,
                                   std::function<void(bool wroteEveryFile)> /*ended*/) {
        return writeEditedMeta(rows, meta, mergeCovers);
    }
    // The write of the panel's edits that a selection change started left files unwritten while
    // the user went on to another cell: the edits (an edit record as writePendingEdits takes it,
    // with the pending cover settings it carried) wait for those of the files (`urls`) that do
    // not hold them, as the edits of files the user skipped in a save do. False when the owner
    // keeps no such edits: the list then goes back to the files with the edits.
    virtual bool keepEditsForUnwrittenFiles(const CVLMetaData& /*meta*/, bool /*mergeCovers*/,
                                            const QList<QUrl>& /*urls*/,
                                            const VLCoverSettings& /*coverSettings*/) {
        return false;
    }
    // Starts the undoable write of one cell's edit: `edited`, an edit made on `meta` (the list's
    // record of the file), written as every tag write is (off the main thread; the file followed
    // where another program moved it; a file whose place another listed file took is not
    // written, and the per-file write alert says so), without a progress sheet, named
    // `undoName` in Edit > Undo. `ended` is told on the main thread when the write has ended,
    // whether it wrote the file; the list shows its end itself (after undo and redo the owner
    // reloads the list as for any command). False when it could not start because another
    // operation holds the lock; then nothing was written and `ended` is never told.
    virtual bool writeCellEdit(const CVLMetaData& meta, const CVLMetaData& edited,
                               const QString& undoName,
                               std::function<void(bool written)> ended) = 0;
    // Renames one file; `completion` says on the main thread whether it was renamed.
    virtual void renameFileCoordinated(const QString& from, const QString& to,
                                       std::function<void(bool renamed)> completion) = 0;
    // The one-operation-at-a-time lock, tried before dropped files are loaded.
    virtual VLOperationLock& operationLock() = 0;
    // The URLs with playlists and path lists replaced by the files they list, and whether the
    // given order is to be kept.
    virtual std::pair<QList<QUrl>, bool> expandPlaylists(const QList<QUrl>& urls) = 0;
    // Loads the files (the lock is taken and released by the load when it ends).
    virtual void loadFiles(const QList<QUrl>& urls, bool add, bool keepOrder) = 0;
    // Runs a command of the context menu by its selector name ("removeTags:", "copy:", ...),
    // for the clicked row or, when none was clicked, the selection.
    virtual void performCommand(const QString& selector,
                                std::optional<std::int64_t> clickedRow) = 0;
    // Whether the internal pasteboard of tag copies holds something ("Paste" is enabled).
    virtual bool canPasteTags() const = 0;
    // The panel shows the selection the user chose: the owner may show edits it keeps for
    // exactly these files.
    virtual void selectionShownInPanel() {}
    // Runs an item of the context menu that is no command (Open, Open With) once typed text has
    // been written to its files, as commands do: another program may read the file.
    virtual void runAfterTypedText(std::function<void()> run) { run(); }
};
