// Moving and copying one file with access to both folders: what the rename, move and copy
// commands (and the actions that rename files) do to a single file.
//
// Both functions ask the bookmark service for the folders of source and target (intent rename),
// start access to both (ending it again on every path), create the target's missing folders and
// then move or copy the file without ever replacing an item at the target (VLFileOperationError
// with Kind::Exists). A source equal to the target (the same path text) does nothing; a name
// that differs in letter case only is attempted. The folders made are added to `madeFolders`
// (when given) once the file is in place, for the command's undo to take back; a move or copy
// that fails takes them back at once. No other folder is ever removed, also when a move leaves
// it empty. They run on the caller's queue, never needing the main thread.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "platform/vl_file_operations.h"

class VLFileBookmarkService;
class VLMetadataService;

// Moves the file, then updates the model: `meta` is pointed at a fresh record with the new name,
// folder, dates and size, which takes the old record's place in the model when it is loaded.
// Throws VLFileBookmarkError (no access to a folder; the log names the folder) or
// VLFileOperationError; then nothing has changed.
void renameFileWithFolderAccess(const QString& source, const QString& target, CVLMetaData& meta,
                                VLMetadataService& service, VLFileBookmarkService& bookmarks,
                                std::vector<VLMadeFolder>* madeFolders = nullptr);

// The numbered name `n` next to `target` that a Rename answer tries: "Title 2.mp3" for n = 2.
QString numberedName(const QString& target, int n);

// Rename's answer to a taken name: moves the file, as renameFileWithFolderAccess does, to the
// first free numbered name next to `target`, trying names 2 to `limit` + 1, and answers it;
// nothing when every one is taken. Throws the first error other than a taken name; then
// nothing has changed.
std::optional<QString> renameFileToFreeNameWithFolderAccess(
    const QString& source, const QString& target, int limit, CVLMetaData& meta,
    VLMetadataService& service, VLFileBookmarkService& bookmarks,
    std::vector<VLMadeFolder>* madeFolders = nullptr);

// Copies the file; the model is not changed. Errors as renameFileWithFolderAccess.
void copyFileWithFolderAccess(const QString& source, const QString& target, const CVLMetaData& meta,
                              VLFileBookmarkService& bookmarks,
                              std::vector<VLMadeFolder>* madeFolders = nullptr);

// Replace: puts a copy of the source, or the source itself (the model updated as by
// renameFileWithFolderAccess), in the place of the item at the target, so that a failure leaves
// that item whole. The replaced item is kept aside (see vlfileops::replaceItemWithCopy) and its
// path answered, for the caller to restore or discard; none when nothing was replaced. The same
// file under another path is left alone; a folder at the target is refused
// (VLFileOperationError with Kind::IsFolder), never removed.
[[nodiscard]] std::optional<QString> replaceFileWithCopyWithFolderAccess(
    const QString& source, const QString& target, VLFileBookmarkService& bookmarks,
    std::vector<VLMadeFolder>* madeFolders = nullptr);
[[nodiscard]] std::optional<QString> replaceFileWithMoveWithFolderAccess(
    const QString& source, const QString& target, CVLMetaData& meta, VLMetadataService& service,
    VLFileBookmarkService& bookmarks, std::vector<VLMadeFolder>* madeFolders = nullptr);

// Puts an item that a Replace kept back at the target, never replacing anything there, with
// access to its folder. Throws VLFileBookmarkError or VLFileOperationError; then the item stays
// where it is kept.
void restoreKeptItemWithFolderAccess(const QString& kept, const QString& target,
                                     VLFileBookmarkService& bookmarks);

// Removes a copy at undo, with access to its folder. Throws VLFileBookmarkError (the log names
// the folder) or VLFileOperationError.
void removeCopyWithFolderAccess(const QString& path, VLFileBookmarkService& bookmarks);
