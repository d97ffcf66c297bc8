// A pane of the preferences window. The window makes each pane once and tells it when it is about
// to be shown or hidden; panes refresh their controls from the settings as they appear.
#pragma once

#include <QWidget>

class VLPreferencePane : public QWidget {
    Q_OBJECT

public:
    explicit VLPreferencePane(QWidget* parent = nullptr) : QWidget(parent) {}

    // Runs every time the pane is about to be shown.
    virtual void paneWillAppear() {}
    // Runs every time another pane takes its place or the window closes.
    virtual void paneWillDisappear() {}
    // The height the window gives the pane.
    virtual int designedHeight() const { return sizeHint().height(); }
};
