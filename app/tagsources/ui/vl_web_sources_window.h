// The tag-sources window: a modal dialog in which the user looks up one release for the selected
// files in one tag source and applies it. Two pages of a stacked widget: the search step (the
// source's inputs filled from the first file, Search, a sortable table of results, Cancel and
// Next) and the results step (the release's fields with check boxes, the front cover, the track
// table beside the file table, whose order pairs files with tracks, and Back, Cancel, Merge,
// Save). Return clicks the shown step's Next or Save when it is enabled, whichever control has the
// keyboard; Tab leaves every table.
//
// Answers 1 for Save and Merge (metaResult() and saveIsMerge() then hold what to write), 0 for
// Cancel and Escape, TextInputWindowController::stopResponse for the close button. The frame is
// kept under "TagSourcesWindow", the results step's layout and exclusions under
// "TagSourcesWindowState" (written each time the window closes).
//
// Downloads run on VLDownloadService; their completions reach the steps on the main thread
// through QPointers, so a window closed meanwhile is never touched.
#pragma once

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>
#include <vector>

#include "base/ui/vl_table_view.h"
#include "bridge/cvl_metadata.h"
#include "tagsources/vl_web_source.h"
#include "tagsources/vl_web_sources_results.h"

class Preferences;
class ProgressWindowController;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QStandardItemModel;
class QTableWidget;
class VLDownloadHandle;
class VLDownloadService;
class VLWebSourcesWindow;

class VLWebSourcesSearchViewController : public QWidget {
    Q_OBJECT

public:
    explicit VLWebSourcesSearchViewController(VLWebSourcesWindow& window);

    QLineEdit* field(const QString& name) const;
    QPushButton* searchButton() const { return searchButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* nextButton() const { return nextButton_; }
    QTableWidget* tableView() const { return tableView_; }
    const QList<VLTagSourceRecord>& releases() const { return releases_; }
    const VLSearchValues& searchValues() const { return searchValues_; }
    // The progress sheet of the latest search (none before the first).
    ProgressWindowController* progress() const { return progress_.get(); }

    void search();
    void next();
    // Sorts the rows by the column's key (stable; numbers by value, case ignored).
    void sortReleases(int column, Qt::SortOrder order);
    // Gives the keyboard to the first empty input, else to Search.
    void focusFirstField();
    // The thumbnail kept for an address (none until its download has finished).
    std::optional<QImage> coverImage(const QString& address) const;
    // Whether a thumbnail download is still followed.
    bool isFollowingDownloads() const { return !downloadObservers_.isEmpty(); }
    // Stops following the thumbnail downloads (they run to their end unobserved).
    void removeAllDownloadObservers();

private:
    void setupSearchFields();
    void setupResultsTable();
    void updateSearchEnabled();
    void showResults(const QList<VLTagSourceRecord>& rows);
    void clearResults();
    void showSearchError(const QString& text);
    void reloadResults();
    void endProgressSheet();
    void downloadCoverImages();
    void observeDownload(const QString& key);
    void removeDownloadObservers(const QString& key);
    void coverDownloadFinished(const QString& key, const QByteArray& data);
    void coverDownloadEnded(const QString& key);
    void setCoverCell(int row);

    VLWebSourcesWindow& window_;
    QList<QLineEdit*> fields_;
    QPointer<QLineEdit> firstEmptyField_;
    QPushButton* searchButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QTableWidget* tableView_ = nullptr;
    QStringList columnKeys_;
    VLSearchValues searchValues_;
    QList<VLTagSourceRecord> releases_;
    std::shared_ptr<ProgressWindowController> progress_;
    // Thumbnail downloads by address text: the running download, the notification
    // registrations that follow it, and the pictures that arrived.
    QHash<QString, std::shared_ptr<VLDownloadHandle>> downloadTasks_;
    QHash<QString, QList<quint64>> downloadObservers_;
    QHash<QString, QImage> coverImages_;
};

class VLWebSourcesTagsViewController : public QWidget, public VLKeyboardDelegate {
    Q_OBJECT

public:
    explicit VLWebSourcesTagsViewController(VLWebSourcesWindow& window);

