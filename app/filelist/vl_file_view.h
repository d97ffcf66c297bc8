// The table of the file list. Its context menu is built anew each time it opens, for the row
// under the mouse: Open, Open With, the tag and file commands of the owner, and Show in File
// Manager. The owner's commands act on the clicked row alone when it is not selected and on the
// selection otherwise (the owner decides). Fitting a column to its contents measures only the
// rows in view and 50 rows on either side.
#pragma once

#include <QTableView>
#include <functional>
#include <optional>

class QMenu;
class VLFileViewControllerDelegate;
class VLFileListTableModel;

class VLFileView : public QTableView {
    Q_OBJECT

public:
    explicit VLFileView(QWidget* parent = nullptr);

    void setOwner(VLFileViewControllerDelegate* owner) { owner_ = owner; }
    void setFileModel(VLFileListTableModel* model);

    // The context menu for a click on the row (none: below the last row). The view keeps it
    // until the next one is built.
    QMenu* buildContextMenu(std::optional<std::int64_t> clickedRow);

    // Opens the clicked row's file with its default application.
    void openDefault(std::optional<std::int64_t> clickedRow);
    // Shows the selected files (not the clicked row) in the file manager.
    void showInFinder();

    // Opens URLs and shows files in the file manager; replaceable in tests.
    using UrlOpener = std::function<bool(const QUrl&)>;
    using FileRevealer = std::function<void(const QList<QUrl>&)>;
    void setUrlOpener(UrlOpener opener) { urlOpener_ = std::move(opener); }
    void setFileRevealer(FileRevealer revealer) { fileRevealer_ = std::move(revealer); }

    // Space toggles the preview of the selected files.
    void setPreviewToggle(std::function<void()> toggle) { previewToggle_ = std::move(toggle); }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    int sizeHintForColumn(int column) const override;

private:
    QMenu* buildOpenWithMenu(QMenu* parent, const QString& filePath, bool enabled);

    VLFileViewControllerDelegate* owner_ = nullptr;
    VLFileListTableModel* fileModel_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    UrlOpener urlOpener_;
    FileRevealer fileRevealer_;
    std::function<void()> previewToggle_;
};
