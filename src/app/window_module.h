#pragma once

#include <QString>

namespace viewer {

class StartWindow;

// The window module's entry point: makes the main window, hidden, with its web engine started.
// The caller owns the window.
using MakeStartWindow = StartWindow *();
// The name under which the module exports it (window_entry.cpp).
inline constexpr char kMakeStartWindowEntry[] = "viewer_make_start_window";

// Loads the window module from where the build and the install put it, relative to the
// program's own folder, and returns its entry point; null, with the reason in `error`, when
// the module is missing or does not fit this program.
MakeStartWindow *LoadWindowModule(QString &error);

}  // namespace viewer
