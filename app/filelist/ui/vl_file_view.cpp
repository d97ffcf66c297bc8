#include "filelist/ui/vl_file_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaProperty>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "base/ui/vl_app_icons.h"
#include "base/ui/vl_focus_return.h"
#include "base/ui/vl_one_line_input.h"
#include "base/vl_bridge_qt.h"
#include "filelist/vl_file_list_table_model.h"
#include "filelist/vl_file_view_controller_delegate.h"
#include "platform/vl_file_manager.h"
#include "platform/vl_open_with.h"

namespace {

// Whether the keyboard left the cell editor for a place it comes back from: another program's
// window (no window of this one is active; under X this also comes between an alert closing and
// the window getting the keyboard back), the window's menu bar or a menu (where a platform lets a
// menu take the window's activation), or a modal window (an alert such as About). The editor
// stays open with its text meanwhile, instead of writing it as a step.
bool keyboardLeftForAWhile(const QWidget* editor) {
    if (!QApplication::activeWindow())
        return true;
    if (qobject_cast<QMenuBar*>(QApplication::focusWidget()))
        return true;
    if (const QWidget* active = QApplication::activeWindow();
        active && active->windowType() == Qt::Popup)
        return true;
    const QWidget* modal = QApplication::activeModalWidget();
    return modal && modal->window() != editor->window();
}

// Keeps an open cell editor whose keyboard is away on the menu bar or in a modal window: the
// edit goes on when the keyboard comes back, and ends as a lost keyboard ends it (its text
// written) when the keyboard goes to another control of the window instead.
class AwayCellEdit : public QObject {
public:
    AwayCellEdit(QWidget* editor, QAbstractItemDelegate* delegate, VLFileView* view)
        : QObject(editor), editor_(editor), delegate_(delegate), view_(view) {
        setObjectName(QString::fromLatin1(name));
        connect(qApp, &QApplication::focusChanged, this,
                [this](QWidget*, QWidget* now) { keyboardMoved(now); });
    }

