// Keeps a line edit to one line. QLineEdit takes pasted and dropped text whole, line breaks and
// all, and only draws the breaks as spaces: a field that looks like one line would be saved with
// them. With this installed, text pasted (the paste keys, the context menu's Paste, the middle
// button's selection) or dropped into the line edit arrives as joinedLines makes it: each line
// break a space, a break at its very end gone. Text that holds no break goes in as Qt puts it,
// and text the program sets is left as it is.
#pragma once

#include <QClipboard>
#include <QObject>

class QContextMenuEvent;
class QDropEvent;
class QKeyEvent;
class QLineEdit;
class QMouseEvent;

class VLOneLineInput : public QObject {
    Q_OBJECT

public:
    // Watches the line edit, and the combo box whose line edit it is, if any: the box hands its
    // keys and its context menu to the line edit past the line edit's event filters. Set the
    // box's line edit first. The watcher lives as long as the line edit.
    static void install(QLineEdit* edit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit VLOneLineInput(QLineEdit* edit);

    bool pasteKey(QKeyEvent& key);
    bool middleButtonPaste(const QMouseEvent& mouse);
    bool drop(QDropEvent& drop);
    bool contextMenu(QObject* watched, const QContextMenuEvent& event);
    // Puts the clipboard's text in place of the selection as one line, as Qt's paste does.
    void paste(QClipboard::Mode mode);

    QLineEdit* edit_;
};
