#pragma once

#include <QString>
#include <memory>

#include "app/start_window.h"

namespace viewer {

// The window module's entry point: makes the main window, hidden, with its web engine started.
// The caller owns the window.
using MakeStartWindow = StartWindow *();
// The name under which the module exports it (window_entry.cpp).
inline constexpr char kMakeStartWindowEntry[] = "viewer_make_start_window";

// The program's main window, from the window module, which is loaded from where the build and
// the install put it relative to the program's own folder. Null, with the reason in `failure`,
// when the module is missing or does not fit this program.
std::unique_ptr<StartWindow> MakeModuleWindow(QString &failure);

}  // namespace viewer