    static void keep(QWidget* editor, QAbstractItemDelegate* delegate, VLFileView* view) {
        // Found by its name: a class without a meta-object of its own cannot be asked for by type.
        if (!editor->findChild<QObject*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
            new AwayCellEdit(editor, delegate, view);
    }

private:
    static constexpr char name[] = "awayCellEdit";

    void keyboardMoved(QWidget* now) {
        if (now == editor_) {
            deleteLater();
            return;
        }
        if (!now || keyboardLeftForAWhile(editor_))
            return;
        if (delegate_ && view_ && view_->openEditor() == editor_) {
            emit delegate_->commitData(editor_);
            emit delegate_->closeEditor(editor_, QAbstractItemDelegate::NoHint);
        }
        deleteLater();
    }

    QWidget* editor_;
    QPointer<QAbstractItemDelegate> delegate_;
    QPointer<VLFileView> view_;
};

// Ends a cell edit on Return and Tab itself, so that the list, not the view's own cursor move,
// decides which cell is edited next: hidden columns and read-only cells are skipped and Tab
// wraps to the neighbouring row. A cell holds one line: pasted and dropped line breaks become
// spaces.
class VLFileViewCellDelegate : public QStyledItemDelegate {
public:
    using Mover = std::function<void(const QModelIndex&, int)>;
    VLFileViewCellDelegate(VLFileView* view, const Mover* mover)
        : QStyledItemDelegate(view), view_(view), mover_(mover) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            VLOneLineInput::install(line);
            connect(line, &QLineEdit::textChanged, view_, &VLFileView::editorTextChanged);
        }
        return editor;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* editor = qobject_cast<QWidget*>(object);
        if (editor && event->type() == QEvent::FocusOut && keyboardLeftForAWhile(editor)) {
            AwayCellEdit::keep(editor, this, view_);
            return false;
        }
        if (editor && event->type() == QEvent::KeyPress && *mover_) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool shift = key->modifiers() & Qt::ShiftModifier;
            std::optional<int> move;
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                move = shift ? VLFileView::editUp : VLFileView::editDown;
            else if (key->key() == Qt::Key_Tab)
                move = shift ? VLFileView::editPrevious : VLFileView::editNext;
            else if (key->key() == Qt::Key_Backtab)
                move = VLFileView::editPrevious;
            if (move) {
                const QPersistentModelIndex from = view_->currentIndex();
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                view_->moveEditingAfterEdit(from, *move);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    VLFileView* view_;
    const Mover* mover_;
};

}  // namespace

VLFileView::VLFileView(QWidget* parent)
    : QTableView(parent),
      urlOpener_([this](const QUrl& url) {
          return openFileWithDefaultApplication(url.toLocalFile(), openWith());
      }),
      fileRevealer_([this](const QList<QUrl>& urls) { showInFileManager(urls, this); }),
      chooser_([](QWidget* parent, const QString& startFolder) {
          // Desktop entries, or any program through "All Files".
          return returningFocus([&] {
              return QFileDialog::getOpenFileName(parent, tr("Choose Application"), startFolder,
                                                  tr("Applications (*.desktop);;All Files (*)"));
          });
      }) {
    setAccessibleName(tr("File list"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAlternatingRowColors(true);
    setShowGrid(false);
    setWordWrap(false);
    setSortingEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // Tab goes on to the next control, as elsewhere in the window; while a cell is edited the
    // cell delegate takes Tab to the next cell.
    setTabKeyNavigation(false);
    setItemDelegate(new VLFileViewCellDelegate(this, &editMoveHandler_));
    // Rows are dragged out as copies and within the list to reorder it; files are dropped in.
    setDragEnabled(true);
    setAcceptDrops(true);
    // The view draws its own drop feedback (paintDropFeedback).
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
}

QWidget* VLFileView::openEditor() const {
    return isEditing() ? indexWidget(currentIndex()) : nullptr;
}

std::optional<QString> VLFileView::editedText() const {
    QWidget* editor = openEditor();
    if (!editor)
        return std::nullopt;
    // The editor's own value, as the delegate hands it to the model.
    const QMetaProperty value = editor->metaObject()->userProperty();
    return value.isValid() ? value.read(editor).toString() : QString();
}

std::optional<VLFileView::EditorText> VLFileView::editorText() const {
    QWidget* editor = openEditor();
    if (!editor)
        return std::nullopt;
    EditorText held{editedText().value_or(QString())};
    if (const auto* line = qobject_cast<const QLineEdit*>(editor)) {
        held.cursor = line->cursorPosition();
        if (line->hasSelectedText()) {
            held.selectionStart = line->selectionStart();
            held.selectionLength = line->selectionLength();
        }
    }
    return held;
}

bool VLFileView::editorHasWindowKeyboard() const {
    QWidget* editor = openEditor();
    const QWidget* focused = window()->focusWidget();
    return editor && focused && (focused == editor || editor->isAncestorOf(focused));
}

void VLFileView::endEdit() {
    if (QWidget* editor = openEditor()) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void VLFileView::moveEditingAfterEdit(const QPersistentModelIndex& from, int move) {
    ++editMovesPending_;
    // After the view has finished ending the edit.
    QTimer::singleShot(0, this, [this, from, move] {
        --editMovesPending_;
        if (from.isValid() && editMoveHandler_)
            editMoveHandler_(from, move);
    });
}

void VLFileView::cancelEdit() {
    QWidget* editor = openEditor();
    if (!editor)
        return;
    // A hidden editor would hand the keyboard to the window's next control (a toolbar button).
    const bool hadKeyboard = editorHasWindowKeyboard();
    closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    if (hadKeyboard)
        setFocus(Qt::OtherFocusReason);
}

void VLFileView::editWithText(const QModelIndex& cell, const EditorText& text,
                              QWidget* keyboardStaysAt) {
    selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    scrollTo(cell);
    {
        const QScopedValueRollback reopening(reopening_, true);
        edit(cell);
    }
    QWidget* editor = openEditor();
    if (!editor)
        return;
    const QMetaProperty value = editor->metaObject()->userProperty();
    if (value.isValid())
        value.write(editor, text.text);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        const int end = text.selectionStart + text.selectionLength;
        if (text.selectionStart < 0)
            line->setCursorPosition(text.cursor < 0 ? int(text.text.size()) : text.cursor);
        else if (text.cursor == text.selectionStart)  // selected leftwards
            line->setSelection(end, -text.selectionLength);
        else
            line->setSelection(text.selectionStart, text.selectionLength);
    }
    if (keyboardStaysAt && keyboardStaysAt != editor && keyboardStaysAt->window() == window())
        keyboardStaysAt->setFocus(Qt::OtherFocusReason);
}

void VLFileView::setFileModel(VLFileListTableModel* model) {
    fileModel_ = model;
    setModel(model);
}

// ---- Context menu ----------------------------------------------------------------------------

QMenu* VLFileView::buildContextMenu(std::optional<std::int64_t> clickedRow) {
    if (clickedRow && (!fileModel_ || *clickedRow < 0 || *clickedRow >= fileModel_->count()))
        clickedRow.reset();
    const bool row = clickedRow.has_value();
    QString filePath;
    if (row) {
        if (const std::optional<CVLMetaData> meta = fileModel_->meta(*clickedRow))
            filePath = vlbridge::infoGetFilepath(*meta);
    }

    delete contextMenu_;
    contextMenu_ = new QMenu(this);
    contextMenu_->setAccessibleName(tr("File list menu"));
    QMenu* menu = contextMenu_;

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
    connect(open, &QAction::triggered, this, [this, clickedRow] {
        afterTypedText([this, clickedRow] { openDefault(clickedRow); });
    });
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
    connect(show, &QAction::triggered, this, &VLFileView::showInFinder);
    return menu;
}

void VLFileView::afterTypedText(std::function<void()> run) {
    QPointer<VLFileView> self(this);
    const auto guarded = [self, run = std::move(run)] {
        if (self)
            run();
    };
    if (owner_)
        owner_->runAfterTypedText(guarded);
    else
        guarded();
}

VLOpenWith VLFileView::openWith() const {
    return VLOpenWith(xdgFolders_ ? *xdgFolders_ : VLXdgFolders::fromEnvironment());
}

QMenu* VLFileView::buildOpenWithMenu(QMenu* parent, const QString& filePath, bool enabled) {
    QMenu* menu = new QMenu(tr("Open With"), parent);
    const VLOpenWithMenu items = openWith().menuFor(filePath, enabled);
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
                QAction* action = menu->addAction(vlDesktopEntryIcon(item.icon), item.title);
                action->setObjectName(QStringLiteral("openWith:"));
                action->setEnabled(item.enabled);
                action->setData(item.applicationPath);
                connect(action, &QAction::triggered, this,
                        [this, path = items.title, application = item.applicationPath] {
                            afterTypedText([this, path, application] {
                                openFileWith(path, application, openWith());
                            });
                        });
                break;
            }
            case VLOpenWithMenuItem::Kind::other: {
                QAction* action = menu->addAction(item.title);
                action->setObjectName(QStringLiteral("openWithOther:"));
                action->setEnabled(item.enabled);
                connect(action, &QAction::triggered, this, [this, path = items.title] {
                    afterTypedText([this, path] { openWithOther(path); });
                });
                break;
            }
        }
    }
    return menu;
}

