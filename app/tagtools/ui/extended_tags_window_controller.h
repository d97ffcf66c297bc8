// The extended-tags window: every value of every tag field of the target files as a list of
// (field name, value) rows, in which the user adds, edits (through the edit-field dialog) and
// removes single values, also of fields the tag panel has no row for. With several target files
// it shows their merged record, where a field whose values differ holds the single value
// "< keep >" (shown as the empty cell's placeholder). With exactly one target file, which is the
// file list's only selected row, it steps to the previous or next file of the list and keeps the
// edits of each file it leaves apart, by file, not by row, so that a list sorted or reloaded
// meanwhile never sends them to another file.
//
// The window writes nothing: after saveResponse the caller reads makeMeta() (one edit record for
// the targets, or for the file shown now, shownFile()) or, when didNavigate() is true, the per-file
// records of cachedUpdatesForWrite(), and has them written. Information fields and covers are
// neither shown nor changed.
//
// Modal: runModal() answers saveResponse after Save and cancelResponse after Cancel (which asks
// first when anything was edited), Escape (alike) or the close button (which never asks).
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/vl_interface_formatters.h"
#include "bridge/cvl_metadata.h"
#include "model/vl_metadata_service.h"
#include "tagtools/vl_extended_tags_rows.h"

class EditFieldWindowController;
class ExtendedTagsTableModel;
class Preferences;
class QKeyEvent;
class QModelIndex;
class QPushButton;
class QTableView;
class QToolButton;
class VLFileViewController;

class ExtendedTagsWindowController : public QDialog {
    Q_OBJECT

public:
    static constexpr int saveResponse = 1;
    static constexpr int cancelResponse = 0;

    // The model gives the records of the files the window moves to; the settings give the edit
    // dialog's field names.
    ExtendedTagsWindowController(VLMetadataService& service, Preferences& preferences,
                                 QWidget* parent = nullptr);
    ~ExtendedTagsWindowController() override;

    // ---- What the caller gives and reads --------------------------------------------------------

    // Appends the record's values as rows (names upper-cased) and sorts them; does not clear.
    void loadFields(const CVLMetaData& record);
    // The files the edits go to when the window shows the merged record of several (one file
    // is the loaded record's own): a field name typed that one of them cannot hold is refused.
    void setTargetFiles(QStringList paths) { targetFiles_ = std::move(paths); }
    // Why a file the edits go to cannot hold a field of that name; empty when they all can.
    QString fieldNameProblem(const QString& name) const;
    // The file list through which the window moves between files; none means no navigation.
    void setFileViewController(VLFileViewController* controller);
    VLFileViewController* fileViewController() const;

    // The edit record of the rows shown; with `includeRemoved` the fields removed completely
    // follow with the empty value, which makes the write remove them.
    CVLMetaData makeMeta(bool includeRemoved) const;
    // The file-list rows the files whose edits were cached on leaving them have now, ascending,
    // and one record to write for each; edits of files that have left the list are dropped.
    std::pair<VLRowSet, std::vector<CVLMetaData>> cachedUpdatesForWrite() const;
    // The file shown now: the loaded record's, or after a move the selected file's; none when
    // that record has no path (or the model had no record for the row).
    const std::optional<VLFileKey>& shownFile() const { return shownFile_; }
    // After the last move to another file, edits of some file were cached.
    bool didNavigate() const { return didNavigate_; }
    bool canNavigate() const { return canNavigate_; }
    bool isDirty() const { return isDirty_; }

    // Set-up: the table, the first row selected, the navigation buttons. Runs once; runModal()
    // runs it when it has not run yet.
    void windowDidLoad();
    int runModal();

    // ---- State and controls ---------------------------------------------------------------------

    const QList<FieldValuePair>& fields() const { return rows_.fields(); }
    const std::set<QString>& removedFields() const { return rows_.removedFields(); }
    const VLCachedUpdates& cachedUpdates() const { return cachedUpdates_; }
    // The record of the file shown after the last move; none before the first.
    const std::optional<CVLMetaData>& meta() const { return meta_; }
    const QStringList& previouslySelectedFieldNames() const {
        return previouslySelectedFieldNames_;
    }

    QTableView* fieldsTableView() const { return fieldsTableView_; }
    // Segment 0 adds a field, segment 1 removes the selected rows.
    QToolButton* addAndRemoveSegment(int segment) const;
    QPushButton* previousButton() const { return previousButton_; }
    QPushButton* nextButton() const { return nextButton_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    // The edit-field dialog of the last add or edit; kept until the next one.
    EditFieldWindowController* editFieldWindowController() const { return editField_.get(); }
    // The question Cancel asks after edits, while it is open.
    QMessageBox* discardAlert() const { return discardAlert_; }

    // ---- Actions --------------------------------------------------------------------------------

    void addOrRemove(int segment);
    void add();
    // Edits the row at `row` (nothing for a row that does not exist).
    void editRow(int row);
    void remove();
    void previous();
    void next();
    void save();
    void cancel();
    void fieldsViewDoubleClick(const QModelIndex& index);
    // The window's keys; true when the key was taken.
    bool keyDown(const QKeyEvent& event);

protected:
    // Escape asks as Cancel does.
    void reject() override;
    // The close button discards without asking.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void sizeNameColumn();
    // Shows the rows again, keeping the table's selected indexes that still exist.
    void reloadTable();
    void selectTableRow(int row);
    int selectedTableRow() const;
    std::set<qsizetype> selectedTableRows() const;
    void tableViewSelectionDidChange();

    void openEditField(const QString& actionText, std::optional<QString> field,
                       std::optional<QString> value, std::function<void(int)> didEnd);
    // The name and value the edit sheet ended with when it was confirmed (marking the window
    // changed), none when cancelled or when either is empty.
    std::optional<FieldValuePair> confirmedEdit(int response);
    void addDidEnd(int response);
    void editDidEnd(const FieldValuePair& old, int response);

    // The file list's selected row (its current one when several are selected); -1 for none.
    int fileListSelectedRow() const;
    bool canSelectPreviousFile() const;
    bool canSelectNextFile() const;
    bool shownFileIsSelectedFile() const;
    void updateNavigationButtons();
    void moveToFile(int offset);
    void cacheShownFileEdits();
    void showSelectedFile();

    VLMetadataService& service_;
    Preferences& preferences_;
    VLExtendedTagsRows rows_;
    std::optional<CVLMetaData> meta_;
    std::optional<QString> loadedFilePath_;
    // The path of the file shown after the last move; empty before the first.
    QString shownFilePath_;
    QStringList targetFiles_;
    std::optional<VLFileKey> shownFile_;
    QPointer<VLFileViewController> fileViewController_;
    VLFileViewMultilineFormatter multilineFormatter_;
    VLCachedUpdates cachedUpdates_;
    QStringList previouslySelectedFieldNames_;
    bool isDirty_ = false;
    bool canNavigate_ = false;
    bool didNavigate_ = false;
    bool loaded_ = false;

    ExtendedTagsTableModel* tableModel_ = nullptr;
    QTableView* fieldsTableView_ = nullptr;
    QToolButton* addSegment_ = nullptr;
    QToolButton* removeSegment_ = nullptr;
    QPushButton* previousButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    std::unique_ptr<EditFieldWindowController> editField_;
    QPointer<QMessageBox> discardAlert_;
};
