// The hub's commands on tags and files: Save and Force Save, Remove Tags, Copy, Cut and Paste of
// tags, Previous and Next File, Remove from List, Move to Trash, Copy and Move to Folder, the
// rename of one file from the list's name cells, the converters (Tag - Filename, Filename - Tag,
// Tag - Tag, Text File - Tag), Assign Track Numbers and Extended Tags.
//
// Each command acts on the hub's target rows (the right-clicked row alone when it is not
// selected, else the selection; Save writes the selection) and starts its undoable command
// through the hub's start sequence, which tries the operation lock: a command chosen while
// another operation runs does nothing. The tag panel counts as saved only when the write or
// removal really started, so edits that a busy lock turned away are not lost; and a Save whose
// write leaves any file unwritten (skipped, stopped, cancelled) gives the panel its edits back,
// dirty, so that Save can be tried again.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/vl_file_bookmark_service.h"

class QObject;
class QWidget;
class VLMainViewController;
class VLPasteboardService;

// What the commands ask of the desktop; tests put their own in. Anything left empty takes the
// real one.
struct VLTagCommandHooks {
    // The destination of Copy and Move to Folder: the chosen folder and the folder the picker
    // showed last. None when cancelled. The picker is titled `title` ("Copy to Folder").
    struct FolderChoice {
        QString folder;
        QString shownDirectory;
    };
    std::function<std::optional<FolderChoice>(QWidget* parent, const QString& startFolder,
                                              const QString& buttonTitle, const QString& title)>
        chooseFolder;
    // Runs a tool dialog (given as its controller) modally and answers its response: 1 when
    // confirmed. The default runs the controller's own runModal().
    std::function<int(QObject& controller)> runDialog;
    // Lines for the standard output (the converters' diagnostics).
    std::function<void(const QString& line)> printLine;
    // Moves one file to the Trash; throws on failure.
    std::function<void(const QString& path)> trashItem;
    // Access to the text file of Text File - Tag.
    std::function<VLFileBookmarkService::Access(const QUrl& url)> startAccess;
    std::function<void(const QUrl& url)> stopAccess;
    // The internal pasteboard of tag copies (the shared one when none).
    std::shared_ptr<VLPasteboardService> pasteboard;
};

// Registers the commands with the hub, installs the internal pasteboard (Paste's validation and
// the covers a load keeps) and the file list's rename.
void registerTagCommands(VLMainViewController& hub, VLTagCommandHooks hooks = {});

// The diagnostic line in the debug output's quoted form: the text in double quotation marks,
// with quotation marks and backslashes inside escaped.
QString quotedDebugLine(const QString& text);