void VLFileView::openWithOther(const QString& filePath) {
    const VLOpenWith applications = openWith();
    const QString chosen = chooser_ ? chooser_(this, applications.applicationsFolder()) : QString();
    // Cancelled: nothing is opened. A desktop entry starts its application; anything else is
    // started as a program, and one that cannot be started opens nothing.
    if (!chosen.isEmpty())
        openFileWith(filePath, chosen, applications);
}

bool VLFileView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // Asked only for an edit the view would start: an editable cell, not edited already, by one
    // of the view's triggers.
    const bool starts =
        index.isValid() && state() != QAbstractItemView::EditingState &&
        (model()->flags(index) & Qt::ItemIsEditable) &&
        (trigger == QAbstractItemView::AllEditTriggers || (editTriggers() & trigger));
    if (trigger == QAbstractItemView::DoubleClicked)
        doubleClickEditAsked_ = true;
    if (starts && !reopening_ && editStartHandler_ && !editStartHandler_(index)) {
        editRefused_ = true;
        return false;
    }
    return QTableView::edit(index, trigger, event);
}

void VLFileView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    QTableView::closeEditor(editor, hint);
    emit editorTextChanged();
}

void VLFileView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    std::optional<std::int64_t> clickedRow;
    if (index.isValid())
        clickedRow = index.row();
    buildContextMenu(clickedRow)->popup(event->globalPos());
    event->accept();
}

