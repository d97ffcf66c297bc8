// The base of every pane of the preferences window (a "...ViewController" widget).
//
// The window shows one pane at a time below its toolbar and tells the panes when they come and
// go: paneWillAppear() when the pane is swapped in and each time the window is shown with it,
// paneWillDisappear() when another pane is swapped in and when the window is hidden or closed
// with it. A pane is made once, on the first selection of its item, and kept while the window
// lives.
//
// Height: the window makes its content area exactly designedHeight() high and 600 wide, each
// time the pane is swapped in. The default is the height the pane's layout asks for at that
// width (its height for width, else its size hint, never below its minimum); a pane may answer a
// constant instead.
#pragma once

#include <QWidget>

class VLPreferencePane : public QWidget {
    Q_OBJECT

public:
    explicit VLPreferencePane(QWidget* parent = nullptr);

    virtual void paneWillAppear() {}
    virtual void paneWillDisappear() {}
    // The content height the pane is designed for, at the window's width of 600.
    virtual int designedHeight() const;
};
