#include "window/window_frame.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>

#include "window/main_window_layout.h"
#include "window/window_manager.h"

namespace viewer {

namespace {

// Window managers answer a frame-extents request within milliseconds; this only bounds the wait.
constexpr std::chrono::milliseconds kFrameExtentsWait{300};

}  // namespace

WindowFrame::WindowFrame(QWidget &window, QSize outerSize)
    : QObject(&window), m_window(window), m_outerSize(outerSize) {
    // Sized before the native window exists, so that it never has Qt's default size.
    m_window.resize(m_outerSize);
    // The frame's margins are known on some platforms only once the window exists; on X11 the
    // window manager publishes them after mapping, and again whenever its theme changes them.
    m_window.winId();
    if (QWindow *handle = m_window.windowHandle())
        WatchFrameExtents(*handle, *this, [this] { fitFrameToMargins(); });
    m_frame = currentFrame();
    m_normalClientSize = ClientSizeForFrame(m_outerSize, m_frame, m_window.devicePixelRatioF());
    m_window.resize(m_normalClientSize);
}

void WindowFrame::ShowCentred() {
    // Where the window manager tells the frame before mapping, the first show is already right.
    if (const QWindow *handle = m_window.windowHandle())
        if (const auto extents = RequestFrameExtents(*handle, kFrameExtentsWait))
            m_frame = *extents;
    const QScreen *screen =
        m_window.screen() ? m_window.screen() : QGuiApplication::primaryScreen();
    const QRect frame = screen ? NormalFrameRect(screen->geometry(), screen->availableGeometry())
                               : QRect(QPoint(), kMainWindowFrameSize);
    m_outerSize = frame.size();
    const QRect client = ClientRectForFrame(frame, m_frame, m_window.devicePixelRatioF());
    m_normalClientSize = client.size();
    m_window.setGeometry(client);
    m_window.show();
    // Elsewhere the frame is known only after mapping.
    QTimer::singleShot(0, this, &WindowFrame::fitFrameToMargins);
}

void WindowFrame::WindowResized() {
    if (m_window.isVisible() && m_window.windowState() == Qt::WindowNoState &&
        m_window.size() != m_normalClientSize)
        QTimer::singleShot(0, this, &WindowFrame::keepNormalSize);
}

void WindowFrame::WindowStateChanged(Qt::WindowStates oldState) {
    // Extents told while the window counted as minimised were passed over, and nothing tells
    // them again: mutter frames a new window while Qt still counts it as minimised.
    if ((oldState & Qt::WindowMinimized) && m_window.windowState() == Qt::WindowNoState)
        QTimer::singleShot(0, this, &WindowFrame::fitFrameToMargins);
}

QMargins WindowFrame::currentFrame() const {
    const QWindow *handle = m_window.windowHandle();
    if (!handle)
        return {};
    if (const auto extents = FrameExtents(*handle))
        return *extents;
    const qreal ratio = m_window.devicePixelRatioF();
    const QMargins margins = handle->frameMargins();
    return QMargins(qRound(margins.left() * ratio), qRound(margins.top() * ratio),
                    qRound(margins.right() * ratio), qRound(margins.bottom() * ratio));
}

// Extents seen while maximised or minimised are not those of the normal frame; restoring
// publishes the normal ones again.
void WindowFrame::fitFrameToMargins() {
    if (m_window.windowState() != Qt::WindowNoState)
        return;
    const QMargins frame = currentFrame();
    if (frame == m_frame)
        return;
    // The frame keeps its top-left corner: where it was placed, or where the user moved it.
    const qreal ratio = m_window.devicePixelRatioF();
    const QPoint outerTopLeft =
        m_window.geometry().topLeft() -
        QPoint(qRound(m_frame.left() / ratio), qRound(m_frame.top() / ratio));
    m_frame = frame;
    const QRect client = ClientRectForFrame(QRect(outerTopLeft, m_outerSize), m_frame, ratio);
    m_normalClientSize = client.size();
    m_window.setGeometry(client);
}

void WindowFrame::keepNormalSize() {
    if (m_window.windowState() != Qt::WindowNoState || m_window.size() == m_normalClientSize)
        return;
    // Qt would send its own idea of the position along with the size, and that can be stale.
    const QWindow *handle = m_window.windowHandle();
    if (!handle || !RequestClientSize(*handle, m_normalClientSize * m_window.devicePixelRatioF()))
        m_window.resize(m_normalClientSize);
}

}  // namespace viewer
