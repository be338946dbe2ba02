#pragma once

#include <QMargins>
#include <QObject>
#include <QSize>
#include <Qt>

class QWidget;

namespace viewer {

// Keeps a top-level window at its outer size in the normal state, around whatever frame the window
// manager draws: the client size follows the frame as the window manager publishes it, and a
// size dragged in the normal state snaps back. The window calls in from its own events.
class WindowFrame : public QObject {
    Q_OBJECT

public:
    // Sizes `window`, whose native window it creates, for `outerSize` before it is first shown.
    WindowFrame(QWidget &window, QSize outerSize);

    // Shows the window at its outer size, centred on its screen and inside its available area.
    void ShowCentred();
    // From the window's resizeEvent.
    void WindowResized();
    // From the window's changeEvent on a window state change.
    void WindowStateChanged(Qt::WindowStates oldState);

private:
    QMargins currentFrame() const;
    void fitFrameToMargins();
    void keepNormalSize();

    QWidget &m_window;
    // The outer size in the normal state, the frame around it in device pixels as last seen in
    // that state, and the client size that the two give.
    QSize m_outerSize;
    QMargins m_frame;
    QSize m_normalClientSize;
};

}  // namespace viewer
