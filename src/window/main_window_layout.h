#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <array>

namespace viewer {

// Where LayOutMainWindow puts the controls for a client area of the given size: the web view
// fills it but for a strip of 60 pixels on the right that holds the five buttons.
struct MainWindowLayout {
    QRect view;
    // 按钮14, 按钮13, 按钮12, 按钮15, 按钮1, top to bottom.
    std::array<QRect, 5> buttons;
};
MainWindowLayout ComputeMainWindowLayout(int clientWidth, int clientHeight);

// The window's outer size, and its top-left corner centred on a screen of the given size.
inline constexpr QSize kMainWindowFrameSize{948, 430};
QRect CentredFrame(QSize screenSize);

// The window's outer rectangle in the normal state: the centred frame on `screen`, made to fit the
// `available` part of it. Where that part is smaller than the outer size, the window takes its
// size, and it is never left of or above it, so that the buttons at the right edge stay in reach.
QRect NormalFrameRect(const QRect &screen, const QRect &available);

// The client size, in logical pixels, whose window has the outer size `outer` (logical) around a
// frame given in device pixels. Rounded down where the frame is not a whole number of logical
// pixels, so that the window never comes out larger than `outer`.
QSize ClientSizeForFrame(QSize outer, const QMargins &frame, double devicePixelRatio);

// The client rectangle, in logical pixels, of the window whose outer rectangle is `outer` around a
// frame given in device pixels; its top-left is rounded to the nearest logical pixel.
QRect ClientRectForFrame(const QRect &outer, const QMargins &frame, double devicePixelRatio);

}  // namespace viewer
