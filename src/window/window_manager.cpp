/*
 * Answers the window manager questions declared in window_manager.h by talking to the X server
 * over the connection Qt already holds: reading a window's _NET_FRAME_EXTENTS, asking for them
 * before mapping, and setting a client size directly. Watching rests on EventWatcher, an
 * application-wide native event filter that picks matching X events and runs its callback later
 * from the event loop. Every call first needs an X11 connection and a native window, and otherwise
 * answers nullopt, false or nothing. Builds without xcb get the stubs at the end, which always
 * answer that way.
 */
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

// xcb hands each reply back as malloc'd memory that the caller owns, so every Reply frees it with
// std::free.
struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// Null when there is no GUI application or it does not run on X11; each entry point below stops
// there.
xcb_connection_t *Connection() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// One round trip per call; only_if_exists is 0, so the server creates the atom if it is new, and a
// failed reply gives XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t *connection, const char *name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// _NET_FRAME_EXTENTS holds left, right, top, bottom.
std::optional<QMargins> ReadExtents(xcb_connection_t *connection, xcb_window_t window,
                                    xcb_atom_t extents) {
    // Asks for at most four 32-bit units, so a complete property is 16 bytes.
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    // An absent property comes back with type NONE and fails here too, so "not published yet" and
    // "malformed" both give nullopt.
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto *value = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    // QMargins takes left, top, right, bottom, hence indices 0, 2, 1, 3: a property of {1, 2, 30,
    // 4} gives QMargins(1, 30, 2, 4).
    return QMargins(static_cast<int>(value[0]), static_cast<int>(value[2]),
                    static_cast<int>(value[1]), static_cast<int>(value[3]));
}

// Gives XCB_WINDOW_NONE when the geometry request fails.
xcb_window_t RootOf(xcb_connection_t *connection, xcb_window_t window) {
    const Reply<xcb_get_geometry_reply_t> reply(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
}

// Whether the running window manager lists `wanted` in the root window's _NET_SUPPORTED.
bool Supported(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t wanted) {
    const xcb_atom_t supported = Atom(connection, "_NET_SUPPORTED");
    // Reads at most 4096 atoms; an atom listed beyond them counts as unsupported.
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096),
        nullptr));
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    // The length is in bytes, four per 32-bit atom.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
        if (atoms[i] == wanted)
            return true;
    return false;
}

// Calls `seen` for each of this process's X events that `wanted` picks. Events reach the filter
// before Qt handles them (and before Qt drops a close that a modal box blocks); `seen` runs later,
// from the event loop, so that it never resizes or closes a window inside Qt's own handling.
class EventWatcher : public QObject, public QAbstractNativeEventFilter {
public:
    // Parented to `context`, so it is deleted with it, and the destructor unhooks the filter.
    EventWatcher(QObject &context, std::function<bool(const xcb_generic_event_t &)> wanted,
                 std::function<void()> seen)
        : QObject(&context), m_wanted(std::move(wanted)), m_seen(std::move(seen)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // The application may already be gone when the context is destroyed late.
    ~EventWatcher() override {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    // Returning false lets Qt handle every event as usual. The queued call runs on this watcher,
    // so it is dropped if the watcher is deleted before the loop gets to it.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType == "xcb_generic_event_t" &&
            m_wanted(*static_cast<const xcb_generic_event_t *>(message)))
            QMetaObject::invokeMethod(this, m_seen, Qt::QueuedConnection);
        return false;
    }

private:
    std::function<bool(const xcb_generic_event_t &)> m_wanted;
    std::function<void()> m_seen;
};

}  // namespace

std::optional<QMargins> FrameExtents(const QWindow &window) {
    xcb_connection_t *connection = Connection();
    if (!connection || !window.handle())
        return std::nullopt;
    return ReadExtents(connection, static_cast<xcb_window_t>(window.winId()),
                       Atom(connection, "_NET_FRAME_EXTENTS"));
}

// Blocks the calling thread for up to `wait`, and only when the window manager advertises the
// request in _NET_SUPPORTED.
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

    // The client message to the root with both substructure masks is the form EWMH gives for this
    // request; its data stays zero.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    // Flushed so that the request has left before the first poll.
    xcb_flush(connection);

    // The answer is a property that the window manager sets; a short poll is the whole wait.
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        // Returns as soon as extents are readable, which may already be on the first pass; with a
        // 300 ms wait and 2 ms sleeps that is roughly 150 reads at most.
        if (auto margins = ReadExtents(connection, id, extents))
            return margins;
        if (elapsed.elapsed() >= wait.count())
            return std::nullopt;
        QThread::msleep(2);
    }
}

// True means only that the request was sent, not that the window manager granted it; an empty size
// gives false, so the caller falls back to resizing itself.
bool RequestClientSize(const QWindow &window, QSize deviceSize) {
    xcb_connection_t *connection = Connection();
    if (!connection || !window.handle() || deviceSize.isEmpty())
        return false;
    const uint32_t values[] = {static_cast<uint32_t>(deviceSize.width()),
                               static_cast<uint32_t>(deviceSize.height())};
    // Only width and height are in the mask, so the position is left alone.
    xcb_configure_window(connection, static_cast<xcb_window_t>(window.winId()),
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(connection);
    return true;
}

void WatchFrameExtents(const QWindow &window, QObject &context, std::function<void()> changed) {
    xcb_connection_t *connection = Connection();
    if (!connection || !window.handle())
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
    new EventWatcher(
        context,
        [id, extents](const xcb_generic_event_t &event) {
            // The top bit marks events sent by another client; masking it lets those match as
            // well.
            if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                return false;
            const auto &notify = reinterpret_cast<const xcb_property_notify_event_t &>(event);
            return notify.window == id && notify.atom == extents;
        },
        std::move(changed));
}

void WatchCloseRequests(const QWindow &window, QObject &context, std::function<void()> asked) {
    xcb_connection_t *connection = Connection();
    if (!connection || !window.handle())
        return;
    // The window manager's WM_PROTOCOLS message with WM_DELETE_WINDOW.
    const auto id = static_cast<xcb_window_t>(window.winId());
    // Both atoms are looked up once, here, and captured by value in the filter.
    const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = Atom(connection, "WM_DELETE_WINDOW");
    new EventWatcher(
        context,
        [id, protocols, deleteWindow](const xcb_generic_event_t &event) {
            if ((event.response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                return false;
            const auto &client = reinterpret_cast<const xcb_client_message_event_t &>(event);
            // In WM_PROTOCOLS messages the first data word names the protocol.
            return client.window == id && client.format == 32 && client.type == protocols &&
                   client.data.data32[0] == deleteWindow;
        },
        std::move(asked));
}

}  // namespace viewer

#else

namespace viewer {

// Without xcb support there is never anything to read, request or watch.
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
