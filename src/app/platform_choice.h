#pragma once

#include <string>
#include <string_view>

namespace viewer {

// The window system that the program asks Qt for, as Qt's list of platform plugins to try in
// order, or "" to leave the choice to Qt. With an X display (an X11 session, or XWayland in a
// Wayland one) X11 comes first: there the window manager frames the window and lets the program
// centre it, whereas Wayland lets no client place its window. Wayland follows, for an X display
// that cannot be reached. Without an X display Qt chooses (natively Wayland in a Wayland session).
// A platform that the user names, in QT_QPA_PLATFORM or with Qt's -platform argument, always wins.
//   arguments: the program's argv; userPlatform: QT_QPA_PLATFORM; x11Display: DISPLAY.
std::string ChoosePlatform(int argc, const char *const *argv, std::string_view userPlatform,
                           std::string_view x11Display);

}  // namespace viewer