bool VLFileView::event(QEvent* event) {
    // A key typed for a cell edit that is about to open goes to it, not to the rows, nor (Tab)
    // to the window's next control.
    if (event->type() == QEvent::KeyPress && state() != QAbstractItemView::EditingState &&
        keyHandler_ && keyHandler_(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::ShortcutOverride &&
        state() != QAbstractItemView::EditingState && shortcutKeyHandler_ &&
        shortcutKeyHandler_(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QTableView::event(event);
}

void VLFileView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && previewToggle_ &&
        state() != QAbstractItemView::EditingState) {
        previewToggle_();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Delete && !(event->modifiers() & Qt::ControlModifier) &&
        removeRowsHandler_ && state() != QAbstractItemView::EditingState) {
        removeRowsHandler_();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void VLFileView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex cell = indexAt(event->position().toPoint());
    pressedCell_ = {cell.row(), cell.column()};
    QTableView::mousePressEvent(event);
}

void VLFileView::mouseDoubleClickEvent(QMouseEvent* event) {
    editRefused_ = false;
    doubleClickEditAsked_ = false;
    QTableView::mouseDoubleClickEvent(event);
    // The list shown anew between the two clicks (the end of the write of the panel's edits
    // that the first click started) makes the table take the double click for a press: the
    // cell pressed twice is edited all the same.
    const QModelIndex cell = indexAt(event->position().toPoint());
    if (!doubleClickEditAsked_ && event->button() == Qt::LeftButton && cell.isValid() &&
        pressedCell_ == std::pair{cell.row(), cell.column()} &&
        state() != QAbstractItemView::EditingState)
        edit(cell, QAbstractItemView::DoubleClicked, event);
    // A refused edit opens nothing either.
    if (state() != QAbstractItemView::EditingState && !editRefused_ && doubleClickHandler_)
        doubleClickHandler_();
}

// ---- Drag and drop -----------------------------------------------------------------------------

std::optional<VLFileView::RowDrag> VLFileView::rowDrag(Qt::KeyboardModifiers modifiers) const {
    if ((modifiers & Qt::ControlModifier) || !dropHandlers_.dragData || !selectionModel())
        return std::nullopt;
    VLRowSet rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.insert(index.row());
    if (rows.empty())
        return std::nullopt;
    RowDrag drag;
    drag.mimeData.reset(dropHandlers_.dragData(rows));
    if (!drag.mimeData)
        return std::nullopt;
    drag.supportedActions = Qt::CopyAction;
    drag.defaultAction = Qt::CopyAction;
    return drag;
}

void VLFileView::startDrag(Qt::DropActions) {
    std::optional<RowDrag> planned = rowDrag(QApplication::keyboardModifiers());
    if (!planned)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(planned->mimeData.release());
    drag->exec(planned->supportedActions, planned->defaultAction);
}

std::pair<std::int64_t, bool> VLFileView::dropTarget(const QPoint& position) const {
    const int row = rowAt(position.y());
    if (row < 0)
        return {model() ? model()->rowCount() : 0, false};
    const int middle = rowViewportPosition(row) + rowHeight(row) / 2;
    return {position.y() < middle ? row : row + 1, false};
}

void VLFileView::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void VLFileView::dragMoveEvent(QDragMoveEvent* event) {
    QTableView::dragMoveEvent(event);  // scrolling and the drop indicator
    const auto [row, onto] = dropTarget(event->position().toPoint());
    const Qt::DropAction action =
        dropHandlers_.validate && event->mimeData()
            ? dropHandlers_.validate(*event->mimeData(), row, onto, event->source() == this,
                                     event->modifiers() & Qt::ControlModifier)
            : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        setDropFeedback({});
        event->ignore();
        return;
    }
    if (event->source() == this)
        setDropFeedback({row, false});
    else
        setDropFeedback({std::nullopt, true});
    event->setDropAction(action);
    event->accept();
}

void VLFileView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropFeedback({});
    QTableView::dragLeaveEvent(event);
}

