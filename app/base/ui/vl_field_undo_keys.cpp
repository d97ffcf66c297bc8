#include "base/ui/vl_field_undo_keys.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <optional>

namespace {

// Whether the text field has an undo (redo) step of its own; nothing for other widgets.
std::optional<bool> ownStepAvailable(const QWidget* widget, bool redo) {
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        if (!combo->lineEdit())
            return std::nullopt;
        widget = combo->lineEdit();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return !edit->isReadOnly() && (redo ? edit->isRedoAvailable() : edit->isUndoAvailable());
    const QTextDocument* document = nullptr;
    bool readOnly = false;
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget)) {
        document = text->document();
        readOnly = text->isReadOnly();
    } else if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) {
        document = rich->document();
        readOnly = rich->isReadOnly();
    }
    if (!document)
        return std::nullopt;
    return !readOnly && (redo ? document->isRedoAvailable() : document->isUndoAvailable());
}

}  // namespace

VLFieldUndoKeys::VLFieldUndoKeys(QWidget* window) : QObject(window), window_(window) {
    qApp->installEventFilter(this);
}

VLFieldUndoKeys::~VLFieldUndoKeys() {
    if (qApp)
        qApp->removeEventFilter(this);
}

bool VLFieldUndoKeys::passesToWindow(const QWidget* widget, const QKeyEvent& key) {
    const bool undo = key.matches(QKeySequence::Undo);
    const bool redo = key.matches(QKeySequence::Redo);
    if (!widget || (!undo && !redo))
        return false;
    const std::optional<bool> ownStep = ownStepAvailable(widget, redo);
    return ownStep.has_value() && !*ownStep;
}

bool VLFieldUndoKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride || !window_ || !watched->isWidgetType())
        return false;
    // The override travels from the focused widget up to its window: decide by the focused one,
    // so that no parent (a combo box around its line edit) takes the key either.
    const auto* widget = static_cast<QWidget*>(watched);
    QWidget* focus = QApplication::focusWidget();
    if (widget->window() != window_ || !focus || focus->window() != window_)
        return false;
    if (!passesToWindow(focus, *static_cast<QKeyEvent*>(event)))
        return false;
    event->ignore();  // not taken: the shortcut map gives the key to the window's Undo (Redo)
    return true;
}
