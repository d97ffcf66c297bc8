#include "base/ui/vl_one_line_input.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <algorithm>

#include "base/vl_line_splitter.h"

namespace {

bool holdsLineBreak(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), isLineBreak);
}

QString clipboardText(QClipboard::Mode mode) {
    return QGuiApplication::clipboard()->text(mode);
}

// The Paste item of QLineEdit's standard menu: named "edit-paste" since Qt 6.5, found by its text
// (in QLineEdit's own translation) before.
QAction* pasteItem(const QMenu& menu) {
    for (QAction* item : menu.actions()) {
        if (item->objectName() == u"edit-paste" ||
            item->text().section(u'\t', 0, 0) == QLineEdit::tr("&Paste"))
            return item;
    }
    return nullptr;
}

// The events through which text can arrive.
bool takesInput(QEvent::Type type) {
    return type == QEvent::KeyPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::Drop || type == QEvent::ContextMenu;
}

}  // namespace

void VLOneLineInput::install(QLineEdit* edit) {
    auto* watcher = new VLOneLineInput(edit);
    edit->installEventFilter(watcher);
    auto* combo = qobject_cast<QComboBox*>(edit->parentWidget());
    if (combo && combo->lineEdit() == edit)
        combo->installEventFilter(watcher);
}

VLOneLineInput::VLOneLineInput(QLineEdit* edit) : QObject(edit), edit_(edit) {}

bool VLOneLineInput::eventFilter(QObject* watched, QEvent* event) {
    // The event's type first: the line edit's destructor still sends events (its hide) through
    // this filter, when it is a line edit no more.
    if (!takesInput(event->type()) || edit_->isReadOnly())
        return false;
    switch (event->type()) {
        case QEvent::KeyPress:
            return pasteKey(static_cast<QKeyEvent&>(*event));
        case QEvent::MouseButtonRelease:
            return watched == edit_ && middleButtonPaste(static_cast<QMouseEvent&>(*event));
        case QEvent::Drop:
            return watched == edit_ && drop(static_cast<QDropEvent&>(*event));
        case QEvent::ContextMenu:
            return contextMenu(watched, static_cast<QContextMenuEvent&>(*event));
        default:
            return false;
    }
}

bool VLOneLineInput::pasteKey(QKeyEvent& key) {
    if (!key.matches(QKeySequence::Paste))
        return false;
    // Qt's X11 key scheme pastes the selection with Ctrl+Shift+Insert.
    const bool selection =
        key.key() == Qt::Key_Insert && key.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
    const QClipboard::Mode mode = selection ? QClipboard::Selection : QClipboard::Clipboard;
    if (!holdsLineBreak(clipboardText(mode)))
        return false;
    paste(mode);
    key.accept();
    return true;
}

bool VLOneLineInput::middleButtonPaste(const QMouseEvent& mouse) {
    if (mouse.button() != Qt::MiddleButton || !QGuiApplication::clipboard()->supportsSelection() ||
        !holdsLineBreak(clipboardText(QClipboard::Selection)))
        return false;
    // As QLineEdit does: the press has put the cursor where the button went down.
    edit_->deselect();
    paste(QClipboard::Selection);
    return true;
}

bool VLOneLineInput::drop(QDropEvent& drop) {
    const QMimeData* data = drop.mimeData();
    if (!data || !holdsLineBreak(data->text()))
        return false;
    // The line edit takes the drop as it would, with the text as one line. Straight to the line
    // edit: its filters, this one among them, have had the drop.
    QMimeData oneLine;
    oneLine.setText(joinedLines(data->text()));
    QDropEvent copy(drop.position(), drop.possibleActions(), &oneLine, drop.buttons(),
                    drop.modifiers());
    copy.setDropAction(drop.dropAction());
    static_cast<QObject*>(edit_)->event(&copy);
    drop.setDropAction(copy.dropAction());
    drop.setAccepted(copy.isAccepted());
    return true;
}

bool VLOneLineInput::contextMenu(QObject* watched, const QContextMenuEvent& event) {
    // A line edit with a menu of its own, or none, keeps it; a combo box shows its line edit's.
    if (watched == edit_ && edit_->contextMenuPolicy() != Qt::DefaultContextMenu)
        return false;
    QMenu* menu = edit_->createStandardContextMenu();
    if (QAction* item = pasteItem(*menu)) {
        disconnect(item, &QAction::triggered, edit_, nullptr);
        connect(item, &QAction::triggered, this, [this] {
            if (holdsLineBreak(clipboardText(QClipboard::Clipboard)))
                paste(QClipboard::Clipboard);
            else
                edit_->paste();
        });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event.globalPos());
    return true;
}

void VLOneLineInput::paste(QClipboard::Mode mode) {
    const QString text = clipboardText(mode);
    if (!text.isEmpty() || edit_->hasSelectedText())
        edit_->insert(joinedLines(text));
}
