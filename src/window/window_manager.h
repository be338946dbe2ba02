#pragma once

#include <QMargins>
#include <QSize>
#include <chrono>
#include <functional>
#include <optional>

class QObject;
class QWindow;

namespace viewer {

// What the window manager tells about a top-level window and the one request made to it directly.
// X11 code stays in window_manager.cpp; elsewhere every call answers "nothing known".

// The frame that the window manager draws around a top-level window, in device pixels, where the
// platform tells it apart from the window: on X11 the window's EWMH _NET_FRAME_EXTENTS. Where there
// is no such thing (offscreen, Wayland) or nothing is published yet, the answer is nullopt.
std::optional<QMargins> FrameExtents(const QWindow &window);

// For a window not yet mapped: asks the window manager for the extents that it will give the window
// (_NET_REQUEST_FRAME_EXTENTS) and waits for them, at most `wait`.
std::optional<QMargins> RequestFrameExtents(const QWindow &window, std::chrono::milliseconds wait);

// Asks for a new client size in device pixels and leaves the position to the window manager, so
// that the window stays where it is even while Qt's idea of its position lags behind the window
// manager's (as it can right after mapping). False where the platform has no such request.
bool RequestClientSize(const QWindow &window, QSize deviceSize);

// Runs `changed` on the GUI thread, from the event loop, each time the extents published for
// `window` change, for as long as `context` exists. Does nothing where there are none.
void WatchFrameExtents(const QWindow &window, QObject &context, std::function<void()> changed);

// Runs `asked` on the GUI thread, from the event loop, each time the window manager asks
// `window` to close (on X11 its WM_DELETE_WINDOW: the close box, Alt+F4, a pager), for as long
// as `context` exists; also when Qt drops the request because a modal box blocks the window.
// Does nothing where the platform does not tell.
void WatchCloseRequests(const QWindow &window, QObject &context, std::function<void()> asked);

}  // namespace viewer
