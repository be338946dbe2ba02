#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "app/start_window.h"
#include "app/window_module.h"

namespace viewer {

// Names the program and its version for the platform (before the application object exists).
void SetVersionRecord();

// Processes the window's pending events, and those that keep coming for up to `forUpTo`; the
// page fetcher's pump.
void ProcessPendingEvents(std::chrono::milliseconds forUpTo);

// Releases CurrentThread and GuidePageHtml. The exit routine: runs once, at the end.
void ReleaseGlobals();

// Makes the hidden main window; null, with the reason in `failure`, when it cannot.
using MakeWindow = std::function<std::unique_ptr<StartWindow>(QString &failure)>;

// How long after the program's start the window goes up without the newest thread when the
// forum has not given its number by then. A reader who sees nothing for more than about two
// seconds takes the program for broken; what is left of the two seconds is for the window to map
// (about 60 ms for the show and as much again for the window manager on X11). A forum that
// answers within 1.5 s still has its thread opened before the window is first shown.
inline constexpr std::chrono::milliseconds kWaitingWindowAfter{1700};

// Start-up up to the message loop: registers the exit routine and runs the newest-thread
// discovery, which calls makeWindow once while the forum answers, so that the window and its
// web engine start meanwhile; then shows the window, unless it was closed meanwhile. A forum
// that has not answered kWaitingWindowAfter past `started` gets the window shown while it is
// still waited for (StartWindow::ShowWaitingAtStart), and the thread, or the list, opens in it
// once the discovery ends, unless the reader has taken the view over. Returns the window, or
// null with the reason in `failure`.
std::unique_ptr<StartWindow> OpenStartWindow(
    const MakeWindow &makeWindow, QString &failure,
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now());

// OpenStartWindow, with the window from the window module unless the caller makes it, then the
// message loop until the window is closed. The result is the exit status; a window that cannot
// be made is reported, on the terminal and in a message box, and ends the program with a failure.
// `started` is when the program began, from which the window's time to show counts.
int StartProgram(const MakeWindow &makeWindow = MakeModuleWindow,
                 std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now());

// Runs `body` inside the program's surroundings: shader caches kept off the disk, libcurl's
// global state, the version record, the application object on the window system that
// ChoosePlatform names, speaking Simplified Chinese, and the page fetcher's event pump.
// The application is gone, and the exit routines have run, when this returns body's result.
int RunApplication(int &argc, char **argv, const std::function<int()> &body);

}  // namespace viewer
