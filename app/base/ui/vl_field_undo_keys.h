// Lets the Undo and Redo keys through to a window's own Undo and Redo when the focused text
// field (line edit, editable combo box, multi-line text) has nothing of its own to undo or redo.
// Qt's text fields take these keys for their own undo even when it is empty, so after a save with
// the keyboard in a field the window's Undo would never run from the keyboard; a field with its
// own typing still undoes that first.
#pragma once

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWidget;

class VLFieldUndoKeys : public QObject {
    Q_OBJECT

public:
    // Watches the key overrides of every widget in `window` (through the application).
    explicit VLFieldUndoKeys(QWidget* window);
    ~VLFieldUndoKeys() override;

    // Whether the key event is an Undo or Redo key that `widget` would take for an empty undo
    // (redo) of its own: the key belongs to the window then.
    static bool passesToWindow(const QWidget* widget, const QKeyEvent& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
};
