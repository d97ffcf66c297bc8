// A table that offers its key presses to a keyboard delegate first: panes and result lists use it
// to give keys such as Delete a meaning of their own, and the table handles whatever the delegate
// leaves alone.
#pragma once

#include <QTableView>

class QKeyEvent;
class VLTableView;

class VLKeyboardDelegate {
public:
    virtual ~VLKeyboardDelegate() = default;
    // True when the delegate handled the key; the table then does nothing more with it.
    virtual bool handleKeyDown(QKeyEvent* event, VLTableView* table) = 0;
};

class VLTableView : public QTableView {
    Q_OBJECT

public:
    explicit VLTableView(QWidget* parent = nullptr);

    // Not owned; the owner clears it (or goes together with the table).
    void setKeyboardDelegate(VLKeyboardDelegate* delegate) { keyboardDelegate_ = delegate; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    VLKeyboardDelegate* keyboardDelegate_ = nullptr;
};
