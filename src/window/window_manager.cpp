#include "window/window_manager.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QObject>
#include <QWindow>

#if defined(VIEWER_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace viewer {

namespace {

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_connection_t *Connection() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t *connection, const char *name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// _NET_FRAME_EXTENTS holds left, right, top, bottom.
std::optional<QMargins> ReadExtents(xcb_connection_t *connection, xcb_window_t window,
                                    xcb_atom_t extents) {
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto *value = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return QMargins(static_cast<int>(value[0]), static_cast<int>(value[2]),
                    static_cast<int>(value[1]), static_cast<int>(value[3]));
}

xcb_window_t RootOf(xcb_connection_t *connection, xcb_window_t window) {
    const Reply<xcb_get_geometry_reply_t> reply(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
}

// Whether the running window manager lists `wanted` in the root window's _NET_SUPPORTED.
bool Supported(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t wanted) {
    const xcb_atom_t supported = Atom(connection, "_NET_SUPPORTED");
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096),
        nullptr));
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
        if (atoms[i] == wanted)
            return true;
    return false;
}

// Property changes reach the filter before Qt handles them; the callback runs later, from the
// event loop, so that it never resizes a window inside Qt's own event handling.
class ExtentsWatcher : public QObject, public QAbstractNativeEventFilter {
public:
    ExtentsWatcher(xcb_window_t window, xcb_atom_t extents, QObject &context,
                   std::function<void()> changed)
        : QObject(&context), m_window(window), m_extents(extents), m_changed(std::move(changed)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ExtentsWatcher() override {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notify = static_cast<const xcb_property_notify_event_t *>(message);
        if (notify->window == m_window && notify->atom == m_extents)
            QMetaObject::invokeMethod(this, m_changed, Qt::QueuedConnection);
        return false;
    }

private:
    xcb_window_t m_window;
    xcb_atom_t m_extents;
    std::function<void()> m_changed;
};

// The window manager's WM_PROTOCOLS message with WM_DELETE_WINDOW, seen before Qt, which drops
// it while a modal box blocks the window.
class CloseWatcher : public QObject, public QAbstractNativeEventFilter {
public:
    CloseWatcher(xcb_window_t window, xcb_atom_t protocols, xcb_atom_t deleteWindow,
                 QObject &context, std::function<void()> asked)
        : QObject(&context),
          m_window(window),
          m_protocols(protocols),
          m_delete(deleteWindow),
          m_asked(std::move(asked)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~CloseWatcher() override {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *client = static_cast<const xcb_client_message_event_t *>(message);
        if (client->window == m_window && client->format == 32 && client->type == m_protocols &&
            client->data.data32[0] == m_delete)
            QMetaObject::invokeMethod(this, m_asked, Qt::QueuedConnection);
        return false;
    }

private:
    xcb_window_t m_window;
    xcb_atom_t m_protocols;
    xcb_atom_t m_delete;
    std::function<void()> m_asked;
};

}  // namespace

std::optional<QMargins> FrameExtents(const QWindow &window) {
    xcb_connection_t *connection = Connection();
    if (!connection || !window.handle())
        return std::nullopt;
    return ReadExtents(connection, static_cast<xcb_window_t>(window.winId()),
                       Atom(connection, "_NET_FRAME_EXTENTS"));
}

std::optional<QMargins> RequestFrameExtents(const QWindow &window, std::chrono::milliseconds wait) {
    xcb_connection_t *connection = Connection();
    if (!connection || !window.handle())
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_window_t root = RootOf(connection, id);
    const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
    const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    if (root == XCB_WINDOW_NONE || !Supported(connection, root, request))
        return std::nullopt;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);

    // The answer is a property that the window manager sets; a short poll is the whole wait.
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        if (auto margins = ReadExtents(connection, id, extents))
            return margins;
        if (elapsed.elapsed() >= wait.count())
            return std::nullopt;
        QThread::msleep(2);
    }
}

bool RequestClientSize(const QWindow &window, QSize deviceSize) {
    xcb_connection_t *connection = Connection();
    if (!connection || !window.handle() || deviceSize.isEmpty())
        return false;
    const uint32_t values[] = {static_cast<uint32_t>(deviceSize.width()),
                               static_cast<uint32_t>(deviceSize.height())};
    xcb_configure_window(connection, static_cast<xcb_window_t>(window.winId()),
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(connection);
    return true;
}

void WatchFrameExtents(const QWindow &window, QObject &context, std::function<void()> changed) {
    xcb_connection_t *connection = Connection();
    if (!connection || !window.handle())
        return;
    new ExtentsWatcher(static_cast<xcb_window_t>(window.winId()),
                       Atom(connection, "_NET_FRAME_EXTENTS"), context, std::move(changed));
}

void WatchCloseRequests(const QWindow &window, QObject &context, std::function<void()> asked) {
    xcb_connection_t *connection = Connection();
    if (!connection || !window.handle())
        return;
    new CloseWatcher(static_cast<xcb_window_t>(window.winId()), Atom(connection, "WM_PROTOCOLS"),
                     Atom(connection, "WM_DELETE_WINDOW"), context, std::move(asked));
}

}  // namespace viewer

#else

namespace viewer {

std::optional<QMargins> FrameExtents(const QWindow &) {
    return std::nullopt;
}

std::optional<QMargins> RequestFrameExtents(const QWindow &, std::chrono::milliseconds) {
    return std::nullopt;
}

bool RequestClientSize(const QWindow &, QSize) {
    return false;
}

void WatchFrameExtents(const QWindow &, QObject &, std::function<void()>) {}

void WatchCloseRequests(const QWindow &, QObject &, std::function<void()>) {}

}  // namespace viewer

#endif
