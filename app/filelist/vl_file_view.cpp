/*
 * The table view of the file list: it sets up whole-row extended selection and a plain look,
 * builds its context menu anew for each click, and hands the tag and file commands to the owner as
 * selector strings together with the clicked row. Opening and revealing files go through
 * replaceable callbacks, Space toggles the preview through another callback, and column fitting
 * measures only rows near the viewport. setFileModel must come first: without a model a clicked
 * row is dropped and Open does nothing.
 */
#include "filelist/vl_file_view.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QUrl>
#include <algorithm>

#include "filelist/vl_file_list_table_model.h"
#include "filelist/vl_file_view_controller_delegate.h"
#include "filelist/vl_open_with.h"
#include "model/vl_bridge_qt.h"
#include "platform/vl_file_manager.h"

// The default opener opens the URL's local path with the default application. The default revealer
// passes this view as the parent of what it shows.
VLFileView::VLFileView(QWidget* parent)
    : QTableView(parent),
      urlOpener_([](const QUrl& url) {
          return openFileWithDefaultApplication(url.toLocalFile(), VLOpenWith());
      }),
      fileRevealer_([this](const QList<QUrl>& urls) { showInFileManager(urls, this); }) {
    setAccessibleName(tr("File list"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAlternatingRowColors(true);
    setShowGrid(false);
    setWordWrap(false);
    setSortingEnabled(false);
    verticalHeader()->hide();
    // Fixed mode keeps users from dragging row heights, so every row takes the header's default
    // section size.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

void VLFileView::setFileModel(VLFileListTableModel* model) {
    fileModel_ = model;
    setModel(model);
}

// ---- Context menu ----------------------------------------------------------------------------

QMenu* VLFileView::buildContextMenu(std::optional<std::int64_t> clickedRow) {
    // A row outside the model, or any row when there is no model, counts as a click below the last
    // row, so every row-bound item is disabled. With 10 rows, row 10 is reset.
    if (clickedRow && (!fileModel_ || *clickedRow < 0 || *clickedRow >= fileModel_->count()))
        clickedRow.reset();
    const bool row = clickedRow.has_value();
    QString filePath;
    if (row) {
        if (const std::optional<CVLMetaData> meta = fileModel_->meta(*clickedRow))
            filePath = vlbridge::infoGetFilepath(*meta);
    }

    // Only the newest menu is kept; deleting the previous one also drops its actions and their
    // connections.
    delete contextMenu_;
    contextMenu_ = new QMenu(this);
    contextMenu_->setAccessibleName(tr("File list menu"));
    QMenu* menu = contextMenu_;

    // The selector is both the action's object name and the command passed to the owner.
    // clickedRow is captured by value, so the command acts on the row clicked when the menu was
    // built. When there is no owner at trigger time, nothing happens.
    const auto command = [this, clickedRow](QMenu* into, const QString& title,
                                            const QString& selector, bool enabled) {
        QAction* action = into->addAction(title);
        action->setObjectName(selector);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [this, selector, clickedRow] {
            if (owner_)
                owner_->performCommand(selector, clickedRow);
        });
        return action;
    };

    QAction* open = menu->addAction(tr("Open"));
    open->setObjectName(QStringLiteral("openDefault:"));
    open->setEnabled(row);
    // Open is handled by the view itself rather than by the owner.
    connect(open, &QAction::triggered, this, [this, clickedRow] { openDefault(clickedRow); });
    QMenu* openWith = buildOpenWithMenu(menu, filePath, row);
    openWith->menuAction()->setObjectName(QStringLiteral("openWith"));
    menu->addMenu(openWith);
    menu->addSeparator();

    command(menu, tr("Remove Tag"), QStringLiteral("removeTags:"), row);
    command(menu, tr("Extended Tags..."), QStringLiteral("extendedTags:"), row);
    QMenu* convert = menu->addMenu(tr("Convert"));
    convert->menuAction()->setObjectName(QStringLiteral("convert"));
    command(convert, tr("Tag - Filename..."), QStringLiteral("convertTagToFilename:"), row);
    command(convert, tr("Filename - Tag..."), QStringLiteral("convertFilenameToTag:"), row);
    command(convert, tr("Tag - Tag..."), QStringLiteral("convertTagToTag:"), row);
    command(convert, tr("Text File - Tag..."), QStringLiteral("convertTextFileToTag:"), row);
    command(convert, tr("Assign Track Numbers..."), QStringLiteral("assignTrackNumbers:"), row);
    menu->addSeparator();

    command(menu, tr("Copy"), QStringLiteral("copy:"), row);
    command(menu, tr("Cut"), QStringLiteral("cut:"), row);
    // Paste also needs an owner that reports tags to paste.
    command(menu, tr("Paste"), QStringLiteral("paste:"), row && owner_ && owner_->canPasteTags());
    menu->addSeparator();

    command(menu, tr("Copy to..."), QStringLiteral("copyFileTo:"), row);
    command(menu, tr("Move to..."), QStringLiteral("moveFileTo:"), row);
    menu->addSeparator();

    command(menu, tr("Remove"), QStringLiteral("removeFile:"), row);
    command(menu, tr("Delete"), QStringLiteral("deleteFile:"), row);
    menu->addSeparator();

    QAction* show = menu->addAction(tr("Show in File Manager"));
    show->setObjectName(QStringLiteral("showInFinder:"));
    show->setEnabled(row);
    // Show in File Manager acts on the selection, not on clickedRow.
    connect(show, &QAction::triggered, this, &VLFileView::showInFinder);
    return menu;
}

// The submenu is parented to the context menu, so it is deleted with it. Each item from VLOpenWith
// becomes a separator, a disabled label, an application action, or a chooser for another
// application.
QMenu* VLFileView::buildOpenWithMenu(QMenu* parent, const QString& filePath, bool enabled) {
    QMenu* menu = new QMenu(tr("Open With"), parent);
    const VLOpenWith openWith;
    const VLOpenWithMenu items = openWith.menuFor(filePath, enabled);
    // The file the items open is the menu's own title, as the menu was built for it.
    menu->setProperty("filePath", items.title);
    for (const VLOpenWithMenuItem& item : items.items) {
        switch (item.kind) {
            case VLOpenWithMenuItem::Kind::separator:
                menu->addSeparator();
                break;
            case VLOpenWithMenuItem::Kind::none:
                menu->addAction(item.title)->setEnabled(false);
                break;
            case VLOpenWithMenuItem::Kind::application: {
                QAction* action = menu->addAction(QIcon::fromTheme(item.icon), item.title);
                action->setEnabled(item.enabled);
                action->setData(item.applicationPath);
                connect(action, &QAction::triggered, this,
                        [path = items.title, application = item.applicationPath] {
                            openFileWith(path, application, VLOpenWith());
                        });
                break;
            }
            case VLOpenWithMenuItem::Kind::other: {
                QAction* action = menu->addAction(item.title);
                action->setEnabled(item.enabled);
                // The chooser starts in the system's desktop-entry folder. A cancelled dialog
                // returns an empty string, and then nothing is opened.
                connect(action, &QAction::triggered, this, [this, path = items.title] {
                    const QString chosen = QFileDialog::getOpenFileName(
                        this, tr("Choose Application"), QStringLiteral("/usr/share/applications"),
                        tr("Applications (*.desktop);;All Files (*)"));
                    if (!chosen.isEmpty())
                        openFileWith(path, chosen, VLOpenWith());
                });
                break;
            }
        }
    }
    return menu;
}

void VLFileView::contextMenuEvent(QContextMenuEvent* event) {
    // An invalid index (below the last row) gives no clicked row. popup() does not block; the menu
    // lives on in contextMenu_.
    const QModelIndex index = indexAt(event->pos());
    std::optional<std::int64_t> clickedRow;
    if (index.isValid())
        clickedRow = index.row();
    buildContextMenu(clickedRow)->popup(event->globalPos());
    event->accept();
}

void VLFileView::keyPressEvent(QKeyEvent* event) {
    // Space without modifiers toggles the preview only while no cell is being edited, so an open
    // editor still receives the space. Every other key goes to QTableView.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && previewToggle_ &&
        state() != QAbstractItemView::EditingState) {
        previewToggle_();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void VLFileView::openDefault(std::optional<std::int64_t> clickedRow) {
    // Nothing opens without a row, without a model, or when the row has no record.
    if (!clickedRow || !fileModel_)
        return;
    const std::optional<CVLMetaData> meta = fileModel_->meta(*clickedRow);
    if (!meta)
        return;
    urlOpener_(QUrl::fromLocalFile(vlbridge::infoGetFilepath(*meta)));
}

// An empty selection gives no URLs, and then the revealer is not called.
void VLFileView::showInFinder() {
    if (!fileModel_ || !selectionModel())
        return;
    VLRowSet rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.insert(index.row());
    const QList<QUrl> urls = fileModel_->urls(rows);
    if (!urls.isEmpty())
        fileRevealer_(urls);
}

// ---- Fitting a column ------------------------------------------------------------------------

int VLFileView::sizeHintForColumn(int column) const {
    if (!model() || column < 0)
        return -1;
    const int rows = model()->rowCount();
    // rowAt returns -1 where no row lies; a -1 at the top means start at row 0, and a -1 at the
    // bottom (rows end above it) means measure to the last row.
    const int first = std::max(0, rowAt(0) < 0 ? 0 : rowAt(0));
    int last = rowAt(viewport()->height() - 1);
    if (last < 0)
        last = rows - 1;
    // For example, with 1000 rows and rows 200 to 230 in view, rows 150 to 280 are measured. With
    // no rows, `to` is -1, the loop is skipped and the minimum is returned.
    const int from = std::max(0, first - 50);
    const int to = std::min(rows - 1, last + 50);
    const int minimum = horizontalHeader()->minimumSectionSize();
    const int maximum = horizontalHeader()->maximumSectionSize();
    int widest = minimum;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Measuring stops once the header's maximum section size is reached, and starting at the
    // minimum keeps the hint from ever being smaller than it.
    for (int row = from; row <= to && widest < maximum; ++row) {
        const QModelIndex index = model()->index(row, column);
        widest = std::max(widest, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    return std::min(widest, maximum);
}
