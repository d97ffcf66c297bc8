// The window manager's close of a window that a modal window of the program blocks (the close
// button of the main window while a progress sheet is up): Qt drops it, as it drops every input
// to a blocked window. Where a quit must still be asked for then, this hears the close request
// on its way in (the X11 WM_DELETE_WINDOW message) and hands it on. Without X11 it hears nothing.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

class VLBlockedWindowClose : public QAbstractNativeEventFilter {
public:
    // `closeAsked` runs on a later turn of the event loop when the window manager asks `window`
    // to close while a modal window blocks it and `applies` says yes. Installs itself on the
    // application; uninstalls when it goes.
    VLBlockedWindowClose(QWidget& window, std::function<bool()> applies,
                         std::function<void()> closeAsked);
    ~VLBlockedWindowClose() override;
    VLBlockedWindowClose(const VLBlockedWindowClose&) = delete;
    VLBlockedWindowClose& operator=(const VLBlockedWindowClose&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> window_;
    std::function<bool()> applies_;
    std::function<void()> closeAsked_;
    // The X11 atoms of the close request; 0 without X11.
    std::uint32_t protocolsAtom_ = 0;
    std::uint32_t deleteWindowAtom_ = 0;
};
