/*
 * Hears the X11 window manager's close request for a window while another modal window of the
 * program blocks it, and hands it on to a callback instead of letting Qt drop it. The constructor
 * looks up the two atoms of the request once over the application's xcb connection and installs
 * the object as a native event filter. nativeEventFilter then compares each client message with
 * those atoms and the window's native id. It never consumes an event, so Qt's own handling goes on
 * unchanged; without X11 support built in it hears nothing.
 */
#include "shell/ui/vl_blocked_window_close.h"

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#if defined(VELORA_HAVE_XCB) && QT_CONFIG(xcb)
#define VELORA_HEARS_X11_CLOSE 1
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace {

#ifdef VELORA_HEARS_X11_CLOSE
// Only looks the name up (only_if_exists is 1): a name the server does not know, or a failed
// reply, gives 0, which keeps the filter inactive.
std::uint32_t internAtom(xcb_connection_t* connection, const QByteArray& name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 1, std::uint16_t(name.size()), name.constData());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const std::uint32_t atom = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return atom;
}
#endif

}  // namespace

VLBlockedWindowClose::VLBlockedWindowClose(QWidget& window, std::function<bool()> applies,
                                           std::function<void()> closeAsked)
    : window_(&window), applies_(std::move(applies)), closeAsked_(std::move(closeAsked)) {
#ifdef VELORA_HEARS_X11_CLOSE
    // Only the xcb platform has this interface; elsewhere both atoms stay 0 and every event passes
    // straight through.
    if (const auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (xcb_connection_t* connection = x11->connection()) {
            protocolsAtom_ = internAtom(connection, QByteArrayLiteral("WM_PROTOCOLS"));
            deleteWindowAtom_ = internAtom(connection, QByteArrayLiteral("WM_DELETE_WINDOW"));
        }
    }
#endif
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installNativeEventFilter(this);
}

VLBlockedWindowClose::~VLBlockedWindowClose() {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool VLBlockedWindowClose::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#ifdef VELORA_HEARS_X11_CLOSE
    // "xcb_generic_event_t" is the event type the xcb platform gives raw events; any other type,
    // or a window already destroyed, is left alone.
    if (deleteWindowAtom_ == 0 || eventType != "xcb_generic_event_t" || !window_)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The high bit of response_type marks an event that another client sent (SendEvent), as window
    // managers send WM_DELETE_WINDOW, so it is masked off before the comparison.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* request = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (request->format != 32 || request->type != protocolsAtom_ ||
        request->data.data32[0] != deleteWindowAtom_ || !window_->windowHandle() ||
        request->window != window_->windowHandle()->winId())
        return false;
    // Qt handles the request itself unless a modal window blocks this one.
    QWidget* modal = QApplication::activeModalWidget();
    // No modal window, or the window being the modal one itself, means Qt is not blocking it and
    // handles the close; applies_ decides whether a quit must still be asked.
    if (modal == nullptr || modal == window_.data() || !applies_())
        return false;
    // Queued rather than called: the callback closes windows and must not run inside native event
    // dispatch; with window_ as context the call is dropped if the window goes first.
    QTimer::singleShot(0, window_.data(), closeAsked_);
#else
    (void)eventType;
    (void)message;
#endif
    // Always false, so Qt still receives the event and drops it for the blocked window as before.
    return false;
}
