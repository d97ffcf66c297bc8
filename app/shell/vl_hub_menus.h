// The hub's menu data: which commands are enabled for the state of the window, the title of the
// tag-panel item, and the items of the Sort By menu. The window builds its QActions and menus
// from these and asks again whenever an input changes or a menu opens.
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "settings/vl_file_view_column_config.h"

class Preferences;

// What the validation reads of the window.
struct VLHubValidationState {
    bool hasSelection = false;
    bool hasWatchers = false;
    // Rows of the list on show (the filtered list while filtered).
    qsizetype visibleRowCount = 0;
    bool hasFileList = false;
    qsizetype tableRowCount = 0;
    // The file list's selected row, the one Previous and Next File move from; -1 without one.
    qsizetype selectedRow = -1;
    bool canSelectNextFile = false;
    bool hasTagPanel = false;
    bool tagPanelIsDirty = false;
    // A cell editor of the list holds a text other than its cell's.
    bool cellEditorHoldsText = false;
    // Tag copies held by the internal pasteboard.
    qsizetype internalPasteboardCount = 0;
    // The check-only clipboard probe; asked only for Paste.
    std::function<bool()> clipboardHoldsFiles;
};

// Whether the command named by its selector ("reload:", "paste:", ...) is enabled; an empty
// selector (an item without action) and any selector not listed are enabled.
bool isHubCommandEnabled(const QString& selector, const VLHubValidationState& state);

// Whether the command writes typed text first (the panel's unsaved edits and an open cell
// editor's text), each to its own files as a step of its own, and runs once that has ended:
// every command but Undo and Redo and a short list of those that neither read nor change tags,
// files, the list or the panel (or settle typed text on a road of their own).
bool writesTypedTextFirst(const QString& selector);
// Save and Force Save, which write the panel's typed edits themselves: an open cell editor's text
// is written first, to its own file as its own step, and the save then writes what the panel
// shows.
bool writesCellTextFirst(const QString& selector);
// Undo and Redo, which take back and put back typed text as typing instead.
bool isTypingUndoCommand(const QString& selector);

// "Show Tag Panel" while the panel is collapsed, else "Hide Tag Panel".
QString toggleSidebarTitle(bool tagPanelCollapsed);

// One item of the Sort By menu: a column (tag 0), the separator, or Randomize (tag 1).
struct VLSortByItem {
    enum class Kind { column, separator, randomize };
    Kind kind = Kind::column;
    QString title;
    int tag = 0;
    std::optional<VLFileViewColumnConfig> column;
    bool checked = false;
};

// The active columns in list order, each checked when its sort key is the stored one
// ("FileListSortKey"), then a separator and Randomize, which is never checked.
QList<VLSortByItem> sortByMenuItems(Preferences& preferences);