void VLFileView::dropEvent(QDropEvent* event) {
    const auto [row, onto] = dropTarget(event->position().toPoint());
    const bool taken = dropHandlers_.accept && event->mimeData() &&
                       dropHandlers_.accept(*event->mimeData(), row, onto, event->source() == this,
                                            event->modifiers() & Qt::ControlModifier);
    setState(QAbstractItemView::NoState);
    setDropFeedback({});
    if (!taken) {
        event->ignore();
        return;
    }
    // The list moved its rows itself; the drag source removes nothing.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void VLFileView::openDefault(std::optional<std::int64_t> clickedRow) {
    if (!clickedRow || !fileModel_)
        return;
    const std::optional<CVLMetaData> meta = fileModel_->meta(*clickedRow);
    if (!meta)
        return;
    urlOpener_(QUrl::fromLocalFile(vlbridge::infoGetFilepath(*meta)));
}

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
    const int first = std::max(0, rowAt(0) < 0 ? 0 : rowAt(0));
    int last = rowAt(viewport()->height() - 1);
    if (last < 0)
        last = rows - 1;
    const int from = std::max(0, first - 50);
    const int to = std::min(rows - 1, last + 50);
    const int minimum = horizontalHeader()->minimumSectionSize();
    const int maximum = horizontalHeader()->maximumSectionSize();
    int widest = minimum;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (int row = from; row <= to && widest < maximum; ++row) {
        const QModelIndex index = model()->index(row, column);
        widest = std::max(widest, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    return std::min(widest, maximum);
}

// ---- Background ------------------------------------------------------------------------------

void VLFileView::paintEvent(QPaintEvent* event) {
    // The stripes first: cells, selection and drop indicator are drawn over them.
    paintRowStripes(event->rect());
    QTableView::paintEvent(event);
    paintDropFeedback();
}

void VLFileView::setDropFeedback(const DropFeedback& feedback) {
    if (feedback == dropFeedback_)
        return;
    dropFeedback_ = feedback;
    viewport()->update();
}

void VLFileView::paintDropFeedback() {
    if (!dropFeedback_.lineBeforeRow && !dropFeedback_.wholeList)
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    if (dropFeedback_.wholeList) {
        painter.drawRect(viewport()->rect().adjusted(1, 1, -1, -1));
        return;
    }
    // The line between the row before and the row after; below the last row, under it.
    const int rows = model() ? model()->rowCount() : 0;
    const auto before = int(*dropFeedback_.lineBeforeRow);
    int y = 0;
    if (before < rows)
        y = rowViewportPosition(before);
    else if (rows > 0)
        y = rowViewportPosition(rows - 1) + rowHeight(rows - 1) - 1;
    painter.drawLine(0, y, viewport()->width(), y);
}

void VLFileView::paintRowStripes(const QRect& clip) {
    if (!alternatingRowColors() || clip.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setClipRect(clip);
    // The style's own alternate row background, as the cells of odd rows get it.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
    option.features |= QStyleOptionViewItem::Alternate;
    const int width = viewport()->width();
    const auto stripe = [&](int top, int height) {
        option.rect = QRect(0, top, width, height);
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
    };

    // The rows there are, odd ones across the whole width (also beside the last column).
    const int rows = model() ? model()->rowCount() : 0;
    int bottom = 0;
    if (rows > 0) {
        bottom = rowViewportPosition(rows - 1) + rowHeight(rows - 1);
        const int first = rowAt(clip.top());
        const int lastInClip = rowAt(clip.bottom());
        const int last = lastInClip < 0 ? rows - 1 : lastInClip;
        for (int row = first; first >= 0 && row <= last; ++row) {
            if (row % 2 == 1)
                stripe(rowViewportPosition(row), rowHeight(row));
        }
    }
    // Below the last row the pattern goes on in rows of the default height.
    const int pitch = verticalHeader()->defaultSectionSize();
    if (pitch <= 0)
        return;
    for (int k = std::max(0, (clip.top() - bottom) / pitch); bottom + k * pitch <= clip.bottom();
         ++k) {
        if ((rows + k) % 2 == 1)
            stripe(bottom + k * pitch, pitch);
    }
}
