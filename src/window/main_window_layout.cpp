/*
 * Pure geometry for the main window, with no state of its own. It places the view and the column
 * of five buttons for a given client size, and centres the fixed outer frame on a screen while
 * keeping it inside the available area. It also converts an outer size in logical pixels, around
 * frame margins given in device pixels, into the client size and rectangle.
 */
#include "window/main_window_layout.h"

#include <algorithm>
#include <cmath>

#include "text/text.h"

namespace viewer {

namespace {

// Each button is 24 tall and the tops step by 25, which leaves a one-pixel gap between buttons.
constexpr std::array<int, 5> kButtonTops = {0, 25, 50, 75, 100};
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 24;

}  // namespace

MainWindowLayout ComputeMainWindowLayout(int clientWidth, int clientHeight) {
    MainWindowLayout layout;
    // For a client 948 wide, the view is 888 wide and the buttons start at x 893, so a 5-pixel gap
    // lies on either side of them.
    layout.view = QRect(0, 0, ToInteger(ToNumber(clientWidth) - 60), clientHeight);
    for (std::size_t i = 0; i < kButtonTops.size(); ++i)
        layout.buttons[i] = QRect(ToInteger(ToNumber(clientWidth) - 55), kButtonTops[i],
                                  kButtonWidth, kButtonHeight);
    return layout;
}

QRect CentredFrame(QSize screenSize) {
    // Integer division rounds toward zero, also for a screen smaller than the window.
    return QRect((screenSize.width() - kMainWindowFrameSize.width()) / 2,
                 (screenSize.height() - kMainWindowFrameSize.height()) / 2,
                 kMainWindowFrameSize.width(), kMainWindowFrameSize.height());
}

QRect NormalFrameRect(const QRect &screen, const QRect &available) {
    QRect frame = CentredFrame(screen.size()).translated(screen.topLeft());
    // The size is bounded first so that each clamp below has its low bound at or under its high
    // bound, which std::clamp requires.
    frame.setSize(frame.size().boundedTo(available.size()));
    frame.moveLeft(
        std::clamp(frame.left(), available.left(), available.right() + 1 - frame.width()));
    frame.moveTop(
        std::clamp(frame.top(), available.top(), available.bottom() + 1 - frame.height()));
    return frame;
}

QSize ClientSizeForFrame(QSize outer, const QMargins &frame, double devicePixelRatio) {
    // For example, an outer width of 948 with side margins of 8 + 8 device pixels at ratio 1.5
    // gives 948 − 10.67 = 937.33, floored to 937. A result below zero becomes 0.
    const auto logical = [devicePixelRatio](int outerLength, int frameDevicePixels) {
        const double length = outerLength - frameDevicePixels / devicePixelRatio;
        return std::max(0, static_cast<int>(std::floor(length)));
    };
    return QSize(logical(outer.width(), frame.left() + frame.right()),
                 logical(outer.height(), frame.top() + frame.bottom()));
}

QRect ClientRectForFrame(const QRect &outer, const QMargins &frame, double devicePixelRatio) {
    // With a left margin of 8 device pixels at ratio 1.5, the offset is 5.33, rounded to 5.
    const QPoint offset(qRound(frame.left() / devicePixelRatio),
                        qRound(frame.top() / devicePixelRatio));
    return QRect(outer.topLeft() + offset,
                 ClientSizeForFrame(outer.size(), frame, devicePixelRatio));
}

}  // namespace viewer