    QTableWidget* tagsTableView() const { return tagsTableView_; }
    QTableWidget* tracksTableView() const { return tracksTableView_; }
    VLTableView* filesTableView() const { return filesTableView_; }
    QSplitter* splitView() const { return splitView_; }
    QLabel* coverView() const { return coverView_; }
    QCheckBox* coverCheckBox() const { return coverCheckBox_; }
    QPushButton* backButton() const { return backButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* mergeButton() const { return mergeButton_; }
    QPushButton* okButton() const { return okButton_; }
    const QList<VLTagSourceRecord>& tracks() const { return tracks_; }
    const std::vector<CVLMetaData>& files() const { return files_; }
    const VLResultsStepState& state() const { return state_; }
    ProgressWindowController* progress() const { return progress_.get(); }

    // Shows the step for the release at the address and downloads it.
    void showRelease(const QString& releaseURL);
    // The step's part of the window state, and applying a stored one.
    QVariantMap currentWindowState() const;
    void restoreWindowState(const QVariantMap& state);
    // A field's check box changed (`allRows`: Alt- or Ctrl-click, every row alike).
    void setFieldIncluded(const QString& field, bool included, bool allRows);

    bool handleKeyDown(QKeyEvent* event, VLTableView* table) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTracks(const QList<VLTagSourceRecord>& tracks);
    void reloadTables();
    void reloadTagsTable();
    // Ticks the box of every field that is not excluded.
    void showIncludedFields();
    void reloadFilesTable();
    void resetCover();
    void showError(const QString& text);
    // Downloads the first track's "_coverurl" under the sheet, which shows its progress.
    void downloadCover();
    void followCoverDownload();
    void stopFollowingCoverDownload();
    // The downloaded bytes as the release's cover; no cover when they are no picture.
    void showCover(const QByteArray& data, const QString& mimeType);
    void endProgressSheet();
    void finishWithResult(bool merge);
    void applyPaneWidths();

    VLWebSourcesWindow& window_;
    QTableWidget* tagsTableView_ = nullptr;
    QTableWidget* tracksTableView_ = nullptr;
    VLTableView* filesTableView_ = nullptr;
    QStandardItemModel* filesModel_ = nullptr;
    QSplitter* splitView_ = nullptr;
    QLabel* coverView_ = nullptr;
    QCheckBox* coverCheckBox_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* mergeButton_ = nullptr;
    QPushButton* okButton_ = nullptr;
    VLResultsStepState state_;
    QList<VLTagSourceRecord> tracks_;
    std::vector<CVLMetaData> files_;
    int currentTrack_ = 0;
    bool updatingSelection_ = false;
    bool updatingScroll_ = false;
    bool isRestored_ = false;
    std::optional<VLResultCover> cover_;
    std::shared_ptr<ProgressWindowController> progress_;
    // The cover download followed, and the registrations that follow it.
    std::shared_ptr<VLDownloadHandle> coverTask_;
    QList<quint64> coverObservers_;
    // Counts release downloads so that an answer to an earlier one is dropped.
    int releaseGeneration_ = 0;
};

class VLWebSourcesWindow : public QDialog {
    Q_OBJECT

public:
    VLWebSourcesWindow(std::shared_ptr<VLWebSource> webSource, std::vector<CVLMetaData> metaSearch,
                       Preferences& preferences, CVLMetaDataStore& store,
                       VLDownloadService& downloads, QWidget* parent = nullptr);
    ~VLWebSourcesWindow() override;

    const std::shared_ptr<VLWebSource>& webSource() const { return webSource_; }
    const std::vector<CVLMetaData>& metaSearch() const { return metaSearch_; }
    const std::vector<CVLMetaData>& metaResult() const { return metaResult_; }
    bool saveIsMerge() const { return saveIsMerge_; }
    CVLMetaDataStore& store() const { return store_; }
    VLDownloadService& downloads() const { return downloads_; }

    VLWebSourcesSearchViewController* searchViewController() const { return search_; }
    VLWebSourcesTagsViewController* tagsViewController() const { return tags_; }
    QStackedWidget* steps() const { return steps_; }

    void showSearchStep();
    void showResultsStep(const QString& releaseURL);
    // Save or Merge: keeps the records and ends with 1.
    void finish(std::vector<CVLMetaData> result, bool merge);

    void done(int response) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void saveState();

    std::shared_ptr<VLWebSource> webSource_;
    std::vector<CVLMetaData> metaSearch_;
    std::vector<CVLMetaData> metaResult_;
    bool saveIsMerge_ = false;
    Preferences& preferences_;
    CVLMetaDataStore& store_;
    VLDownloadService& downloads_;
    QStackedWidget* steps_ = nullptr;
    VLWebSourcesSearchViewController* search_ = nullptr;
    VLWebSourcesTagsViewController* tags_ = nullptr;
    bool stateSaved_ = false;
};
